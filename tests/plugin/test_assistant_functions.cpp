// kestrineSettings, quorChat and quorProject through the editor's function table, with a
// credential store, a home folder and a file dialog of the test's own.
#include "PluginTestHelpers.h"
#include "analysis_test_support.h"
#include "assistant/SetLocation.h"
#include "plugin/editor/features/AssistantFeatures.h"
#include "plugin/editor/features/SharedFiles.h"

#include <sys/stat.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

namespace
{
using namespace analysis_test;

// A store whose reads wait until the test opens it, as a locked keyring waits for its password.
struct GatedStore final : quor::CredentialStore
{
    // Blocks the calling thread until release() has been called, so whoever reads the key must do
    // it off the message thread or the test would stop here. An account with no entry is answered
    // as a successful read of an empty string, because operator[] creates the entry.
    Read read (const juce::String& account) override
    {
        std::unique_lock<std::mutex> lock (mutex);
        // Counted before the wait, with the mutex held. The wait then gives the mutex up, which is
        // what lets waiting() see the count while this thread sleeps. Once the store is open the
        // predicate is true at once and a read passes straight through.
        ++waiters;
        wake.wait (lock, [this]
                   { return open; });
        --waiters;
        return { true, keys[account] };
    }
    // Writes do not wait for the gate; only reads do.
    bool write (const juce::String& account, const juce::String& secret) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        keys[account] = secret;
        return true;
    }
    // Reads that have begun waiting.
    int waiting()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return waiters;
    }
    // Opens the store for good: nothing sets open back to false, so later reads no longer wait.
    void release()
    {
        {
            // The inner block ends the lock before notify_all, so a woken reader does not run
            // straight into a mutex that is still held.
            std::lock_guard<std::mutex> lock (mutex);
            open = true;
        }
        wake.notify_all();
    }
    std::mutex mutex;
    std::condition_variable wake;
    bool open = false;
    int waiters = 0;
    // Tests also fill this map directly, without the mutex. That works while a read is waiting,
    // because the reader looks at nothing but open until release() has taken the mutex, and by
    // then the entry is in place.
    std::map<juce::String, juce::String> keys;
};

// A file dialog without a window. Opening it only files the callback in the fixture's list, and
// the test plays the user by calling that entry with a file, at any later time and even after
// another dialog has opened.
struct FakeChooser final : kestrine::SetFileChooser
{
    explicit FakeChooser (std::vector<std::function<void (const juce::File&)>>& d) : dialogs (d) {}
    void open (std::function<void (const juce::File&)> chosen) override { dialogs.push_back (std::move (chosen)); }
    // A reference to the fixture's vector, so the callbacks outlive the chooser that received
    // them.
    std::vector<std::function<void (const juce::File&)>>& dialogs;
};

// Stands in for the host and counts only the notices that state other than parameters has changed,
// which is how a change of the chat text shows up.
struct HostChanges final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++count;
    }
    int count = 0;
};

// Builds an editor core with just the assistant and project features, every path of which lies
// under the scratch folder. Tests call functions by name through the core's table, then look at
// the reply, the processor's state tree and the files on disk.
struct AssistantFunctions : ::testing::Test
{
    AssistantFunctions()
    {
        environment.opener = std::make_shared<FakeOpener> (opened);
        store = std::make_shared<GatedStore>();
        core = std::make_unique<kestrine::EditorCore> (
            processor, events, clock, environment,
            [this] (kestrine::EditorState& state)
            {
                // The builder captures the fixture, so the features it makes share the test's
                // store, scratch folder and dialog list.
                std::vector<std::unique_ptr<kestrine::EditorFeature>> features;
                // The first path lies in the same "global" folder that the project feature below
                // uses for notes of global scope.
                kestrine::AssistantLinks assistant { store,
                                                     { scratch.root.getChildFile ("global/assistant.json"),
                                                       scratch.root.getChildFile ("Veltrane/settings.json") },
                                                     scratch.root.getChildFile ("Kestrine/settings.json") };
                features.push_back (kestrine::makeAssistantFeature (state, std::move (assistant)));
                // The global folder and the chooser are passed as functions, asked when needed.
                // Each chooser is a new object, but all of them add to the one dialogs list, so a
                // dialog's index is the order in which it was opened.
                kestrine::ProjectLinks project { home(),
                                                 [this]
                                                 { return scratch.root.getChildFile ("global"); },
                                                 [this]
                                                 { return std::make_unique<FakeChooser> (dialogs); } };
                features.push_back (kestrine::makeProjectFeature (state, std::move (project)));
                return features;
            });
    }

