// What processBlock costs beside the engine, per 512-frame block: the full callback (peer
// reference, play head with beat marks, 35 parameters, ring write) against the engine doing
// the same work when called directly. The difference is the processor's own overhead.
#include "plugin/processor/Parameters.h"
#include "plugin/processor/PluginProcessor.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace
{
// One block lasts 512 / 48000 s, about 10.7 ms, which is the time a live callback would have for
// the same work.
constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;

// The position stands still until advance is called, once per block. advance reads the old sample
// time and beat position through their optionals, so both must be set before its first call.
struct SteadyPlayHead final : juce::AudioPlayHead
{
    PositionInfo info;
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    void advance()
    {
        info.setTimeInSamples (*info.getTimeInSamples() + blockSize);
        // At 120 beats per minute a block is 512 * 2 / 48000, about 0.0213 quarter notes. The 120
        // must match the tempo given to setBpm, or beats and samples would disagree.
        info.setPpqPosition (*info.getPpqPosition() + blockSize * 120.0 / 60.0 / sampleRate);
    }
};

void fillSine (juce::AudioBuffer<float>& buffer, int channels, double hz)
{
    // The phase starts from zero on each call, so successive blocks do not join into one
    // continuous sine: 220 Hz makes about 2.35 cycles in 512 frames.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, i, (float) (0.3 * std::sin (6.283185307 * hz * i / sampleRate)));
}

std::unique_ptr<KestrineAudioProcessor> makeProcessor (const juce::AudioChannelSet& side)
{
    auto p = std::make_unique<KestrineAudioProcessor>();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.inputBuses.add (side);
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    p->setBusesLayout (layout);
    // prepareToPlay does not itself set what getSampleRate and getBlockSize return. This call
    // does, so it comes first.
    p->setRateAndBufferSizeDetails (sampleRate, blockSize);
    p->prepareToPlay (sampleRate, blockSize);
    return p;
}

void ProcessBlockWithPeerAndPlayHead (benchmark::State& state)
{
    auto peer = makeProcessor (juce::AudioChannelSet::disabled());
    peer->setInstanceName ("Bench peer");
    auto p = makeProcessor (juce::AudioChannelSet::disabled());
    p->setReferencePeer ("Bench peer");

    SteadyPlayHead head;
    head.info.setIsPlaying (true);
    head.info.setBpm (120.0);
    head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    head.info.setTimeInSamples (0);
    head.info.setPpqPosition (0.0);
    head.info.setPpqPositionOfLastBarStart (0.0);
    p->setPlayHead (&head);

    juce::AudioBuffer<float> peerBuffer (2, blockSize), buffer (2, blockSize);
    juce::MidiBuffer midi;
    fillSine (peerBuffer, 2, 440.0);
    // The peer runs only here, outside the timed loop, so its own callback is not measured. It has
    // processed 2048 frames when timing begins.
    for (int i = 0; i < 4; ++i)
        peer->processBlock (peerBuffer, midi);

    for (auto _ : state)
    {
        // The block is processed in place, so the input is made anew each time. The refill is
        // timed, but EngineAloneSameWork does the same one and it drops out of the difference.
        fillSine (buffer, 2, 220.0);
        p->processBlock (buffer, midi);
        head.advance();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // Without this check, a run that never reached the peer would still report a time, but for
    // less work.
    if (p->getReferenceSource() != 2)
        state.SkipWithError ("the peer was not read");
    // head is declared after p and so destroyed before it; p must not keep a pointer to it.
    p->setPlayHead (nullptr);
}

void EngineAloneSameWork (benchmark::State& state)
{
    auto* engine = quor_engine_create (blockSize, (float) sampleRate);
    quor_engine_prepare (engine, blockSize, (float) sampleRate);
    juce::AudioBuffer<float> buffer (2, blockSize), reference (2, blockSize);
    fillSine (reference, 2, 440.0);
    // The defaults, in the order the processor sends them (the parameter table's).
    const float defaults[35] = { 10, 20000, 0, 1000, 2, 9, 0, 0, // filters, band, trainer, scene
                                 0, 0, 0, 0, 0, 0, 0,            // listen bands
                                 0, 0, 0, 0, 0, 0,               // trouble bells and their mode
                                 300, 4160, 0, 1, 1, 1,          // crossover, its gains
                                 0, 0, 0,                        // solos
                                 0, 0, 0, 0, 1 };                // polarity, monitor, level match, output gain
    for (auto _ : state)
    {
        fillSine (buffer, 2, 220.0);
        // Values and table rows are paired by position, and the table's size sets the loop's end.
        // A parameter added to the table needs its default at the same place in the array.
        for (size_t i = 0; i < kestrine::parameterTable.size(); ++i)
            quor_engine_set_parameter (engine, kestrine::parameterTable[i].engineIndex, defaults[i]);
        quor_engine_process_with_reference (engine, buffer.getWritePointer (0), buffer.getWritePointer (1),
                                            reference.getReadPointer (0), reference.getReadPointer (1), blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    quor_engine_destroy (engine);
}

// The processor's own steps alone: parameter conversion, aligned peer read and ring write.
void RegistryReadAndWrite (benchmark::State& state)
{
    kestrine::InstanceRegistry registry;
    const auto writer = registry.claim ("Writer", nullptr);
    const kestrine::InstanceRegistry::SlotRef target { writer, registry.idOf (writer) };
    std::vector<float> left (blockSize, 0.1f), right (blockSize, 0.2f), outL (blockSize), outR (blockSize);
    std::int64_t pos = 0;
    // pos grows before each call, so the eight writes pass 512, 1024 and so on up to 4096.
    for (int i = 0; i < 8; ++i)
        registry.writeRing (writer, left.data(), right.data(), blockSize, pos += blockSize);
    for (auto _ : state)
    {
        // The read comes before the write, so it asks for the very position the latest write was
        // given.
        benchmark::DoNotOptimize (registry.readAligned (target, outL.data(), outR.data(), blockSize, pos));
        registry.writeRing (writer, left.data(), right.data(), blockSize, pos += blockSize);
        float sum = 0;
        // The decibel values are arbitrary, 0.1 dB apart by row. Adding up the results keeps the
        // conversions from being optimised away.
        for (size_t i = 0; i < kestrine::parameterTable.size(); ++i)
            sum += kestrine::parameterTable[i].decibelsAsLinearGain ? kestrine::decibelsToEngineGain ((float) i * 0.1f) : 1.0f;
        benchmark::DoNotOptimize (sum);
    }
}
} // namespace

BENCHMARK (ProcessBlockWithPeerAndPlayHead);
BENCHMARK (EngineAloneSameWork);
BENCHMARK (RegistryReadAndWrite);
