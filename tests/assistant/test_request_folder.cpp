// The request folder on disk: the sweep by age, the size cap, claiming by rename, answers and
// snapshot names that never replace a stored snapshot.
#include "AssistantTestSupport.h"
#include "common/AtomicJson.h"
#include "records/SnapshotStore.h"
#include "assistant/RequestFolder.h"
#include "assistant/RequestMemory.h"
#include "assistant/RequestFolderSafety.h"
#include <gtest/gtest.h>

#include <fstream>

namespace
{
namespace requests = kestrine::requests;

// Exercises the request folder against real files in a temporary folder that the fixture makes for
// each test and removes afterwards. The tests follow a request's life: it is listed or swept by
// age, read under a size cap, claimed by a rename and answered through an atomic write. The rest
// cover the memory of requests already judged to be for others, and the choice of a snapshot name
// that is not taken. File times are set by hand, so no test waits for a file to grow old.
const bool privateHome = kestrine::test::usePrivateHome();

struct Folder : ::testing::Test
{
    juce::TemporaryFile temp;
    // Initialised from temp, so it must be declared after it.
    juce::File dir = temp.getFile();

    void SetUp() override { dir.createDirectory(); }
    void TearDown() override { dir.deleteRecursively(); }

    // Replaces a file that is already there. It uses EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    juce::File make (const juce::String& name, const juce::String& text = "{}")
    {
        const auto file = dir.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }
};

TEST_F (Folder, SweepDeletesOnlyTheProtocolsFilesOlderThanTenMinutes)
{
    // One reading of the clock both sets the ages and is passed to the sweep, so the time the test
    // takes does not shift a case over the limit.
    const juce::int64 now = juce::Time::currentTimeMillis();
    // Ten minutes are 600000 ms, so 600001 is just too old. Age alone is not enough to delete: the
    // name must also have a protocol shape. A hidden temporary file needs ".json", a hexadecimal
    // part and ".tmp", so "not-hex" stays, and "r.json.tmp" goes while "draft.tmp" stays.
    const struct
    {
        const char* name;
        juce::int64 age;
        // Whether the file both survives on disk and appears in the returned list.
        bool kept;
    } cases[] = {
        { "old.json", 600001, false },
        { "young.json", 599000, true },
        { "x.done.json", 600001, false },
        { "x.claimed-1-2", 700000, false },
        { ".x.done.json.5f3a09c2e1d4b867.tmp", 700000, false }, // an answer's write that never finished
        { ".r \xc3\xa9\xe4\xb8\xad.json.a1.tmp", 700000, false },
        { "r.json.tmp", 700000, false },
        { "notes.txt", 599000, true },
        // Nobody's protocol made these: they stay however old they are.
        { "notes.txt.old", 900000, true },
        { "Th\xc3\xa8se \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x8e\xb9 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.pdf", 900000, true },
        { "report.JSON", 900000, true },
        { ".hidden", 900000, true },
        { ".x.tmp", 900000, true },
        { ".x.json.not-hex.tmp", 900000, true },
        { "draft.tmp", 900000, true },
    };
    for (const auto& c : cases)
        make (juce::String::fromUTF8 (c.name)).setLastModificationTime (juce::Time (now - c.age));
    const auto mine = make ("mine.claimed-1-1");
    mine.setLastModificationTime (juce::Time (now - 900000));

    // The served file is named here in other letter case than on disk, so the exception has to
    // ignore case. At 900000 ms the file would otherwise be swept.
    const auto kept = requests::sweepAndList (dir, now, dir.getChildFile ("MINE.claimed-1-1"));
    for (const auto& c : cases)
    {
        const auto file = dir.getChildFile (juce::String::fromUTF8 (c.name));
        EXPECT_EQ (file.exists(), c.kept) << c.name;
        EXPECT_EQ (kept.contains (file), c.kept) << c.name;
    }
    EXPECT_TRUE (mine.exists()); // the file being served is never swept
    EXPECT_FALSE (kept.contains (mine));
}

TEST_F (Folder, ALinkedRequestsFolderIsNeitherListedNorSwept)
{
    // A folder of someone's documents, all older than any request lives, some named like the
    // protocol's own files.
    const auto documents = dir.getChildFile (juce::String::fromUTF8 ("Docs \xc3\xa9\xe4\xb8\xad \xf0\x9f\x8e\xb9"));
    ASSERT_TRUE (documents.createDirectory());
    const juce::int64 now = juce::Time::currentTimeMillis();
    // "budget.json" would be listed as a request and the claim and temporary names would be swept,
    // if the link were followed.
    const char* names[] = { "letter.odt", "budget.json", "x.claimed-1-2", ".page.json.5f.tmp",
                            "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.txt" };
    for (const auto* name : names)
    {
        const auto file = documents.getChildFile (juce::String::fromUTF8 (name));
        ASSERT_TRUE (file.replaceWithText ("{}"));
        // Two hours are 7200000 ms, twelve times the age limit.
        file.setLastModificationTime (juce::Time (now - 2 * 3600 * 1000));
    }
    const auto linked = dir.getChildFile ("requests");
    // Called on the folder the link points to; the argument is the link to create.
    ASSERT_TRUE (documents.createSymbolicLink (linked, true));

    EXPECT_TRUE (requests::sweepAndList (linked, now, {}).isEmpty());
    for (const auto* name : names)
        EXPECT_TRUE (documents.getChildFile (juce::String::fromUTF8 (name)).existsAsFile()) << name;
    // The reason is a sentence that names the link's own path, not the folder behind it.
    EXPECT_TRUE (requests::whyFolderIsLeftAlone (linked).contains (linked.getFullPathName()));
    EXPECT_TRUE (requests::whyFolderIsLeftAlone (linked).endsWith ("."));

    // The product folder's own folder, and one not made yet, are served.
    EXPECT_EQ (requests::whyFolderIsLeftAlone (documents), "");
    EXPECT_EQ (requests::whyFolderIsLeftAlone (dir.getChildFile ("none")), "");
}

TEST_F (Folder, RequestNamesAndSizeCap)
{
    // A request ends in lower case ".json" and is not an answer, a temporary file or a claim.
    EXPECT_TRUE (requests::isRequestFileName ("r.json"));
    EXPECT_FALSE (requests::isRequestFileName ("r.done.json"));
    EXPECT_FALSE (requests::isRequestFileName ("r.JSON"));
    EXPECT_FALSE (requests::isRequestFileName ("r.json.1a2b.tmp"));
    EXPECT_FALSE (requests::isRequestFileName ("r.claimed-1-1"));

    // Trailing spaces are valid JSON, so only the size can make the big file void. Its 70013 bytes
    // are refused, while the 60014 bytes of the other are read.
    const auto padding = juce::String::repeatedString (" ", 70000);
    EXPECT_TRUE (requests::readRequest (make ("big.json", "{\"id\": \"big\"}" + padding)).isVoid());
    EXPECT_TRUE (dir.getChildFile ("big.json").exists()); // left for the sweep
    EXPECT_TRUE (requests::readRequest (make ("fits.json", "{\"id\": \"fits\"}" + padding.substring (0, 60000))).isObject());
    // A missing file gives the same void as one over the cap, so the result does not tell the two
    // apart.
    EXPECT_TRUE (requests::readRequest (dir.getChildFile ("missing.json")).isVoid());
}

TEST_F (Folder, OnlyTheFirstClaimWinsAndNothingIsReplaced)
{
    const auto request = make ("r.json", R"({"id": "r"})");
    // A claim renames the request within its folder and returns the new file, or an empty File
    // when it fails.
    const auto first = requests::claim (request, "r.claimed-1-1");
    ASSERT_EQ (first, dir.getChildFile ("r.claimed-1-1"));
    EXPECT_FALSE (request.exists());
    // The new name is free, so this fails only because the first claim moved the request away.
    // That is how two instances are kept from serving one request.
    EXPECT_EQ (requests::claim (request, "r.claimed-1-2"), juce::File()); // already gone

    const auto again = make ("r2.json", R"({"id": "r"})");
    // A plain rename can replace its target on some systems, which would lose the first claim.
    // Here the claim fails and the request stays where it was.
    EXPECT_EQ (requests::claim (again, "r.claimed-1-1"), juce::File()); // would replace a claim
    EXPECT_TRUE (again.exists());
    // A claim name must be a bare file name; one with a path part is refused, so the request
    // cannot leave its folder.
    EXPECT_EQ (requests::claim (again, "../r.claimed-1-1"), juce::File());
    EXPECT_EQ (requests::claim (again, "a/r.claimed-1-1"), juce::File());
    EXPECT_TRUE (again.exists());

    // A leading "~" is part of the name, not a home folder.
    const auto tilde = requests::claim (again, "~r.claimed-1-1");
    // The path is joined as text because juce::File::getChildFile takes a leading "~" for an
    // absolute path.
    EXPECT_EQ (tilde.getFullPathName(), dir.getFullPathName() + "/~r.claimed-1-1");
    EXPECT_TRUE (tilde.existsAsFile());
    EXPECT_FALSE (again.exists());
}

TEST_F (Folder, AnswersAreWholeAndTheirTemporaryFilesAreNeverJson)
{
    const auto target = dir.getChildFile ("r.done.json");
    // The answer is a failure, so the snapshot name passed with it is dropped and comes back empty
    // below.
    ASSERT_TRUE (kestrine::writeAtomically (target, requests::answer ("r", false, "ignored", "It failed.")));
    const auto text = target.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    // Once the CRLF pairs are removed, a remaining LF would be a line end without its CR.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    const auto answer = juce::JSON::parse (text);
    EXPECT_EQ (answer.getProperty ("id", {}).toString(), "r");
    EXPECT_FALSE ((bool) answer.getProperty ("ok", {}));
    EXPECT_EQ (answer.getProperty ("snapshot", {}).toString(), "");
    EXPECT_EQ (answer.getProperty ("error", {}).toString(), "It failed.");
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles, "*"), 1); // no temporary file left

    // The parent folder is made when missing.
    EXPECT_TRUE (kestrine::writeAtomically (dir.getChildFile ("live/a.json"), requests::answer ("a", true, "S", {})));
}

