// The processor's buses and its audio callback: transport copy and beat marks, the
// side-chain and peer references, the main channels, and that the callback never allocates.
#include "PluginTestHelpers.h"
#include "plugin/processor/PluginProcessor.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>

//==============================================================================
// Counts heap allocations made on a thread while it has counting switched on.
namespace
{
// The flag is per thread, so an allocation counts only when the allocating thread has itself
// switched counting on; anything the other threads request meanwhile is ignored. The total is
// shared by all threads, hence atomic. The replaced operator new forms below consult the flag, so
// every test in the program allocates through them, though only a scope that turns the flag on
// changes the total.
thread_local bool countAllocations = false;
std::atomic<long> allocationsSeen { 0 };

void* countedAllocate (std::size_t size)
{
    if (countAllocations)
        allocationsSeen.fetch_add (1, std::memory_order_relaxed);
    // malloc (0) may return null on success, so a zero size asks for one byte. That leaves null
    // with one meaning here, out of memory.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* countedAllocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (countAllocations)
        allocationsSeen.fetch_add (1, std::memory_order_relaxed);
    // aligned_alloc wants an alignment the platform supports and, by the C11 wording, a size that
    // is a multiple of it. The alignment is raised to at least a pointer's size and the size
    // rounded up: 20 bytes at alignment 16 gives (20 + 15) / 16 * 16 = 32. A zero size rounds to 0
    // and then takes one alignment unit.
    const auto align = std::max ((std::size_t) alignment, sizeof (void*));
    const auto rounded = (size + align - 1) / align * align;
    if (auto* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
        return p;
    throw std::bad_alloc();
}

// Switches counting on for the calling thread until the scope ends, also on an early return. The
// destructor sets the flag to false instead of restoring an earlier value, so scopes must not be
// nested: the inner one would end counting for the outer.
struct ScopedAllocationCount
{
    ScopedAllocationCount() { countAllocations = true; }
    ~ScopedAllocationCount() { countAllocations = false; }
};
} // namespace

void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow form must report failure as null, so the bad_alloc from countedAllocate is
    // caught here; letting it leave a noexcept function would terminate the program.
    try
    {
        return countedAllocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAllocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t a) { return countedAllocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAllocateAligned (size, a); }
// Both allocation helpers take memory that std::free accepts, so each delete form can ignore its
// size and alignment arguments. If one helper changed its allocator, the matching forms here would
// have to change with it.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

//==============================================================================
namespace
{
using kestrine::test::pumpMessages;
using kestrine::test::pumpUntil;
using kestrine::test::setParameter;
using Set = juce::AudioChannelSet;

constexpr double sampleRate = 48000.0;
constexpr double twoPi = 6.283185307179586;

// A host transport that a test moves block by block.
struct ScriptedPlayHead final : juce::AudioPlayHead
{
    // Public so that a test can overwrite single fields after start(), such as the bar start or
    // the playing flag. The next setPpq() or advance() recomputes the bar start and discards a
    // value set by hand.
    juce::AudioPlayHead::PositionInfo info;

    juce::Optional<PositionInfo> getPosition() const override { return info; }

    // Fills every field that advance() later reads, so it must run before the first advance(). The
    // time signature has to be set before setPpq(), which dereferences it. The sample time follows
    // from the position: ppq 8 at 120 bpm is 4 seconds, or 192000 samples.
    void start (double bpm, int numerator, int denominator, double ppq = 0.0)
    {
        info.setIsPlaying (true);
        info.setBpm (bpm);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, denominator });
        info.setTimeInSamples ((std::int64_t) std::llround (ppq * 60.0 / bpm * sampleRate));
        setPpq (ppq);
    }

    void setPpq (double ppq)
    {
        info.setPpqPosition (ppq);
        const auto sig = *info.getTimeSignature();
        // Bar length in quarter notes, the unit of ppq: 4/4 gives 4, 6/8 gives 3 and 7/8 gives
        // 3.5. A numerator of 0 would make it 0 and the division below meaningless, so such a
        // signature can only be put into info afterwards.
        const auto barLength = sig.numerator * 4.0 / sig.denominator;
        // The small 1e-9 keeps a position that repeated additions left a hair below a bar line
        // from being floored into the bar before it.
        info.setPpqPositionOfLastBarStart (std::floor (ppq / barLength + 1e-9) * barLength);
    }

