// The snapshot functions do their file work off the message thread: while the shared files'
// worker is held up the message thread goes on, the page's call answers once the work is done,
// and an editor that went meanwhile answers nothing.
#include "analysis_test_support.h"
#include "common/SerialWorker.h"
#include "records/SnapshotStore.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace analysis_test;
using kestrine::SnapshotStore;

namespace
{
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

juce::StringArray namesIn (const juce::var& list)
{
    juce::StringArray names;
    if (auto* entries = list.getArray())
        for (const auto& entry : *entries)
            names.add (entry["name"].toString());
    return names;
}

// Holds the shared files' worker with a job of the test's own: the worker runs jobs in the
// order they were posted, so every job posted after this one waits until the gate opens. If
// the message thread itself were made to wait for the worker, nothing could open the gate from
// there; a fail-safe opens it after a while, so such a fault fails the test, not hangs it.
class WorkerGate
{
public:
    explicit WorkerGate (kestrine::SerialWorker& worker)
    {
        worker.post ([state = this->state]
                     {
                         std::unique_lock<std::mutex> lock (state->mutex);
                         state->holding = true;
                         state->changed.notify_all();
                         state->changed.wait_for (lock, std::chrono::seconds (60), [&state]
                                                  { return state->opened; }); });
        // The worker is held once the gate's job runs; whatever is posted from here on waits.
        std::unique_lock<std::mutex> lock (state->mutex);
        state->changed.wait (lock, [this]
                             { return state->holding; });
    }

    ~WorkerGate() { open(); }

    void open()
    {
        const std::lock_guard<std::mutex> lock (state->mutex);
        state->opened = true;
        state->changed.notify_all();
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false;
        bool opened = false;
    };
    const std::shared_ptr<State> state = std::make_shared<State>();
};

// Runs the message loop until every job posted so far to the worker has run and what each
// posted back to the message thread has arrived.
bool drainWorker (kestrine::SerialWorker& worker)
{
    auto arrived = std::make_shared<std::atomic<bool>> (false);
    worker.post ([arrived]
                 { juce::MessageManager::callAsync ([arrived]
                                                    { arrived->store (true); }); });
    return testsupport::pumpUntil ([arrived]
                                   { return arrived->load(); });
}

struct SnapshotFileWorkTest : AnalysisFixture
{
    // The editor's own worker, held so that it outlives an editor the test closes.
    const std::shared_ptr<kestrine::SerialWorker> fileWorker =
        kestrine::SerialWorker::shared (kestrine::SerialWorker::Queue::sharedFiles);

    SnapshotFileWorkTest()
    {
        auto mix = kestrine::SnapshotShelf::makeSimReference (false, 48000.0, "2024-01-01T10:00:00.000Z");
        mix.name = "Mix";
        EXPECT_TRUE (SnapshotStore::save (mix, environment.snapshots));
        // Far larger than any snapshot: skipped unread (sparse, so it costs no disk).
        const auto huge = environment.snapshots.getChildFile ("Huge.json");
        EXPECT_TRUE (huge.create());
        std::filesystem::resize_file (huge.getFullPathName().toStdString(), (std::uintmax_t) SnapshotStore::maxFileBytes * 25);
        EXPECT_TRUE (environment.snapshots.getChildFile ("Deep.json").replaceWithText (juce::String::repeatedString ("[", 100000)));
        EXPECT_TRUE (environment.snapshots.getChildFile ("Folder.json").createDirectory());
    }

