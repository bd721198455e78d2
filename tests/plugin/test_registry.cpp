// The process-wide instance registry: slots, ids, colours, names, the generation counter and
// the audio rings peers read each other from. Each test uses a registry of its own.
#include "plugin/processor/InstanceRegistry.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
using kestrine::InstanceRegistry;

std::unique_ptr<InstanceRegistry> freshRegistry()
{
    return std::make_unique<InstanceRegistry>();
}

// Pushes blocks whose samples count up from `firstValue`, so a read shows which samples it got.
struct RampWriter
{
    InstanceRegistry& registry;
    int slot;
    float next = 1.0f;

    void push (int n, std::int64_t timelineEnd = -1)
    {
        std::vector<float> left ((size_t) n), right ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            left[(size_t) i] = next;
            right[(size_t) i] = -next;
            next += 1.0f;
        }
        registry.writeRing (slot, left.data(), right.data(), n, timelineEnd);
    }
};

TEST (Registry, ClaimOrderIdsColoursAndDefaultNames)
{
    auto reg = freshRegistry();
    EXPECT_EQ (reg->getGeneration(), 0);

    const auto a = reg->claim ({}, nullptr);
    EXPECT_EQ (a, 0);
    EXPECT_EQ (reg->idOf (a), 1);
    EXPECT_EQ (reg->colourOf (a), 0xFFFF9A3Cu);
    EXPECT_EQ (reg->nameOf (a), "Kestrine 1");

    const auto b = reg->claim ("   ", nullptr);
    EXPECT_EQ (b, 1);
    EXPECT_EQ (reg->nameOf (b), "Kestrine 2");
    EXPECT_EQ (reg->colourOf (b), 0xFF4FD1C5u);

    reg->release (a);
    EXPECT_FALSE (reg->isActive (a));
    EXPECT_EQ (reg->nameOf (a), "");

    // The freed lowest slot is taken again, with a new id: ids are never reused.
    const auto c = reg->claim ({}, nullptr);
    EXPECT_EQ (c, 0);
    EXPECT_EQ (reg->idOf (c), 3);
    EXPECT_EQ (reg->colourOf (c), 0xFFD247BFu);
    EXPECT_EQ (reg->nameOf (c), "Kestrine 3");
    EXPECT_EQ (reg->getGeneration(), 4);
}

TEST (Registry, TwentyFourSlotsThenRefusedWithoutGenerationChange)
{
    auto reg = freshRegistry();
    for (int i = 0; i < InstanceRegistry::numSlots; ++i)
        ASSERT_EQ (reg->claim ({}, nullptr), i);

    const auto generation = reg->getGeneration();
    EXPECT_EQ (reg->claim ("One too many", nullptr), -1);
    EXPECT_EQ (reg->getGeneration(), generation);
    EXPECT_EQ (reg->slotForName ("One too many"), -1);

    // Colours repeat every 12 ids.
    EXPECT_EQ (reg->idOf (12), 13);
    EXPECT_EQ (reg->colourOf (12), reg->colourOf (0));
    EXPECT_EQ (reg->colourOf (23), 0xFFFFB3C1u);
    EXPECT_EQ (InstanceRegistry::colourForId (0), 0u);
}

TEST (Registry, WantedNamesAreTrimmedAndMadeUnique)
{
    auto reg = freshRegistry();
    const struct
    {
        const char* wanted;
        const char* got;
    } claims[] = {
        { "Bass", "Bass" },
        { " Bass ", "Bass 2" },
        { "Bass", "Bass 3" },
        { "Bass 2", "Bass 2 2" },
        { "bass", "bass" },
    };
    for (const auto& c : claims)
        EXPECT_EQ (reg->nameOf (reg->claim (c.wanted, nullptr)), c.got) << c.wanted;

    // A freed name is free again; the suffix search starts from the base each time.
    reg->release (reg->slotForName ("Bass 2"));
    EXPECT_EQ (reg->nameOf (reg->claim ("Bass", nullptr)), "Bass 2");
}

TEST (Registry, RenameRulesAndGeneration)
{
    auto reg = freshRegistry();
    const auto bass = reg->claim ("Bass", nullptr);
    const auto other = reg->claim ("Drums", nullptr);

    const struct
    {
        int slot;
        const char* wanted;
        const char* name;
        int generationStep;
    } steps[] = {
        { other, "Drums", "Drums", 0 }, // the current name
        { other, "   ", "Drums", 0 },   // blanks
        { other, "", "Drums", 0 },      // empty
        { other, " Keys ", "Keys", 1 }, // trimmed
        { other, "Bass", "Bass 2", 1 }, // taken by another slot
        { other, "Bass", "Bass 2", 1 }, // unique form equals the current name: still a change
        { other, "bass", "bass", 1 },   // names compare case-sensitively
        { bass, "Lead", "Lead", 1 },
    };
    for (const auto& s : steps)
    {
        const auto before = reg->getGeneration();
        reg->rename (s.slot, s.wanted);
        EXPECT_EQ (reg->nameOf (s.slot), s.name) << s.wanted;
        EXPECT_EQ (reg->getGeneration() - before, s.generationStep) << s.wanted;
    }

    // Renaming a slot nobody holds does nothing.
    const auto before = reg->getGeneration();
    reg->rename (20, "Ghost");
    reg->release (20);
    EXPECT_EQ (reg->getGeneration(), before);
    EXPECT_EQ (reg->nameOf (20), "");
}