    // Moves both clocks by the same block: 512 samples at 120 bpm add 512 * 120 / 60 / 48000,
    // about 0.0213 quarter notes. It does not look at the playing flag, so a stopped transport
    // moves on too.
    void advance (int numSamples)
    {
        info.setTimeInSamples (*info.getTimeInSamples() + numSamples);
        setPpq (*info.getPpqPosition() + numSamples * *info.getBpm() / 60.0 / sampleRate);
    }
};

// A processor with a chosen layout, prepared for 48 kHz, and a buffer of its channel count.
struct Rig
{
    std::unique_ptr<KestrineAudioProcessor> processor = std::make_unique<KestrineAudioProcessor>();
    ScriptedPlayHead head;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int mainChannels, sideChannels, blockSize;
    // Kept between calls to fill(), so that the sine runs on across block borders without a jump.
    double phase = 0.0;

    Rig (int mainCh, int sideCh, int block = 512, bool withPlayHead = false)
        : mainChannels (mainCh), sideChannels (sideCh), blockSize (block)
    {
        const auto main = mainCh == 1 ? Set::mono() : Set::stereo();
        // A side-chain count of 0 still adds a second input bus, only a disabled one, so the
        // layout has two input buses in every rig.
        const auto side = sideCh == 0 ? Set::disabled() : sideCh == 1 ? Set::mono()
                                                                      : Set::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (main);
        layout.inputBuses.add (side);
        layout.outputBuses.add (main);
        EXPECT_TRUE (processor->setBusesLayout (layout));
        // The layout must be in place before the processor is prepared. The buffer then holds the
        // main channels first and the side-chain channels after them, which is the order fill()
        // relies on.
        processor->setRateAndBufferSizeDetails (sampleRate, block);
        processor->prepareToPlay (sampleRate, block);
        buffer.setSize (mainCh + sideCh, block);
        if (withPlayHead)
            processor->setPlayHead (&head);
    }

    ~Rig()
    {
        // The head is declared after the processor and is therefore destroyed before it, so the
        // processor has to let go of its pointer first. The null check is for tests that have
        // already destroyed the processor themselves.
        if (processor != nullptr)
            processor->setPlayHead (nullptr);
    }

    // Fills the main channels with a sine, the side-chain with `sideLevel` (a constant).
    void fill (float amplitude, double hz, float sideLevel = 0.0f)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto v = (float) (amplitude * std::sin (phase));
            phase += twoPi * hz / sampleRate;
            for (int ch = 0; ch < mainChannels; ++ch)
                buffer.setSample (ch, i, v);
            for (int ch = mainChannels; ch < mainChannels + sideChannels; ++ch)
                buffer.setSample (ch, i, sideLevel);
        }
    }

    void process()
    {
        // The head moves only after the callback, so the callback sees the position of the block's
        // first sample. A test that calls processBlock directly instead leaves the head where it
        // was and can compare against it.
        processor->processBlock (buffer, midi);
        if (processor->getPlayHead() != nullptr)
            head.advance (buffer.getNumSamples());
    }

    // Processing is in place, so after process() this measures the output of the latest block, and
    // after fill() the input.
    double outputMeanSquare (int channel = 0) const
    {
        double sum = 0;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += (double) buffer.getSample (channel, i) * buffer.getSample (channel, i);
        return sum / buffer.getNumSamples();
    }

    QuorMeters meters() const { return processor->getMeters(); }
};

// Converts amplitude ratios, not powers, so a mean square needs a square root first. 0.5 gives
// about -6.02 dB.
double toDb (double linear)
{
    return 20.0 * std::log10 (linear);
}

//==============================================================================
TEST (Buses, DeclaredBuses)
{
    KestrineAudioProcessor p;
    ASSERT_EQ (p.getBusCount (true), 2);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Reference");
    for (auto* bus : { p.getBus (true, 0), p.getBus (false, 0), p.getBus (true, 1) })
    {
        EXPECT_TRUE (bus->isEnabledByDefault()) << bus->getName();
        EXPECT_EQ (bus->getDefaultLayout(), Set::stereo()) << bus->getName();
    }
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "Default");
}

