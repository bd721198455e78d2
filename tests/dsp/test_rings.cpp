// Scope rings: positions, the three copies, min/max columns and the transient trigger.
#include <gtest/gtest.h>

#include <cmath>

#include "helpers/engine_harness.h"

using namespace harness;

namespace
{

constexpr std::uint64_t kRing = 524288;

// Frame i carries i / 2^20 on the left and -i / 2^20 on the right (exact in float).
float marker (std::uint64_t i) { return static_cast<float> (i) / 1048576.0f; }

Stereo counting (std::uint64_t first, std::size_t frames)
{
    Stereo s (frames);
    for (std::size_t k = 0; k < frames; ++k)
    {
        s.left[k] = marker (first + k);
        s.right[k] = -marker (first + k);
    }
    return s;
}

// An engine whose main ring holds the counting signal for frames 0 .. total - 1 (and the
// reference ring the same halved).
void fill (Harness& h, std::uint64_t total, std::size_t block = 8192)
{
    for (std::uint64_t at = 0; at < total; at += block)
    {
        const std::size_t n = static_cast<std::size_t> (std::min<std::uint64_t> (block, total - at));
        Stereo s = counting (at, n);
        Stereo ref = s;
        for (float& v : ref.left) v *= 0.5f;
        for (float& v : ref.right) v *= 0.5f;
        h.run (s, n, &ref);
    }
}

TEST (Rings, PositionCountsFramesAndWraps)
{
    Harness h;
    EXPECT_EQ (quor_engine_scope_position (h.get()), 0u);
    fill (h, 1000, 300);
    EXPECT_EQ (quor_engine_scope_position (h.get()), 1000u);
    fill (h, kRing, 8192);
    EXPECT_EQ (quor_engine_scope_position (h.get()), 1000u);
    EXPECT_EQ (quor_engine_scope_capacity(), 262144u);
}

TEST (Rings, CopyScopeGivesTheNewestFramesOldestFirst)
{
    Harness h;
    fill (h, 5000);
    std::vector<float> d (2 * 100);
    EXPECT_EQ (quor_engine_copy_scope (h.get(), d.data(), 100), 100u);
    for (std::uint64_t k = 0; k < 100; ++k)
    {
        EXPECT_EQ (d[2 * k], marker (4900 + k));
        EXPECT_EQ (d[2 * k + 1], -marker (4900 + k));
    }
    std::vector<float> big (2 * 600000, 7.0f);
    EXPECT_EQ (quor_engine_copy_scope (h.get(), big.data(), 600000), kRing);
    EXPECT_EQ (big[2 * (kRing - 1)], marker (4999));
    EXPECT_EQ (big[2 * kRing], 7.0f); // nothing past the ring
    EXPECT_EQ (quor_engine_copy_scope (h.get(), d.data(), 0), 0u);
    EXPECT_EQ (quor_engine_copy_scope (h.get(), nullptr, 10), 0u);
}

TEST (Rings, WindowLimits)
{
    Harness h;
    fill (h, 10000);
    std::vector<float> d (2 * 1000, 7.0f);
    EXPECT_EQ (quor_engine_copy_scope_window (h.get(), d.data(), nullptr, 1, 100, false), 0u);
    EXPECT_EQ (d[0], 7.0f);
    EXPECT_EQ (quor_engine_copy_scope_window (h.get(), nullptr, d.data(), 100, 100, false), 0u);
    EXPECT_EQ (quor_engine_copy_scope_window_at (h.get(), d.data(), nullptr, 1, 100, 0), 0u);
    // a window of 1 frame is 2 frames, the newest
    EXPECT_EQ (quor_engine_copy_scope_window (h.get(), d.data(), nullptr, 1000, 1, false), 2u);
    EXPECT_EQ (d[0], marker (9998));
    EXPECT_EQ (d[2], marker (9999));
    // raw copy: 800 frames, points 800 .. 999 untouched
    std::fill (d.begin(), d.end(), 7.0f);
    EXPECT_EQ (quor_engine_copy_scope_window (h.get(), d.data(), nullptr, 1000, 800, false), 800u);
    EXPECT_EQ (d[0], marker (9200));
    EXPECT_EQ (d[2 * 799], marker (9999));
    EXPECT_EQ (d[2 * 800], 7.0f);
    EXPECT_EQ (d[2 * 999 + 1], 7.0f);
}

TEST (Rings, DecimatedWindowIsMinMaxColumns)
{
    Harness h;
    fill (h, 60000);
    std::vector<float> d (2 * 1000), r (2 * 1000);
    // 1000 points over 48000 frames: 500 columns of 96 frames, each a (min, max) pair
    ASSERT_EQ (quor_engine_copy_scope_window (h.get(), d.data(), r.data(), 1000, 48000, false), 1000u);
    const std::uint64_t start = 60000 - 48000;
    for (std::uint64_t c = 0; c < 500; ++c)
    {
        const std::uint64_t first = start + 96 * c, last = first + 95;
        ASSERT_EQ (d[4 * c + 0], marker (first)) << c;  // min left
        ASSERT_EQ (d[4 * c + 1], -marker (last)) << c;  // min right
        ASSERT_EQ (d[4 * c + 2], marker (last)) << c;   // max left
        ASSERT_EQ (d[4 * c + 3], -marker (first)) << c; // max right
        ASSERT_EQ (r[4 * c + 2], 0.5f * marker (last)) << c;
    }
}

TEST (Rings, DecimationStopsWhenTheNextColumnWouldNotFit)
{
    Harness h;
    fill (h, 20000);
    // 7 points: 3 columns of ceil(10000 / 3) frames; 3 columns need 6 points
    std::vector<float> d (2 * 7, 7.0f);
    EXPECT_EQ (quor_engine_copy_scope_window (h.get(), d.data(), nullptr, 7, 10000, false), 6u);
    EXPECT_EQ (d[2 * 6], 7.0f);
    EXPECT_EQ (d[4 * 2 + 2], marker (19999)); // the last column ends at the newest frame
    // a window over the capacity is limited to 262144 frames: 2 columns of 131072
    std::vector<float> e (2 * 4);
    Harness big;
    fill (big, 300000);
    EXPECT_EQ (quor_engine_copy_scope_window_at (big.get(), e.data(), nullptr, 4, 10'000'000, 0), 4u);
    EXPECT_EQ (e[2], marker (131071));
    EXPECT_EQ (e[6], marker (262143));
}

TEST (Rings, WindowAcrossTheRingsEndReadsInOrder)
{
    Harness h;
    fill (h, kRing + 800); // frames 0 .. 799 now hold 524288 .. 525087
    std::vector<float> d (2 * 1000), r (2 * 1000);
    ASSERT_EQ (quor_engine_copy_scope_window_at (h.get(), d.data(), r.data(), 1000, 1000, 524000), 1000u);
    for (std::uint64_t k = 0; k < 1000; ++k)
    {
        const std::uint64_t written = 524000 + k; // ring frames 0 .. 711 hold frames 524288 ..
        ASSERT_EQ (d[2 * k], marker (written)) << k;
        ASSERT_EQ (r[2 * k], 0.5f * marker (written)) << k;
    }
    // the start is taken modulo the ring
    std::vector<float> e (2 * 10);
    quor_engine_copy_scope_window_at (h.get(), e.data(), nullptr, 10, 10, 3 * kRing + 5);
    EXPECT_EQ (e[0], marker (kRing + 5));
}

TEST (Rings, RawCopiesOfAnyLengthAndStartKeepEveryFrameInPlace)
{
    // Copies run in groups of frames; lengths and ring ends that cut a group must still read
    // each frame whole, in order, and write nothing past the window.
    Harness h;
    fill (h, kRing + 800);
    const auto frameAt = [] (std::uint64_t ringFrame)
    { return ringFrame < 800 ? kRing + ringFrame : ringFrame; };
    struct Case
    {
        std::uint64_t start, window;
    };
    const Case cases[] = { { 524287, 2 }, { 524286, 3 }, { 524285, 5 }, { 524283, 7 }, { 100, 9 }, { 524001, 1001 }, { 0, 4099 } };
    for (const auto& c : cases)
    {
        std::vector<float> d (2 * c.window + 2, 7.0f), r (2 * c.window + 2, 7.0f);
        ASSERT_EQ (quor_engine_copy_scope_window_at (h.get(), d.data(), r.data(), c.window, c.window, c.start), c.window);
        for (std::uint64_t k = 0; k < c.window; ++k)
        {
            const std::uint64_t written = frameAt ((c.start + k) % kRing);
            ASSERT_EQ (d[2 * k], marker (written)) << "start " << c.start << " frame " << k;
            ASSERT_EQ (d[2 * k + 1], -marker (written)) << "start " << c.start << " frame " << k;
            ASSERT_EQ (r[2 * k], 0.5f * marker (written)) << "start " << c.start << " frame " << k;
            ASSERT_EQ (r[2 * k + 1], -0.5f * marker (written)) << "start " << c.start << " frame " << k;
        }
        EXPECT_EQ (d[2 * c.window], 7.0f) << "start " << c.start;
        EXPECT_EQ (r[2 * c.window + 1], 7.0f) << "start " << c.start;
    }
}

TEST (Rings, ReferenceRingHoldsZerosWithoutAReference)
{
    Harness h;
    fill (h, 1000);
    Stereo s = counting (1000, 500);
    h.run (s);
    std::vector<float> d (2 * 600), r (2 * 600, 7.0f);
    ASSERT_EQ (quor_engine_copy_scope_window (h.get(), d.data(), r.data(), 600, 600, false), 600u);
    EXPECT_EQ (r[2 * 99], 0.5f * marker (999));
    for (std::size_t k = 100; k < 600; ++k) ASSERT_EQ (r[2 * k], 0.0f);
    EXPECT_EQ (d[2 * 599], marker (1499));
}

// A click train: `width` frames at 0.8 every `period` frames, silence between.
void play_clicks (Harness& h, std::uint64_t& t, std::size_t frames, std::uint64_t period, std::uint64_t width,
                  std::uint64_t offset)
{
    Stereo s (frames);
    for (std::size_t k = 0; k < frames; ++k, ++t)
    {
        const bool on = (t + period - offset % period) % period < width;
        s.left[k] = s.right[k] = on ? 0.8f : 0.0f;
    }
    h.run (s, 512);
}

std::size_t first_loud (const std::vector<float>& d, std::size_t points)
{
    for (std::size_t k = 0; k < points; ++k)
        if (std::fabs (d[2 * k]) > 0.1f) return k;
    return points;
}

TEST (Rings, TriggerPutsTheOnsetAtFivePercentOfTheWindow)
{
    struct Case
    {
        std::uint64_t period, width, window;
    };
    // a 16-frame click every 0.5 s (the peak search looks at every 8th frame); a train of
    // 48-frame bursts; a shorter window
    for (const Case c : { Case { 24000, 16, 4800 }, Case { 9600, 48, 4800 }, Case { 24000, 16, 2400 } })
    {
        Harness h;
        std::uint64_t t = 0;
        play_clicks (h, t, 60000, c.period, c.width, 700);
        for (int call = 0; call < 12; ++call)
        {
            play_clicks (h, t, 512 * (1 + static_cast<std::size_t> (call) % 5), c.period, c.width, 700);
            std::vector<float> d (2 * c.window);
            ASSERT_EQ (quor_engine_copy_scope_window (h.get(), d.data(), nullptr, c.window, c.window, true), c.window);
            EXPECT_EQ (first_loud (d, c.window), c.window / 20) << "period " << c.period << " call " << call;
        }
    }
}

TEST (Rings, TriggerFallsBackToTheNewestWindow)
{
    Harness silent;
    silent.run_silence (60000);
    Harness quiet_then_loud;
    fill (quiet_then_loud, 60000);
    for (Harness* h : { &silent, &quiet_then_loud })
    {
        std::vector<float> a (2 * 4800), b (2 * 4800);
        quor_engine_copy_scope_window (h->get(), a.data(), nullptr, 4800, 4800, true);
        quor_engine_copy_scope_window (h->get(), b.data(), nullptr, 4800, 4800, false);
        EXPECT_EQ (a, b); // silence, or a ramp without an edge: the newest window
    }
    // a window of the capacity or more never triggers
    Harness h;
    std::uint64_t t = 0;
    play_clicks (h, t, 300000, 24000, 16, 100);
    std::vector<float> a (2 * 600), b (2 * 600);
    quor_engine_copy_scope_window (h.get(), a.data(), nullptr, 600, 262144, true);
    quor_engine_copy_scope_window (h.get(), b.data(), nullptr, 600, 262144, false);
    EXPECT_EQ (a, b);
}

TEST (Rings, TriggeredReferenceUsesTheSameStart)
{
    Harness h;
    std::uint64_t t = 0;
    Stereo ref (24000 * 3);
    for (std::size_t k = 0; k < ref.frames(); ++k) ref.left[k] = ref.right[k] = static_cast<float> (k) * 1e-6f;
    Stereo s (24000 * 3);
    for (std::size_t k = 0; k < s.frames(); ++k, ++t) s.left[k] = s.right[k] = (t % 24000 >= 300 && t % 24000 < 316) ? 0.9f : 0.0f;
    h.run (s, 512, &ref);
    std::vector<float> d (2 * 4800), r (2 * 4800);
    quor_engine_copy_scope_window (h.get(), d.data(), r.data(), 4800, 4800, true);
    const std::size_t onset = first_loud (d, 4800);
    ASSERT_EQ (onset, 240u);
    // the reference frame at the onset is the one written with the click
    const std::size_t click_frame = static_cast<std::size_t> (std::lround (r[2 * onset] / 1e-6f));
    EXPECT_EQ (click_frame % 24000, 300u);
}

} // namespace
