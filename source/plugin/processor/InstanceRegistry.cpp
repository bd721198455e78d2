/*
 * Hands out slots in a shared table and passes audio between instances through per-slot rings.
 * claim fills a slot under the lock and sets active last; writeRing then stores samples, the
 * timeline position and finally the written count, from which readAligned picks its stretch. The
 * reader compares the slot's id with the expected one before and after copying, so a slot
 * reclaimed in between makes the read fail. A claim, a release or a rename that takes effect
 * raises generation, which tells callers that the list may have changed.
 */
#include "plugin/processor/InstanceRegistry.h"
#include <algorithm>

namespace kestrine
{
namespace
{
// Masking equals a modulo only for a power of two, hence the assertion: frame 65540 lands on index
// 4.
constexpr std::uint64_t ringMask = InstanceRegistry::ringLength - 1;
static_assert ((InstanceRegistry::ringLength & (InstanceRegistry::ringLength - 1)) == 0);

std::unique_ptr<std::atomic<float>[]> makeSilentRing()
{
    auto ring = std::make_unique<std::atomic<float>[]> (InstanceRegistry::ringLength);
    for (int i = 0; i < InstanceRegistry::ringLength; ++i)
        ring[(size_t) i].store (0.0f, std::memory_order_relaxed);
    return ring;
}
} // namespace

InstanceRegistry& InstanceRegistry::get()
{
    static InstanceRegistry registry;
    return registry;
}

juce::String InstanceRegistry::defaultName (int id)
{
    return "Kestrine " + juce::String (id);
}

std::uint32_t InstanceRegistry::colourForId (int id) noexcept
{
    if (id < 1)
        return 0;
    // Ids start at 1, so id 1 takes the first colour and id 13 takes it again.
    return palette[(size_t) ((id - 1) % (int) palette.size())];
}

const InstanceRegistry::Slot* InstanceRegistry::slotAt (int slot) const noexcept
{
    return slot >= 0 && slot < numSlots ? &slots[(size_t) slot] : nullptr;
}

// Reads names guarded by the lock, so the caller must hold it.
bool InstanceRegistry::nameTakenByOther (const juce::String& name, int exceptSlot) const
{
    for (int i = 0; i < numSlots; ++i)
        if (i != exceptSlot && slots[(size_t) i].active.load (std::memory_order_relaxed)
            && slots[(size_t) i].name == name)
            return true;
    return false;
}

// The suffix always goes on the base name: "Bass" taken gives "Bass 2", then "Bass 3".
juce::String InstanceRegistry::makeUnique (const juce::String& base, int exceptSlot) const
{
    auto candidate = base;
    // At most 23 other slots can hold a name, so the search ends at suffix 24 at the latest.
    for (int k = 2; nameTakenByOther (candidate, exceptSlot); ++k)
        candidate = base + " " + juce::String (k);
    return candidate;
}

int InstanceRegistry::claim (const juce::String& wantedName, QuorEngine* engine)
{
    const juce::ScopedLock sl (lock);

    int index = -1;
    for (int i = 0; i < numSlots && index < 0; ++i)
        if (! slots[(size_t) i].active.load (std::memory_order_relaxed))
            index = i;
    if (index < 0)
        return -1;

    auto& s = slots[(size_t) index];
    // Only a slot's first claim allocates; later owners reuse the rings, because an audio thread
    // may still be using the raw pointers after a release.
    if (s.storageL == nullptr)
    {
        s.storageL = makeSilentRing();
        s.storageR = makeSilentRing();
        s.ringL.store (s.storageL.get(), std::memory_order_release);
        s.ringR.store (s.storageR.get(), std::memory_order_release);
    }

    const int id = nextId++;
    // The new id goes out first: a reader still holding the old id stops reading from here on.
    s.id.store (id, std::memory_order_release);
    // The ring keeps the former owner's samples. Zeroing the count hides them: readAligned refuses
    // until the new owner has written as many samples as are asked for.
    s.written.store (0, std::memory_order_release);
    s.timelinePos.store (-1, std::memory_order_release);
    s.colour.store (colourForId (id), std::memory_order_release);
    s.engine = engine;

    auto base = wantedName.trim();
    if (base.isEmpty())
        base = defaultName (id);
    s.name = makeUnique (base, index);

    // Set last with release order, so an audio thread that sees the slot active also sees the ring
    // pointers and the reset counters.
    s.active.store (true, std::memory_order_release);
    generation.fetch_add (1, std::memory_order_acq_rel);
    return index;
}

void InstanceRegistry::release (int slot)
{
    const juce::ScopedLock sl (lock);
    if (slot < 0 || slot >= numSlots || ! slots[(size_t) slot].active.load (std::memory_order_relaxed))
        return;

    auto& s = slots[(size_t) slot];
    // The id stays in the slot until the next claim, so clearing active is what makes a read in
    // progress fail its final check.
    s.active.store (false, std::memory_order_release);
    s.engine = nullptr;
    s.name = {};
    generation.fetch_add (1, std::memory_order_acq_rel);
}

void InstanceRegistry::rename (int slot, const juce::String& wantedName)
{
    const juce::ScopedLock sl (lock);
    if (slot < 0 || slot >= numSlots || ! slots[(size_t) slot].active.load (std::memory_order_relaxed))
        return;

    auto& s = slots[(size_t) slot];
    const auto wanted = wantedName.trim();
    if (wanted.isEmpty() || wanted == s.name)
        return;

    // The slot's own name does not count as taken: renaming "Bass 2" to "Bass" while another slot
    // holds "Bass" ends at "Bass 2" again, not "Bass 3".
    s.name = makeUnique (wanted, slot);
    generation.fetch_add (1, std::memory_order_acq_rel);
}

juce::String InstanceRegistry::nameOf (int slot) const
{
    const juce::ScopedLock sl (lock);
    const auto* s = slotAt (slot);
    return s != nullptr ? s->name : juce::String();
}

int InstanceRegistry::idOf (int slot) const noexcept
{
    const auto* s = slotAt (slot);
    return s != nullptr ? s->id.load (std::memory_order_acquire) : 0;
}

std::uint32_t InstanceRegistry::colourOf (int slot) const noexcept
{
    const auto* s = slotAt (slot);
    return s != nullptr ? s->colour.load (std::memory_order_acquire) : 0;
}

bool InstanceRegistry::isActive (int slot) const noexcept
{
    const auto* s = slotAt (slot);
    return s != nullptr && s->active.load (std::memory_order_acquire);
}

std::uint64_t InstanceRegistry::writtenOf (int slot) const noexcept
{
    const auto* s = slotAt (slot);
    return s != nullptr ? s->written.load (std::memory_order_acquire) : 0;
}

std::int64_t InstanceRegistry::timelinePosOf (int slot) const noexcept
{
    const auto* s = slotAt (slot);
    return s != nullptr ? s->timelinePos.load (std::memory_order_acquire) : -1;
}

std::vector<InstanceRegistry::Peer> InstanceRegistry::collectPeers (int excludedSlot) const
{
    // The lock is re-entrant, so a caller that already holds getLock() to keep the engine handles
    // valid can call this.
    const juce::ScopedLock sl (lock);
    std::vector<Peer> peers;
    peers.reserve ((size_t) numSlots);
    for (int i = 0; i < numSlots; ++i)
    {
        const auto& s = slots[(size_t) i];
        if (i == excludedSlot || ! s.active.load (std::memory_order_relaxed))
            continue;
        peers.push_back ({ i, s.id.load (std::memory_order_relaxed), s.name,
                           s.colour.load (std::memory_order_relaxed), s.engine });
    }
    // Freed slots are reused lowest first, so slot order says nothing about age; sorting by id
    // gives the order of claiming.
    std::sort (peers.begin(), peers.end(), [] (const Peer& a, const Peer& b)
               { return a.id < b.id; });
    return peers;
}

int InstanceRegistry::slotForName (const juce::String& name) const
{
    return findByName (name).slot;
}

InstanceRegistry::SlotRef InstanceRegistry::findByName (const juce::String& name) const
{
    // The default SlotRef, slot -1 and id 0, is refused by readAligned, so a failed lookup can be
    // handed on unchecked.
    if (name.isEmpty())
        return {};
    const juce::ScopedLock sl (lock);
    for (int i = 0; i < numSlots; ++i)
    {
        const auto& s = slots[(size_t) i];
        if (s.active.load (std::memory_order_relaxed) && s.name == name)
            return { i, s.id.load (std::memory_order_relaxed) };
    }
    return {};
}

void InstanceRegistry::writeRing (int slot, const float* left, const float* right, int numSamples,
                                  std::int64_t timelineEnd) noexcept
{
    // A claim that found no free slot returned -1, and a write with that index ends here without
    // effect.
    if (slot < 0 || slot >= numSlots || left == nullptr || right == nullptr || numSamples <= 0)
        return;
    auto& s = slots[(size_t) slot];
    if (! s.active.load (std::memory_order_acquire))
        return;
    auto* ringL = s.ringL.load (std::memory_order_acquire);
    auto* ringR = s.ringR.load (std::memory_order_acquire);
    if (ringL == nullptr || ringR == nullptr)
        return;

    // Pairs with the reader's acquire fence: a reader that copied any of these samples then
    // also sees the slot's current id, so it can tell whose audio it copied.
    std::atomic_thread_fence (std::memory_order_release);

    const auto count = (std::uint64_t) std::min (numSamples, ringLength);
    const auto written = s.written.load (std::memory_order_relaxed);
    const auto start = written & ringMask;
    for (std::uint64_t i = 0; i < count; ++i)
    {
        ringL[(start + i) & ringMask].store (left[i], std::memory_order_relaxed);
        ringR[(start + i) & ringMask].store (right[i], std::memory_order_relaxed);
    }
    // Position first, count second: readAligned loads them the other way round, so it cannot pair
    // a new count with an older position.
    s.timelinePos.store (timelineEnd, std::memory_order_release);
    s.written.store (written + count, std::memory_order_release);
}

bool InstanceRegistry::readAligned (SlotRef expected, float* left, float* right, int numSamples,
                                    std::int64_t ownEnd) const noexcept
{
    const auto* s = slotAt (expected.slot);
    if (s == nullptr || left == nullptr || right == nullptr || numSamples < 1 || numSamples > maxReadLength)
        return false;

    const auto heldByExpected = [&]
    { return s->id.load (std::memory_order_acquire) == expected.id && s->active.load (std::memory_order_acquire); };

    if (expected.id <= 0 || ! heldByExpected())
        return false;
    const auto* ringL = s->ringL.load (std::memory_order_acquire);
    const auto* ringR = s->ringR.load (std::memory_order_acquire);
    if (ringL == nullptr || ringR == nullptr)
        return false;

    const auto n = (std::uint64_t) numSamples;
    const auto written = s->written.load (std::memory_order_acquire);
    // Before enough has been written, the stretch would reach into silence or a former owner's
    // samples.
    if (written < n)
        return false;
    const auto peerEnd = s->timelinePos.load (std::memory_order_acquire);

    auto readEnd = written;
    if (ownEnd >= 0 && peerEnd >= 0)
    {
        // With the peer's end at 10512 and the own block's end at 10000 the lag is 512, so the
        // copy stops 512 samples before the peer's newest. A peer that is level or behind, a lag
        // of 32768 or more, or too little history falls back to the newest samples.
        const auto lag = peerEnd - ownEnd; // how far the peer runs ahead of this block
        if (lag > 0 && lag < maxReadLength && (std::uint64_t) lag + n <= written)
            readEnd = written - (std::uint64_t) lag;
    }
    // The left side is the distance from the first sample read to the newest. The limit leaves
    // 16384 frames of the ring for the writer to advance into before it reaches the stretch being
    // copied. Reading 32768 samples at a lag of 20000 would need 52768, so the newest are taken
    // instead.
    if (written + n - readEnd > (std::uint64_t) maxReadBehind)
        readEnd = written;

    // Cannot go below zero: both ways of choosing readEnd leave at least n samples before it.
    const auto start = (readEnd - n) & ringMask;
    for (std::uint64_t i = 0; i < n; ++i)
    {
        left[i] = ringL[(start + i) & ringMask].load (std::memory_order_relaxed);
        right[i] = ringR[(start + i) & ringMask].load (std::memory_order_relaxed);
    }

    // The slot may have changed hands while copying; then the copy may hold the new owner's audio.
    std::atomic_thread_fence (std::memory_order_acquire);
    return heldByExpected();
}
} // namespace kestrine