TEST (Buses, SupportedLayouts)
{
    const struct
    {
        Set in, out, side;
        bool twoInputBuses;
        bool supported;
    } cases[] = {
        { Set::mono(), Set::mono(), Set::disabled(), true, true },
        { Set::mono(), Set::mono(), Set::mono(), true, true },
        { Set::mono(), Set::mono(), Set::stereo(), true, true },
        { Set::stereo(), Set::stereo(), Set::disabled(), true, true },
        { Set::stereo(), Set::stereo(), Set::mono(), true, true },
        { Set::stereo(), Set::stereo(), Set::stereo(), true, true },
        { Set::stereo(), Set::stereo(), {}, false, true },
        { Set::mono(), Set::stereo(), Set::disabled(), true, false },
        { Set::stereo(), Set::mono(), Set::disabled(), true, false },
        { Set::stereo(), Set::stereo(), Set::create5point1(), true, false },
        { Set::create5point1(), Set::create5point1(), Set::disabled(), true, false },
        { Set::disabled(), Set::disabled(), Set::disabled(), true, false },
    };
    KestrineAudioProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        // When twoInputBuses is false the layout has a single input bus, which is a different case
        // from a second bus that is present but disabled.
        if (c.twoInputBuses)
            layout.inputBuses.add (c.side);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " / " << c.out.getDescription() << " side " << c.side.getDescription();
    }
}

//==============================================================================
TEST (AudioCallback, ParametersReachTheEngine)
{
    Rig rig (2, 0);
    setParameter (*rig.processor, "output.gain", -6.0f);
    setParameter (*rig.processor, "polarity.right", 1.0f);
    // 40 blocks of 512 samples are about 0.43 seconds, enough for the gain to settle, and only the
    // last block is measured. A sine with peak 0.5 has an RMS of 0.354, or -9.03 dB, so the
    // expected level is -15.03 dB.
    for (int block = 0; block < 40; ++block)
    {
        rig.fill (0.5f, 1000.0);
        rig.process();
    }
    // Smoothed gain has settled: -6 dB on both sides, the right one inverted.
    EXPECT_NEAR (toDb (std::sqrt (rig.outputMeanSquare (0))), toDb (0.5 / std::sqrt (2.0)) - 6.0, 0.05);
    for (int i = 0; i < rig.blockSize; ++i)
        ASSERT_FLOAT_EQ (rig.buffer.getSample (1, i), -rig.buffer.getSample (0, i));
}

TEST (AudioCallback, SimulationSceneChosenByParameterPlaysWithSilentInput)
{
    Rig rig (2, 0);
    setParameter (*rig.processor, "simulate", 5.0f);
    double energy = 0;
    for (int block = 0; block < 50; ++block)
    {
        // The buffer still holds the last output, so without this the scene's own sound would
        // return as input and the input would not be silent.
        rig.buffer.clear();
        rig.process();
        energy += rig.outputMeanSquare (0);
    }
    EXPECT_GT (energy, 1e-4);
    // The source codes seen in these tests are 0 for neither input, 1 for the side-chain and 2 for
    // a peer. A scene's reference comes from neither, so the code stays 0 while the meter shows an
    // active reference.
    EXPECT_EQ (rig.processor->getReferenceSource(), 0);
    EXPECT_GT (rig.meters().refActive, 0.5f); // a scene brings its own reference
}

TEST (AudioCallback, MonoBusIsProcessedAsAStereoPair)
{
    Rig mono (1, 0), stereo (2, 0);
    for (auto* rig : { &mono, &stereo })
    {
        setParameter (*rig->processor, "band.mode", 2.0f); // boost
        setParameter (*rig->processor, "band.freq", 3000.0f);
    }
    // Each rig keeps its own phase, but both start at 0 and advance alike, so the inputs match.
    // Comparing from the first block on also covers the stretch before any smoothing has settled.
    for (int block = 0; block < 20; ++block)
    {
        mono.fill (0.3f, 2500.0);
        stereo.fill (0.3f, 2500.0);
        mono.process();
        stereo.process();
        for (int i = 0; i < mono.blockSize; ++i)
            ASSERT_NEAR (mono.buffer.getSample (0, i), stereo.buffer.getSample (0, i), 1e-6f);
    }
    const auto m = mono.meters();
    EXPECT_NEAR (m.rmsL, m.rmsR, 1e-6f);
    // The floor lies just below the RMS of the unprocessed sine, 0.3 / sqrt (2) = 0.212.
    EXPECT_GT (m.rmsL, 0.2f);
}

