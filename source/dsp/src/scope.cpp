/*
 * Keeps the latest stereo frames in a wrapping ring and turns stretches of it into raw frames or
 * min/max columns. Writers and readers mask their indices and take no lock, so a reader has to
 * stay clear of the frames being written. triggered_start() can pick where a window begins and
 * copy_window_from() then copies it; both pass the length through limit_window(), so they agree on
 * its size.
 */
#include "scope.h"

#include <algorithm>
#include <cmath>

namespace quor
{

Scope::Scope() : data_ (new std::atomic<std::uint64_t>[kFrames])
{
    // Slots need a value before they are read, and silence lets a reader ask for frames from
    // before the first write.
    const std::uint64_t silence = pack (0.0f, 0.0f);
    for (std::uint64_t i = 0; i < kFrames; ++i) data_[i].store (silence, std::memory_order_relaxed);
}

void Scope::write (std::uint64_t at, const float* left, const float* right, std::size_t frames)
{
    for (std::size_t i = 0; i < frames; ++i)
        data_[(at + i) & kMask].store (pack (left[i], right[i]), std::memory_order_relaxed);
}

void Scope::write_silence (std::uint64_t at, std::size_t frames)
{
    const std::uint64_t silence = pack (0.0f, 0.0f);
    for (std::size_t i = 0; i < frames; ++i) data_[(at + i) & kMask].store (silence, std::memory_order_relaxed);
}

float Scope::level (std::uint64_t frame) const
{
    // The sum is taken before the magnitude, so opposite channels cancel: 0.5 and -0.5 give 0, and
    // the trigger does not see them.
    const Frame f = unpack (load (frame));
    return std::fabs (f.l + f.r);
}

void Scope::copy_raw (float* destination, std::uint64_t start, std::uint64_t frames) const
{
    // At most two runs of consecutive frames (before and after the ring's end), each copied
    // without wrapping every index; a frame's bits are its two floats in memory order.
    start &= kMask;
    while (frames > 0)
    {
        // From start 524000, a copy of 1000 frames takes 288 up to the ring's end, then 712 from
        // frame 0.
        const std::uint64_t run = std::min (frames, kFrames - start);
        const std::atomic<std::uint64_t>* from = &data_[start];
        std::uint64_t i = 0;
        for (; i + 4 <= run; i += 4)
        {
            const std::uint64_t bits[4] = { from[i].load (std::memory_order_relaxed),
                                            from[i + 1].load (std::memory_order_relaxed),
                                            from[i + 2].load (std::memory_order_relaxed),
                                            from[i + 3].load (std::memory_order_relaxed) };
            std::memcpy (destination + 2 * i, bits, sizeof bits);
        }
        for (; i < run; ++i)
        {
            const std::uint64_t bits = from[i].load (std::memory_order_relaxed);
            std::memcpy (destination + 2 * i, &bits, sizeof bits);
        }
        destination += 2 * run;
        frames -= run;
        start = 0;
    }
}

std::uint64_t limit_window (std::uint64_t window) { return std::min (std::max<std::uint64_t> (window, 2), Scope::kCapacity); }

std::uint64_t Scope::copy_window_from (float* destination, std::uint64_t floats, std::uint64_t window,
                                       std::uint64_t start) const
{
    // Under four floats there would be no column, and per_column would divide by zero.
    if (destination == nullptr || floats < 4) return 0;
    const std::uint64_t points = floats / 2;
    const std::uint64_t w = limit_window (window);
    start &= kMask;
    if (w <= points)
    {
        copy_raw (destination, start, w);
        return w;
    }
    const std::uint64_t columns = floats / 4;
    // Rounded up so the columns cover the window: 8000 floats give 2000 columns, and 48000 frames
    // then put 24 in each. With 5 frames and 2 columns the first takes 3 and the last the
    // remaining 2.
    const std::uint64_t per_column = (w + columns - 1) / columns;
    std::uint64_t used = 0, written = 0;
    while (used < w && 2 * written + 2 <= points)
    {
        const std::uint64_t m = std::min (w - used, per_column);
        const Frame first = unpack (load (start + used));
        float min_l = first.l, max_l = min_l;
        float min_r = first.r, max_r = min_r;
        for (std::uint64_t i = 1; i < m; ++i)
        {
            const Frame f = unpack (load (start + used + i));
            const float l = f.l, r = f.r;
            min_l = std::min (min_l, l);
            max_l = std::max (max_l, l);
            min_r = std::min (min_r, r);
            max_r = std::max (max_r, r);
        }
        float* p = destination + 4 * written;
        p[0] = min_l;
        p[1] = min_r;
        p[2] = max_l;
        p[3] = max_r;
        used += m;
        ++written;
    }
    return 2 * written;
}

std::uint64_t triggered_start (const Scope& ring, std::uint64_t w, std::uint64_t window)
{
    const std::uint64_t W = limit_window (window);
    const std::uint64_t default_start = (w - W) & Scope::kMask;
    if (window >= Scope::kCapacity) return default_start;

    auto level = [&ring] (std::uint64_t frame)
    { return ring.level (frame); };

    // Keeps search plus window within kCapacity: a window of 48000 frames gets the full 32768, one
    // of 250000 only 12144.
    const std::uint64_t search = std::min<std::uint64_t> (Scope::kCapacity - W, 32768);
    const std::uint64_t newest = w + Scope::kFrames - 1; // w - 1 without going below zero
    float peak = 0.0f;
    // Reads one frame in eight over the window and the stretch searched before it, so the peak is
    // an estimate that can miss a very short spike.
    for (std::uint64_t back = 0; back < search + W; back += 8) peak = std::max (peak, level (newest - back));
    if (! (peak > 0.0001f)) return default_start;

    const float threshold = 0.3f * peak;
    const std::uint64_t base = w + Scope::kFrames - W; // the default start, kept positive
    float prev = level (base);
    bool found = false, counting = false;
    std::uint64_t newest_edge = 0, edge = 0, quiet = 0;
    for (std::uint64_t back = 1; back <= search; ++back)
    {
        const std::uint64_t frame = base - back;
        const float cur = level (frame);
        // The walk goes back in time, so a fall below the threshold here is a rise when played;
        // edge is the first loud frame, one after cur.
        if (prev >= threshold && cur < threshold)
        {
            edge = frame + 1;
            if (! found) newest_edge = edge;
            found = true;
            counting = true;
            quiet = 1;
        }
        else if (counting)
        {
            if (cur < threshold)
                ++quiet;
            else
                counting = false;
        }
        // 480 frames are 10 ms at 48000 Hz. The window starts a twentieth of its length early, so
        // one of 48000 frames shows 2400 before the edge.
        if (counting && quiet >= 480) return (edge - W / 20) & Scope::kMask;
        prev = cur;
    }
    // No edge had enough quiet before it, so the newest one serves.
    if (found) return (newest_edge - W / 20) & Scope::kMask;
    return default_start;
}

} // namespace quor
