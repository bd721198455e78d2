// Simulation scenes: the generated signals, their clock, and what they show on the meters.
#include <gtest/gtest.h>

#include <cmath>

#include "helpers/engine_harness.h"

using namespace harness;

namespace
{

// Checks the generated scenes against closed-form signals and against the meters they drive. Most
// tests pick a scene through the simulate parameter and let the harness run the engine; two call
// quor::Sim directly and seek to a late frame, which avoids rendering hours of audio. The scene
// clock counts frames, so for the tonal scenes the expected sample follows from the absolute frame
// number alone.
constexpr double kRate = 48000.0;

TEST (Scenes, TooHotHasExactSamples)
{
    Harness h;
    h.set (QUOR_PARAM_SIMULATE, 5.0f);
    const Stereo s = h.run_silence (96000);
    const float quarter = static_cast<float> (1.15 * 0.70710678118654752);
    for (std::size_t n = 0; n < s.frames(); ++n)
    {
        float expected;
        // A burst of 12 full-scale frames opens each half second; the rest repeats + + - - at 1.15
        // * 0.7071 = 0.813, a quarter-rate sine sampled 45 degrees off its crests. Frame 24011 is
        // 11 into its half second and still 1, while 24012 gives 12 % 4 = 0 and so +0.813.
        if (n % 24000 < 12)
            expected = 1.0f;
        else
            expected = (n % 4 < 2 ? 1.0f : -1.0f) * quarter;
        ASSERT_NEAR (s.left[n], expected, 1e-6f) << n;
        ASSERT_EQ (s.left[n], s.right[n]) << n;
    }
    EXPECT_EQ (s.left[24011], 1.0f);
    EXPECT_NE (s.left[24012], 1.0f);
}

TEST (Scenes, TooHotStaysExactAfterHours)
{
    // In single precision n * pi / 2 breaks down long before this.
    quor::Sim sim;
    sim.prepare (kRate);
    // 3 h is a whole number of 24000-frame periods, so i = 0 to 9 is tone, 10 to 21 the burst,
    // then tone again. Floats of this size are 32 apart and could not tell neighbouring frames
    // from one another.
    const std::uint64_t start = 3ull * 3600 * 48000 + 23990; // 3 h in, just before a burst
    sim.seek (start);
    std::vector<float> l (64), r (64), rl (64), rr (64);
    sim.generate (5, l.data(), r.data(), rl.data(), rr.data(), 64);
    const float quarter = static_cast<float> (1.15 * 0.70710678118654752);
    for (std::uint64_t i = 0; i < 64; ++i)
    {
        const std::uint64_t n = start + i;
        const float expected = n % 24000 < 12 ? 1.0f : (n % 4 < 2 ? 1.0f : -1.0f) * quarter;
        EXPECT_NEAR (l[i], expected, 1e-6f) << n;
    }
}

double reference_tone (double t, double f)
{
    // Drops the whole cycles before scaling by 2 pi, so the angle stays below one turn even after
    // 5 hours, when 220 Hz has made 3.96 million cycles.
    const double th = 2.0 * kPi * (t * f - std::floor (t * f));
    return std::sin (th) + 0.4 * std::sin (2 * th) + 0.2 * std::sin (3 * th);
}

TEST (Scenes, TonesStaySmoothAfterHours)
{
    // With the time in single precision the arpeggio turns into a staircase after minutes.
    for (std::uint64_t start : { std::uint64_t { 0 }, std::uint64_t { 48000 } * 60 * 30, std::uint64_t { 48000 } * 3600 * 5 })
    {
        quor::Sim sim;
        sim.prepare (kRate);
        sim.seek (start);
        std::vector<float> l (256), r (256), rl (256), rr (256);
        sim.generate (8, l.data(), r.data(), rl.data(), rr.data(), 256);
        for (std::size_t i = 0; i < 256; ++i)
        {
            const double t = static_cast<double> (start + i) / kRate;
            const double expected = 0.06 * (1.0 - std::fmod (t, 0.5)) * (reference_tone (t, 110) + 0.8 * reference_tone (t, 130.81) + 0.8 * reference_tone (t, 164.81) + 0.8 * reference_tone (t, 220));
            ASSERT_NEAR (l[i], expected, 2e-5) << "frame " << start + i;
        }
        sim.seek (start);
        sim.generate (1, l.data(), r.data(), rl.data(), rr.data(), 256);
        for (std::size_t i = 0; i < 256; ++i)
        {
            // 60 Hz makes exactly 30 cycles in half a second, so each hit starts at a zero
            // crossing. The second pair of buffers carries its own decay, louder but shorter: 0.5
            // over 0.12 s against 0.35 over 0.35 s.
            const double phase = std::fmod (static_cast<double> (start + i) / kRate, 0.5);
            ASSERT_NEAR (l[i], 0.35 * std::exp (-phase / 0.35) * std::sin (2 * kPi * 60 * phase), 2e-6);
            ASSERT_NEAR (rl[i], 0.5 * std::exp (-phase / 0.12) * std::sin (2 * kPi * 60 * phase), 2e-6);
        }
    }
}

TEST (Scenes, OutOfPhaseReadsCorrelationMinusOneAndMonoSilence)
{
    Harness h;
    h.set (QUOR_PARAM_SIMULATE, 4.0f);
    h.run_silence (48000);
    EXPECT_NEAR (h.meters().corr, -1.0f, 1e-5f);
    h.set (QUOR_PARAM_MONITOR, 1.0f);
    const Stereo mono = h.run_silence (4800);
    // Exact zero needs the two channels to cancel bit for bit; a rounding difference would leave a
    // residue.
    for (float v : mono.left) ASSERT_EQ (v, 0.0f);
}

TEST (Scenes, KickAndBassAddOrCancelInTheLowEnd)
{
    Harness adding, cancelling;
    adding.set (QUOR_PARAM_SIMULATE, 1.0f);
    cancelling.set (QUOR_PARAM_SIMULATE, 2.0f);
    adding.run_silence (3 * 48000);
    cancelling.run_silence (3 * 48000);
    EXPECT_GT (adding.meters().refLowSum, 1.0f);
    EXPECT_LT (cancelling.meters().refLowSum, -3.0f);
}

TEST (Scenes, EveryScenePlaysWithAReference)
{
    for (int scene = 1; scene <= 10; ++scene)
    {
        Harness h;
        h.set (QUOR_PARAM_SIMULATE, static_cast<float> (scene));
        const Stereo s = h.run_silence (24000);
        EXPECT_EQ (h.meters().refActive, 1.0f) << scene;
        EXPECT_GT (rms (s.left), 0.001) << scene;
        // An infinite sample would make the RMS infinite and so pass the threshold above.
        for (float v : s.left) ASSERT_TRUE (std::isfinite (v)) << scene;
    }
}

TEST (Scenes, ReplaceTheCallersInputAndReference)
{
    Harness plain, fed;
    plain.set (QUOR_PARAM_SIMULATE, 7.0f);
    fed.set (QUOR_PARAM_SIMULATE, 7.0f);
    Stereo a (9600);
    Stereo b = noise (9600, 5, 0.9);
    Stereo loud_ref = noise (9600, 6, 0.9);
    plain.run (a);
    fed.run (b, 512, &loud_ref);
    // run works in place, so a and b now hold outputs. Exact equality shows that neither the loud
    // input nor its reference leaks in.
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (plain.meters().refRms, fed.meters().refRms);
}

TEST (Scenes, ClockRestartsOnlyOnAChange)
{
    Harness h;
    h.set (QUOR_PARAM_SIMULATE, 3.0f);
    h.run_silence (5120);
    EXPECT_EQ (h.engine().sim().sample_counter(), 5120u); // the same value every block: no restart
    h.set (QUOR_PARAM_SIMULATE, 4.0f);
    h.run_silence (512);
    // Without a restart this would read 5120 + 512 = 5632.
    EXPECT_EQ (h.engine().sim().sample_counter(), 512u);
    quor_engine_reset (h.get());
    EXPECT_EQ (h.engine().sim().sample_counter(), 0u);
}

TEST (Scenes, ReturningToASceneRestartsItsFilters)
{
    // Back in scene 3 the band-passes start from zero memories: the first sample is the
    // next noise sample of generator A through two fresh sections.
    Harness h;
    h.set (QUOR_PARAM_SIMULATE, 3.0f);
    h.run_silence (4800);
    h.set (QUOR_PARAM_SIMULATE, 7.0f); // scene 7 draws generator A once per frame too
    h.run_silence (4800);
    h.set (QUOR_PARAM_SIMULATE, 3.0f);
    const Stereo again = h.run_silence (1);

    quor::PinkNoise a (659918u);
    // A scene change restarts the filters but not the generator: 4800 draws in scene 3 and 4800 in
    // scene 7 have gone by, so the sample wanted is draw 9601.
    for (int i = 0; i < 9600; ++i) a.next();
    const quor::Biquad bp = quor::design::band_pass (300.0, 1.2, kRate);
    quor::BiquadMemory m1, m2;
    const float expected = 3.0f * quor::run (bp, m2, quor::run (bp, m1, a.next()));
    EXPECT_EQ (again.left[0], expected);
}

TEST (Scenes, LongBlocksAreGeneratedWhole)
{
    Harness h;
    h.set (QUOR_PARAM_SIMULATE, 10.0f);
    const Stereo s = h.run_silence (10000, 10000);
    EXPECT_GT (rms (s.left, 9000, 10000), 0.005);
    EXPECT_EQ (quor_engine_scope_position (h.get()), 10000u);
    EXPECT_EQ (h.engine().sim().sample_counter(), 10000u);
}

TEST (Scenes, OffProcessesTheHostInputAgainAtOnce)
{
    Harness h;
    h.set (QUOR_PARAM_SIMULATE, 9.0f);
    h.run_silence (4800);
    h.set (QUOR_PARAM_SIMULATE, 0.0f);
    Stereo in = noise (512, 12);
    // run overwrites its argument, so the input is kept apart for the comparison, which tolerates
    // neither a fade nor a remnant of scene 9.
    Stereo out = in;
    h.run (out);
    EXPECT_EQ (in.left, out.left);
}

} // namespace
