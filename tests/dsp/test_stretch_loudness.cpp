// Loudness of a stretch of the engine's output, read from its ring: against libebur128 fed
// the same stretch alone, whatever the engine played before it and however often it is fed.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "helpers/engine_harness.h"
#include "helpers/loudness_signals.h"
#include "quor_dsp.h"

namespace
{

// Plays a stretch through the engine, lets a QuorStretchLoudness follow the engine's ring, and
// compares its readings with libebur128 given the same output in one go. A measure starts at the
// engine's position when it is created or restarted; each follow takes the frames written since
// the last one and returns how many it took. If the engine writes more than the ring holds between
// two follows, the oldest frames are skipped and only counted. Buffers are processed in place, so
// the reference reads the very buffers that were played.
struct Ebur128Deleter
{
    // ebur128_destroy takes the address of the handle and nulls it; here that is only this
    // function's copy.
    void operator() (ebur128_state* st) const { ebur128_destroy (&st); }
};
using Ebur128 = std::unique_ptr<ebur128_state, Ebur128Deleter>;

struct MeasureDeleter
{
    void operator() (QuorStretchLoudness* m) const { quor_stretch_loudness_destroy (m); }
};
using Measure = std::unique_ptr<QuorStretchLoudness, MeasureDeleter>;

struct Reference
{
    double lufsI = 0.0, lra = 0.0, truePeakDb = 0.0;
};

Reference libebur128Of (const harness::Stereo& s, double rate)
{
    // Each query below needs its mode bit set here; without it libebur128 returns an error instead
    // of a value.
    Ebur128 ref (ebur128_init (2, static_cast<unsigned long> (rate), EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK));
    std::vector<float> interleaved (2 * s.frames());
    for (std::size_t i = 0; i < s.frames(); ++i)
    {
        interleaved[2 * i] = s.left[i];
        interleaved[2 * i + 1] = s.right[i];
    }
    EXPECT_EQ (ebur128_add_frames_float (ref.get(), interleaved.data(), s.frames()), EBUR128_SUCCESS);
    Reference r;
    EXPECT_EQ (ebur128_loudness_global (ref.get(), &r.lufsI), EBUR128_SUCCESS);
    EXPECT_EQ (ebur128_loudness_range (ref.get(), &r.lra), EBUR128_SUCCESS);
    double l = 0.0, rt = 0.0;
    EXPECT_EQ (ebur128_true_peak (ref.get(), 0, &l), EBUR128_SUCCESS);
    EXPECT_EQ (ebur128_true_peak (ref.get(), 1, &rt), EBUR128_SUCCESS);
    r.truePeakDb = loudness_signals::gainToDb (std::max (l, rt));
    return r;
}

harness::Stereo toEngineStereo (const loudness_signals::Stereo& s)
{
    harness::Stereo out (s.frames());
    out.left = s.left;
    out.right = s.right;
    return out;
}

// A loud tone with inter-sample peaks: what the engine's running statistics keep from before.
harness::Stereo loudBefore (double rate)
{
    // At 48 kHz this is 11988 Hz, or 89.91 degrees a sample: the sampling points drift slowly
    // across the wave, so in some cycles the crests fall between samples.
    return harness::sine (static_cast<std::size_t> (4.0 * rate), rate / 4.0 * 0.999, rate, 0.99, 0.7);
}

struct Case
{
    const char* name;
    double rate;
    loudness_signals::Stereo (*stretch) (double rate);
    // 94 blocks are 48128 frames, 1.003 s at 48 kHz; 258 blocks are 132096 frames, 2.995 s at 44.1
    // kHz. The gap has to fit in the ring, or the check for no skipped frames fails.
    std::size_t followEveryBlocks; // 512-frame blocks between two feeds of the measure
};

loudness_signals::Stereo programme (double rate) { return loudness_signals::programme (rate); }

loudness_signals::Stereo steps (double rate)
{
    // Over equal 8 s parts the mean power is about -23.7 dB, so the -36 dB part falls under the
    // integrated loudness gate, 10 LU below the mean, yet stays above the loudness range's gate at
    // 20 LU.
    return loudness_signals::steppedSine ({ { -20.0, 8.0 }, { -36.0, 8.0 }, { -26.0, 8.0 } }, rate);
}

const Case cases[] = {
    { "programme fed every block", 48000.0, programme, 1 },
    { "programme fed once a second", 48000.0, programme, 94 },
    { "stepped tone at 44.1 kHz fed every 3 s", 44100.0, steps, 258 },
};

TEST (StretchLoudness, ReadsTheStretchAloneAsLibebur128Does)
{
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        harness::Harness engine (static_cast<float> (c.rate));
        auto before = loudBefore (c.rate);
        engine.run (before);
        Measure measure (quor_stretch_loudness_create (engine.get()));

        auto stretch = toEngineStereo (c.stretch (c.rate));
        std::uint64_t fed = 0;
        for (std::size_t at = 0, blocks = 0; at < stretch.frames(); at += 512)
        {
            const std::size_t n = std::min<std::size_t> (512, stretch.frames() - at);
            engine.send_params();
            quor_engine_process_with_reference (engine.get(), stretch.left.data() + at, stretch.right.data() + at,
                                                nullptr, nullptr, n);
            if (++blocks % c.followEveryBlocks == 0) fed += quor_stretch_loudness_follow (measure.get(), engine.get());
        }
        // Takes the blocks since the last regular feed; where every block was fed, this adds 0.
        // The sum then shows that no frame was lost or taken twice.
        fed += quor_stretch_loudness_follow (measure.get(), engine.get());
        EXPECT_EQ (fed, stretch.frames());

        QuorStretchLoudnessReadings r {};
        quor_stretch_loudness_read (measure.get(), &r);
        const Reference ref = libebur128Of (stretch, c.rate); // the engine's output, processed in place
        EXPECT_EQ (r.frames, stretch.frames());
        EXPECT_EQ (r.skipped, 0u);
        EXPECT_NEAR (r.lufsI, ref.lufsI, 0.05);
        EXPECT_NEAR (r.lra, ref.lra, 0.5);
        EXPECT_NEAR (loudness_signals::gainToDb (r.maxTruePeak), ref.truePeakDb, 0.2);
    }
}

