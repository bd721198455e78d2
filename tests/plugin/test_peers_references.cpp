// The peer, reference, naming and snapshot functions of the editor.
#include "analysis_test_support.h"
#include "plugin/editor/PageValues.h"
#include "records/SnapshotStore.h"

#include <set>

using namespace analysis_test;
using kestrine::InstanceRegistry;
using kestrine::Snapshot;
using kestrine::SnapshotStore;

namespace
{
// Keeps the order of the list, so callers check sorting as well as content. The argument must hold
// an array: getArray returns null for any other var.
juce::StringArray namesIn (const juce::var& list)
{
    juce::StringArray names;
    for (const auto& entry : *list.getArray())
        names.add (entry["name"].toString());
    return names;
}

struct PeersTest : AnalysisFixture
{
    // Ids are looked up through the registry slot, so no test depends on particular id numbers,
    // which may differ with the processors made before.
    int idOf (const KestrineAudioProcessor& p) { return InstanceRegistry::get().idOf (p.slot()); }
};

// The fixture's own processor is reported under "self" and must not appear among the peers, so two
// extra instances give exactly two entries. Bass was created first and is expected first.
TEST_F (PeersTest, GetPeersListsTheOtherInstancesByIdWithSelf)
{
    KestrineAudioProcessor b, c;
    b.setInstanceName ("Bass");
    c.setInstanceName ("Drums");

    const auto reply = call ("kestrineGetPeers");
    EXPECT_EQ (keysOf (reply), (std::vector<juce::String> { "peers", "refPeer", "self" }));
    const auto& peers = reply["peers"];
    ASSERT_EQ (peers.size(), 2);
    EXPECT_EQ (keysOf (peers[0]), (std::vector<juce::String> { "id", "name", "colour" }));
    EXPECT_EQ ((int) peers[0]["id"], idOf (b));
    EXPECT_EQ (peers[0]["name"].toString(), "Bass");
    EXPECT_EQ (peers[0]["colour"].toString(), kestrine::colourText (InstanceRegistry::get().colourOf (b.slot())));
    EXPECT_EQ (peers[1]["name"].toString(), "Drums");
    // No reference has been chosen yet, and the reply says so with an empty text instead of
    // leaving the property out.
    EXPECT_EQ (reply["refPeer"].toString(), "");

    const auto& self = reply["self"];
    EXPECT_EQ ((int) self["id"], idOf (processor));
    EXPECT_EQ (self["name"].toString(), processor.getInstanceName());
    EXPECT_EQ (self["colour"].toString(), kestrine::colourText (InstanceRegistry::get().colourOf (processor.slot())));

    // The alpha byte is dropped, and the rest is padded to six upper-case digits: 0x00000a0b has
    // leading zeros that must survive as "#000A0B".
    EXPECT_EQ (kestrine::colourText (0xff4fd1c5), "#4FD1C5");
    EXPECT_EQ (kestrine::colourText (0x00000a0b), "#000A0B");
}

TEST_F (PeersTest, TheTickRefreshesThePeerListWhenTheRegistryChanged)
{
    // Brings the list up to date first, so that the count taken next already includes whatever is
    // registered at this point.
    core->tick (true);
    const auto before = editor->peers.peers().size();
    auto late = std::make_unique<KestrineAudioProcessor>();
    // Creating an instance does not touch the editor's list by itself; the list is a cached copy
    // that changes on the next tick.
    EXPECT_EQ (editor->peers.peers().size(), before);
    core->tick (true);
    EXPECT_EQ (editor->peers.peers().size(), before + 1);
    // The frame carries the whole reply object under "peers", and the array sits inside it under
    // the same name, hence the double lookup.
    EXPECT_EQ (frame()["peers"]["peers"].size(), before + 1);
    // Destroying the processor gives up its registry entry, and again the list follows only after
    // a tick.
    late.reset();
    core->tick (true);
    EXPECT_EQ (editor->peers.peers().size(), before);
}

// The steps build on one another: each starts with the reference the previous one left. "no
// argument" expects "Mix" only because the step before chose it, so steps cannot be moved or
// removed singly.
TEST_F (PeersTest, SetReferenceTable)
{
    KestrineAudioProcessor bass;
    bass.setInstanceName ("Bass");
    const auto own = processor.getInstanceName();

    struct Step
    {
        const char* what;
        juce::var argument;
        juce::String refPeer, refSnapshot;
        // Choosing a name and finding its instance are separate: "Nobody" and the processor's own
        // name are both kept as chosen, yet neither leads to a slot.
        bool resolves; // to a peer slot
    };
    // A property that is absent leaves its choice alone, while one that is present but blank or
    // null clears it. Choosing a peer or a snapshot drops the other kind, and with both given the
    // snapshot wins. Names are trimmed, so " Bass " finds "Bass".
    const Step steps[] = {
        { "peer", object ({ { "peer", " Bass " } }), "Bass", "", true },
        { "snapshot wins over peer", object ({ { "snapshot", "Mix" }, { "peer", "Bass" } }), "", "Mix", false },
        { "no argument", juce::var(), "", "Mix", false },
        { "blank peer clears the snapshot", object ({ { "peer", "  " } }), "", "", false },
        { "peer again", object ({ { "peer", "Bass" } }), "Bass", "", true },
        { "empty snapshot clears only snapshots", object ({ { "snapshot", "" } }), "Bass", "", true },
        { "unknown peer stays chosen", object ({ { "peer", "Nobody" } }), "Nobody", "", false },
        { "own name", object ({ { "peer", own } }), own, "", false },
        { "null peer", object ({ { "peer", juce::var() } }), "", "", false },
    };
    for (const auto& s : steps)
    {
        const auto reply = call ("kestrineSetReference", s.argument);
        // The chosen name is checked both in the reply and in the processor, so the page and the
        // stored state cannot drift apart unnoticed.
        EXPECT_EQ (reply["refPeer"].toString(), s.refPeer) << s.what;
        EXPECT_EQ (processor.getReferencePeerName(), s.refPeer) << s.what;
        EXPECT_EQ (processor.getReferenceSnapshotName(), s.refSnapshot) << s.what;
        EXPECT_EQ (processor.getReferenceSlot() >= 0, s.resolves) << s.what;
        EXPECT_TRUE (reply.hasProperty ("self")) << s.what;
    }
}

TEST_F (PeersTest, SetNameTracesAndMakesNamesUnique)
{
    KestrineAudioProcessor other;
    other.setInstanceName ("Keys");

    auto reply = call ("kestrineSetName", object ({ { "name", "  Drums  " } }));
    EXPECT_EQ (reply["self"]["name"].toString(), "Drums");
    // The trace keeps the text as it was typed, spaces included, while the stored name is trimmed.
    EXPECT_TRUE (editor->trace.lines()[editor->trace.lines().size() - 1].endsWith ("name ->   Drums  "));

    // The other instance already holds "Keys", so this one gets a number appended. The reply must
    // carry the name actually given, not the one asked for.
    reply = call ("kestrineSetName", object ({ { "name", "Keys" } }));
    EXPECT_EQ (reply["self"]["name"].toString(), "Keys 2");
    EXPECT_EQ (processor.getInstanceName(), "Keys 2");

    // A call without a name is only a query: the name stays "Keys 2" and no trace line is added.
    const auto lines = editor->trace.lines().size();
    reply = call ("kestrineSetName", object ({}));
    EXPECT_EQ (reply["self"]["name"].toString(), "Keys 2");
    EXPECT_EQ (editor->trace.lines().size(), lines);
}

// The registry has a fixed number of slots. This test uses them all up, so that the next processor
// gets none, and then checks what its editor reports about itself.
TEST_F (PeersTest, SelfWithoutARegistrySlot)
{
    auto& registry = InstanceRegistry::get();
    std::vector<int> filler;
    // Claims until the registry answers with a negative slot. The variable is assigned in the
    // condition before it is first read, so it needs no initial value.
    for (int slot; (slot = registry.claim ("Filler", nullptr)) >= 0;)
        filler.push_back (slot);

    {
        // The inner block destroys this processor and its editor state before the fillers are
        // released. The state is declared second and therefore goes first, while the processor it
        // was built on still exists.
        KestrineAudioProcessor homeless;
        ASSERT_EQ (homeless.slot(), -1);
        kestrine::EditorState lonely (homeless, events, clock, environment);
        lonely.peers.forceRefresh();
        const auto self = lonely.peers.describePeers (true)["self"];
        // Id 0, an empty name and a neutral grey stand in for the registry entry that does not
        // exist, so "self" keeps its usual shape.
        EXPECT_EQ ((int) self["id"], 0);
        EXPECT_EQ (self["name"].toString(), "");
        EXPECT_EQ (self["colour"].toString(), "#808080");
        EXPECT_EQ (lonely.peers.peers().size(), InstanceRegistry::numSlots); // every slot is someone else's
    }

    // The registry is shared by the whole test process, so slots left claimed here would starve
    // the tests that follow.
    for (auto slot : filler)
        registry.release (slot);
}

//==============================================================================
struct SnapshotFunctionsTest : AnalysisFixture
{
    // Starts from a simulated reference because that gives a complete snapshot, then replaces its
    // name and source; without a source argument the built-in source text is cleared. The ASSERT
    // leaves only this helper when it fails, not the calling test.
    void store (const juce::String& name, const juce::String& created, const juce::String& source = {})
    {
        auto s = kestrine::SnapshotShelf::makeSimReference (false, 48000.0, created);
        s.name = name;
        s.source = source;
        ASSERT_TRUE (SnapshotStore::save (s, environment.snapshots));
    }