    // Only names the folder. Nothing creates it until a test writes a log there, and one test
    // checks that it still does not exist.
    juce::File home() const { return scratch.root.getChildFile ("home"); }

    // Calls a function; the reply, once the message loop has delivered it.
    juce::var call (const char* name, juce::var argument, int* completions = nullptr)
    {
        // The callback shares ownership of both holders, since a reply that arrives after the five
        // seconds would otherwise write to locals that are gone. If no reply comes in time, the
        // result is a void var.
        auto reply = std::make_shared<juce::var>();
        auto done = std::make_shared<int> (0);
        core->functions().call (name, { argument }, [reply, done] (juce::var v)
                                {
                                    *reply = v;
                                    ++*done; });
        kestrine::test::pumpUntil ([done]
                                   { return *done > 0; },
                                   5000);
        if (completions != nullptr)
            *completions = *done;
        return *reply;
    }

    // Starts a call whose reply lands in the returned holder once the message loop delivers it.
    std::shared_ptr<std::optional<juce::var>> start (const kestrine::EditorFunctionTable& table, const char* name, juce::var argument)
    {
        // The optional tells "no reply yet" from a reply that is itself void. Unlike call(), this
        // does not run the message loop, so several calls can be under way together.
        auto reply = std::make_shared<std::optional<juce::var>>();
        table.call (name, { argument }, [reply] (juce::var v)
                    { *reply = v; });
        return reply;
    }

    // Builds the argument object of a function call. The returned var takes a counted reference to
    // the new DynamicObject and so frees it; properties keep the order of the list.
    static juce::var object (std::initializer_list<std::pair<const char*, juce::var>> pairs)
    {
        auto* o = new juce::DynamicObject();
        for (const auto& [key, value] : pairs)
            o->setProperty (key, value);
        return juce::var (o);
    }

    // The path of the remembered set as the processor's state tree holds it, or an empty string
    // when the property is missing.
    juce::String projectAls() const { return processor.parameters.state.getProperty ("projectAls").toString(); }

    // Creates a file of three bytes with any missing parent folders. The content is no real set,
    // so it suits any name, and tests also use it for files such as notes.txt that must not be
    // taken for a set.
    juce::File makeSet (const juce::String& path)
    {
        auto file = scratch.root.getChildFile (path);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("als");
        return file;
    }

    Scratch scratch;
    kestrine::EditorEnvironment environment;
    KestrineAudioProcessor processor;
    EventLog events;
    FakeClock clock;
    juce::StringArray opened;
    std::shared_ptr<GatedStore> store;
    std::vector<std::function<void (const juce::File&)>> dialogs;
    // Declared last and therefore destroyed first, while the processor, event log, clock, store
    // and dialog list it was built from still exist.
    std::unique_ptr<kestrine::EditorCore> core;
};

TEST_F (AssistantFunctions, SettingsAreAnsweredLaterWhileTheKeyringWaits)
{
    // Put in place before the call, but out of reach until the gate opens. The model is sent in
    // the request, so the final reply has to combine the two.
    store->keys["apiKey"] = "sk-kept";
    auto reply = std::make_shared<juce::var>();
    auto done = std::make_shared<bool> (false);
    core->functions().call ("kestrineSettings", { object ({ { "action", "set" }, { "model", "claude-haiku-4-5" } }) },
                            [reply, done] (juce::var v)
                            {
                                *reply = v;
                                *done = true;
                            });
    // The call returned and the message loop goes on while the keyring has not answered.
    kestrine::test::pumpMessages (100);
    EXPECT_FALSE (*done);

    store->release();
    ASSERT_TRUE (kestrine::test::pumpUntil ([done]
                                            { return *done; }));
    // The reply to "set" holds the settings as a whole: the key from the store appears although
    // the request named only the model.
    EXPECT_EQ ((*reply)["apiKey"].toString(), "sk-kept");
    EXPECT_EQ ((*reply)["model"].toString(), "claude-haiku-4-5");
}

