#pragma once

#include <juce_core/juce_core.h>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct QuorEngine;

namespace kestrine
{
// The instances running in one process find each other here: each owns a slot with a unique
// name, an id never given out twice, a colour, its engine handle and two audio rings that its
// audio thread fills with its processed output for peers to read as their reference.
//
// Claim, release, rename and the name reads run on the message thread under the lock; the
// ring write and the aligned read run on audio threads and take no lock. Everything an audio
// thread reads from a slot is atomic, and a slot's rings, once allocated, stay until exit.
class InstanceRegistry
{
public:
    static constexpr int numSlots = 24;
    static constexpr int ringLength = 65536;
    static constexpr int maxReadLength = 32768;
    // A read never starts further back than this behind the newest sample.
    static constexpr int maxReadBehind = 49152;

    static constexpr std::array<std::uint32_t, 12> palette { 0xFFFF9A3C, 0xFF4FD1C5, 0xFFD247BF, 0xFF7C9BFF,
                                                             0xFF5AD36B, 0xFFF2D24F, 0xFFFF5C5C, 0xFFC9A54A,
                                                             0xFF9BE7FF, 0xFFB98CFF, 0xFF8CE99A, 0xFFFFB3C1 };

    struct Peer
    {
        int slot = -1;
        int id = 0;
        juce::String name;
        std::uint32_t colour = 0;
        QuorEngine* engine = nullptr;
    };

    // A slot together with the id of the instance that held it when it was looked up; an
    // aligned read checks the id, so a slot that changed hands is never read by mistake.
    struct SlotRef
    {
        int slot = -1;
        int id = 0;
    };

    InstanceRegistry() = default;

    // The process-wide registry, created on first use.
    static InstanceRegistry& get();

    static juce::String defaultName (int id);
    static std::uint32_t colourForId (int id) noexcept;

    // First free slot for a new instance, or -1 when all are taken. An empty (trimmed) wanted
    // name becomes the default name of the new id; the name is made unique.
    int claim (const juce::String& wantedName, QuorEngine* engine);
    void release (int slot);
    // Ignored when the trimmed name is empty or already the slot's name.
    void rename (int slot, const juce::String& wantedName);

    juce::String nameOf (int slot) const;
    // Lock-free reads of a slot's published fields (0 for a slot index out of range).
    int idOf (int slot) const noexcept;
    std::uint32_t colourOf (int slot) const noexcept;
    bool isActive (int slot) const noexcept;
    std::uint64_t writtenOf (int slot) const noexcept;
    std::int64_t timelinePosOf (int slot) const noexcept;

    // Every active slot except the excluded one, by id ascending. The engine handles stay
    // valid only while the caller holds getLock(), which it should take around this call.
    std::vector<Peer> collectPeers (int excludedSlot) const;

    // Lowest active slot whose name equals the given one exactly; -1 for none or "".
    int slotForName (const juce::String& name) const;
    // The same, with the id of its current holder.
    SlotRef findByName (const juce::String& name) const;

    int getGeneration() const noexcept { return generation.load (std::memory_order_acquire); }
    const juce::CriticalSection& getLock() const noexcept { return lock; }

    // Audio thread of the slot's owner: push a processed block. timelineEnd is the host
    // timeline position of the block's end, or -1 when the host gave none.
    void writeRing (int slot, const float* left, const float* right, int numSamples,
                    std::int64_t timelineEnd) noexcept;

    // Audio thread of a reader: n samples of the peer, lined up on the host timeline with the
    // reader's own block ending at ownEnd (-1: the peer's newest samples). Returns false, and
    // leaves the outputs unspecified, when there is nothing valid to read or when the slot
    // stopped being held by expected.id before the copy finished.
    bool readAligned (SlotRef expected, float* left, float* right, int numSamples,
                      std::int64_t ownEnd) const noexcept;

private:
    struct Slot
    {
        std::atomic<bool> active { false };
        std::atomic<int> id { 0 };
        std::atomic<std::uint64_t> written { 0 };
        std::atomic<std::int64_t> timelinePos { -1 };
        std::atomic<std::uint32_t> colour { 0 };
        std::atomic<std::atomic<float>*> ringL { nullptr };
        std::atomic<std::atomic<float>*> ringR { nullptr };
        std::unique_ptr<std::atomic<float>[]> storageL, storageR;
        QuorEngine* engine = nullptr; // guarded by the lock
        juce::String name;            // guarded by the lock
    };

    const Slot* slotAt (int slot) const noexcept;
    bool nameTakenByOther (const juce::String& name, int exceptSlot) const;
    juce::String makeUnique (const juce::String& base, int exceptSlot) const;

    juce::CriticalSection lock;
    std::array<Slot, numSlots> slots;
    std::atomic<int> generation { 0 };
    int nextId = 1;

    JUCE_DECLARE_NON_COPYABLE (InstanceRegistry)
};
} // namespace kestrine
