// kestrineFiles: the page's only road to the shared folders. Names from the page never reach
// anything but a ".json" file directly inside one of the three folders; writes replace files
// whole; a failed write keeps the old file.
#include "plugin/editor/features/SharedFiles.h"

#include "../support/ScratchFolder.h"
#include "PluginTestHelpers.h"

#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <sys/resource.h>

namespace
{
namespace files = kestrine::sharedfiles;

// Gives the path of each entry below root, relative to it, so that two calls around a step can be
// compared to show the step left nothing behind.
juce::StringArray everythingIn (const juce::File& root)
{
    juce::StringArray names;
    for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, true, "*"))
        names.add (f.getRelativePathFrom (root));
    // The first search skips hidden names, so this one asks for names with a leading full stop;
    // one found twice is kept once. A leftover temporary file such as ".r3.json.5f.tmp" would
    // otherwise go unseen.
    for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true, ".*"))
        names.addIfNotAlreadyThere (f.getRelativePathFrom (root));
    // A directory search promises no order, so the names are sorted before lists are compared.
    names.sort (false);
    return names;
}

juce::var request (const juce::String& action, const juce::String& folder, const juce::String& file = {}, const juce::String& text = {})
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("action", action);
    object->setProperty ("folder", folder);
    // An empty name is left out only for a list. A read, write or remove still sends it, so the
    // empty name among the cases below is tested as a name and not as a missing property.
    if (file.isNotEmpty() || action != "list")
        object->setProperty ("file", file);
    if (action == "write")
        object->setProperty ("text", text);
    // The var holds a counted reference and frees the object with its last copy, so the bare new
    // above needs no delete.
    return juce::var (object);
}

juce::String bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block.toString();
}

// The product folder sits in a scratch root that is also the home folder, so a name that were
// read as a path from home, or that climbed out of its folder, would leave a file in the root.
class FilesTest : public ::testing::Test
{
protected:
    // Members are built in the order they stand, so scratch must come before product, whose path
    // is taken from scratch.root.
    testsupport::ScratchFolder scratch { "kestrine-files-test" };
    const juce::File product = scratch.root.getChildFile ("product");
    // Read while the fixture is built, before SetUp points HOME at the scratch root.
    juce::String savedHome = juce::String::fromUTF8 (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "");

    void SetUp() override { ::setenv ("HOME", scratch.root.getFullPathName().toRawUTF8(), 1); }
    void TearDown() override { ::setenv ("HOME", savedHome.toRawUTF8(), 1); }

    // The short way: answer runs on the test's own thread with no table or message loop, and its
    // reply can be checked at once.
    juce::var call (const juce::var& r) const { return files::answer (product, r); }

    // As the editor makes the call: the file work on the worker, the reply on this thread.
    juce::var callThroughTable (const juce::var& r) const
    {
        kestrine::EditorFunctionTable table;
        // Must live until the reply is in, because a reply is dropped once the last owner is gone.
        const auto alive = std::make_shared<bool> (true);
        files::define (
            table, [this]
            { return product; },
            alive);
        // Optional, so that no reply yet can be told from a reply that is itself void.
        std::optional<juce::var> reply;
        table.call ("kestrineFiles", { r }, [&reply] (const juce::var& v)
                    { reply = v; });
        // An EXPECT, since a failed ASSERT returns without a value and this function has to return
        // one. After a timeout the caller gets a void var, whose "ok" reads as false.
        EXPECT_TRUE (kestrine::test::pumpUntil ([&reply]
                                                { return reply.has_value(); }));
        return reply.value_or (juce::var());
    }
};