TEST_F (AssistantFunctions, ChatOfTwoMillionCharactersTravelsWithTheState)
{
    // Every character JSON and XML treat specially, and one outside the basic plane.
    juce::String piece = juce::String::fromUTF8 ("{\"a\":\"<&>'\\n\r\t\xf0\x9f\x8e\xb9 \xc3\xa9\"}");
    // The piece has 19 characters, and 2000000 / 19 is 105263 with 3 left over. One more repeat
    // gives 105264 * 19 = 2000016 characters, which are then cut back to exactly 2000000.
    const auto text = juce::String::repeatedString (piece, 2000000 / piece.length() + 1).substring (0, 2000000);
    // length() counts characters, not bytes; the UTF-8 form is longer, as two characters in each
    // piece take more than one byte.
    ASSERT_EQ (text.length(), 2000000);

    HostChanges host;
    processor.addListener (&host);
    EXPECT_EQ (call ("quorChat", object ({ { "action", "set" }, { "text", text } })), juce::var (true));
    EXPECT_EQ (call ("quorChat", object ({ { "action", "set" }, { "text", text } })), juce::var (true));
    EXPECT_EQ (host.count, 1); // the same text again tells the host nothing
    // The listener is a local while the processor belongs to the fixture, so it has to be taken
    // off before it goes out of scope.
    processor.removeListener (&host);
    EXPECT_EQ (call ("quorChat", object ({ { "action", "get" } })).toString(), text);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // A second processor that has seen none of the calls, so the text can have reached it only
    // through the saved block.
    KestrineAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    // Compared inside EXPECT_TRUE, so a mismatch is reported without printing both texts of two
    // million characters.
    EXPECT_TRUE (restored.parameters.state.getProperty ("assistantChat").toString() == text);
}

// An argument that is no object is read like a "get", and a "set" without a text stores an empty
// one. Neither is answered with an error.
TEST_F (AssistantFunctions, ChatWithoutTextOrActionNeverFails)
{
    EXPECT_EQ (call ("quorChat", juce::var()).toString(), "");
    EXPECT_EQ (call ("quorChat", object ({ { "action", "set" } })), juce::var (true));
    EXPECT_EQ (call ("quorChat", object ({ { "action", "get" } })).toString(), "");
}

// Live's log lines as Live writes them.
juce::String loading (const juce::File& set) { return "2024-05-01T10:00:00.000: info: Loading document \"" + set.getFullPathName() + "\"\n"; }