TEST (AudioCallback, EmptyBlocksAndBlocksLargerThanAnnouncedAreSafe)
{
    Rig rig (1, 0, 64);
    juce::AudioBuffer<float> empty (1, 0);
    rig.processor->processBlock (empty, rig.midi);

    // Larger than prepareToPlay announced: the mono scratch is too small, so R = L.
    juce::AudioBuffer<float> large (1, 4096);
    large.clear();
    rig.processor->processBlock (large, rig.midi);
    EXPECT_EQ (rig.processor->getReferenceSource(), 0);
}

//==============================================================================
TEST (Transport, BeatLandsInsideABlock)
{
    Rig rig (2, 0, 512, true);
    // Beat 2 lies 0.001 quarter notes after the block start. At 120 bpm a quarter note is 24000
    // samples, so the beat falls 24 samples into the block.
    rig.head.start (120.0, 4, 4, 1.999);
    rig.head.info.setPpqPositionOfLastBarStart (0.0);
    // Must be read before processBlock, since the expected mark is counted from the scope position
    // at the start of the block.
    const auto scopePos = quor_engine_scope_position (rig.processor->engine());
    rig.buffer.clear();
    rig.processor->processBlock (rig.buffer, rig.midi);

    auto& marks = rig.processor->getBeatMarks();
    // For each beat of the bar, marks holds a small ring of scope positions and newest the index
    // of the latest entry. An entry of -1 means that nothing was recorded.
    const auto w = marks.newest[2].load();
    // Marks are stored modulo 524288, so the expected position has to be wrapped in the same way.
    EXPECT_EQ (marks.marks[2][w].load(), (std::int64_t) ((scopePos + 24) % 524288));
    for (int k : { 0, 1, 3 })
        EXPECT_EQ (marks.marks[k][marks.newest[k].load()].load(), -1) << k;

    EXPECT_TRUE (rig.processor->getTransport().playing);
    EXPECT_DOUBLE_EQ (rig.processor->getTransport().bpm, 120.0);
    EXPECT_DOUBLE_EQ (rig.processor->getTransport().ppq, 1.999);
    EXPECT_DOUBLE_EQ (rig.processor->getTransport().barStartPpq, 0.0);
    // The head was not advanced, so its time is still the block start, 47976 samples. The registry
    // publishes the end of the block, 48488.
    const auto ownEnd = *rig.head.info.getTimeInSamples() + 512;
    EXPECT_EQ (kestrine::InstanceRegistry::get().timelinePosOf (rig.processor->slot()), ownEnd);
}

TEST (Transport, BeatMarksFollowTheBarInFourFourAndSixEight)
{
    const struct
    {
        int numerator, denominator;
        // A beat is one unit of the denominator, so an eighth note in 6/8 lasts half as long as a
        // quarter note in 4/4.
        int samplesPerBeat; // at 120 bpm and 48 kHz
    } cases[] = { { 4, 4, 24000 }, { 6, 8, 12000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.numerator) + "/" + juce::String (c.denominator));
        Rig rig (2, 0, 480, true);
        rig.head.start (120.0, c.numerator, c.denominator, 0.0);
        const auto startPos = (std::int64_t) quor_engine_scope_position (rig.processor->engine());
        const auto barSamples = c.numerator * c.samplesPerBeat;
        // 400 blocks for 4/4 and 300 for 6/8. Both beat lengths are multiples of 480, so every
        // beat falls on the first sample of a block, and the run stops just short of the third
        // downbeat, which would otherwise replace the latest mark for beat 0.
        const auto blocks = (2 * barSamples) / rig.blockSize; // two whole bars
        for (int b = 0; b < blocks; ++b)
        {
            rig.buffer.clear();
            rig.process();
        }

        auto& marks = rig.processor->getBeatMarks();
        for (int k = 0; k < kestrine::BeatMarks::beatsKept; ++k)
        {
            const auto newest = marks.newest[k].load();
            if (k >= c.numerator)
            {
                EXPECT_EQ (marks.marks[k][newest].load(), -1) << "beat " << k << " is not in the bar";
                continue;
            }
            // Two bars played: each beat of the bar was seen twice, one bar apart.
            const auto latest = marks.marks[k][newest].load();
            // Adding 7 modulo 8 steps back one entry in the ring of eight without going negative:
            // index 0 leads to 7.
            const auto previous = marks.marks[k][(newest + 7) % 8].load();
            EXPECT_EQ (latest, (startPos + barSamples + k * c.samplesPerBeat) % 524288) << "beat " << k;
            EXPECT_EQ (previous, (startPos + k * c.samplesPerBeat) % 524288) << "beat " << k;
        }
        EXPECT_EQ (rig.processor->getTransport().numerator, c.numerator);
        EXPECT_EQ (rig.processor->getTransport().denominator, c.denominator);
    }
}