TEST_F (Folder, CapturedSnapshotsTakeAFreshName)
{
    kestrine::Snapshot record;
    record.name = "Mix";
    record.spectrum = { -1.0f, -2.0f, -3.0f };
    record.source = "first";
    ASSERT_TRUE (kestrine::SnapshotStore::save (record, dir));

    // Each save sees the files of the earlier ones, so the number moves on from 2 to 3.
    for (const auto* expected : { "Mix (2)", "Mix (3)" })
    {
        auto copy = record;
        copy.source = expected;
        ASSERT_TRUE (kestrine::SnapshotStore::saveUnderFreshName (copy, dir));
        // The chosen name is written back into the record passed in, which is how the caller
        // learns it.
        EXPECT_EQ (copy.name, expected);
    }

    // "Mix?" sanitises to the file name of "Mix", which is taken, and so on up to "Mix (3)".
    auto other = record;
    // The number is found by file name but added to the name as given: the record becomes "Mix?
    // (4)" and its file "Mix (4).json".
    other.name = "Mix?";
    ASSERT_TRUE (kestrine::SnapshotStore::saveUnderFreshName (other, dir));
    EXPECT_EQ (other.name, "Mix? (4)");
    EXPECT_TRUE (dir.getChildFile ("Mix (4).json").existsAsFile());

    // A name longer than a file name keeps: the number replaces its end.
    const auto longName = juce::String::repeatedString ("L", 70);
    // The first save keeps all 70 letters in the record. The second has to differ within the file
    // name, so it is cut to 60 letters plus the 4 characters of " (2)", 64 in all.
    for (const auto& expected : { longName, juce::String::repeatedString ("L", 60) + " (2)" })
    {
        auto copy = record;
        copy.name = longName;
        ASSERT_TRUE (kestrine::SnapshotStore::saveUnderFreshName (copy, dir));
        EXPECT_EQ (copy.name, expected);
    }

    kestrine::Snapshot loaded;
    ASSERT_TRUE (kestrine::SnapshotStore::load ("Mix", loaded, dir));
    EXPECT_EQ (loaded.source, "first");
    // Three named Mix, one from "Mix?" and two long ones.
    EXPECT_EQ (kestrine::SnapshotStore::list (dir).size(), 6u);
}
TEST_F (Folder, JudgedRequestsAreKnownUntilTheyChange)
{
    using Memory = kestrine::requests::RequestMemory;
    const auto mine = juce::String::fromUTF8 ("Basse \xc3\xa9t\xc3\xa9 \xe9\x9f\xb3 \xd7\xa9\xd7\x9c \xf0\x9f\x8e\xb8");
    // Shared by the files below, so where a row sets it again, the time cannot be what tells a
    // changed file from the old one.
    const juce::Time fixedTime (juce::Time::currentTimeMillis() - 60000);
    const auto write = [&] (const juce::String& name, const juce::String& text)
    {
        const auto file = make (name, text);
        file.setLastModificationTime (fixedTime);
        return file;
    };
    // The same file on disk, its bytes replaced.
    const auto overwrite = [] (const juce::File& file, const std::string& text)
    {
        // Truncating writes into the same file on disk. replaceWithText would put a new file in
        // its place, which is another row of the table.
        std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
        out << text;
    };
    // A judgement holds while the file's mark is unchanged, and the mark follows its time, size
    // and identity on disk. "Mine!" is as long as "Other", so the size stays equal. A rewrite in
    // place that keeps size and time therefore still counts as the same file.
    const struct
    {
        const char* what;
        std::function<void (const juce::File&)> change; // after it was judged for "Other"
        juce::String askingName;
        // True means the asking instance may skip the file without reading it.
        bool known;
    } cases[] = {
        { "unchanged, asked by another instance", {}, mine, true },
        { "unchanged, asked by its target in other letter case", {}, "OTHER", false },
        { "rewritten in place, same size, new time", [&] (const juce::File& f)
          { overwrite (f, R"({"target": "Mine!"})"); },
          mine, false },
        { "rewritten in place, same size and time", [&] (const juce::File& f)
          { overwrite (f, R"({"target": "Mine!"})"); f.setLastModificationTime (fixedTime); },
          mine, true },
        { "replaced by another file, same size and time", [&] (const juce::File& f)
          {
              // Made while the first file still exists, so the two are distinct files on disk.
              const auto other = write ("other.tmp", R"({"target": "Mine!"})");
              ASSERT_TRUE (other.moveFileTo (f));
              f.setLastModificationTime (fixedTime); },
          mine, false },
        { "grown", [&] (const juce::File& f)
          { f.appendText (" "); f.setLastModificationTime (fixedTime); },
          mine, false },
        { "removed", [&] (const juce::File& f)
          { f.deleteFile(); },
          mine, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new memory for each row, so no judgement carries over.
        Memory memory;
        const auto file = write ("r.json", R"({"target": "Other"})");
        memory.rememberTarget (file, Memory::markOf (file), "Other");
        // Unchanged rows hold an empty function, and calling one would throw.
        if (c.change)
            c.change (file);
        // The mark is taken again after the change; the one remembered above dates from before it.
        EXPECT_EQ (memory.isKnownNotFor (file, Memory::markOf (file), c.askingName), c.known);
        file.deleteFile();
    }

    // Unusable files stay known for everyone; a target longer than any name is nobody's.
    Memory memory;
    const auto broken = write ("broken.json", "{\"id\": ");
    // One character over the limit, each taking two bytes in UTF-8.
    const auto longTarget = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), Memory::longestTarget + 1);
    const auto far = write ("far.json", "{}");
    memory.rememberUnusable (broken, Memory::markOf (broken));
    memory.rememberTarget (far, Memory::markOf (far), longTarget);
    // Asking under the long target itself makes no difference: it is still known as not for that
    // instance.
    for (const auto& name : { mine, longTarget })
    {
        EXPECT_TRUE (memory.isKnownNotFor (broken, Memory::markOf (broken), name));
        EXPECT_TRUE (memory.isKnownNotFor (far, Memory::markOf (far), name));
    }

    // What a scan no longer lists is forgotten.
    memory.keepOnly ({ far });
    // Only far is left, so broken would be judged afresh if it were listed again.
    EXPECT_EQ (memory.size(), 1u);
    EXPECT_FALSE (memory.isKnownNotFor (broken, Memory::markOf (broken), mine));
}