TEST_F (FilesTest, NamesAreAcceptedOrRefusedAndRefusedOnesLeaveNothingAnywhere)
{
    struct Case
    {
        juce::String name;
        bool accepted;
    };
    // Refused names stand beside close neighbours that pass: "a..b.json" against "r1.done.json",
    // "~x.json" against "x~.json", ".json" against ".hidden.json".
    const Case cases[] = {
        { "a.json", true },
        { "r1.done.json", true }, // several single full stops
        { "Mix (2) - bus.json", true },
        { "x~.json", true },                                                                         // "~" only matters in front
        { juce::String::repeatedString ("n", 195) + ".json", true },                                 // 200 characters
        { juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 120) + ".json", true }, // counted in characters
        { juce::String::repeatedString ("n", 196) + ".json", false },                                // 201 characters
        { "~x.json", false },                                                                        // a path from the home folder to JUCE
        { "~.json", false },
        { "~/x.json", false },
        { "../x.json", false },
        { "..json", false },
        { "a..b.json", false },
        { "x/y.json", false },
        { "x\\y.json", false },
        { "c:x.json", false },
        { "x.JSON", false },
        { "x.json.tmp", false },
        { "x", false },
        { "", false },
        { "..", false },
        { ".json", false },           // names nothing
        { "line\nfeed.json", false }, // a control character splits the name wherever it is shown
        { "carriage\rreturn.json", false },
        { "tab\t.json", false },
        { juce::String ("x") + juce::String::charToString (0x7f) + ".json", false },
        { juce::String::fromUTF8 ("Caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x8e\xb9 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.json"), true },
        { ".hidden.json", true },
    };

    // Characters, not bytes: 195 two-byte letters and ".json" make 200 characters.
    EXPECT_TRUE (files::isFileName (juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 195) + ".json"));
    // These two lengths go to isFileName alone. 195 two-byte letters and ".json" are 395 bytes,
    // more than the 255 that common Linux file systems allow in a name, so a write could not
    // succeed. The 120 letters in the table come to 245 bytes and fit.
    EXPECT_FALSE (files::isFileName (juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 196) + ".json"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        // Taken anew for each case, because an accepted write leaves the product and live folders
        // behind after its file is removed.
        const auto before = everythingIn (scratch.root);
        EXPECT_EQ (files::isFileName (c.name), c.accepted);

        // The write goes through the table and its worker. The direct read and remove can follow
        // at once because callThroughTable has waited for the reply.
        const auto written = callThroughTable (request ("write", "live", c.name, "{\"a\": 1}\n"));
        const auto read = call (request ("read", "live", c.name));
        const auto removed = call (request ("remove", "live", c.name));

        if (c.accepted)
        {
            EXPECT_TRUE ((bool) written["ok"]);
            EXPECT_EQ (read["text"].toString(), "{\"a\": 1}\r\n");
            EXPECT_TRUE ((bool) removed["ok"]);
            EXPECT_FALSE (product.getChildFile ("live").getChildFile (c.name).exists());
        }
        else
        {
            // All three must refuse. A read that answered ok with no text would pass a bad name
            // off as a missing file.
            for (const auto& reply : { written, read, removed })
            {
                EXPECT_FALSE ((bool) reply["ok"]);
                EXPECT_EQ (reply["error"].toString(), "Not a Kestrine file name");
            }
            // Refused before anything was made, here or anywhere under the home folder.
            EXPECT_EQ (everythingIn (scratch.root), before);
        }
    }
}