TEST (Transport, StoppedOrMissingTransportKeepsMarksAndClearsTimeline)
{
    Rig rig (2, 0, 512, true);
    rig.head.start (120.0, 4, 4, 0.0);
    rig.buffer.clear();
    rig.process(); // the downbeat at offset 0
    auto& marks = rig.processor->getBeatMarks();
    const auto downbeat = marks.marks[0][marks.newest[0].load()].load();
    EXPECT_GE (downbeat, 0);

    rig.head.info.setIsPlaying (false);
    // The head still moves 51200 samples, more than two beats, and so passes beats 1 and 2. Beat 1
    // staying at -1 shows that the playing flag, not a lack of movement, holds the marks back.
    for (int b = 0; b < 100; ++b)
        rig.process();
    EXPECT_FALSE (rig.processor->getTransport().playing);
    EXPECT_EQ (marks.marks[0][marks.newest[0].load()].load(), downbeat);
    EXPECT_EQ (marks.marks[1][marks.newest[1].load()].load(), -1);
    EXPECT_EQ (kestrine::InstanceRegistry::get().timelinePosOf (rig.processor->slot()), -1);

    // Without a play head at all the transport copy keeps its last values.
    rig.processor->setPlayHead (nullptr);
    rig.processor->processBlock (rig.buffer, rig.midi);
    EXPECT_DOUBLE_EQ (rig.processor->getTransport().bpm, 120.0);
    EXPECT_EQ (kestrine::InstanceRegistry::get().timelinePosOf (rig.processor->slot()), -1);
}

TEST (Transport, UnusualBars)
{
    const struct
    {
        int numerator;
        double ppq;       // block start; the bar started at 0
        int expectedBeat; // -1: no beat recorded anywhere
    } cases[] = {
        { 17, 15.999, -1 }, // beat 16 of a 17-beat bar is not kept
        { 0, 2.999, 0 },    // no numerator: every beat counts as the downbeat
        { 4, 5.999, 2 },    // beat 6 of the song is beat 2 of the second bar
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.numerator);
        Rig rig (2, 0, 512, true);
        // start() divides by the bar length, so the zero numerator is replaced by 1 here and the
        // real signature is put in on the next line.
        rig.head.start (120.0, std::max (c.numerator, 1), 4, c.ppq);
        rig.head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { c.numerator, 4 });
        // Set by hand because start() worked with the substitute signature: a 1/4 bar at ppq 2.999
        // would have given a bar start of 2 instead of 0.
        rig.head.info.setPpqPositionOfLastBarStart (c.numerator == 4 ? 4.0 : 0.0);
        rig.buffer.clear();
        rig.processor->processBlock (rig.buffer, rig.midi);
        auto& marks = rig.processor->getBeatMarks();
        for (int k = 0; k < kestrine::BeatMarks::beatsKept; ++k)
        {
            const auto recorded = marks.marks[k][marks.newest[k].load()].load() >= 0;
            EXPECT_EQ (recorded, k == c.expectedBeat) << "beat " << k;
        }
    }
}

//==============================================================================
TEST (References, SideChainMonoAndStereo)
{
    for (int sideChannels : { 1, 2 })
    {
        SCOPED_TRACE (sideChannels);
        Rig rig (2, sideChannels);
        // 300 blocks are 3.2 seconds, which lets the reference meter settle to within 0.2 % of the
        // constant.
        for (int block = 0; block < 300; ++block)
        {
            rig.fill (0.1f, 440.0, 0.25f);
            rig.process();
        }
        EXPECT_EQ (rig.processor->getReferenceSource(), 1);
        const auto m = rig.meters();
        EXPECT_GT (m.refActive, 0.5f);
        EXPECT_NEAR (m.refRms, 0.25f, 0.25f * 0.002f); // a constant on both channels: mid = 0.25
    }
}