TEST (StretchLoudness, AGapLongerThanTheRingCanHoldMeasuresOnlyTheNewestFrames)
{
    const double rate = 48000.0;
    harness::Harness engine (static_cast<float> (rate));
    Measure measure (quor_stretch_loudness_create (engine.get()));
    auto quiet = harness::sine (static_cast<std::size_t> (2.0 * rate), 1000.0, rate, 0.1);
    auto loud = harness::sine (QUOR_SCOPE_CAPACITY + 4800, 1000.0, rate, 0.5);
    engine.run (quiet);
    engine.run (loud);
    EXPECT_EQ (quor_stretch_loudness_follow (measure.get(), engine.get()), QUOR_SCOPE_CAPACITY);

    QuorStretchLoudnessReadings r {};
    quor_stretch_loudness_read (measure.get(), &r);
    EXPECT_EQ (r.frames, QUOR_SCOPE_CAPACITY);
    // No follow ran between the two tones, so 96000 + QUOR_SCOPE_CAPACITY + 4800 frames were
    // waiting; the ring kept its capacity and 100800 were lost.
    EXPECT_EQ (r.skipped, quiet.frames() + 4800);
    harness::Stereo newest (QUOR_SCOPE_CAPACITY);
    newest.left.assign (loud.left.end() - QUOR_SCOPE_CAPACITY, loud.left.end());
    newest.right.assign (loud.right.end() - QUOR_SCOPE_CAPACITY, loud.right.end());
    EXPECT_NEAR (r.lufsI, libebur128Of (newest, rate).lufsI, 0.05);
}

TEST (StretchLoudness, RestartForgetsTheEarlierStretch)
{
    const double rate = 48000.0;
    harness::Harness engine (static_cast<float> (rate));
    Measure measure (quor_stretch_loudness_create (engine.get()));
    auto loud = harness::sine (static_cast<std::size_t> (3.0 * rate), 1000.0, rate, 0.8);
    engine.run (loud);
    quor_stretch_loudness_follow (measure.get(), engine.get());
    quor_stretch_loudness_restart (measure.get(), engine.get());

    QuorStretchLoudnessReadings r {};
    quor_stretch_loudness_read (measure.get(), &r);
    EXPECT_EQ (r.frames, 0u);
    // With nothing measured the loudness reads a floor of -100, while the peak is linear and reads
    // 0.
    EXPECT_EQ (r.lufsI, -100.0f);
    EXPECT_EQ (r.maxTruePeak, 0.0f);

    auto quiet = harness::sine (static_cast<std::size_t> (3.0 * rate), 1000.0, rate, 0.05);
    engine.run (quiet);
    quor_stretch_loudness_follow (measure.get(), engine.get());
    quor_stretch_loudness_read (measure.get(), &r);
    // 0.05 is 24 dB under 0.8, so if the loud stretch still counted, the relative gate would drop
    // the quiet one and the reading would follow the loud.
    EXPECT_NEAR (r.lufsI, libebur128Of (quiet, rate).lufsI, 0.05);
}

TEST (StretchLoudness, NullHandlesDoNothing)
{
    harness::Harness engine;
    quor_stretch_loudness_restart (nullptr, engine.get());
    EXPECT_EQ (quor_stretch_loudness_follow (nullptr, engine.get()), 0u);
    Measure measure (quor_stretch_loudness_create (nullptr));
    EXPECT_EQ (quor_stretch_loudness_follow (measure.get(), nullptr), 0u);
    // With no result to check, this call passes by returning at all, as do restart and destroy.
    quor_stretch_loudness_read (measure.get(), nullptr);
    quor_stretch_loudness_destroy (nullptr);
}

} // namespace