TEST_F (FilesTest, FoldersActionsAndListing)
{
    // Folder names are matched whole and with case: "live/" and "snapshots/../live" are refused
    // although as paths they would lead to a real folder.
    for (const auto* folder : { "", "Live", "debug", "../live", "live/", "snapshots/../live" })
    {
        SCOPED_TRACE (folder);
        const auto reply = call (request ("list", folder));
        EXPECT_FALSE ((bool) reply["ok"]);
        EXPECT_EQ (reply["error"].toString(), "No such Kestrine folder");
    }

    // A folder that does not exist yet lists empty; a read finds null, a remove is fine.
    const auto empty = call (request ("list", "snapshots"));
    EXPECT_TRUE ((bool) empty["ok"]);
    EXPECT_EQ (empty["files"].size(), 0);
    EXPECT_TRUE (call (request ("read", "snapshots", "none.json"))["ok"]);
    // A missing file is ok with a void text, which the page can tell from a failure, where ok is
    // false and an error is given.
    EXPECT_TRUE (call (request ("read", "snapshots", "none.json"))["text"].isVoid());
    EXPECT_TRUE (call (request ("remove", "snapshots", "none.json"))["ok"]);

    // A write makes the folder; the listing holds only finished ".json" files.
    EXPECT_TRUE (call (request ("write", "requests", "r1.json", "{}"))["ok"]);
    const auto requests = product.getChildFile ("requests");
    ASSERT_TRUE (requests.isDirectory());
    requests.getChildFile ("r2.claimed-1-1").replaceWithText ("{}");
    requests.getChildFile (".r3.json.5f.tmp").replaceWithText ("{}");
    // This one has the right ending but is a directory, so the listing must look at the kind of
    // entry as well as at its name. The two files above it fail on their endings.
    requests.getChildFile ("sub.json").createDirectory();
    requests.getChildFile ("r4.done.json").replaceWithText ("{}");
    juce::StringArray listed;
    const auto listing = call (request ("list", "requests"));
    for (const auto& v : *listing["files"].getArray())
        listed.add (v.toString());
    listed.sort (false);
    EXPECT_EQ (listed, (juce::StringArray { "r1.json", "r4.done.json" }));

    // The folder and the name are both valid here, so only the action can be the cause of the
    // refusal.
    const auto unknown = call (request ("move", "requests", "r1.json"));
    EXPECT_FALSE ((bool) unknown["ok"]);
    EXPECT_EQ (unknown["error"].toString(), "Unknown action: move");

    // A missing or non-object argument is an empty request.
    EXPECT_EQ (callThroughTable (juce::var ("list"))["error"].toString(), "No such Kestrine folder");
}

TEST_F (FilesTest, CallsAreServedInOrderAndAnswerNothingOnceTheEditorIsGone)
{
    kestrine::EditorFunctionTable table;
    auto alive = std::make_shared<bool> (true);
    files::define (
        table, [this]
        { return product; },
        alive);

    // Posted back to back: the read sees the write before it.
    juce::StringArray replies;
    table.call ("kestrineFiles", { request ("write", "live", "a.json", "one") }, [&replies] (const juce::var& v)
                { replies.add ("write " + v["ok"].toString()); });
    table.call ("kestrineFiles", { request ("read", "live", "a.json") }, [&replies] (const juce::var& v)
                { replies.add ("read " + v["text"].toString()); });
    ASSERT_TRUE (kestrine::test::pumpUntil ([&replies]
                                            { return replies.size() == 2; }));
    // A true var turns into the text "1", hence "write 1".
    EXPECT_EQ (replies, (juce::StringArray { "write 1", "read one" }));

    // The editor goes while a write is on its way: the write is done, nothing is answered.
    bool answered = false;
    table.call ("kestrineFiles", { request ("write", "live", "b.json", "two") }, [&answered] (const juce::var&)
                { answered = true; });
    // Drops the only owner the test holds. No messages were pumped since the call, so even a
    // worker that has already finished cannot have had its reply delivered yet.
    alive.reset();
    const auto written = product.getChildFile ("live").getChildFile ("b.json");
    ASSERT_TRUE (kestrine::test::pumpUntil ([&written]
                                            { return written.existsAsFile(); }));
    // The file can be on disk before its reply is posted. Pumping on and then flushing gives a
    // late reply its chance to arrive; without that the last check could pass too early.
    kestrine::test::pumpMessages (100);
    EXPECT_TRUE (kestrine::test::flushPostedMessages());
    EXPECT_FALSE (answered);
}