// B takes A as its reference: B hears A's processed output, lined up on the timeline.
TEST (References, PeerOutputBecomesTheReference)
{
    Rig a (2, 0, 512, true), b (2, 2, 512, true);
    a.processor->setInstanceName ("Peer A");
    setParameter (*a.processor, "output.gain", -6.0f);
    b.processor->setReferencePeer ("Peer A");
    a.head.start (120.0, 4, 4, 8.0);
    b.head.start (120.0, 4, 4, 8.0);

    double aPower = 0;
    int measured = 0;
    for (int block = 0; block < 400; ++block)
    {
        a.fill (0.5f, 997.0);
        b.fill (0.05f, 220.0, 0.9f); // a loud side-chain, which the peer overrides
        // A runs before B in every round, so A's output for this stretch of the timeline is
        // already in its ring when B reads it.
        a.process();
        b.process();
        // The first 300 blocks let the gain and B's meter settle. The power is then averaged over
        // 100 blocks, so that it does not depend on where a single block cuts the sine.
        if (block >= 300)
        {
            aPower += a.outputMeanSquare (0);
            ++measured;
        }
    }
    EXPECT_EQ (b.processor->getReferenceSource(), 2);
    const auto m = b.meters();
    EXPECT_GT (m.refActive, 0.5f);
    EXPECT_NEAR (toDb (m.refRms), toDb (std::sqrt (aPower / measured)), 0.01);

    // A closes and C takes its slot: B must not hear C, with or without an editor.
    const auto slotOfA = a.processor->slot();
    // The head belongs to the rig and the processor is destroyed ahead of it, so the pointer is
    // cleared by hand; the rig's destructor will find a null processor and skip this step.
    a.processor->setPlayHead (nullptr);
    a.processor.reset();
    Rig c (2, 0, 512, true);
    c.head.start (120.0, 4, 4, *b.head.info.getPpqPosition());
    // The rest of the test only means something if C really sits in A's old slot, so a different
    // slot ends the test here.
    ASSERT_EQ (c.processor->slot(), slotOfA);
    // No messages are pumped inside this loop, so B has to turn C away within the audio callback
    // itself. The stored reference slot is checked only afterwards, with pumping, where it may
    // take a while to become -1.
    for (int block = 0; block < 100; ++block)
    {
        c.fill (0.9f, 3000.0);
        b.fill (0.05f, 220.0, 0.0f);
        c.process();
        b.process();
        ASSERT_NE (b.processor->getReferenceSource(), 2) << "block " << block;
    }
    EXPECT_EQ (b.processor->getReferenceSource(), 1); // back to the side-chain

    EXPECT_TRUE (pumpUntil ([&]
                            { return b.processor->getReferenceSlot() == -1; }));
}

TEST (References, PeerReadNeedsScratchForTheBlock)
{
    Rig a (2, 0, 16);
    a.processor->setInstanceName ("Tiny");
    KestrineAudioProcessor b;
    b.setRateAndBufferSizeDetails (sampleRate, 1);
    b.prepareToPlay (sampleRate, 1); // scratch of 16 samples
    b.setReferencePeer ("Tiny");
    juce::MidiBuffer midi;

    // Four blocks put 64 samples in A's ring, more than either read below asks for. The refusal at
    // 17 samples therefore comes from B's scratch size and not from too little history.
    for (int i = 0; i < 4; ++i)
    {
        a.fill (0.5f, 1000.0);
        a.process();
    }
    // Four channels, because B keeps its default layout of a stereo input and a stereo side-chain.
    juce::AudioBuffer<float> sixteen (4, 16), seventeen (4, 17);
    sixteen.clear();
    seventeen.clear();
    b.processBlock (sixteen, midi);
    EXPECT_EQ (b.getReferenceSource(), 2);
    b.processBlock (seventeen, midi);
    EXPECT_NE (b.getReferenceSource(), 2);
}

