/*
 * Hands the transport state from a publishing thread to readers without a lock, using a sequence
 * count that is odd while the fields are being written. publish raises the count before and after
 * its stores, and read compares the count around its copy to detect an overlap.
 */
#include "records/Transport.h"

namespace kestrine
{
void PublishedTransport::publish (const TransportSnapshot& t) noexcept
{
    // The count is loaded and stored in separate steps, so only one thread may publish at a time.
    const auto seq = sequence.load (std::memory_order_relaxed);
    sequence.store (seq + 1, std::memory_order_relaxed);
    // Keeps the field stores from becoming visible ahead of the odd count.
    std::atomic_thread_fence (std::memory_order_release);
    playing.store (t.playing, std::memory_order_relaxed);
    timeline.store (t.timeline, std::memory_order_relaxed);
    bpm.store (t.bpm, std::memory_order_relaxed);
    ppq.store (t.ppq, std::memory_order_relaxed);
    barStartPpq.store (t.barStartPpq, std::memory_order_relaxed);
    numerator.store (t.numerator, std::memory_order_relaxed);
    denominator.store (t.denominator, std::memory_order_relaxed);
    sequence.store (seq + 2, std::memory_order_release);
}

TransportSnapshot PublishedTransport::read() const noexcept
{
    TransportSnapshot t;
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const auto before = sequence.load (std::memory_order_acquire);
        t.playing = playing.load (std::memory_order_relaxed);
        t.timeline = timeline.load (std::memory_order_relaxed);
        t.bpm = bpm.load (std::memory_order_relaxed);
        t.ppq = ppq.load (std::memory_order_relaxed);
        t.barStartPpq = barStartPpq.load (std::memory_order_relaxed);
        t.numerator = numerator.load (std::memory_order_relaxed);
        t.denominator = denominator.load (std::memory_order_relaxed);
        // Keeps the field loads ahead of the second look at the count.
        std::atomic_thread_fence (std::memory_order_acquire);
        const auto after = sequence.load (std::memory_order_relaxed);
        // If the count was 6 before and is 7 or 8 after, a publish overlapped the copy and it is
        // taken again. The limit of four attempts keeps a reader from spinning.
        if (before == after && (before & 1u) == 0)
            break;
    }
    return t;
}
} // namespace kestrine