TEST_F (FilesTest, AFolderThatCannotBeListedIsAFailureNotAnEmptyList)
{
    product.createDirectory();
    // A plain file stands where the folder should be. A folder that is merely missing lists as
    // empty, so the two cases must be kept apart.
    product.getChildFile ("live").replaceWithText ("not a folder");
    const auto reply = call (request ("list", "live"));
    EXPECT_FALSE ((bool) reply["ok"]);
    EXPECT_EQ (reply["error"].toString(), "Could not list the Kestrine folder live.");
}

TEST_F (FilesTest, AFileFarLargerThanAnySharedFileIsRefusedNotRead)
{
    const auto snapshots = product.getChildFile ("snapshots");
    ASSERT_TRUE (snapshots.createDirectory());
    // The text around the x's takes 12 bytes, 10 before and 2 after, so the whole is exactly
    // maxReadBytes long, the largest size still read.
    const std::string whole = "{\"name\": \"" + std::string ((size_t) files::maxReadBytes - 12, 'x') + "\"}";
    ASSERT_EQ ((juce::int64) whole.size(), files::maxReadBytes);
    ASSERT_TRUE (snapshots.getChildFile ("whole.json").replaceWithData (whole.data(), whole.size()));
    // One space more puts the file a single byte over the limit while it stays valid JSON, so only
    // its size can get it refused.
    ASSERT_TRUE (snapshots.getChildFile ("huge \xc3\xa9t\xc3\xa9.json").replaceWithData ((whole + " ").data(), whole.size() + 1));

    const auto read = call (request ("read", "snapshots", "whole.json"));
    EXPECT_TRUE ((bool) read["ok"]);
    EXPECT_EQ (read["text"].toString().length(), (int) whole.size());

    const auto name = juce::String::fromUTF8 ("huge \xc3\xa9t\xc3\xa9.json");
    const auto refused = call (request ("read", "snapshots", name));
    EXPECT_FALSE ((bool) refused["ok"]);
    EXPECT_EQ (refused["error"].toString(), "The Kestrine file " + name + " is too large to read.");
}

TEST_F (FilesTest, ALinkOutOfTheFolderIsNeitherListedReadNorWrittenThrough)
{
    const auto secret = scratch.root.getChildFile (juce::String::fromUTF8 ("secret \xc3\xa9\xe4\xb8\xad\xf0\x9f\x8e\xb9.json"));
    ASSERT_TRUE (secret.replaceWithText ("{\"token\": \"mine\"}"));
    const auto live = product.getChildFile ("live");
    ASSERT_TRUE (live.createDirectory());
    const auto link = live.getChildFile ("link.json");
    ASSERT_TRUE (secret.createSymbolicLink (link, true));
    // An ordinary file beside the link shows that the listing works and leaves out the link alone.
    ASSERT_TRUE (live.getChildFile ("own.json").replaceWithText ("{}"));

    const auto listing = call (request ("list", "live"));
    ASSERT_TRUE ((bool) listing["ok"]);
    ASSERT_EQ (listing["files"].size(), 1);
    EXPECT_EQ (listing["files"][0].toString(), "own.json");

    const auto read = call (request ("read", "live", "link.json"));
    EXPECT_FALSE ((bool) read["ok"]);
    EXPECT_FALSE (read.hasProperty ("text"));
    EXPECT_EQ (read["error"].toString(), "Could not read link.json: it is a symbolic link, which is never followed here.");

    const auto written = call (request ("write", "live", "link.json", "{}"));
    EXPECT_FALSE ((bool) written["ok"]);
    EXPECT_TRUE (written["error"].toString().startsWith ("Could not write link.json: "));
    // Two ways of going wrong are ruled out: a write that put a new file in the link's place fails
    // here, and one that followed the link fails on the secret's text below.
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (secret.loadFileAsString(), "{\"token\": \"mine\"}");
}