TEST (Registry, FindByNameAndPeers)
{
    auto reg = freshRegistry();
    const auto a = reg->claim ("Kick", nullptr);
    const auto b = reg->claim ("Snare", nullptr);
    reg->release (a);
    const auto c = reg->claim ("Hats", nullptr); // slot 0 again, but the newest id

    EXPECT_EQ (reg->slotForName (""), -1);
    EXPECT_EQ (reg->slotForName ("snare"), -1);
    EXPECT_EQ (reg->slotForName ("Kick"), -1);
    EXPECT_EQ (reg->slotForName ("Snare"), b);
    const auto found = reg->findByName ("Hats");
    EXPECT_EQ (found.slot, c);
    EXPECT_EQ (found.id, 3);

    const auto peers = reg->collectPeers (-1);
    ASSERT_EQ (peers.size(), 2u);
    EXPECT_EQ (peers[0].name, "Snare"); // sorted by id, not by slot
    EXPECT_EQ (peers[1].name, "Hats");
    EXPECT_EQ (peers[1].colour, InstanceRegistry::colourForId (3));

    const auto others = reg->collectPeers (b);
    ASSERT_EQ (others.size(), 1u);
    EXPECT_EQ (others[0].slot, c);
}

TEST (Registry, RingWriteCountsAndBlockLimits)
{
    auto reg = freshRegistry();
    // Writes to a slot nobody holds are dropped.
    RampWriter ghost { *reg, 3 };
    ghost.push (64, 1000);
    EXPECT_EQ (reg->writtenOf (3), 0u);

    const auto slot = reg->claim ({}, nullptr);
    EXPECT_EQ (reg->timelinePosOf (slot), -1);
    RampWriter writer { *reg, slot };
    writer.push (512, 4096);
    EXPECT_EQ (reg->writtenOf (slot), 512u);
    EXPECT_EQ (reg->timelinePosOf (slot), 4096);

    writer.push (65536);
    EXPECT_EQ (reg->writtenOf (slot), 512u + 65536u);
    EXPECT_EQ (reg->timelinePosOf (slot), -1);

    // A longer block keeps its first 65536 samples; the timeline still records its end.
    writer.push (70000, 200000);
    EXPECT_EQ (reg->writtenOf (slot), 512u + 2u * 65536u);
    EXPECT_EQ (reg->timelinePosOf (slot), 200000);

    std::vector<float> l (4), r (4);
    ASSERT_TRUE (reg->readAligned ({ slot, reg->idOf (slot) }, l.data(), r.data(), 4, -1));
    const auto lastKept = 1.0f + 512.0f + 65536.0f + 65535.0f;
    EXPECT_EQ (l[3], lastKept);
    EXPECT_EQ (r[3], -lastKept);
}