// Covers two levels: setsFromLogs on its own, which orders and filters what the logs name, and
// then the "locate" action, which prefers the remembered set and falls back to the first set from
// the logs.
TEST_F (AssistantFunctions, LocateReadsLiveLogsNewestFirst)
{
    const auto older = makeSet ("Music/Older.als");
    const auto newer = makeSet ("Music/Newer Project/Newer.als");
    const auto fromOldLog = makeSet ("Music/Old Log.als");
    const auto template_ = makeSet ("Music/User Library/Templates/Start.als");
    const auto defaults = makeSet ("Music/Defaults/Default.als");
    const auto missing = scratch.root.getChildFile ("Music/Gone.als");

    const auto ableton = home().getChildFile ("Library/Preferences/Ableton");
    // The two Live folders keep the log at different depths, one inside Preferences and one
    // directly in the version's folder, and both have to be found.
    const auto log12 = ableton.getChildFile ("Live 12.0.1/Preferences/Log.txt");
    const auto log11 = ableton.getChildFile ("Live 11.3/Log.txt");
    const auto notLive = ableton.getChildFile ("Other 12/Log.txt");
    for (auto f : { log12, log11, notLive })
        f.getParentDirectory().createDirectory();
    // Newest load last in each log; the same set by another case is one set.
    log12.replaceWithText (loading (newer) + loading (older) + loading (newer).replace ("Newer.als", "NEWER.als")
                           + loading (template_) + loading (defaults) + loading (missing) + "Loading document \"unclosed\n");
    log11.replaceWithText (loading (fromOldLog));
    notLive.replaceWithText (loading (older));
    // The times are set after the contents, since writing a file renews its modification time. The
    // Live 12 log is then one hour old and the Live 11 log two, so the sets of the first come
    // before those of the second.
    log11.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2));
    log12.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));

    const auto sets = quor::setsFromLogs (home());
    juce::StringArray names;
    for (const auto& s : sets)
        names.add (s.getFileName());
    // Older.als and Newer.als come from the newer log and Old Log.als from the older one, so the
    // age of the log counts first and the position inside it second.
    EXPECT_EQ (names.joinIntoString ("|"), "Older.als|Newer.als|Old Log.als");

    // Once the older log is written last, its set leads.
    log11.setLastModificationTime (juce::Time::getCurrentTime());
    EXPECT_EQ (quor::setsFromLogs (home()).getFirst(), fromOldLog);

    // One starting value of projectAls and the answer "locate" must give for it. A how of "log"
    // means the value was not usable and the first set from the logs took its place.
    struct Row
    {
        const char* what;
        juce::String remembered;
        juce::String how;
        juce::File als;
    };
    // A folder whose name ends in .als, so the ending alone does not make a path a set.
    const auto folder = scratch.root.getChildFile ("Music/Folder.als");
    folder.createDirectory();
    const auto notASet = makeSet ("Music/notes.txt");
    // The logs now lead with Old Log.als. The first row expects Newer.als instead, which only the
    // remembered path can produce. The relative path is turned down although a set of that name
    // exists under the scratch folder.
    const Row rows[] {
        { "a remembered set", newer.getFullPathName(), "remembered", newer },
        { "a remembered folder", folder.getFullPathName(), "log", fromOldLog },
        { "a remembered file that is gone", missing.getFullPathName(), "log", fromOldLog },
        { "a remembered file that is not a set", notASet.getFullPathName(), "log", fromOldLog },
        { "a relative path", "Music/Older.als", "log", fromOldLog },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Overwrites what the previous row's "locate" stored, so no row depends on the one before
        // it.
        processor.parameters.state.setProperty ("projectAls", row.remembered, nullptr);
        const auto reply = call ("quorProject", object ({ { "action", "locate" } }));
        EXPECT_EQ (reply["how"].toString(), row.how);
        EXPECT_EQ (reply["als"].toString(), row.als.getFullPathName());
        EXPECT_EQ (reply["folder"].toString(), row.als.getParentDirectory().getFullPathName());
        EXPECT_EQ (reply["name"].toString(), row.als.getFileNameWithoutExtension());
        EXPECT_EQ (reply["unsaved"], juce::var (false));
        // The set found is remembered in place of what was there.
        EXPECT_EQ (projectAls(), row.als.getFullPathName());
    }

    // Nothing found at all.
    home().deleteRecursively();
    processor.parameters.state.removeProperty ("projectAls", nullptr);
    const auto none = call ("quorProject", object ({ { "action", "locate" } }));
    EXPECT_EQ (none["how"].toString(), "unknown");
    EXPECT_EQ (none["unsaved"], juce::var (true));
    // The joined text is empty only if all three fields are.
    EXPECT_EQ (none["als"].toString() + none["folder"].toString() + none["name"].toString(), "");
    // Project notes live beside the set, so without a set there is no folder to read from and the
    // call is answered with an error.
    EXPECT_EQ (call ("quorProject", object ({ { "action", "read" }, { "file", "notes.md" } }))["error"].toString(),
               "This set's folder is not known yet.");
}