TEST_F (Folder, FreshNamesComeFromTheFolderNames)
{
    kestrine::Snapshot record;
    record.spectrum = { -1.0f, -2.0f, -3.0f };
    const auto name = juce::String::fromUTF8 ("Caf\xc3\xa9 \xe9\x9f\xb3 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x8e\xb8");
    const struct
    {
        const char* what;
        // A "folder:" prefix asks for a directory of that name instead of a file.
        std::vector<juce::String> files; // there before the capture
        juce::String expected;
    } cases[] = {
        { "a free name", {}, name },
        { "its file is there", { name + ".json" }, name + " (2)" },
        { "its file and the next are there", { name + ".json", name + " (2).json" }, name + " (3)" },
        { "a numbered file of its stem could hold it", { name + " (2).json" }, name + " (3)" },
        { "a folder where its file would go", { "folder:" + name + ".json" }, name + " (2)" },
        { "a name that only looks numbered", { name + " (x).json", name + " ().json" }, name },
    };
    // The fourth row skips the plain name although no file has it, because a numbered file of the
    // stem exists, and goes on to 3. Brackets with a letter or nothing in them are not a number
    // and leave the name free.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each row starts from an empty folder, or files of earlier rows would push the number up.
        dir.deleteRecursively();
        dir.createDirectory();
        for (const auto& f : c.files)
        {
            if (f.startsWith ("folder:"))
                EXPECT_TRUE (dir.getChildFile (f.fromFirstOccurrenceOf ("folder:", false, false)).createDirectory());
            else
                make (f, "not a snapshot");
        }
        // The files made above hold no valid snapshot, so the choice has to rest on file names and
        // not on stored records.
        auto copy = record;
        copy.name = name;
        ASSERT_TRUE (kestrine::SnapshotStore::saveUnderFreshName (copy, dir));
        EXPECT_EQ (copy.name, c.expected);
        kestrine::Snapshot loaded;
        // The record must also be found again under the name that was chosen.
        EXPECT_TRUE (kestrine::SnapshotStore::load (c.expected, loaded, dir));
        for (const auto& f : c.files)
        {
            if (! f.startsWith ("folder:"))
            {
                // A text that still reads the same shows that the save went to a new file.
                EXPECT_EQ (dir.getChildFile (f).loadFileAsString(), "not a snapshot"); // nothing written over
            }
        }
    }
}
} // namespace