    // Lists everything directly in the folder, whatever its extension, so a stray leftover file
    // would fail a comparison too. The set makes the directory's own order irrelevant, but letter
    // case still counts: "mix.json" is not "Mix.json".
    std::set<juce::String> files() const
    {
        std::set<juce::String> names;
        for (const auto& f : environment.snapshots.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            names.insert (f.getFileName());
        return names;
    }
};

TEST_F (SnapshotFunctionsTest, RenameAndDeleteTable)
{
    struct Case
    {
        const char* what;
        const char* function;
        juce::var argument;
        std::set<juce::String> files; // afterwards, besides the hidden ".json"
        juce::StringArray listed;
    };
    const std::set<juce::String> untouched { "Mix.json", "Other.json" };
    // A refused or pointless request leaves both files as they were. The case-only rename is
    // special: where the file system ignores case, the target seems to exist already although it
    // is the same file, and where it does not, "Mix.json" must not stay behind.
    const Case cases[] = {
        { "rename", "kestrineSnapshotRename", object ({ { "name", "Mix" }, { "newName", "Master" } }), { "Master.json", "Other.json" }, { "Master", "Other" } },
        { "new name trimmed", "kestrineSnapshotRename", object ({ { "name", "Mix" }, { "newName", "  Trim  " } }), { "Trim.json", "Other.json" }, { "Trim", "Other" } },
        { "onto another snapshot's name: refused", "kestrineSnapshotRename", object ({ { "name", "Mix" }, { "newName", "Other" } }), untouched, { "Mix", "Other" } },
        { "letter case only: one file", "kestrineSnapshotRename", object ({ { "name", "Mix" }, { "newName", "mix" } }), { "mix.json", "Other.json" }, { "mix", "Other" } },
        { "to its own name", "kestrineSnapshotRename", object ({ { "name", "Mix" }, { "newName", "Mix" } }), untouched, { "Mix", "Other" } },
        { "new name sanitises to nothing", "kestrineSnapshotRename", object ({ { "name", "Mix" }, { "newName", "?:/" } }), untouched, { "Mix", "Other" } },
        { "no new name", "kestrineSnapshotRename", object ({ { "name", "Mix" } }), untouched, { "Mix", "Other" } },
        { "unknown old name", "kestrineSnapshotRename", object ({ { "name", "Gone" }, { "newName", "Back" } }), untouched, { "Mix", "Other" } },
        { "delete", "kestrineSnapshotDelete", object ({ { "name", "Mix" } }), { "Other.json" }, { "Other" } },
        { "delete without a name", "kestrineSnapshotDelete", object ({}), untouched, { "Mix", "Other" } },
        { "delete a name that sanitises to nothing", "kestrineSnapshotDelete", object ({ { "name", "???" } }), untouched, { "Mix", "Other" } },
        { "delete an unknown name", "kestrineSnapshotDelete", object ({ { "name", "Gone" } }), untouched, { "Mix", "Other" } },
    };

    for (const auto& c : cases)
    {
        // Each case starts from an empty folder, so the rows are independent and can be reordered,
        // unlike the steps of SetReferenceTable.
        environment.snapshots.deleteRecursively();
        // Mix is a day older than Other, and the expected lists follow that: after the rename
        // "Trim" still comes before "Other", which alphabetical order would reverse. A rename must
        // therefore keep the creation time.
        store ("Mix", "2024-01-01T10:00:00.000Z");
        store ("Other", "2024-01-02T10:00:00.000Z", "keep me");
        // A hand-made file where an empty file stem would point: never a target.
        ASSERT_TRUE (environment.snapshots.getChildFile (".json").replaceWithText (R"({"name": "", "spectrum": ""})"));

        const auto reply = call (c.function, c.argument);
        auto expected = c.files;
        // The hidden file must survive every case, and since its name is empty it does not show up
        // in the list either.
        expected.insert (".json");
        EXPECT_EQ (files(), expected) << c.what;
        EXPECT_EQ (namesIn (reply["list"]), c.listed) << c.what;

        // Loading Other and reading its source proves that the file was not overwritten by Mix
        // under the same name, which comparing file names alone would miss.
        Snapshot other;
        ASSERT_TRUE (SnapshotStore::load ("Other", other, environment.snapshots)) << c.what;
        EXPECT_EQ (other.source, "keep me") << c.what;
    }
}

TEST_F (SnapshotFunctionsTest, ReferencesFollowRenamesAndDeletes)
{
    store ("Mix", "2024-01-01T10:00:00.000Z");
    call ("kestrineSetReference", object ({ { "snapshot", "Mix" } }));
    // "active" names the snapshot in use, "wanted" the one asked for. Here the file exists, so the
    // frame reports it as active.
    EXPECT_EQ (frame()["snapshot"]["active"].toString(), "Mix");

    const auto renamed = call ("kestrineSnapshotRename", object ({ { "name", "Mix" }, { "newName", "Master" } }));
    EXPECT_EQ (processor.getReferenceSnapshotName(), "Master");
    EXPECT_EQ (renamed["wanted"].toString(), "Master");
    const auto f = frame();
    EXPECT_EQ (f["snapshot"]["active"].toString(), "Master");
    // The reference curve is still delivered under the new name: 4097 values, the bins of an
    // 8192-point transform from 0 Hz to half the sample rate (8192 / 2 + 1).
    EXPECT_EQ (floatsOf (f["ref"]).size(), 4097u);

    // Deleting a name without a file still clears a reference of that name.
    call ("kestrineSetReference", object ({ { "snapshot", "Phantom" } }));
    const auto deleted = call ("kestrineSnapshotDelete", object ({ { "name", "Phantom" } }));
    EXPECT_EQ (processor.getReferenceSnapshotName(), "");
    EXPECT_EQ (deleted["wanted"].toString(), "");
    // The real snapshot is untouched: the request cleared the reference without removing a file.
    EXPECT_EQ (namesIn (deleted["list"]), juce::StringArray ("Master"));
}

TEST_F (SnapshotFunctionsTest, SnapshotStateObject)
{
    store ("Mix", "2024-01-01T10:00:00.000Z");
    const auto state = call ("kestrineSnapshots");
    EXPECT_EQ (keysOf (state), (std::vector<juce::String> { "list", "active", "wanted", "capturing", "name", "progress",
                                                            "waiting", "source", "error" }));
    ASSERT_EQ (state["list"].size(), 1);
    EXPECT_EQ (keysOf (state["list"][0]), (std::vector<juce::String> { "name", "created", "lufsI", "lufsS", "lra", "truePeak",
                                                                       "corr", "rms", "peak", "source" }));
    // Comes from the simulated reference that store() starts from, which has a correlation of 0.6.
    // The stored value is a float, so the double from the reply is narrowed before the comparison.
    EXPECT_FLOAT_EQ ((float) (double) state["list"][0]["corr"], 0.6f);
    EXPECT_FALSE ((bool) state["capturing"]);
    EXPECT_EQ (state["error"].toString(), "");

    // Files changed by other means show only once the list is marked dirty again.
    store ("Later", "2024-02-01T10:00:00.000Z");
    // A frame sends the list it already has and does not look at the folder again, so it still
    // counts one; asking for the snapshots explicitly reads it anew.
    EXPECT_EQ (frame()["snapshot"]["list"].size(), 1);
    EXPECT_EQ (call ("kestrineSnapshots")["list"].size(), 2);

    // A running capture reports through the feature that owns it.
    probe->snapshotState = [] (kestrine::SnapshotCaptureStatus& s)
    {
        s.capturing = true;
        s.name = "Verse";
        // Deliberately beyond the end: the reply must limit progress to 1.
        s.progress = 1.7;
        s.source = "8 s of this instance";
        s.error = "An earlier capture failed.";
    };
    const auto capturing = call ("kestrineSnapshots");
    EXPECT_EQ (capturing["error"].toString(), "An earlier capture failed.");
    EXPECT_TRUE ((bool) capturing["capturing"]);
    EXPECT_EQ (capturing["name"].toString(), "Verse");
    EXPECT_EQ ((double) capturing["progress"], 1.0);
}

TEST_F (SnapshotFunctionsTest, SimulatedReferencesFollowTheirFormulas)
{
    const auto reply = call ("kestrineSimSnapshots");
    EXPECT_EQ (keysOf (reply), (std::vector<juce::String> { "names", "snapshots" }));
    EXPECT_EQ (reply["names"].size(), 2);
    EXPECT_EQ (reply["names"][0].toString(), "Sim reference A");
    EXPECT_EQ (reply["names"][1].toString(), "Sim reference B");
    EXPECT_EQ (reply["snapshots"]["list"].size(), 2);

    struct Expected
    {
        const char* name;
        // The level in dB at 1 kHz and its change per octave; together they fix the whole curve.
        double at1k, perOctave;
        float lufsI, lufsS, truePeak, rms, peak;
    };
    const Expected expected[] = { { "Sim reference A", -62.0, -3.0, -16.0f, -15.0f, 0.5f, 0.11f, 0.5f },
                                  { "Sim reference B", -58.0, -2.4, -12.0f, -11.0f, 0.79f, 0.17f, 0.79f } };
    for (const auto& e : expected)
    {
        Snapshot s;
        ASSERT_TRUE (SnapshotStore::load (e.name, s, environment.snapshots)) << e.name;
        EXPECT_EQ (s.sampleRate, 48000.0); // no spectrum frame has run yet
        EXPECT_EQ (s.block, 8192);
        ASSERT_EQ (s.spectrum.size(), 4097u);
        ASSERT_EQ (s.spaceL.size(), 4097u);
        for (size_t i = 0; i < s.spectrum.size(); ++i)
        {
            // Bins are 48000 / 8192 = 5.86 Hz apart. Everything below 20 Hz, bins 0 to 3, takes
            // the level at 20 Hz, which also keeps bin 0 away from the logarithm of zero.
            const auto f = std::max ((double) i * 48000.0 / 8192.0, 20.0);
            // For reference A, bin 512 lies at 3000 Hz, about 1.585 octaves above 1 kHz, so it
            // expects -62 - 3 * 1.585, or about -66.75 dB.
            const auto db = e.at1k + e.perOctave * std::log2 (f / 1000.0);
            // ASSERT stops at the first wrong bin instead of printing thousands of failures for
            // one wrong formula.
            ASSERT_NEAR (s.spectrum[i], db, 1e-3) << e.name << " bin " << i;
            // Each side lies 3 dB below the spectrum, about half its power, and both sides are
            // exactly equal.
            ASSERT_NEAR (s.spaceL[i], db - 3.0, 1e-3) << e.name << " bin " << i;
            ASSERT_EQ (s.spaceR[i], s.spaceL[i]);
        }
        EXPECT_EQ (s.lufsI, e.lufsI);
        EXPECT_EQ (s.lufsS, e.lufsS);
        EXPECT_EQ (s.lra, 5.0f);
        EXPECT_EQ (s.truePeak, e.truePeak);
        EXPECT_EQ (s.rms, e.rms);
        EXPECT_EQ (s.peak, e.peak);
        EXPECT_EQ (s.correlation, 0.6f);
        EXPECT_EQ (s.source, "built-in flat pink reference");
    }

    // Once the analysers run at another rate, the references are made for it, replacing the old.
    processor.setRateAndBufferSizeDetails (44100.0, 512);
    // The analysers take up the new rate when a frame runs. Without this call the references would
    // still be made for the old rate.
    frame();
    call ("kestrineSimSnapshots");
    Snapshot a;
    ASSERT_TRUE (SnapshotStore::load ("Sim reference A", a, environment.snapshots));
    EXPECT_EQ (a.sampleRate, 44100.0);
    // Still two files: the new references were saved over the old ones under the same names.
    EXPECT_EQ (environment.snapshots.getNumberOfChildFiles (juce::File::findFiles), 2);
}
} // namespace
