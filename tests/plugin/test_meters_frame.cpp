// The meters frame built from a real engine fed with known audio, and the wave window plan.
#include "plugin/editor/frames/MetersFrame.h"
#include "plugin/editor/frames/WaveWindow.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr std::uint64_t ringFrames = QUOR_SCOPE_RING_FRAMES;

// Standard Base64 decoded by JUCE's decoder, then read as little-endian 32-bit floats.
std::vector<float> decodeFloats (const juce::String& text)
{
    juce::MemoryOutputStream bytes;
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this
    // function has to return a vector. The size check makes sure no bytes are left over after the
    // last whole float.
    EXPECT_TRUE (juce::Base64::convertFromBase64 (bytes, text));
    EXPECT_EQ (bytes.getDataSize() % 4, 0u);
    std::vector<float> values (bytes.getDataSize() / 4);
    const auto* raw = static_cast<const unsigned char*> (bytes.getData());
    for (size_t i = 0; i < values.size(); ++i)
    {
        // Puts the four bytes together by value, lowest first, so the result does not depend on
        // the machine's byte order: 00 00 80 3F becomes 0x3F800000, which is 1.0f.
        std::uint32_t bits = (std::uint32_t) raw[4 * i] | (std::uint32_t) raw[4 * i + 1] << 8
                             | (std::uint32_t) raw[4 * i + 2] << 16 | (std::uint32_t) raw[4 * i + 3] << 24;
        // Copies the bit pattern unchanged into the float; converting the integer by a cast would
        // give its numeric value instead.
        std::memcpy (&values[i], &bits, 4);
    }
    return values;
}

// The frame as the page's JSON parser sees it.
juce::var frameOf (std::string_view json)
{
    juce::var frame;
    // Takes the length from the view, which need not end in a zero. A parse error is reported with
    // JUCE's message, and the checks that follow then work on an empty var.
    const auto result = juce::JSON::parse (juce::String::fromUTF8 (json.data(), (int) json.size()), frame);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    return frame;
}

bool sameBits (float a, float b)
{
    // Stricter than ==: 0.0 and -0.0 differ here, and a NaN equals another with the same bits. The
    // samples have to pass through the ring and Base64 untouched, not merely close.
    return std::memcmp (&a, &b, sizeof a) == 0;
}

// An engine fed with a known signal; keeps every processed output frame and every reference
// frame, so the rings' contents are known.
struct FedEngine
{
    // Owned by this struct and destroyed with it, so a FedEngine is handed around by reference; a
    // copy would destroy the same engine a second time.
    QuorEngine* engine = quor_engine_create (512, 48000.0f);
    // The four lists grow together, so one index means the same frame in each of them and the
    // newest n frames are simply the last n entries.
    std::vector<float> outL, outR, refL, refR;
    std::uint32_t seed = 12345;

    ~FedEngine() { quor_engine_destroy (engine); }

    float next()
    {
        // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same samples in
        // every run. Bits 8 to 23 are taken as a number from 0 to 65535, and dividing by 65536 and
        // subtracting 0.5 gives a range from -0.5 up to just below 0.5.
        seed = seed * 1664525u + 1013904223u;
        return (float) ((seed >> 8) & 0xffff) / 65536.0f - 0.5f;
    }

    void feed (int frames, bool withReference)
    {
        std::vector<float> l (512), r (512), rl (512), rr (512);
        while (frames > 0)
        {
            // Blocks hold at most the 512 frames the engine was created with, and the last may be
            // shorter: 3000 frames go in as five blocks of 512 and one of 440.
            const int n = std::min (frames, 512);
            for (int i = 0; i < n; ++i)
            {
                // Four numbers are drawn per frame even when the reference is not passed on, so
                // the main input is the same with and without one.
                l[(size_t) i] = 0.5f * next();
                r[(size_t) i] = 0.5f * next();
                rl[(size_t) i] = next();
                rr[(size_t) i] = next();
            }
            // The engine works in place: after this call l and r hold its output, and that is what
            // gets recorded below. Copying them before the call would record the input instead.
            quor_engine_process_with_reference (engine, l.data(), r.data(), withReference ? rl.data() : nullptr,
                                                withReference ? rr.data() : nullptr, (std::uint64_t) n);
            outL.insert (outL.end(), l.begin(), l.begin() + n);
            outR.insert (outR.end(), r.begin(), r.begin() + n);
            refL.insert (refL.end(), rl.begin(), rl.begin() + n);
            refR.insert (refR.end(), rr.begin(), rr.begin() + n);
            if (! withReference)
            {
                // Without a reference the engine was given null pointers, so the random values
                // just appended are overwritten with silence. This keeps the reference lists as
                // long as the output lists.
                std::fill (refL.end() - n, refL.end(), 0.0f);
                std::fill (refR.end() - n, refR.end(), 0.0f);
            }
            frames -= n;
        }
    }
};