// Sends each name through both "write" and "read", then walks the scratch folder to see that the
// refused ones left no trace. A name may have one folder in front of it, as in "chats/x", but not
// two.
TEST_F (AssistantFunctions, NotesNamesThatWouldLeaveTheirFolderAreRefused)
{
    const auto set = makeSet ("Music/Song/Song.als");
    processor.parameters.state.setProperty ("projectAls", set.getFullPathName(), nullptr);
    const auto dir = set.getParentDirectory().getChildFile (".quorvell");

    struct Row
    {
        juce::String name;
        bool accepted;
    };
    // The last two rows mark the limit on length: 200 characters are accepted and 201 are not.
    // "a..b" shows that two dots are refused inside a plain name too, not just as a path step.
    const Row rows[] {
        { "notes.md", true },
        { "chats/Song - Kestrine 1.json", true },
        { "~", false },
        { "~notes.md", false },
        { "~/notes.md", false },
        { "chats/~x.md", false },
        { "../notes.md", false },
        { "..", false },
        { "a..b", false },
        { "chats/..", false },
        { ".hidden", false },
        { "/etc/passwd", false },
        { "a/b/c.md", false },
        { "chats//x.md", false },
        { "", false },
        { "C:notes.md", false },
        { "back\\slash.md", false },
        { "what?.md", false },
        { "pipe|.md", false },
        { juce::String::repeatedString ("n", 201), false },
        { juce::String::repeatedString ("n", 200), true },
    };
    for (const auto& row : rows)
    {
        // Cuts the names of 200 and 201 characters short in the failure output.
        SCOPED_TRACE (row.name.substring (0, 40));
        const auto written = call ("quorProject", object ({ { "action", "write" }, { "file", row.name }, { "text", "a\nb" } }));
        EXPECT_EQ (written["ok"], juce::var (row.accepted));
        // The notes folder is reported for a refused name as well.
        EXPECT_EQ (written["dir"].toString(), dir.getFullPathName());
        if (! row.accepted)
            EXPECT_EQ (written["error"].toString(), "Not a file name here.");

        // Reading follows the same rule as writing, so a name refused for one is refused for the
        // other. The line feed sent in the text comes back as CR LF.
        const auto read = call ("quorProject", object ({ { "action", "read" }, { "file", row.name } }));
        EXPECT_EQ (read["ok"], juce::var (row.accepted));
        if (row.accepted)
            EXPECT_EQ (read["text"].toString(), "a\r\nb");
    }

    // Nothing was written anywhere but the notes folder.
    juce::StringArray everything;
    // Goes through all levels. Entries below the notes folder are skipped, but the folder is not a
    // child of itself and so stays in the list. This has to run before the global notes are
    // written further down, which add a folder of their own.
    for (const auto& entry : juce::RangedDirectoryIterator (scratch.root, true, "*", juce::File::findFilesAndDirectories))
        if (! entry.getFile().isAChildOf (dir))
            everything.add (entry.getFile().getRelativePathFrom (scratch.root));
    // A directory walk has no fixed order, so the names are sorted before they are compared.
    everything.sort (false);
    EXPECT_EQ (everything.joinIntoString ("|"), "Music|Music/Song|Music/Song/.quorvell|Music/Song/Song.als");
    EXPECT_FALSE (home().exists());

    // A well-formed name with no file behind it is not an error: ok is true and the text is void,
    // which tells it apart from a refused name.
    const auto missing = call ("quorProject", object ({ { "action", "read" }, { "file", "other.md" } }));
    EXPECT_TRUE (missing["ok"] && missing["text"].isVoid());
    // The one file is the chat copy from the table's second row, as the other names under chats
    // were refused.
    const auto list = call ("quorProject", object ({ { "action", "list" }, { "file", "chats" } }));
    EXPECT_EQ (list["files"].size(), 1);
    // Seen from the notes folder, "../.." would be Music, which holds the Song folder, so a count
    // of zero shows it was not listed.
    EXPECT_EQ (call ("quorProject", object ({ { "action", "list" }, { "file", "../.." } }))["files"].size(), 0);
    EXPECT_EQ (call ("quorProject", object ({ { "action", "rename" }, { "file", "notes.md" } }))["error"].toString(),
               "Unknown action: rename");

    // With global scope the folder comes from the function given to ProjectLinks, whatever set is
    // remembered.
    const auto global = call ("quorProject", object ({ { "action", "write" }, { "scope", "global" }, { "file", "notes.md" }, { "text", "g" } }));
    EXPECT_EQ (global["dir"].toString(), scratch.root.getChildFile ("global").getFullPathName());
    EXPECT_EQ (scratch.root.getChildFile ("global/notes.md").loadFileAsString(), "g");
    EXPECT_EQ (call ("quorProject", object ({ { "action", "open" }, { "scope", "global" } }))["ok"], juce::var (true));
    EXPECT_EQ (opened.joinIntoString ("|"), scratch.root.getChildFile ("global").getFullPathName());
}