TEST (Registry, AlignedReads)
{
    const struct
    {
        const char* what;
        std::uint64_t written; // samples the peer has pushed
        std::int64_t peerEnd;  // peer's timeline position (-1 none)
        std::int64_t ownEnd;   // reader's block end (-1 none)
        int n;
        bool made;
        std::uint64_t readEnd; // when made: one past the newest sample read
    } cases[] = {
        { "no timeline: newest", 100000, -1, -1, 512, true, 100000 },
        { "reader without timeline", 100000, 90000, -1, 512, true, 100000 },
        { "peer 100 ahead", 100000, 90100, 90000, 512, true, 99900 },
        { "peer level", 100000, 90000, 90000, 512, true, 100000 },
        { "peer behind", 100000, 89000, 90000, 512, true, 100000 },
        { "peer 32767 ahead", 100000, 122767, 90000, 512, true, 100000 - 32767 },
        { "peer 40000 ahead: newest", 100000, 130000, 90000, 512, true, 100000 },
        { "too far back for the block: newest", 100000, 122000, 90000, 20000, true, 100000 },
        { "lag longer than history: newest", 600, 1100, 1000, 512, true, 600 },
        { "exactly enough written", 512, -1, -1, 512, true, 512 },
        { "too little written", 511, -1, -1, 512, false, 0 },
        { "nothing requested", 100000, -1, -1, 0, false, 0 },
        { "block over 32768", 100000, -1, -1, 32769, false, 0 },
        { "largest block", 100000, -1, -1, 32768, true, 100000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto reg = freshRegistry();
        const auto slot = reg->claim ({}, nullptr);
        RampWriter writer { *reg, slot };
        for (auto left = c.written; left > 0;)
        {
            const auto block = (int) std::min<std::uint64_t> (left, 4096);
            left -= (std::uint64_t) block;
            writer.push (block, left == 0 ? c.peerEnd : -1);
        }

        std::vector<float> l ((size_t) std::max (c.n, 1)), r ((size_t) std::max (c.n, 1));
        const auto made = reg->readAligned ({ slot, reg->idOf (slot) }, l.data(), r.data(), c.n, c.ownEnd);
        ASSERT_EQ (made, c.made);
        if (! made)
            continue;
        // Sample k (0-based) of the peer holds k + 1.
        EXPECT_EQ (l.back(), (float) c.readEnd);
        EXPECT_EQ (l.front(), (float) (c.readEnd - (std::uint64_t) c.n + 1));
        EXPECT_EQ (r.back(), -(float) c.readEnd);
    }
}

TEST (Registry, ReadsOnlyTheInstanceTheReaderChose)
{
    auto reg = freshRegistry();
    const auto slot = reg->claim ("Peer", nullptr);
    const InstanceRegistry::SlotRef chosen { slot, reg->idOf (slot) };
    RampWriter first { *reg, slot };
    first.push (4096);

    std::vector<float> l (512), r (512);
    EXPECT_TRUE (reg->readAligned (chosen, l.data(), r.data(), 512, -1));
    EXPECT_FALSE (reg->readAligned ({ slot, 0 }, l.data(), r.data(), 512, -1));
    EXPECT_FALSE (reg->readAligned ({ 24, 1 }, l.data(), r.data(), 512, -1));
    EXPECT_FALSE (reg->readAligned ({ -1, 1 }, l.data(), r.data(), 512, -1));

    reg->release (slot);
    EXPECT_FALSE (reg->readAligned (chosen, l.data(), r.data(), 512, -1));

    // Another instance takes the slot: its rings still hold the old samples, but the count
    // restarts, and a reader that chose the old instance reads nothing from the newcomer.
    EXPECT_EQ (reg->claim ("Newcomer", nullptr), slot);
    EXPECT_EQ (reg->writtenOf (slot), 0u);
    const InstanceRegistry::SlotRef newcomer { slot, reg->idOf (slot) };
    EXPECT_FALSE (reg->readAligned (newcomer, l.data(), r.data(), 512, -1));
    RampWriter second { *reg, slot, 1.0e6f };
    second.push (1024);
    EXPECT_FALSE (reg->readAligned (chosen, l.data(), r.data(), 512, -1));
    ASSERT_TRUE (reg->readAligned (newcomer, l.data(), r.data(), 512, -1));
    EXPECT_EQ (l.back(), 1.0e6f + 1023.0f);
}

TEST (Registry, ReadsWrapAroundTheRing)
{
    auto reg = freshRegistry();
    const auto slot = reg->claim ({}, nullptr);
    RampWriter writer { *reg, slot };
    writer.push (65000);
    writer.push (1000); // wraps: samples 65001..66000, the last 464 at the ring's start
    std::vector<float> l (1000), r (1000);
    ASSERT_TRUE (reg->readAligned ({ slot, reg->idOf (slot) }, l.data(), r.data(), 1000, -1));
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_EQ (l[i], 65001.0f + (float) i) << i;
}

// One audio thread writes, another reads, while the message thread claims, renames and
// releases other slots. Run under ThreadSanitizer to check the lock-free paths.
TEST (Registry, ConcurrentWritersReadersAndChurn)
{
    auto reg = freshRegistry();
    const auto slot = reg->claim ("Source", nullptr);
    const InstanceRegistry::SlotRef chosen { slot, reg->idOf (slot) };
    std::atomic<bool> stop { false };
    std::atomic<int> readsMade { 0 };

    std::thread writer ([&]
                        {
        std::vector<float> block (256, 0.25f);
        for (std::int64_t pos = 0; ! stop.load(); pos += 256)
            reg->writeRing (slot, block.data(), block.data(), 256, pos + 256); });
    std::thread reader ([&]
                        {
        std::vector<float> l (256), r (256);
        while (! stop.load())
        {
            if (reg->readAligned (chosen, l.data(), r.data(), 256, -1))
            {
                readsMade.fetch_add (1);
                EXPECT_EQ (l[0], 0.25f);
            }
            (void) reg->idOf (slot);
            (void) reg->getGeneration();
        } });

    for (int i = 0; i < 2000; ++i)
    {
        const auto extra = reg->claim ("Churn", nullptr);
        reg->rename (extra, "Churn " + juce::String (i));
        (void) reg->collectPeers (slot);
        (void) reg->findByName ("Source");
        reg->release (extra);
    }
    while (readsMade.load() == 0)
        std::this_thread::yield();
    stop.store (true);
    writer.join();
    reader.join();
    EXPECT_GT (readsMade.load(), 0);
}
} // namespace