kestrine::MetersFrameInputs inputsFor (const FedEngine& fed)
{
    kestrine::MetersFrameInputs in;
    in.engine = fed.engine;
    in.sampleRate = 48000.0;
    // With the trigger on, a timed window may be moved to line up with a transient. Off, it ends
    // at the newest frame, so the tests can tell which samples to expect. The engine pointer is
    // only borrowed, so fed must outlive the inputs.
    in.scope.trigger = false;
    return in;
}

QuorMeters someMeters()
{
    QuorMeters m {};
    // Treats the record as a plain row of QUOR_METER_COUNT floats, so a field's value tells its
    // position: field 25 holds 25.25. The record must therefore consist of floats alone, and the
    // index tables in the tests must follow its order.
    auto* fields = reinterpret_cast<float*> (&m);
    for (int i = 0; i < QUOR_METER_COUNT; ++i)
        fields[i] = 0.25f + (float) i; // distinct, exactly representable as doubles
    m.refActive = 1.0f;
    return m;
}

// Fixes the frame's shape for the page: which keys there are, their order and their types. A key
// that is added, moved or renamed has to be changed here as well.
TEST (MetersFrame, ThirtyNineKeysInOrderWithTheirTypes)
{
    FedEngine fed;
    fed.feed (2048, false);
    kestrine::MetersFrameBuilder builder;
    auto in = inputsFor (fed);
    in.costs = { 1.5, 0.25, 3.0, 0.125 };
    // The last two values are the time signature, deliberately impossible with a numerator of 0
    // and a denominator of -2. Both are expected as 1 in the frame.
    in.transport = { true, 128.0, 17.5, 16.0, 0, -2 };
    in.referencePeerName = "Bass";

    const auto m = someMeters();
    const auto frame = frameOf (builder.build (m, true, in));
    const auto& props = frame.getDynamicObject()->getProperties();

    const char* keys[] = { "rmsL", "rmsR", "peakL", "peakR", "corr", "refActive", "refRms", "refPeak", "refCorr",
                           "refLowCorr", "refLowSum", "refLowBandSum", "refLowBandLevel", "harshCrest", "harshLevel",
                           "truePeakL", "truePeakR", "maxTruePeak", "clips", "lufsM", "lufsS", "lufsI", "lra", "maxM",
                           "maxS", "matchGain", "refSource", "refPeer", "refSnapshot", "scope", "wave", "waveRef",
                           "hostMs", "hostBreakdown", "transport", "waveMs", "waveBeats", "waveAnchored", "waveEnvelope" };
    ASSERT_EQ (props.size(), 39);
    for (int i = 0; i < 39; ++i)
        EXPECT_EQ (props.getName (i).toString(), keys[i]) << "key " << i + 1;

    // Meter record fields go where the record puts them.
    const std::pair<const char*, int> fields[] = { { "rmsL", 0 }, { "rmsR", 1 }, { "peakL", 2 }, { "peakR", 3 }, { "corr", 4 }, { "refRms", 5 }, { "refPeak", 6 }, { "refCorr", 7 }, { "refLowCorr", 9 }, { "refLowSum", 10 }, { "matchGain", 21 }, { "truePeakL", 22 }, { "truePeakR", 23 }, { "maxTruePeak", 24 }, { "lufsM", 26 }, { "lufsS", 27 }, { "lufsI", 28 }, { "lra", 29 }, { "maxM", 30 }, { "maxS", 31 } };
    // Reads the same record by position, so a builder that sent a neighbouring field under some
    // key would be off by at least 1. The values are exact in both float and double, so no
    // tolerance is needed.
    const auto* record = reinterpret_cast<const float*> (&m);
    for (const auto& [key, index] : fields)
    {
        EXPECT_TRUE (frame[key].isDouble()) << key;
        EXPECT_EQ ((double) frame[key], (double) record[index]) << key;
    }
    // Each entry gives a key, the position of its first float in the record and how many follow:
    // refLowBandSum is made of fields 11, 12 and 13.
    const std::tuple<const char*, int, int> arrays[] = { { "refLowBandSum", 11, 3 }, { "refLowBandLevel", 14, 3 }, { "harshCrest", 17, 2 }, { "harshLevel", 19, 2 } };
    for (const auto& [key, first, count] : arrays)
    {
        ASSERT_TRUE (frame[key].isArray()) << key;
        ASSERT_EQ (frame[key].size(), count) << key;
        for (int i = 0; i < count; ++i)
            EXPECT_EQ ((double) frame[key][i], (double) record[first + i]) << key << i;
    }

    EXPECT_TRUE (frame["refActive"].isBool());
    // JUCE's parser chooses between its two integer types, so either is accepted; a double is not.
    // The field holds 25.25 and is sent as 25.
    EXPECT_TRUE (frame["clips"].isInt64() || frame["clips"].isInt());
    EXPECT_EQ ((juce::int64) frame["clips"], 25);
    EXPECT_EQ (frame["refPeer"].toString(), "Bass");
    EXPECT_EQ ((double) frame["hostMs"], 1.5);

    const auto& breakdown = frame["hostBreakdown"].getDynamicObject()->getProperties();
    // The three parts are the remaining costs in the order given above, after the total of 1.5
    // that is sent as hostMs.
    ASSERT_EQ (breakdown.size(), 3);
    EXPECT_EQ (breakdown.getName (0).toString(), "meters");
    EXPECT_EQ (breakdown.getName (1).toString(), "spectrum");
    EXPECT_EQ (breakdown.getName (2).toString(), "peers");
    EXPECT_EQ ((double) breakdown.getValueAt (0), 0.25);
    EXPECT_EQ ((double) breakdown.getValueAt (1), 3.0);
    EXPECT_EQ ((double) breakdown.getValueAt (2), 0.125);

    const auto& transport = frame["transport"].getDynamicObject()->getProperties();
    const char* transportKeys[] = { "playing", "bpm", "ppq", "barStart", "sigNum", "sigDen" };
    ASSERT_EQ (transport.size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (transport.getName (i).toString(), transportKeys[i]);
    EXPECT_TRUE ((bool) frame["transport"]["playing"]);
    EXPECT_EQ ((double) frame["transport"]["bpm"], 128.0);
    EXPECT_EQ ((double) frame["transport"]["ppq"], 17.5);
    EXPECT_EQ ((double) frame["transport"]["barStart"], 16.0);
    EXPECT_TRUE (frame["transport"]["sigNum"].isInt());
    EXPECT_EQ ((int) frame["transport"]["sigNum"], 1); // a numerator of 0 is sent as 1
    EXPECT_EQ ((int) frame["transport"]["sigDen"], 1);

    // The whole frame is valid JSON the page can parse back.
    const auto parsed = juce::JSON::parse (juce::JSON::toString (frame, true));
    EXPECT_EQ (parsed.getDynamicObject()->getProperties().size(), 39);
}

TEST (MetersFrame, ScopeIsTheNewest512FramesBitExact)
{
    FedEngine fed;
    fed.feed (3000, false);
    kestrine::MetersFrameBuilder builder;
    const auto frame = frameOf (builder.build (someMeters(), false, inputsFor (fed)));

    const auto scope = decodeFloats (frame["scope"].toString());
    ASSERT_EQ (scope.size(), 1024u);
    // With 3000 frames fed, the scope starts at frame 2488. Left and right alternate, so 512
    // frames decode to 1024 floats.
    const size_t first = fed.outL.size() - 512;
    for (size_t i = 0; i < 512; ++i)
    {
        ASSERT_TRUE (sameBits (scope[2 * i], fed.outL[first + i])) << i;
        ASSERT_TRUE (sameBits (scope[2 * i + 1], fed.outR[first + i])) << i;
    }
}

// A window of up to 1200 frames is sent as it is; a longer one is reduced to 600 columns with a
// minimum and a maximum each. Both forms then hold at most 1200 pairs, which limits the size of
// the frame sent to the page.
TEST (MetersFrame, TimedWindowRawOrEnvelope)
{
    struct Case
    {
        int windowMs;
        double rate;
        std::uint64_t frames;
        // Left and right values in the decoded text. In an envelope each column uses two pairs,
        // one for the minimum and one for the maximum, so 600 columns give 1200.
        size_t pairs;
        bool envelope;
    };
    const Case cases[] = {
        { 20, 48000.0, 960, 960, false },
        { 25, 48000.0, 1200, 1200, false }, // exactly the points: still raw
        { 5, 48000.0, 240, 240, false },
        { 100, 48000.0, 4800, 1200, true },    // 600 columns of 8 frames
        { 100, 500.0, 100, 100, false },       // a rate below 1000 counts as 1000
        { 5000, 48000.0, 240000, 1200, true }, // 600 columns of 400
    };

    FedEngine fed;
    // Enough for the longest case of 240000 frames, and it still fits in the ring, so the lists
    // can be compared with any window below.
    fed.feed (250000, true);
    kestrine::MetersFrameBuilder builder;

    for (const auto& c : cases)
    {
        auto in = inputsFor (fed);
        // Only the rate given to the builder changes. The engine keeps running at 48000, since the
        // rate serves here just to turn milliseconds into frames.
        in.sampleRate = c.rate;
        in.scope.windowMs = c.windowMs;
        const auto frame = frameOf (builder.build (someMeters(), true, in));

        EXPECT_EQ ((bool) frame["waveEnvelope"], c.envelope) << c.windowMs;
        EXPECT_FALSE ((bool) frame["waveAnchored"]);
        EXPECT_EQ ((double) frame["waveMs"], (double) c.windowMs);
        EXPECT_EQ ((double) frame["waveBeats"], 0.0);

        const auto wave = decodeFloats (frame["wave"].toString());
        const auto waveRef = decodeFloats (frame["waveRef"].toString());
        ASSERT_EQ (wave.size(), 2 * c.pairs) << c.windowMs;
        ASSERT_EQ (waveRef.size(), wave.size()) << c.windowMs;

        // The window ends at the newest frame: 4800 of the 250000 frames start at 245200.
        const size_t start = fed.outL.size() - (size_t) c.frames;
        if (! c.envelope)
        {
            // Raw: one pair per frame of the newest window, oldest first; the reference window
            // has the same start.
            for (size_t i = 0; i < c.pairs; ++i)
            {
                ASSERT_TRUE (sameBits (wave[2 * i], fed.outL[start + i])) << c.windowMs << " frame " << i;
                ASSERT_TRUE (sameBits (wave[2 * i + 1], fed.outR[start + i]));
                ASSERT_TRUE (sameBits (waveRef[2 * i], fed.refL[start + i]));
                ASSERT_TRUE (sameBits (waveRef[2 * i + 1], fed.refR[start + i]));
            }
            continue;
        }

        // Envelope: column c holds (min L, min R, max L, max R) of its frames.
        const size_t perColumn = (size_t) ((c.frames + 599) / 600);
        // The first, a middle and the last column are enough to notice a wrong start or a column
        // width that drifts along the window.
        for (size_t column : { (size_t) 0, (size_t) 299, (size_t) 599 })
        {
            float minL = 1e9f, minR = 1e9f, maxL = -1e9f, maxR = -1e9f;
            for (size_t f = 0; f < perColumn; ++f)
            {
                minL = std::min (minL, fed.outL[start + column * perColumn + f]);
                minR = std::min (minR, fed.outR[start + column * perColumn + f]);
                maxL = std::max (maxL, fed.outL[start + column * perColumn + f]);
                maxR = std::max (maxR, fed.outR[start + column * perColumn + f]);
            }
            EXPECT_EQ (wave[4 * column], minL) << c.windowMs << " column " << column;
            EXPECT_EQ (wave[4 * column + 1], minR);
            EXPECT_EQ (wave[4 * column + 2], maxL);
            EXPECT_EQ (wave[4 * column + 3], maxR);
        }
    }
}

TEST (MetersFrame, WithoutReferenceWaveRefIsEmpty)
{
    FedEngine fed;
    fed.feed (5000, true);
    kestrine::MetersFrameBuilder builder;
    // The engine did receive a reference and someMeters() sets refActive to 1, so the false passed
    // here is what must decide. The reference wave is then left empty instead of being sent as
    // data nobody asked for.
    const auto frame = frameOf (builder.build (someMeters(), false, inputsFor (fed)));
    EXPECT_FALSE ((bool) frame["refActive"]);
    EXPECT_EQ (frame["waveRef"].toString(), "");
    EXPECT_NE (frame["wave"].toString(), "");
}

TEST (MetersFrame, TempoWindowIn3_4IsCutToHalfTheCapacity)
{
    FedEngine fed;
    fed.feed (1024, false);
    kestrine::MetersFrameBuilder builder;
    auto in = inputsFor (fed);
    in.transport = { true, 120.0, 0.0, 0.0, 3, 4 };
    in.scope.windowBars = 2; // 6 beats = 144000 frames at 48 kHz

    const auto frame = frameOf (builder.build (someMeters(), false, in));
    // The beats stay as asked for although the window is cut; only waveMs shows the shorter
    // length, 131072 frames or about 2731 ms instead of 3000.
    EXPECT_EQ ((double) frame["waveBeats"], 6.0);
    EXPECT_DOUBLE_EQ ((double) frame["waveMs"], 131072.0 * 1000.0 / 48000.0);
    EXPECT_FALSE ((bool) frame["waveAnchored"]); // no beat marks yet
    // The last column is not full: 598 columns of 219 cover 130962 frames and the 599th takes the
    // remaining 110.
    EXPECT_TRUE ((bool) frame["waveEnvelope"]);
    // Columns of ceil(131072 / 600) = 219 frames: 599 of them, two pairs each.
    EXPECT_EQ (decodeFloats (frame["wave"].toString()).size(), 4u * 599u);
}

TEST (MetersFrame, TempoWindowStartsOnTheAnchorBeatsMark)
{
    FedEngine fed;
    fed.feed (20000, false);
    const auto position = quor_engine_scope_position (fed.engine);
    // The marks below are frame numbers on this same count, so the test depends on the position
    // being exactly the number of frames fed.
    ASSERT_EQ (position, 20000u);

    // At 60 bpm and a rate of 1000 Hz one beat is 1000 frames: a raw window.
    kestrine::BeatMarks marks;
    // Rows count beats from zero. The search starts at the newest slot, 4, whose mark is only 500
    // frames old, and goes back to slot 3, where 4000 frames are enough for the window. Slot 2
    // would do as well but is older, so it must not be chosen.
    const int row = 2;                 // beat 3 of a 3/4 bar
    marks.marks[row][4].store (19500); // too young for a 1000-frame window
    marks.marks[row][3].store (16000); // the one to take
    marks.marks[row][2].store (13000);
    marks.newest[row].store (4);

    // A 3/4 bar has no beat 5, so that request falls back to beat 3 and must give the same window
    // from the same row.
    for (int anchorBeat : { 3, 5 }) // beyond the numerator: the bar's last beat
    {
        kestrine::MetersFrameBuilder builder;
        auto in = inputsFor (fed);
        in.sampleRate = 1000.0;
        in.transport = { true, 60.0, 0.0, 0.0, 3, 4 };
        in.scope.windowBeats = 1;
        in.scope.anchorBeat = anchorBeat;
        in.beatMarks = &marks;

        const auto frame = frameOf (builder.build (someMeters(), false, in));
        EXPECT_TRUE ((bool) frame["waveAnchored"]) << anchorBeat;
        EXPECT_FALSE ((bool) frame["waveEnvelope"]);
        EXPECT_EQ ((double) frame["waveBeats"], 1.0);
        EXPECT_EQ ((double) frame["waveMs"], 1000.0);

        const auto wave = decodeFloats (frame["wave"].toString());
        ASSERT_EQ (wave.size(), 2000u);
        // The window starts at the mark itself and runs for one beat, from frame 16000 to 16999,
        // although newer frames are in the ring.
        for (size_t i = 0; i < 1000; ++i)
        {
            ASSERT_TRUE (sameBits (wave[2 * i], fed.outL[16000 + i])) << i;
            ASSERT_TRUE (sameBits (wave[2 * i + 1], fed.outR[16000 + i])) << i;
        }
    }
}

// Without a mark old enough the tempo window is copied timed; its frame count must survive
// unchanged. 0.03 beats at 99 bpm and 44.1 kHz is 801 frames, which a round trip through
// milliseconds (801 * 1000 / 44100 * 44100 / 1000 = 800.999...) would cut to 800.
TEST (MetersFrame, TempoWindowWithoutMarkKeepsItsFrameCount)
{
    FedEngine fed;
    fed.feed (5000, false);
    kestrine::MetersFrameBuilder builder;
    auto in = inputsFor (fed);
    in.sampleRate = 44100.0;
    in.transport = { true, 99.0, 0.0, 0.0, 4, 4 };
    // One beat at 99 bpm lasts 60 / 99 s, so 0.03 beats come to 801.8 frames at 44.1 kHz, and the
    // fraction is dropped.
    in.scope.windowBeats = 0.03;
    in.scope.trigger = true; // never used for a tempo window

    const auto frame = frameOf (builder.build (someMeters(), false, in));
    EXPECT_FALSE ((bool) frame["waveAnchored"]);
    EXPECT_DOUBLE_EQ ((double) frame["waveBeats"], 0.03);
    EXPECT_DOUBLE_EQ ((double) frame["waveMs"], 801.0 * 1000.0 / 44100.0);

    const auto wave = decodeFloats (frame["wave"].toString());
    ASSERT_EQ (wave.size(), 2 * 801u);
    // With no mark to start from, the window ends at the newest frame, so it starts at 4199 of the
    // 5000 frames fed.
    const size_t start = fed.outL.size() - 801;
    for (size_t i = 0; i < 801; ++i)
        ASSERT_TRUE (sameBits (wave[2 * i], fed.outL[start + i])) << i;
}

TEST (MetersFrame, ClipsAreSentAsWholeNumbersTowardZero)
{
    // Fractions are dropped, not rounded, so 3.9 gives 3. 4294967296 is one more than 32 bits can
    // hold and would be lost in a 32-bit conversion. 16777217 cannot be stored in a float: the
    // literal itself already becomes 16777216, which is what has to arrive.
    const std::pair<float, juce::int64> cases[] = {
        { 3.9f, 3 },
        { 0.0f, 0 },
        { 1.0f, 1 },
        { 4294967296.0f, 4294967296LL },
        { 16777217.0f, 16777216 },
    };
    // Nothing is fed here, so these frames are also built from an engine that has not processed
    // any audio.
    FedEngine fed;
    kestrine::MetersFrameBuilder builder;
    for (const auto& [clips, sent] : cases)
    {
        auto m = someMeters();
        m.clips = clips;
        EXPECT_EQ ((juce::int64) frameOf (builder.build (m, false, inputsFor (fed)))["clips"], sent) << clips;
    }
}

TEST (MetersFrame, ReferenceSourceAndSnapshotReadings)
{
    struct Case
    {
        int source;
        bool snapshotLoaded;
        const char* refSource;
        const char* refSnapshot;
        bool snapshotLevels;
    };
    // The snapshot becomes the source only when it is loaded and the source is 0. Its name is sent
    // whenever it is loaded, even while a side-chain or a peer is in use, but its levels replace
    // the measured ones only when it is the source.
    const Case cases[] = {
        { 0, false, "none", "", false },
        { 0, true, "snapshot", "Mix A", true },
        { 1, false, "sidechain", "", false },
        { 1, true, "sidechain", "Mix A", false }, // a side-chain wins over a chosen snapshot
        { 2, false, "peer", "", false },
        { 2, true, "peer", "Mix A", false },
    };

    FedEngine fed;
    kestrine::MetersFrameBuilder builder;
    for (const auto& c : cases)
    {
        auto in = inputsFor (fed);
        in.referenceSource = c.source;
        // The name and levels are filled in even when the snapshot is not loaded, so the empty
        // refSnapshot in those rows shows that the flag decides.
        in.referenceSnapshot = { c.snapshotLoaded, "Mix A", 0.125f, 0.5f };
        const auto m = someMeters();
        const auto frame = frameOf (builder.build (m, false, in));

        EXPECT_EQ (frame["refSource"].toString(), c.refSource) << c.source << c.snapshotLoaded;
        EXPECT_EQ (frame["refSnapshot"].toString(), c.refSnapshot);
        // The snapshot's 0.125 and 0.5 are easy to tell from the measured 5.25 and 6.25 that
        // someMeters() puts in these fields.
        EXPECT_EQ ((double) frame["refRms"], c.snapshotLevels ? 0.125 : (double) m.refRms);
        EXPECT_EQ ((double) frame["refPeak"], c.snapshotLevels ? 0.5 : (double) m.refPeak);
        // Replacing the values keeps their places.
        const auto& props = frame.getDynamicObject()->getProperties();
        EXPECT_EQ (props.getName (6).toString(), "refRms");
        EXPECT_EQ (props.getName (7).toString(), "refPeak");
    }
}

//==============================================================================
kestrine::WaveWindowInputs tempoInputs (const kestrine::BeatMarks* marks, std::uint64_t position)
{
    kestrine::WaveWindowInputs in;
    // At 1000 Hz and 60 bpm a quarter note is 1000 frames, so ages and frame counts in the mark
    // tests can be read straight from the numbers.
    in.sampleRate = 1000.0;
    in.bpm = 60.0;
    in.numerator = 4;
    in.denominator = 4;
    in.scope.windowBeats = 1; // 1000 frames
    in.ringPosition = position;
    in.beatMarks = marks;
    return in;
}

// The search takes the newest mark that is at least one window old, so that the whole window has
// been recorded, and not so old that the ring may overwrite it while it is copied.
TEST (WaveWindow, MarkSearch)
{
    struct Case
    {
        const char* what;
        std::int64_t newest, older; // marks of row 0; -1 empty
        std::uint64_t position;
        bool anchored;
        std::uint64_t start;
    };
    // An age of exactly 1000 is enough. At the other end, 261893 frames is accepted and 261894
    // refused, which leaves a margin before the ring's 262144 frames have gone round. Ages are
    // counted round the ring: from 524000 to a position of 1000 it is 1288 frames, modulo 262144,
    // and the start is still reported as 524000. An empty newest slot ends the search although the
    // older mark would fit.
    const Case cases[] = {
        { "newest old enough", 5000, 2000, 7000, true, 5000 },
        { "newest too young", 6500, 2000, 7000, true, 2000 },
        { "exactly the window's age", 6000, 2000, 7000, true, 6000 },
        { "too old to be safe", 10, -1, 10 + 262144 - 250, false, 0 },
        { "just young enough", 10, -1, 10 + 262144 - 251, true, 10 },
        { "recorded before the ring wrapped", 524000, -1, 1000, true, 524000 },
        { "no marks", -1, -1, 7000, false, 0 },
        { "an empty newest entry ends the search", -1, 2000, 7000, false, 0 },
    };

    for (const auto& c : cases)
    {
        kestrine::BeatMarks marks;
        marks.marks[0][1].store (c.newest);
        marks.marks[0][0].store (c.older);
        // Slot 1 is named as the newest, so the search looks there first and goes back to slot 0.
        marks.newest[0].store (1);

        const auto plan = kestrine::planWaveWindow (tempoInputs (&marks, c.position));
        // The length does not depend on finding a mark. Without one the plan keeps its 1000 frames
        // and only loses its fixed start, which is why startFrame is checked for anchored plans
        // alone.
        EXPECT_EQ (plan.frames, 1000u) << c.what;
        EXPECT_EQ (plan.anchored, c.anchored) << c.what;
        if (c.anchored)
        {
            EXPECT_EQ (plan.startFrame, c.start) << c.what;
        }
        EXPECT_FALSE (plan.trigger) << c.what;
        EXPECT_EQ (plan.waveBeats, 1.0) << c.what;
    }
}

TEST (WaveWindow, SearchWalksBackThroughTheRowWrappingAtItsStart)
{
    kestrine::BeatMarks marks;
    // Newest entry 0, then 7, 6, ...: only the entry at 6 is old enough.
    marks.marks[0][0].store (9900);
    marks.marks[0][7].store (9500);
    marks.marks[0][6].store (8000);
    // The marks are 100, 500 and 2000 frames old at position 10000, in slots 0, 7 and 6. Stopping
    // at the start of the row instead of going on at slot 7 would find nothing.
    marks.newest[0].store (0);
    const auto plan = kestrine::planWaveWindow (tempoInputs (&marks, 10000));
    EXPECT_TRUE (plan.anchored);
    EXPECT_EQ (plan.startFrame, 8000u);
}

TEST (WaveWindow, ModeChoice)
{
    struct Case
    {
        const char* what;
        double bpm, beats, bars;
        int numerator, denominator, windowMs;
        bool trigger;
        std::uint64_t frames;
        double waveBeats;
        bool alignOnTransient;
    };
    // Bars win over beats: one 4/4 bar at 120 bpm is 4 beats or 2 s, 96000 frames. The tempo
    // counts quarter notes, so in 6/8 a beat lasts half as long and two take 24000. A signature of
    // 0/0 counts as 1/1, whose beat is a whole note, again 96000. If beats are asked for without a
    // tempo, the window falls back to milliseconds but is not aligned on a transient. The 5000 ms
    // row is 240000 frames, still under the ring's 262144.
    const Case cases[] = {
        { "timed", 0, 0, 0, 4, 4, 100, true, 4800, 0, true },
        { "timed without trigger", 0, 0, 0, 4, 4, 100, false, 4800, 0, false },
        { "beats without tempo: timed, never aligned", 0, 4, 0, 4, 4, 100, true, 4800, 0, false },
        { "tempo with a tempo but no beats", 120, 0, 0, 4, 4, 100, true, 4800, 0, true },
        { "bars win over beats", 120, 3, 1, 4, 4, 100, true, 96000, 4, false },
        { "eighth-note beats", 120, 2, 0, 6, 8, 100, true, 24000, 2, false },
        { "a zero signature counts as 1/1", 120, 1, 0, 0, 0, 100, true, 96000, 1, false },
        { "at least two frames", 100000, 0.001, 0, 4, 4, 100, true, 2, 0.001, false },
        { "timed capped at the capacity", 0, 0, 0, 4, 4, 5000, true, 240000, 0, true },
    };
    for (const auto& c : cases)
    {
        // No beat marks are set in these inputs, so even the tempo windows cannot be anchored, as
        // the last check in the loop expects.
        kestrine::WaveWindowInputs in;
        in.sampleRate = 48000.0;
        in.bpm = c.bpm;
        in.numerator = c.numerator;
        in.denominator = c.denominator;
        in.scope.windowBeats = c.beats;
        in.scope.windowBars = c.bars;
        in.scope.windowMs = c.windowMs;
        in.scope.trigger = c.trigger;
        const auto plan = kestrine::planWaveWindow (in);
        EXPECT_EQ (plan.frames, c.frames) << c.what;
        EXPECT_EQ (plan.waveBeats, c.waveBeats) << c.what;
        EXPECT_EQ (plan.trigger, c.alignOnTransient) << c.what;
        EXPECT_FALSE (plan.anchored) << c.what;
    }

    // A timed window may take up the ring's full 262144 frames, while a tempo window is cut to
    // half of that, as the 3/4 test above shows.
    kestrine::WaveWindowInputs longest;
    longest.sampleRate = 96000.0;
    longest.scope.windowMs = 5000; // 480000 frames asked for
    EXPECT_EQ (kestrine::planWaveWindow (longest).frames, 262144u);
}
} // namespace