// Runs no message loop: a "choose" call is answered directly from within the dialog's callback, or
// from within the later call that replaces the dialog.
TEST_F (AssistantFunctions, AReplacedDialogAnswersItsCallAsCancelled)
{
    const auto set = makeSet ("Music/Chosen.als");
    std::vector<juce::var> replies;
    auto choose = [&]
    {
        core->functions().call ("quorProject", { object ({ { "action", "choose" } }) },
                                [&replies] (juce::var v)
                                { replies.push_back (v); });
    };

    choose();
    choose(); // replaces the first dialog
    ASSERT_EQ (dialogs.size(), 2u);
    // The first call has been answered by the time the second returns, so a caller is not left
    // waiting on a dialog that is gone.
    ASSERT_EQ (replies.size(), 1u);
    EXPECT_EQ (replies[0]["how"].toString(), "unknown");
    // A cancelled choice reports unsaved as false, whereas a "locate" that finds nothing reports
    // it as true.
    EXPECT_EQ (replies[0]["unsaved"], juce::var (false));

    dialogs[0](set); // the closed dialog's late answer reaches nothing
    EXPECT_EQ (replies.size(), 1u);
    EXPECT_EQ (projectAls(), "");

    dialogs[1](set);
    ASSERT_EQ (replies.size(), 2u);
    EXPECT_EQ (replies[1]["how"].toString(), "chosen");
    EXPECT_EQ (replies[1]["folder"].toString(), set.getParentDirectory().getFullPathName());
    EXPECT_EQ (projectAls(), set.getFullPathName());

    // A file that is not a set is not remembered.
    const auto text = makeSet ("Music/readme.txt");
    // A choice that cannot be used leaves the earlier one standing: projectAls still names
    // Chosen.als afterwards.
    choose();
    dialogs.back() (text);
    EXPECT_EQ (replies.back()["how"].toString(), "unknown");
    EXPECT_EQ (projectAls(), set.getFullPathName());

    choose();
    // An empty File stands for a dialog closed without a choice and is answered like a cancelled
    // one.
    dialogs.back() (juce::File());
    EXPECT_EQ (replies.back()["how"].toString(), "unknown");
    // Four calls and four replies: each call was answered exactly once, including the replaced
    // one.
    EXPECT_EQ (replies.size(), 4u);
}
// A request may carry the path of the set it was made for. If that is no longer the remembered
// set, the request is refused, so text read from one set's notes cannot land in the folder of
// another.
TEST_F (AssistantFunctions, AWriteNamingASetThatIsNoLongerRememberedIsRefused)
{
    const auto first = makeSet (juce::String::fromUTF8 ("Music/Caf\xc3\xa9 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d/Nuit \xf0\x9f\x8c\x99.als"));
    const auto second = makeSet (juce::String::fromUTF8 ("Music/\xe5\xa4\x9c\xe3\x81\xae\xe6\xad\x8c/Second.als"));
    const auto notesOf = [] (const juce::File& set)
    { return set.getParentDirectory().getChildFile (".quorvell/notes.md"); };
    processor.parameters.state.setProperty ("projectAls", first.getFullPathName(), nullptr);
    const auto firstText = juce::String::fromUTF8 ("Kick under the bass \xe2\x80\x93 \xe4\xb8\xad");
    // The named set is the remembered one here, so the write goes through and creates the notes
    // folder itself.
    ASSERT_TRUE ((bool) call ("quorProject", object ({ { "action", "write" }, { "file", "notes.md" }, { "set", first.getFullPathName() }, { "text", firstText } }))["ok"]);
    EXPECT_EQ (notesOf (first).loadFileAsString(), firstText);

    // Choose finds the second set while a write for the first is on its way.
    notesOf (second).getParentDirectory().createDirectory();
    // Written straight to disk, because the function would still put notes beside the first set at
    // this point.
    notesOf (second).replaceWithText ("Chorus needs air.");
    core->functions().call ("quorProject", { object ({ { "action", "choose" } }) }, [] (juce::var) {});
    ASSERT_EQ (dialogs.size(), 1u);
    // The callback stores the new path before it returns, so every later call works on the second
    // set.
    dialogs[0](second);
    ASSERT_EQ (projectAls(), second.getFullPathName());

    // The texts name the remembered set by its file name without the ending, and a refused write
    // is worded differently from a refused read.
    const auto refusedWrite = "Not written: Kestrine now works on the set \"Second\", not the one this was read from, so nothing in that set's folder was changed.";
    const auto refusedRead = "Not done: Kestrine now works on the set \"Second\", not the one this was asked for.";
    struct Row
    {
        const char* what;
        juce::var request;
        bool ok;
        juce::String error;
    };
    // An empty "set" is compared and refused, while a request without the key is let through. The
    // relative path is refused although its file name matches. Global scope skips the comparison,
    // and its read succeeds with no such file there.
    const Row rows[] {
        { "a write for the set before", object ({ { "action", "write" }, { "file", "notes.md" }, { "set", first.getFullPathName() }, { "text", "stale" } }), false, refusedWrite },
        { "a read for the set before", object ({ { "action", "read" }, { "file", "notes.md" }, { "set", first.getFullPathName() } }), false, refusedRead },
        { "a write naming no set at all", object ({ { "action", "write" }, { "file", "notes.md" }, { "set", "" }, { "text", "stale" } }), false, refusedWrite },
        { "a write naming a relative path", object ({ { "action", "write" }, { "file", "notes.md" }, { "set", "Second.als" }, { "text", "stale" } }), false, refusedWrite },
        { "a read for the set now", object ({ { "action", "read" }, { "file", "notes.md" }, { "set", second.getFullPathName() } }), true, {} },
        { "the global notes, whatever the set", object ({ { "action", "read" }, { "scope", "global" }, { "file", "notes.md" }, { "set", first.getFullPathName() } }), true, {} },
        { "a caller that names no set", object ({ { "action", "read" }, { "file", "notes.md" } }), true, {} },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto reply = call ("quorProject", row.request);
        EXPECT_EQ ((bool) reply["ok"], row.ok);
        EXPECT_EQ (reply["error"].toString(), row.error);
        // Both notes files are checked after every row, so a refused write that still touched
        // either folder would show.
        EXPECT_EQ (notesOf (second).loadFileAsString(), "Chorus needs air.");
        EXPECT_EQ (notesOf (first).loadFileAsString(), firstText);
    }

    const auto now = call ("quorProject", object ({ { "action", "write" }, { "file", "notes.md" }, { "set", second.getFullPathName() }, { "text", "More air." } }));
    EXPECT_TRUE ((bool) now["ok"]);
    EXPECT_EQ (notesOf (second).loadFileAsString(), "More air.");
}