//==============================================================================
TEST (RealTime, NoAllocationInTheAudioCallback)
{
    Rig peer (2, 0, 512, true);
    peer.processor->setInstanceName ("Alloc Peer");
    peer.head.start (128.0, 7, 8, 3.0);

    std::vector<std::unique_ptr<Rig>> rigs;
    rigs.push_back (std::make_unique<Rig> (1, 0));            // mono
    rigs.push_back (std::make_unique<Rig> (2, 0));            // stereo
    rigs.push_back (std::make_unique<Rig> (2, 2));            // side-chain
    rigs.push_back (std::make_unique<Rig> (2, 1, 512, true)); // side-chain, peer and play head
    rigs.back()->processor->setReferencePeer ("Alloc Peer");
    rigs.back()->head.start (128.0, 7, 8, 3.0);
    // Parameters, names and references are all set before counting starts, so only the callbacks
    // are measured. Each rig takes a different path through the processor.
    setParameter (*rigs[1]->processor, "simulate", 3.0f);
    setParameter (*rigs[2]->processor, "levelmatch", 1.0f);
    setParameter (*rigs[3]->processor, "xover.gain.mid", 4.0f);

    for (auto& rig : rigs)
        rig->fill (0.3f, 500.0, 0.1f);
    peer.fill (0.3f, 700.0);

    allocationsSeen.store (0);
    int blocks = 0;
    {
        // The scope closes before the expectations below, since building test messages may
        // allocate on this same thread.
        const ScopedAllocationCount counting;
        while (blocks < 10000)
        {
            // A round is five callbacks, the peer and four rigs, so 10000 blocks make 2000 rounds.
            // At 128 bpm in 7/8 that is about 13 bars, so beats and bar changes occur while
            // counting.
            peer.process();
            ++blocks;
            for (auto& rig : rigs)
            {
                rig->process();
                ++blocks;
            }
        }
    }
    EXPECT_EQ (allocationsSeen.load(), 0) << "over " << blocks << " blocks";
    EXPECT_EQ (rigs.back()->processor->getReferenceSource(), 2);

    // The counter itself works.
    {
        // Without this check, a total of zero could also mean that the replaced operators were
        // never reached. The expected 1 builds on the zero above, as the total is not reset in
        // between.
        const ScopedAllocationCount counting;
        auto probe = std::make_unique<int> (1);
        (void) probe;
    }
    EXPECT_EQ (allocationsSeen.load(), 1);
}

// Two audio threads (A, and B reading A) while the message thread renames, re-chooses the
// reference and churns registry slots. Run under ThreadSanitizer to find races.
TEST (RealTime, TwoAudioThreadsAndMessageThreadChurn)
{
    Rig a (2, 0, 256, true), b (2, 2, 256, true);
    a.processor->setInstanceName ("Churn A");
    b.processor->setReferencePeer ("Churn A");
    a.head.start (100.0, 3, 4, 0.0);
    b.head.start (100.0, 3, 4, 0.0);
    // The buffers are filled before the threads start; from then on each rig's buffer and head are
    // used only by its own audio thread.
    a.fill (0.4f, 300.0);
    b.fill (0.1f, 900.0, 0.2f);

    std::atomic<bool> stop { false };
    std::atomic<int> peerBlocks { 0 };
    auto audioThread = [&stop] (Rig& rig, std::atomic<int>* peerCount)
    {
        while (! stop.load())
        {
            rig.process();
            if (peerCount != nullptr && rig.processor->getReferenceSource() == 2)
                peerCount->fetch_add (1);
        }
    };
    std::thread threadA (audioThread, std::ref (a), nullptr);
    std::thread threadB (audioThread, std::ref (b), &peerBlocks);

    auto& registry = kestrine::InstanceRegistry::get();
    std::int64_t seen = 0;
    // Runs at least 300 rounds and then on until B has heard A once, so a late thread start cannot
    // fail the final check.
    for (int i = 0; i < 300 || peerBlocks.load() == 0; ++i)
    {
        const auto extra = registry.claim ("Churn", nullptr);
        registry.rename (extra, "Churn extra " + juce::String (i));
        a.processor->setInstanceName (i % 2 == 0 ? "Churn A" : "Churn A prime");
        // B follows each rename of A in the same round, and the next line resolves the name
        // directly instead of waiting for the message loop.
        b.processor->setReferencePeer (i % 2 == 0 ? "Churn A" : "Churn A prime");
        b.processor->resolveReferencePeerIfRegistryChanged();
        setParameter (*b.processor, "output.gain", (float) (i % 7) - 3.0f);
        // Giving the slot back in every round keeps the registry from filling up, however long the
        // loop runs.
        registry.release (extra);

        // What the editor reads while audio runs.
        seen += b.processor->getBeatMarks().marks[0][b.processor->getBeatMarks().newest[0].load()].load();
        seen += (std::int64_t) b.processor->getTransport().ppq + b.processor->getReferenceSource();
        (void) b.processor->getMeters();
        pumpMessages (1);
    }
    // Both threads use the rigs and the atomics by reference, so they must be stopped and joined
    // before those locals go out of scope.
    stop.store (true);
    threadA.join();
    threadB.join();
    EXPECT_GT (peerBlocks.load(), 0);
    (void) seen;
}
} // namespace