TEST_F (FilesTest, TextThatIsNotUtf8OrHoldsANulIsAFailureAndNeverWrittenOver)
{
    const struct
    {
        const char* what;
        // Held with an explicit length, since a NUL would end a plain C string. The first case is
        // 7 + 1 + 12 = 20 bytes.
        std::string bytes;
        // A word the error must contain. In the Latin-1 case the byte e9 would open a three-byte
        // UTF-8 sequence, but a quote mark follows it, so the text cannot be UTF-8.
        const char* words;
    } cases[] = {
        { "a NUL between two objects", std::string ("{\"a\":1}\0{\"secret\":2}", 20), "NUL" },
        { "UTF-16 without a byte order mark", std::string ("{\0\"\0a\0\"\0:\01\0}\0", 14), "NUL" },
        { "Latin-1", "{\"caf\xe9\": 1}", "UTF-8" },
    };
    const auto requests = product.getChildFile ("requests");
    ASSERT_TRUE (requests.createDirectory());
    const auto name = juce::String::fromUTF8 ("r \xe4\xb8\xad\xf0\x9f\x8e\xb9 \xd7\xa9.json");
    const auto file = requests.getChildFile (name);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));

        const auto read = call (request ("read", "requests", name));
        EXPECT_FALSE ((bool) read["ok"]);
        EXPECT_FALSE (read.hasProperty ("text"));
        EXPECT_TRUE (read["error"].toString().startsWith ("Could not read " + name + ": ")) << read["error"].toString();
        EXPECT_TRUE (read["error"].toString().contains (c.words)) << read["error"].toString();
        EXPECT_TRUE (read["error"].toString().endsWith ("."));

        // Never seen, so never written over.
        EXPECT_FALSE ((bool) call (request ("write", "requests", name, "{}"))["ok"]);
        // Compared as raw bytes, because loading the file as a string would decode the very bytes
        // that are in question.
        juce::MemoryBlock kept;
        ASSERT_TRUE (file.loadFileAsData (kept));
        EXPECT_EQ (kept, juce::MemoryBlock (c.bytes.data(), c.bytes.size()));
    }
}

TEST_F (FilesTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary)
{
    const auto live = product.getChildFile ("live");
    ASSERT_TRUE (call (request ("write", "live", "a.json", "old"))["ok"]);

    // The write itself fails: the file-size limit stops the temporary file half way.
    {
        // By default SIGXFSZ ends the process when a file passes the limit. Ignored, it lets the
        // write call fail with an error instead, which is the case wanted here.
        const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit saved {};
        ::getrlimit (RLIMIT_FSIZE, &saved);
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again afterwards.
        rlimit small = saved;
        small.rlim_cur = 1024;
        ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);
        const auto reply = call (request ("write", "live", "a.json", juce::String::repeatedString ("x", 8192)));
        ::setrlimit (RLIMIT_FSIZE, &saved);
        // Put back only after the old limit is restored, and before any check, so that nothing
        // else in the test runs under the small limit.
        std::signal (SIGXFSZ, previousHandler);

        EXPECT_FALSE ((bool) reply["ok"]);
        EXPECT_EQ (reply["error"].toString(), "Could not write a.json");
    }
    EXPECT_EQ (bytesOf (live.getChildFile ("a.json")), "old");

    // A folder holds the name: nothing is written over what could not be read.
    live.getChildFile ("b.json").createDirectory();
    const auto reply = call (request ("write", "live", "b.json", "new"));
    EXPECT_FALSE ((bool) reply["ok"]);
    EXPECT_EQ (reply["error"].toString(), "Could not write b.json: the file there could not be read, so it was left as it is.");
    EXPECT_TRUE (live.getChildFile ("b.json").isDirectory());

    // everythingIn also finds names with a leading full stop, so a temporary file left by either
    // failed write would show up here.
    EXPECT_EQ (everythingIn (live), (juce::StringArray { "a.json", "b.json" }));
}
} // namespace