// Two things block here at once, a key read and a named pipe, while file listing, notes and chats
// must still be answered through the same message loop.
TEST_F (AssistantFunctions, AKeyringThatNeverAnswersAndAPipeInTheSharedFoldersHoldUpNothingElse)
{
    const auto set = makeSet (juce::String::fromUTF8 ("Music/Caf\xc3\xa9 \xe4\xb8\xad/Song \xf0\x9f\x8e\xb9.als"));
    processor.parameters.state.setProperty ("projectAls", set.getFullPathName(), nullptr);
    const auto product = scratch.root.getChildFile ("product");
    const auto requests = product.getChildFile ("requests");
    requests.createDirectory();
    requests.getChildFile ("r1.json").replaceWithText ("{}");
    // Nobody ever writes to it: opening it to read would wait for good.
    ASSERT_EQ (::mkfifo (requests.getChildFile ("stuck.json").getFullPathName().toRawUTF8(), 0600), 0);

    // kestrineFiles is defined in a table of its own, with its product folder pointed at the
    // scratch folder, and is called beside the core's table.
    kestrine::EditorFunctionTable files;
    const auto filesAlive = std::make_shared<bool> (true);
    kestrine::sharedfiles::define (
        files, [product]
        { return product; },
        filesAlive);

    // The keyring waits for a password nobody types.
    auto& table = core->functions();
    const auto settings = start (table, "kestrineSettings", object ({ { "action", "get" } }));
    // Waits until the read is really blocked. Without this the other calls might finish before the
    // wait began, and their replies would show nothing about it.
    ASSERT_TRUE (kestrine::test::pumpUntil ([this]
                                            { return store->waiting() == 1; }));

    // Four calls are started before the message loop runs again, so they are under way together
    // with the blocked key read.
    const auto stuck = start (files, "kestrineFiles", object ({ { "action", "read" }, { "folder", "requests" }, { "file", "stuck.json" } }));
    const auto list = start (files, "kestrineFiles", object ({ { "action", "list" }, { "folder", "requests" } }));
    const auto written = start (table, "quorProject", object ({ { "action", "write" }, { "file", "notes.md" }, { "text", juce::String::fromUTF8 ("Mischung f\xc3\xbcr B\xc3\xa4ss \xe2\x80\x93 \xe2\x9c\x93") } }));
    const auto chats = start (table, "quorProject", object ({ { "action", "list" }, { "file", "chats" } }));
    ASSERT_TRUE (kestrine::test::pumpUntil ([&]
                                            { return stuck->has_value() && list->has_value() && written->has_value() && chats->has_value(); }));

    // The first star reaches through the shared pointer and the second through the optional, which
    // is filled by now because the wait above was asserted.
    EXPECT_FALSE ((bool) (**stuck)["ok"]);
    EXPECT_TRUE ((**stuck)["error"].toString().contains ("stuck.json"));
    EXPECT_TRUE ((**stuck)["error"].toString().contains ("not a plain file"));
    // The pipe is left out of the listing as well, so a caller going by the list would not try to
    // read it.
    EXPECT_EQ (juce::JSON::toString ((**list)["files"], true), "[\"r1.json\"]");
    EXPECT_TRUE ((bool) (**written)["ok"]);
    EXPECT_TRUE ((bool) (**chats)["ok"]);
    // Started only after the write has replied; begun together, the read might run first and find
    // no file.
    const auto notes = start (table, "quorProject", object ({ { "action", "read" }, { "file", "notes.md" } }));
    ASSERT_TRUE (kestrine::test::pumpUntil ([&]
                                            { return notes->has_value(); }));
    EXPECT_EQ ((**notes)["text"].toString(), juce::String::fromUTF8 ("Mischung f\xc3\xbcr B\xc3\xa4ss \xe2\x80\x93 \xe2\x9c\x93"));

    // Still waiting, and answered once the keyring is.
    EXPECT_FALSE (settings->has_value());
    // Stored while the read is still waiting. The reader looks the account up only after the gate
    // opens, so it returns this value.
    store->keys["apiKey"] = "sk-after";
    store->release();
    ASSERT_TRUE (kestrine::test::pumpUntil ([&]
                                            { return settings->has_value(); }));
    EXPECT_EQ ((**settings)["apiKey"].toString(), "sk-after");
}

