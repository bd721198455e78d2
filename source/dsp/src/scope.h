// A ring of recent stereo frames that other threads copy while the audio thread writes.
// Every frame is one relaxed 64-bit atomic holding the two floats as they lie in memory
// (left, then right), so a reader always sees whole samples, and a copy takes one load per
// frame; the engine publishes the write position only after a block's frames are in place.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace quor
{

class Scope
{
public:
    static constexpr std::uint64_t kFrames = 524288;
    static constexpr std::uint64_t kMask = kFrames - 1;
    static constexpr std::uint64_t kCapacity = 262144; // longest window a reader may ask for

    Scope();

    // Audio thread: one stereo slice starting at ring frame `at`.
    void write (std::uint64_t at, const float* left, const float* right, std::size_t frames);
    void write_silence (std::uint64_t at, std::size_t frames);

    float left (std::uint64_t frame) const { return unpack (load (frame)).l; }
    float right (std::uint64_t frame) const { return unpack (load (frame)).r; }
    // |left + right| of one frame, read at once.
    float level (std::uint64_t frame) const;

    // Copies `frames` frames from `start` (modulo the ring), interleaved.
    void copy_raw (float* destination, std::uint64_t start, std::uint64_t frames) const;

    // The copy behind every window function: raw when the window fits into the
    // destination's F floats, else min/max columns. Returns the points written.
    std::uint64_t copy_window_from (float* destination, std::uint64_t floats, std::uint64_t window,
                                    std::uint64_t start) const;

private:
    struct Frame
    {
        float l, r;
    };
    static std::uint64_t pack (float l, float r)
    {
        const Frame f { l, r };
        std::uint64_t bits;
        std::memcpy (&bits, &f, sizeof bits);
        return bits;
    }
    static Frame unpack (std::uint64_t bits)
    {
        Frame f;
        std::memcpy (&f, &bits, sizeof f);
        return f;
    }
    std::uint64_t load (std::uint64_t frame) const { return data_[frame & kMask].load (std::memory_order_relaxed); }

    static_assert (sizeof (Frame) == sizeof (std::uint64_t), "a frame is two packed floats");
    // The audio thread writes here: a lock would block it.
    static_assert (std::atomic<std::uint64_t>::is_always_lock_free, "frames must be lock-free atomics");

    std::unique_ptr<std::atomic<std::uint64_t>[]> data_;
};

// First frame of a window of W frames ending at write position w, moved back onto a
// transient that follows at least 480 quiet frames when one is found.
std::uint64_t triggered_start (const Scope& ring, std::uint64_t w, std::uint64_t window);

// Window lengths are limited to [2, capacity].
std::uint64_t limit_window (std::uint64_t window);

} // namespace quor
