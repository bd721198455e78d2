// The engine's interface: null handles, parameter decoding, smoothing, the sample-rate
// rule, lifecycle, no allocation while processing, and lock-free readers.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <thread>

#include "helpers/engine_harness.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

using namespace harness;

// ---- allocation counter: every operator new of this program goes through here ----------
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace
{
// Counting is on only between the points a test sets, so that setup and the test framework's own
// allocations stay out of the total.
std::atomic<bool> g_counting { false };
std::atomic<long> g_allocations { 0 };
} // namespace

void* operator new (std::size_t size)
{
    if (g_counting.load (std::memory_order_relaxed)) g_allocations.fetch_add (1, std::memory_order_relaxed);
    // malloc may return null for a size of 0, but operator new must return a usable pointer or
    // throw, so one byte is requested instead.
    if (void* p = std::malloc (size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Goes through the single-object form, so an array is counted once and comes from malloc too.
void* operator new[] (std::size_t size) { return operator new (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
// The sized forms are replaced along with the plain ones, because the compiler may call either and
// memory from malloc must go back through free.
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace
{

TEST (Interface, NullHandlesAreHarmless)
{
    float buffer[64] = {};
    QuorMeters m {};
    quor_engine_destroy (nullptr);
    quor_engine_prepare (nullptr, 512, 44100.0f);
    quor_engine_reset (nullptr);
    quor_engine_set_parameter (nullptr, 0, 100.0f);
    quor_engine_process_with_reference (nullptr, buffer, buffer, nullptr, nullptr, 32);
    quor_engine_get_meters (nullptr, &m);
    quor_engine_reset_stats (nullptr);
    // A null handle has no rate to report, so the getter falls back on 48000, the same value that
    // replaces a refused rate.
    EXPECT_EQ (quor_engine_sample_rate (nullptr), 48000.0f);
    EXPECT_EQ (quor_engine_scope_position (nullptr), 0u);
    EXPECT_EQ (quor_engine_copy_scope (nullptr, buffer, 16), 0u);
    EXPECT_EQ (quor_engine_copy_scope_window (nullptr, buffer, nullptr, 16, 100, false), 0u);
    EXPECT_EQ (quor_engine_copy_scope_window_at (nullptr, buffer, nullptr, 16, 100, 0), 0u);
    EXPECT_EQ (quor_engine_scope_capacity(), 262144u);

    // The same checks with a live engine and missing buffers or no frames. The position must still
    // be 0 afterwards, which shows that these calls put nothing in the ring.
    Harness h;
    quor_engine_get_meters (h.get(), nullptr);
    quor_engine_process_with_reference (h.get(), nullptr, buffer, nullptr, nullptr, 32);
    quor_engine_process_with_reference (h.get(), buffer, nullptr, nullptr, nullptr, 32);
    quor_engine_process_with_reference (h.get(), buffer, buffer, nullptr, nullptr, 0);
    EXPECT_EQ (quor_engine_scope_position (h.get()), 0u);
}

TEST (Interface, SampleRateRule)
{
    struct Case
    {
        float given, used;
    };
    // The lower limit itself is excluded: 1000 is replaced by 48000, while 1000.5 is kept. NaN,
    // infinity and negative rates are replaced as well.
    const Case cases[] = { { 44100.0f, 44100.0f }, { 500.0f, 48000.0f }, { 1000.0f, 48000.0f }, { 1000.5f, 1000.5f }, { NAN, 48000.0f }, { INFINITY, 48000.0f }, { -48000.0f, 48000.0f }, { 192000.0f, 192000.0f } };
    for (const Case& c : cases)
    {
        EnginePtr e (quor_engine_create (512, c.given));
        EXPECT_EQ (quor_engine_sample_rate (e.get()), c.used) << c.given;
        // Moves the engine to another rate first, so the result of the second call cannot be left
        // over from creation. It also shows that a refused rate selects 48000 and does not keep
        // the current 44100.
        quor_engine_prepare (e.get(), 256, 44100.0f);
        quor_engine_prepare (e.get(), 256, c.given);
        EXPECT_EQ (quor_engine_sample_rate (e.get()), c.used) << c.given;
    }
}

TEST (Parameters, DecodingTable)
{
    struct Case
    {
        float rate;
        std::uint32_t index;
        float value;
        // Each row brings its own reader that turns the decoded field into a float, so that modes,
        // masks, flags and smoothed targets can share one table.
        std::function<float (const quor::Params&)> read;
        float expected;
    };
    auto mode = [] (const quor::Params& p)
    { return static_cast<float> (p.band_mode); };
    auto target = [] (int i)
    { return [i] (const quor::Params& p)
      { return p.target[i]; }; };
    auto flag = [] (bool quor::Params::*m)
    { return [m] (const quor::Params& p)
      { return (p.*m) ? 1.0f : 0.0f; }; };
    // Modes round to the nearest step and are then limited: 2.5 becomes 3, 1.49 becomes 1 and 9
    // becomes 4. Switches turn on from 0.5 upwards. The frequency ceiling depends on the rate. A
    // listen or trouble switch sets one bit counted from the first index of its group, so index 23
    // gives 1 << (23 - 21) = 4.
    const Case cases[] = {
        { 48000, 2, 2.5f, mode, 3 },
        { 48000, 2, -1.0f, mode, 0 },
        { 48000, 2, 9.0f, mode, 4 },
        { 48000, 2, 1.49f, mode, 1 },
        { 48000, 1, 30000.0f, target (quor::kLpFreq), 23520.0f },
        { 32000, 1, 30000.0f, target (quor::kLpFreq), 20000.0f },
        { 48000, 1, 1.0f, target (quor::kLpFreq), 10.0f },
        { 48000, 0, 5.0f, target (quor::kHpFreq), 10.0f },
        { 48000, 0, 30000.0f, target (quor::kHpFreq), 23520.0f },
        { 48000, 4, 0.01f, target (quor::kBandQ), 0.1f },
        { 48000, 4, 100.0f, target (quor::kBandQ), 40.0f },
        { 48000, 8, 20.0f, target (quor::kOutputGain), 16.0f },
        { 48000, 8, -1.0f, target (quor::kOutputGain), 0.0f },
        { 48000, 9, 5.0f, target (quor::kXoverLow), 20.0f },
        { 48000, 19, 30.0f, target (quor::kBandDepth), 24.0f },
        { 48000, 13, 3.0f, target (quor::kGainMid), 3.0f },
        { 48000, 5, 0.49f, flag (&quor::Params::polarity_left), 0 },
        { 48000, 5, 0.5f, flag (&quor::Params::polarity_left), 1 },
        { 48000, 18, 1.0f, flag (&quor::Params::level_match), 1 },
        { 48000, 11, 1.0f, flag (&quor::Params::xover_steep), 1 },
        { 48000, 7, 3.6f, [] (const quor::Params& p)
          { return static_cast<float> (p.monitor); },
          3 },
        { 48000, 34, 12.0f, [] (const quor::Params& p)
          { return static_cast<float> (p.scene); },
          10 },
        { 48000, 23, 0.7f, [] (const quor::Params& p)
          { return static_cast<float> (p.listen_mask); },
          4 },
        { 48000, 32, 1.0f, [] (const quor::Params& p)
          { return static_cast<float> (p.trouble_mask); },
          16 },
    };
    for (const Case& c : cases)
    {
        EnginePtr e (quor_engine_create (512, c.rate));
        quor_engine_set_parameter (e.get(), c.index, c.value);
        EXPECT_EQ (c.read (e->params()), c.expected) << "index " << c.index << " value " << c.value << " at " << c.rate;
    }
}

TEST (Parameters, MaskBitsClearAgain)
{
    EnginePtr e (quor_engine_create (512, 48000));
    quor_engine_set_parameter (e.get(), 21, 1.0f);
    quor_engine_set_parameter (e.get(), 27, 1.0f);
    // Index 21 is bit 0 and index 27 is bit 6, so together they give 0x01 + 0x40 = 0x41. Clearing
    // one must leave the other set.
    EXPECT_EQ (e->params().listen_mask, 0x41u);
    quor_engine_set_parameter (e.get(), 21, 0.2f);
    EXPECT_EQ (e->params().listen_mask, 0x40u);
}

TEST (Parameters, NanAndOutOfRangeIndexChangeNothing)
{
    EnginePtr e (quor_engine_create (512, 48000));
    // A copy by value, taken before the calls. A reference would follow the live parameters and
    // the comparisons would prove nothing.
    const quor::Params before = e->params();
    quor_engine_set_parameter (e.get(), 35, 1.0f);
    quor_engine_set_parameter (e.get(), 1000, 1.0f);
    for (std::uint32_t i = 0; i < QUOR_PARAM_COUNT; ++i)
    {
        quor_engine_set_parameter (e.get(), i, NAN);
        quor_engine_set_parameter (e.get(), i, INFINITY);
    }
    const quor::Params& after = e->params();
    for (int i = 0; i < quor::kSmoothedCount; ++i) EXPECT_EQ (before.target[i], after.target[i]) << i;
    EXPECT_EQ (before.band_mode, after.band_mode);
    EXPECT_EQ (before.monitor, after.monitor);
    EXPECT_EQ (before.scene, after.scene);
    EXPECT_EQ (before.listen_mask, after.listen_mask);
    EXPECT_EQ (before.trouble_mask, after.trouble_mask);
    EXPECT_EQ (before.polarity_left, after.polarity_left);
    EXPECT_EQ (before.level_match, after.level_match);
    EXPECT_EQ (before.trainer, after.trainer);
}

TEST (Parameters, SmoothingLandsExactly)
{
    Harness h;
    h.set (QUOR_PARAM_BAND_FREQ, 2000.0f);
    float reads[3];
    for (float& r : reads)
    {
        // Runs exactly one block of 64 frames per pass, so each stored value is the result of a
        // single smoothing step.
        h.run_silence (64, 64);
        r = h.engine().params().smoothed[quor::kBandFreq];
    }
    // Each block covers a quarter of the remaining distance. From 1000 to 2000 that is 1000 + 250
    // = 1250, then 1250 + 750 / 4 = 1437.5.
    EXPECT_EQ (reads[0], 1250.0f);
    EXPECT_EQ (reads[1], 1437.5f);
    // A quarter step alone only approaches its target, so the smoothing must land on it in the
    // end. The loop allows 60 more blocks, and the check after it demands the exact value.
    for (int block = 0; block < 60 && h.engine().params().smoothed[quor::kBandFreq] != 2000.0f; ++block)
        h.run_silence (64, 64);
    EXPECT_EQ (h.engine().params().smoothed[quor::kBandFreq], 2000.0f);
}

TEST (Parameters, SmoothingNeverStallsShortOfATarget)
{
    // Rounding can leave a step unchanged a few ulps short of targets above about 1024.
    // One engine serves every pair: the reset below snaps the smoothing to the start value, and
    // building an engine per pair (with its scope rings) takes minutes under the sanitizers.
    Harness h;
    for (float from : { 10.0f, 1000.0f, 20000.0f })
    {
        // Growing by 1.3 percent a time covers the range with targets whose rounding differs,
        // which a few round numbers would not do.
        for (float to = 1024.0f; to < 23000.0f; to *= 1.013f)
        {
            h.set (QUOR_PARAM_LP_FREQ, from);
            // Passes the start value to the engine, so that it is the target when the reset snaps
            // the smoothing to it. Without this step the glide would begin from the previous pair.
            h.run_silence (64, 64);
            quor_engine_reset (h.get());
            h.set (QUOR_PARAM_LP_FREQ, to);
            // Smoothing advances once per block whatever the length, so blocks of one frame give
            // 100 steps at little cost.
            for (int block = 0; block < 100; ++block) h.run_silence (1, 1);
            ASSERT_EQ (h.engine().params().smoothed[quor::kLpFreq], h.engine().params().target[quor::kLpFreq])
                << from << " -> " << to;
        }
    }
}

TEST (Parameters, ResetSnapsToTargetsAndKeepsThem)
{
    Harness h;
    h.set (QUOR_PARAM_HP_FREQ, 120.0f);
    h.set (QUOR_PARAM_OUTPUT_GAIN, 0.5f);
    // Hands the parameters over without processing audio. The smoothed values have had no block in
    // which to move, so only the reset can have brought them to their targets.
    h.send_params();
    quor_engine_reset (h.get());
    EXPECT_EQ (h.engine().params().smoothed[quor::kHpFreq], 120.0f);
    EXPECT_EQ (h.engine().params().smoothed[quor::kOutputGain], 0.5f);
    quor_engine_prepare (h.get(), 512, 44100.0f);
    EXPECT_EQ (h.engine().params().target[quor::kHpFreq], 120.0f);
}

TEST (Lifecycle, PrepareAndResetKeepTheRings)
{
    Harness h;
    Stereo s = noise (1000, 2);
    Stereo kept = s;
    h.run (s);
    // The ring is copied as interleaved left and right samples, so 1000 frames need 2000 floats.
    std::vector<float> before (2000);
    ASSERT_EQ (quor_engine_copy_scope (h.get(), before.data(), 1000), 1000u);
    quor_engine_reset (h.get());
    // A new block size and a new sample rate together: neither may clear or resize away the audio
    // already recorded.
    quor_engine_prepare (h.get(), 256, 96000.0f);
    std::vector<float> after (2000);
    ASSERT_EQ (quor_engine_copy_scope (h.get(), after.data(), 1000), 1000u);
    EXPECT_EQ (before, after);
    EXPECT_EQ (quor_engine_scope_position (h.get()), 1000u);
    // The newest frame comes last in the copy, and index 2 x 999 is its left sample. It equals the
    // input because default parameters do not alter the sound.
    EXPECT_EQ (after[2 * 999], kept.left[999]);
}

TEST (Lifecycle, ResetPutsMetersAtStartValues)
{
    Harness h;
    h.set (QUOR_PARAM_LEVEL_MATCH, 1.0f);
    Stereo s = sine (48000, 100.0, 48000.0, 0.5);
    Stereo ref = sine (48000, 100.0, 48000.0, 0.9);
    h.run (s, 512, &ref);
    const QuorMeters busy = h.meters();
    // Confirms that the meters and the match gain have left their start values. Otherwise the
    // checks after the reset could pass without the reset doing anything.
    ASSERT_GT (busy.rmsL, 0.1f);
    ASSERT_NE (busy.matchGain, 1.0f);
    quor_engine_reset (h.get());
    const QuorMeters m = h.meters();
    EXPECT_EQ (m.rmsL, 0.0f);
    EXPECT_EQ (m.peakL, 0.0f);
    EXPECT_EQ (m.refRms, 0.0f);
    EXPECT_EQ (m.refActive, 0.0f);
    EXPECT_EQ (m.matchGain, 1.0f);
    EXPECT_EQ (m.harshLevel[0], -100.0f);
    EXPECT_EQ (m.lufsM, -100.0f);
    EXPECT_EQ (m.lufsI, -100.0f);
    EXPECT_EQ (m.maxS, -100.0f);
    EXPECT_EQ (m.lra, 0.0f);
    EXPECT_EQ (m.clips, 0.0f);
    // the band readings of the reference keep their last values
    EXPECT_EQ (m.refLowBandLevel[0], busy.refLowBandLevel[0]);
    EXPECT_EQ (m.refLowBandSum[2], busy.refLowBandSum[2]);
    EXPECT_EQ (h.engine().match_gain(), 1.0f);
}

TEST (Lifecycle, TrainerResetJumpsToItsSwitch)
{
    Harness h;
    h.set (QUOR_PARAM_TRAINER, 1.0f);
    h.send_params();
    quor_engine_reset (h.get());
    // No audio is processed between the switch and the reset, so a mix that needed blocks to glide
    // would still show its old value here.
    EXPECT_EQ (h.engine().trainer_mix(), 1.0f);
    h.set (QUOR_PARAM_TRAINER, 0.0f);
    h.send_params();
    quor_engine_reset (h.get());
    EXPECT_EQ (h.engine().trainer_mix(), 0.0f);
}

TEST (Processing, NoAllocationWhileProcessing)
{
    Harness h;
    // The busiest chain, with a reference, a scene, and every block size up to the scratch.
    for (int b = 0; b < 7; ++b) h.set (QUOR_PARAM_LISTEN_FIRST + b, 1.0f);
    for (int b = 0; b < 5; ++b) h.set (QUOR_PARAM_TROUBLE_FIRST + b, 1.0f);
    h.set (QUOR_PARAM_BAND_MODE, 2.0f);
    h.set (QUOR_PARAM_XOVER_SLOPE, 1.0f);
    h.set (QUOR_PARAM_XOVER_SOLO_MID, 1.0f);
    h.set (QUOR_PARAM_TRAINER, 1.0f);
    h.set (QUOR_PARAM_LEVEL_MATCH, 1.0f);
    // All buffers are made before counting starts, so that any allocation counted comes from the
    // calls inside the loop.
    Stereo s = noise (8192, 1);
    Stereo ref = noise (8192, 2);
    QuorMeters m {};
    std::vector<float> scope (2 * 4096);
    g_allocations = 0;
    g_counting = true;
    for (int block = 0; block < 200; ++block)
    {
        // The lengths run 1, 38, 75 and so on to 7364 in block 199, so they stay within the 8192
        // frames of the buffers.
        const std::size_t n = 1 + static_cast<std::size_t> (block * 37) % 8192;
        // The scene is switched on halfway, so its start-up falls inside the counted stretch as
        // well.
        if (block == 100) h.set (QUOR_PARAM_SIMULATE, 6.0f);
        h.send_params();
        quor_engine_process_with_reference (h.get(), s.left.data(), s.right.data(), ref.left.data(), ref.right.data(), n);
        quor_engine_get_meters (h.get(), &m);
        quor_engine_copy_scope_window (h.get(), scope.data(), scope.data(), 2048, 48000, true);
        quor_engine_reset_stats (h.get());
    }
    // Counting stops before the check, because a failing expectation builds its message on the
    // heap.
    g_counting = false;
    EXPECT_EQ (g_allocations.load(), 0);
}

TEST (Processing, SceneBlocksLongerThanTheScratchGrowItOnce)
{
    Harness h;
    h.set (QUOR_PARAM_SIMULATE, 10.0f);
    // Running the scene once first leaves its scratch at the usual 8192 frames, so the counted
    // blocks show only the growth to 10000.
    h.run_silence (1000);
    ASSERT_EQ (h.engine().scene_scratch_frames(), 8192u);
    Stereo s (10000);
    g_allocations = 0;
    g_counting = true;
    // The first block is too long for the scratch and enlarges it. The other two find room for
    // 10000 frames and must not allocate again.
    for (int block = 0; block < 3; ++block)
    {
        h.send_params();
        quor_engine_process_with_reference (h.get(), s.left.data(), s.right.data(), nullptr, nullptr, 10000);
    }
    g_counting = false;
    EXPECT_EQ (h.engine().scene_scratch_frames(), 10000u);
    EXPECT_EQ (g_allocations.load(), 2); // the two reference buffers, once
}

#if defined(__SSE2__)
TEST (Processing, LeavesTheCallersFloatingPointModeAsItWas)
{
    Harness h;
    Stereo s = noise (512, 5);
    // The register holds rounding and denormal modes as well as sticky exception flags. Comparing
    // all of it means the engine must put back the whole value, not just the bits it changed.
    const unsigned before = _mm_getcsr();
    h.run (s);
    EXPECT_EQ (_mm_getcsr(), before);
}
#endif

TEST (Concurrency, ReadersBesideTheAudioThread)
{
    // Run under ThreadSanitizer (build-dsp-tsan) to prove the readers race-free.
    Harness h;
    h.set (QUOR_PARAM_TRAINER, 1.0f);
    std::atomic<bool> done { false };
    std::atomic<long> reads { 0 };
    // Each kind of reader takes a different copying path, and every thread has its own buffers, so
    // the engine is the only thing they share apart from the two atomics.
    auto reader = [&] (int kind)
    {
        std::vector<float> a (2 * 4096), b (2 * 4096);
        while (! done.load())
        {
            QuorMeters m {};
            quor_engine_get_meters (h.get(), &m);
            if (kind == 0) quor_engine_copy_scope (h.get(), a.data(), 4096);
            if (kind == 1) quor_engine_copy_scope_window (h.get(), a.data(), b.data(), 1200, 48000, true);
            if (kind == 2)
            {
                // Adding 524288, twice the ring's capacity, leaves the place in the ring the same
                // but keeps the unsigned subtraction above zero while fewer than 4096 frames have
                // been written. At position 1000 the result is 521192.
                quor_engine_copy_scope_window_at (h.get(), a.data(), b.data(), 4096, 4096,
                                                  quor_engine_scope_position (h.get()) + 524288 - 4096);
                quor_engine_reset_stats (h.get());
                (void) quor_engine_sample_rate (h.get());
            }
            ASSERT_TRUE (std::isfinite (m.rmsL));
            reads.fetch_add (1);
        }
    };
    std::thread r0 (reader, 0), r1 (reader, 1), r2 (reader, 2);
    Stereo s = noise (512, 3);
    Stereo ref = noise (512, 4);
    // Runs at least 400 blocks, and goes on until the readers have finished 30 reads in all, so
    // that threads slow to start still overlap with processing.
    for (int block = 0; block < 400 || reads.load() < 30; ++block)
    {
        // Processing works in place, so each block starts from a new copy. Otherwise every output
        // would be fed back in as the next input.
        Stereo work = s;
        h.send_params();
        quor_engine_process_with_reference (h.get(), work.left.data(), work.right.data(), ref.left.data(),
                                            ref.right.data(), 512);
    }
    // The readers loop until this is set, so it must come before the joins or they would wait for
    // ever.
    done = true;
    r0.join();
    r1.join();
    r2.join();
    EXPECT_GT (reads.load(), 0);
}

TEST (Concurrency, PositionIsPublishedAfterBothRingsHoldTheBlock)
{
    // A reader that sees position p finds the frames before p in both rings.
    Harness h;
    std::atomic<bool> done { false };
    std::atomic<long> mismatches { 0 };
    std::thread reader ([&]
                        {
        float main[2 * 64], ref[2 * 64];
        while (!done.load()) {
            const std::uint64_t p = quor_engine_scope_position(h.get());
            // Position 0 means nothing has been written yet. After that it grows by 256 a block,
            // so the 64 frames before it have all been written at least once.
            if (p == 0) continue;
            // Reads the 64 frames that end at the position just seen. If the position were
            // published before either ring was filled, some of these places could still hold their
            // initial zeros.
            quor_engine_copy_scope_window_at(h.get(), main, ref, 64, 64, p + 524288 - 64);
            // Every frame written so far carries a non-zero marker in both rings.
            for (int i = 0; i < 64; ++i)
                if (main[2 * i] == 0.0f || ref[2 * i] == 0.0f) mismatches.fetch_add(1);
        } });
    Stereo ref (256);
    std::fill (ref.left.begin(), ref.left.end(), 0.25f);
    std::fill (ref.right.begin(), ref.right.end(), 0.25f);
    Stereo block (256);
    for (int b = 0; b < 2000; ++b)
    {
        // The output replaces the input in this buffer, so the marker is written afresh for each
        // block and does not depend on what the chain did to the last one.
        std::fill (block.left.begin(), block.left.end(), 0.5f);
        std::fill (block.right.begin(), block.right.end(), 0.5f);
        h.run (block, 256, &ref);
    }
    done = true;
    reader.join();
    // The reader only counts mismatches, and the verdict is given here after the join, when no
    // thread can still change the count.
    EXPECT_EQ (mismatches.load(), 0);
}

} // namespace