// Follows one set through its whole path: found in the log, remembered, used for notes and chat
// copies, and replaced once its file is gone. The names go beyond ASCII, so each step also has to
// carry them through paths and JSON unchanged.
TEST_F (AssistantFunctions, ASetFoundInLiveLogIsRememberedAndItsNotesAndChatCopiesWork)
{
    const auto first = makeSet (juce::String::fromUTF8 ("Music/Caf\xc3\xa9 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d/Song \xe4\xb8\xad \xf0\x9f\x8e\xb9.als"));
    const auto log = home().getChildFile ("Library/Preferences/Ableton/Live 12.1/Preferences/Log.txt");
    log.getParentDirectory().createDirectory();
    log.replaceWithText (loading (first));

    const auto located = call ("quorProject", object ({ { "action", "locate" } }));
    EXPECT_EQ (located["how"].toString(), "log");
    EXPECT_EQ (projectAls(), first.getFullPathName());

    const auto notes = juce::String::fromUTF8 ("Notes \xe2\x80\x93 B\xc3\xa4ss \xe2\x9c\x93 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x8e\xa7 \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7\nline two");
    // The name is built from the set's own name, so characters outside ASCII have to pass the
    // check on file names too.
    const auto chatCopy = "chats/" + first.getFileNameWithoutExtension() + " - Kestrine 1.json";
    const auto dir = first.getParentDirectory().getChildFile (".quorvell");
    struct Step
    {
        const char* what;
        juce::var request;
    };
    // The order matters: reading back needs the notes written first, and the listing needs the
    // chat copy.
    const Step steps[] {
        { "write the notes", object ({ { "action", "write" }, { "file", "notes.md" }, { "text", notes } }) },
        { "read them back", object ({ { "action", "read" }, { "file", "notes.md" } }) },
        { "write the chat copy", object ({ { "action", "write" }, { "file", chatCopy }, { "text", "{\"v\":1}" } }) },
        { "list the chats", object ({ { "action", "list" }, { "file", "chats" } }) },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        const auto reply = call ("quorProject", step.request);
        EXPECT_EQ (reply["ok"], juce::var (true)) << reply["error"].toString();
        EXPECT_EQ (reply["dir"].toString(), dir.getFullPathName());
    }
    // Sends the second step's request again for its text. Each line feed in the notes comes back
    // as CR LF.
    EXPECT_EQ (call ("quorProject", steps[1].request)["text"].toString(), notes.replace ("\n", "\r\n"));
    // The listing gives names relative to the folder asked for, so "chats/" is cut from the
    // expected name. Both sides are compared as JSON text.
    EXPECT_EQ (juce::JSON::toString (call ("quorProject", steps[3].request)["files"], true),
               juce::JSON::toString (juce::Array<juce::var> { chatCopy.fromFirstOccurrenceOf ("/", false, false) }, true));
    EXPECT_EQ (dir.getChildFile (chatCopy).loadFileAsString(), "{\"v\":1}");

    // While the remembered set is there, a newer one in the log does not replace it; once it
    // is gone, the set found next does.
    const auto second = makeSet ("Music/Other/Second.als");
    // The second set is now the newest load, yet "locate" still answers with the first, since the
    // log is not used while the remembered file exists.
    log.replaceWithText (loading (first) + loading (second));
    EXPECT_EQ (call ("quorProject", object ({ { "action", "locate" } }))["how"].toString(), "remembered");
    EXPECT_EQ (projectAls(), first.getFullPathName());
    first.deleteFile();
    // Both log lines are still there, but the first names a deleted file, so the second set is
    // found and takes over projectAls.
    EXPECT_EQ (call ("quorProject", object ({ { "action", "locate" } }))["als"].toString(), second.getFullPathName());
    EXPECT_EQ (projectAls(), second.getFullPathName());
}
} // namespace