    // Calls the function and answers what it completed with; in between, checks that the
    // message loop went on while the gate held the file work back.
    juce::var callPastTheGate (const char* function, juce::var argument)
    {
        WorkerGate gate (*fileWorker);

        int completions = 0;
        juce::var reply;
        core->functions().call (function, { argument }, [&] (juce::var v)
                                {
                                    ++completions;
                                    reply = v; });
        EXPECT_EQ (completions, 0) << function << " answered before its file work was done";

        bool otherMessageRan = false;
        juce::MessageManager::callAsync ([&]
                                         { otherMessageRan = true; });
        EXPECT_TRUE (testsupport::pumpUntil ([&]
                                             { return otherMessageRan; }));
        EXPECT_EQ (completions, 0) << function << " answered while its file work was held back";

        gate.open();
        EXPECT_TRUE (testsupport::pumpUntil ([&]
                                             { return completions > 0; }))
            << function;
        EXPECT_TRUE (drainWorker (*fileWorker));
        EXPECT_EQ (completions, 1) << function;
        return reply;
    }
};

TEST_F (SnapshotFileWorkTest, EveryFunctionAnswersOnceTheFolderIsReadWithoutHoldingUpTheMessageThread)
{
    const auto renamed = utf8 ("M\xc3\xa9lange \xe6\xb7\xb7\xe9\x9f\xb3 \xf0\x9f\x8e\x9b \xd7\x9e\xd7\x99\xd7\xa7\xd7\xa1");
    struct Case
    {
        const char* function;
        juce::var argument;
        juce::StringArray listed;
        juce::String wanted; // the reference snapshot afterwards
    };
    const Case cases[] = {
        { "kestrineSnapshots", {}, { "Mix" }, "Mix" },
        { "kestrineSnapshotRename", object ({ { "name", "Mix" }, { "newName", renamed } }), { renamed }, renamed },
        { "kestrineSnapshotRename", object ({ { "name", "Gone" }, { "newName", renamed } }), { "Mix" }, "Mix" },
        { "kestrineSnapshotDelete", object ({ { "name", "Mix" } }), {}, "" },
        { "kestrineSimSnapshots", {}, { "Mix", "Sim reference A", "Sim reference B" }, "Mix" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.function + juce::String (" ") + juce::JSON::toString (c.argument, true));
        ASSERT_TRUE (environment.snapshots.getChildFile (renamed + ".json").deleteFile());
        for (const auto& name : { "Sim reference A", "Sim reference B" })
            ASSERT_TRUE (environment.snapshots.getChildFile (juce::String (name) + ".json").deleteFile());
        if (! environment.snapshots.getChildFile ("Mix.json").existsAsFile())
        {
            auto mix = kestrine::SnapshotShelf::makeSimReference (false, 48000.0, "2024-01-01T10:00:00.000Z");
            mix.name = "Mix";
            ASSERT_TRUE (SnapshotStore::save (mix, environment.snapshots));
        }
        call ("kestrineSetReference", object ({ { "snapshot", "Mix" } }));

        const auto reply = callPastTheGate (c.function, c.argument);
        const auto state = juce::String (c.function) == "kestrineSimSnapshots" ? reply["snapshots"] : reply;
        auto listed = namesIn (state["list"]);
        listed.sort (false);
        EXPECT_EQ (listed, c.listed);
        EXPECT_EQ (state["wanted"].toString(), c.wanted);
        EXPECT_EQ (processor.getReferenceSnapshotName(), c.wanted);
        if (juce::String (c.function) == "kestrineSimSnapshots")
            EXPECT_EQ (keysOf (reply), (std::vector<juce::String> { "names", "snapshots" }));
        EXPECT_EQ (keysOf (state), (std::vector<juce::String> { "list", "active", "wanted", "capturing", "name", "progress",
                                                                "waiting", "source", "error" }));
    }
}

TEST_F (SnapshotFileWorkTest, AnEditorGoneBeforeTheWorkIsDoneAnswersNothing)
{
    int completions = 0;
    {
        WorkerGate gate (*fileWorker);
        core->functions().call ("kestrineSnapshotDelete", { object ({ { "name", "Mix" } }) }, [&] (juce::var)
                                { ++completions; });
        editor = nullptr;
        core.reset();
        gate.open();
        ASSERT_TRUE (drainWorker (*fileWorker));
    }
    EXPECT_EQ (completions, 0);
    EXPECT_FALSE (environment.snapshots.getChildFile ("Mix.json").exists()); // the work itself was done
}
} // namespace
