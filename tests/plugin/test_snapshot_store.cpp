// The snapshot files on disk: their exact form, checked against an independent reader in
// Python, and the store's save, list, locate, load, rename and delete.
#include "records/SnapshotStore.h"

#include "snapshot_test_support.h"

#include <cfloat>
#include <cstdlib>
#include <limits>
#include <string>

namespace
{
using namespace snapshot_test;
using kestrine::Snapshot;
using kestrine::SnapshotStore;

// The accented and other non-ASCII texts are written as UTF-8 bytes, and JUCE's plain constructor
// from const char* does not read those as UTF-8.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// The smallest snapshot the store accepts in these tests: three spectrum values are listed, two
// are not. The fixed creation time keeps results independent of the clock.
Snapshot makeSnapshot (const juce::String& name, const juce::String& created = "2024-05-01T12:00:00.000+00:00")
{
    Snapshot s;
    s.name = name;
    s.created = created;
    s.spectrum = { -30.0f, -40.0f, -50.0f };
    s.source = "test";
    return s;
}

// Reads the file as bytes with no change to line endings, so a "\r\n" in the file stays visible to
// the comparison.
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block.toString().toStdString();
}

// Lists folders as well as files, hidden ones included, so a temporary file left behind shows up.
// The sort is case-sensitive, and expected lists must be in that order: "Mix (2).json" comes
// before "Mix.json" because a space sorts before a dot.
juce::StringArray fileNamesIn (const juce::File& folder, bool recursive = false)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, recursive, "*"))
        names.add (f.getRelativePathFrom (folder));
    names.sort (false);
    return names;
}

class SnapshotStoreTest : public ::testing::Test
{
protected:
    ScratchFolder scratch;
    // Two levels below the scratch root and not created here, so the first save has to make both
    // folders.
    const juce::File folder = scratch.root.getChildFile ("Kestrine").getChildFile ("snapshots");

    // Reads the name straight from the JSON without the store, so a mistake in the store's own
    // lookup cannot hide. A number comes back as its text.
    juce::String nameStoredIn (const juce::File& file) const
    {
        return juce::JSON::parse (file).getProperty ("name", {}).toString();
    }

    void writeText (const juce::String& fileName, const juce::String& text) const
    {
        folder.createDirectory();
        ASSERT_TRUE (folder.getChildFile (fileName).replaceWithText (text));
    }

    // Puts a well-formed snapshot under any file name, which lets the file's name and the name it
    // holds differ.
    void writeSnapshotAs (const juce::String& fileName, const Snapshot& s) const { writeText (fileName, s.toFileText()); }
};

//==============================================================================
TEST_F (SnapshotStoreTest, SavedFileMatchesTheGoldenFileByteForByte)
{
    // Every number here has an exact binary form, so its text does not depend on rounding. The
    // fields left unset, spaceR and lufsS, show what an untouched snapshot writes: an empty text
    // and -100.0.
    Snapshot s;
    s.name = utf8 ("Bass \xc3\xa9lan");
    s.created = "2024-05-01T12:34:56.789+02:00";
    s.sampleRate = 44100.0;
    s.block = 4096;
    s.spectrum = { -60.0f, 0.0f, 1.5f, -0.25f };
    s.spaceL = { 1.0f, -3.0f, 0.5f };
    s.lufsI = -14.25f;
    s.lra = 6.5f;
    s.truePeak = 0.5f;
    s.rms = 0.125f;
    s.peak = 0.75f;
    s.correlation = -0.25f;
    s.source = "10 s of what was playing";

    ASSERT_TRUE (SnapshotStore::save (s, folder));

    // The exact form to keep: this key order, "\r\n" between lines with none after the last brace,
    // whole numbers held as floating point written with ".0", and accents as plain UTF-8 rather
    // than escapes. The lists are base64 of 32-bit floats, so four values take 16 bytes and 24
    // characters.
    const std::string golden =
        "{\r\n"
        "  \"name\": \"Bass \xc3\xa9lan\",\r\n"
        "  \"created\": \"2024-05-01T12:34:56.789+02:00\",\r\n"
        "  \"sampleRate\": 44100.0,\r\n"
        "  \"block\": 4096,\r\n"
        "  \"spectrum\": \"AABwwgAAAAAAAMA/AACAvg==\",\r\n"
        "  \"spaceL\": \"AACAPwAAQMAAAAA/\",\r\n"
        "  \"spaceR\": \"\",\r\n"
        "  \"lufsI\": -14.25,\r\n"
        "  \"lufsS\": -100.0,\r\n"
        "  \"lra\": 6.5,\r\n"
        "  \"truePeak\": 0.5,\r\n"
        "  \"rms\": 0.125,\r\n"
        "  \"peak\": 0.75,\r\n"
        "  \"correlation\": -0.25,\r\n"
        "  \"source\": \"10 s of what was playing\"\r\n"
        "}";

    const auto file = folder.getChildFile (utf8 ("Bass \xc3\xa9lan.json"));
    EXPECT_EQ (bytesOf (file), golden);
    // Written whole through a temporary file that is gone afterwards.
    EXPECT_EQ (fileNamesIn (folder), juce::StringArray { file.getFileName() });
}

// Compares floating-point fields by their bit patterns written in hex. That catches a change in
// the last bit, and it lets NaN match NaN, which an ordinary comparison never would.
void expectSameAsPython (const Snapshot& s, const juce::var& python)
{
    EXPECT_EQ (s.name, python["name"].toString());
    EXPECT_EQ (s.created, python["created"].toString());
    EXPECT_EQ (s.source, python["source"].toString());
    EXPECT_EQ (hexBits (s.sampleRate), python["sampleRate"].toString());
    EXPECT_EQ (s.block, static_cast<int> (python["block"]));
    EXPECT_EQ (hexBits (s.spectrum), textsOf (python["spectrum"]));
    EXPECT_EQ (hexBits (s.spaceL), textsOf (python["spaceL"]));
    EXPECT_EQ (hexBits (s.spaceR), textsOf (python["spaceR"]));

    const std::pair<const char*, float> numbers[] = { { "lufsI", s.lufsI }, { "lufsS", s.lufsS }, { "lra", s.lra }, { "truePeak", s.truePeak }, { "rms", s.rms }, { "peak", s.peak }, { "correlation", s.correlation } };
    for (const auto& [key, value] : numbers)
        EXPECT_EQ (hexBits (value), python[key].toString()) << key;
}

TEST_F (SnapshotStoreTest, PythonReadsBackExactlyWhatWasSaved)
{
    Snapshot s;
    s.name = utf8 ("Quote \" back\\slash \xe2\x9c\x93"); // survives sanitising as " and \ are only dropped from the file name
    s.created = Snapshot::currentTimeText();
    s.sampleRate = 44100.5;
    s.block = 8192;
    // 4097 is 8192 / 2 + 1, a full spectrum for the block size above. Most of the values have no
    // short decimal form, so any loss on the way through the file would show.
    for (int i = 0; i < 4097; ++i)
        s.spectrum.push_back (-140.0f + static_cast<float> (i) * 0.0371f);
    // A NaN, an infinity and a number too small for the normal float range: values that JSON
    // numbers either cannot hold or easily lose. The list's length also differs from that of
    // spaceR, so a mix-up of the two would be noticed.
    s.spaceL = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(), FLT_MIN / 8.0f };
    s.spaceR = { 1.0f, 2.0f };
    // These numbers are written as decimal text, so they are chosen to be awkward: no exact binary
    // form, very small, very large, or more digits than a float keeps. The text must still lead
    // back to the same bits.
    s.lufsI = -14.3f;
    s.lufsS = -0.000001f;
    s.lra = 123456.789f;
    s.truePeak = 1.0e-7f;
    s.rms = 3.0e9f;
    s.peak = 0.1f;
    s.correlation = -0.999f;
    s.source = "line one\nline two\t\"quoted\"";

    ASSERT_TRUE (SnapshotStore::save (s, folder));
    // Asks the store for the file, since its name differs from the snapshot's: the quote and the
    // backslash are dropped from it.
    const auto file = SnapshotStore::locate (s.name, folder);
    ASSERT_TRUE (file.existsAsFile());

    const auto answer = runChecker ("check", file);
    ASSERT_EQ (answer.exitCode, 0) << answer.text;
    expectSameAsPython (s, answer.value);

    // The store's own reading is held against Python's values and not just against the saved
    // snapshot, so both readers must agree on the same file.
    Snapshot back;
    ASSERT_TRUE (SnapshotStore::load (s.name, back, folder));
    expectSameAsPython (back, answer.value);
}

TEST_F (SnapshotStoreTest, ReadsAFileWrittenByPython)
{
    folder.createDirectory();
    // The name comes from the script's answer, so the store has to find the snapshot by what the
    // file holds, whatever the file is called.
    const auto answer = runChecker ("write", folder.getChildFile ("from-python.json"));
    ASSERT_EQ (answer.exitCode, 0) << answer.text;
    const auto name = answer.value["name"].toString();

    Snapshot loaded;
    ASSERT_TRUE (SnapshotStore::load (name, loaded, folder));
    expectSameAsPython (loaded, answer.value);

    const auto listed = SnapshotStore::list (folder);
    ASSERT_EQ (listed.size(), 1u);
    expectSameAsPython (listed[0], answer.value);
}

//==============================================================================
TEST_F (SnapshotStoreTest, ListSortsByCreatedTextAndSkipsWhatIsNotASnapshot)
{
    // By text, not by instant: 10:00 at +09:00 is earlier than 09:30 at +00:00 but sorts after.
    ASSERT_TRUE (SnapshotStore::save (makeSnapshot ("Tokyo", "2024-03-01T10:00:00.000+09:00"), folder));
    ASSERT_TRUE (SnapshotStore::save (makeSnapshot ("London", "2024-03-01T09:30:00.000+00:00"), folder));
    ASSERT_TRUE (SnapshotStore::save (makeSnapshot ("Older", "2023-12-31T23:59:59.999+00:00"), folder));
    ASSERT_TRUE (SnapshotStore::save (makeSnapshot ("Undated", ""), folder));

    // From here on come the things the list must pass over: a spectrum that is too short, broken
    // or foreign JSON, an empty file, valid snapshots under other endings, and a folder whose name
    // ends in ".json".
    auto tooShort = makeSnapshot ("Two values");
    tooShort.spectrum = { 1.0f, 2.0f };
    writeSnapshotAs ("Two values.json", tooShort);
    writeText ("Broken.json", "{\"name\": \"Broken\", \"spectrum\": ");
    writeText ("Array.json", "[1, 2, 3]");
    writeText ("Empty.json", "");
    // The content is a valid snapshot, so only the ending keeps this out, as it should for a
    // temporary file left by an interrupted save.
    writeSnapshotAs (".Left over.json.1f2e.tmp", makeSnapshot ("Left over"));
    writeSnapshotAs ("Other ending.txt", makeSnapshot ("Other ending"));
    folder.getChildFile ("Folder.json").createDirectory();
    // A valid snapshot one level down: the list does not look into subfolders.
    folder.getChildFile ("Folder.json").getChildFile ("Inside.json").replaceWithText (makeSnapshot ("Inside").toFileText());

    juce::StringArray names;
    for (const auto& s : SnapshotStore::list (folder))
        names.add (s.name);

    // An empty creation text sorts before any date, so the undated snapshot comes first.
    EXPECT_EQ (names, (juce::StringArray { "Undated", "Older", "London", "Tokyo" }));
}

TEST_F (SnapshotStoreTest, ListOfAMissingFolderIsEmpty)
{
    EXPECT_TRUE (SnapshotStore::list (folder).empty());
    // Listing must not create the folder as a side effect.
    EXPECT_FALSE (folder.exists());
}

TEST_F (SnapshotStoreTest, LocateFindsAFileOfAnotherNameByTheNameItHolds)
{
    writeSnapshotAs ("renamed by hand.json", makeSnapshot ("Original"));
    writeText ("unrelated.json", "{\"name\": \"Something else\"}");

    EXPECT_EQ (SnapshotStore::locate ("Original", folder), folder.getChildFile ("renamed by hand.json"));
    // The held name "Original" does not match, so the answer is the file that "original" would be
    // given, whether or not it exists.
    EXPECT_EQ (SnapshotStore::locate ("original", folder), folder.getChildFile ("original.json")); // case counts

    Snapshot loaded;
    ASSERT_TRUE (SnapshotStore::load ("Original", loaded, folder));
    EXPECT_EQ (loaded.name, "Original");

    // Nothing holds the name: the file it would have, which does not exist.
    EXPECT_EQ (SnapshotStore::locate ("Missing", folder), folder.getChildFile ("Missing.json"));
    // A failed load leaves the caller's snapshot as it was, so the marker must still be there.
    loaded.name = "untouched";
    EXPECT_FALSE (SnapshotStore::load ("Missing", loaded, folder));
    EXPECT_EQ (loaded.name, "untouched");
}

TEST_F (SnapshotStoreTest, LoadReadsDefaultsForMissingKeys)
{
    // Only a name and a spectrum of three values, the least that loads here. Every other field has
    // to come from the snapshot's defaults.
    writeText ("Bare.json", "{\"name\": \"Bare\", \"spectrum\": \"AACAPwAAAEAAAEBA\"}");
    Snapshot loaded;
    ASSERT_TRUE (SnapshotStore::load ("Bare", loaded, folder));
    EXPECT_EQ (loaded.sampleRate, 48000.0);
    EXPECT_EQ (loaded.block, 8192);
    EXPECT_EQ (loaded.lufsI, -100.0f);
}

//==============================================================================
TEST (SnapshotStoreNames, SanitiseTrimsRemovesAndCuts)
{
    const juce::String seventy = juce::String::repeatedString ("abcdefghij", 7);
    const juce::String accents = juce::String::repeatedString (utf8 ("\xc3\xa9"), 70);

    // The steps run in a fixed order: trim, remove the forbidden characters, cut to 64. So " ?a"
    // gives "a", while "a ?" has nothing to trim at first and keeps the space that removing "?"
    // leaves at its end. Dots and "~" stay, which is harmless only because no slash survives.
    const std::pair<juce::String, juce::String> cases[] = {
        { "  Mix  ", "Mix" },
        { "a\"#@,;:<>*^|?\\/b", "ab" },
        { "Mix?", "Mix" },
        { " ?a", "a" },
        { "a ?", "a " }, // trimmed before the removal
        { "/:/:", "" },
        { "", "" },
        { "a/../b", "a..b" },
        { "~x", "~x" },
        { seventy, seventy.substring (0, 64) },
        { accents, accents.substring (0, 64) }, // characters, not bytes
        { utf8 ("Caf\xc3\xa9 (take 2) & [final]"), utf8 ("Caf\xc3\xa9 (take 2) & [final]") },
    };

    for (const auto& [name, expected] : cases)
        EXPECT_EQ (SnapshotStore::sanitise (name), expected) << name;

    EXPECT_EQ (SnapshotStore::sanitise (accents).length(), 64);
}

TEST_F (SnapshotStoreTest, NoNameLeadsOutsideTheSnapshotsFolder)
{
    // JUCE reads a leading "~" as a path from a home folder, and anything else that is not
    // absolute as relative to the working directory; point both at an empty sandbox so an
    // escape would show there instead of touching the real ones.
    const auto sandbox = scratch.root.getChildFile ("sandbox");
    ASSERT_TRUE (sandbox.createDirectory());
    // The home folder and the working directory belong to the whole process, so both are put back
    // below. Between here and there only expectations are used, as a failed assertion would return
    // early and leave later tests in the sandbox.
    const auto oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    const auto oldDirectory = juce::File::getCurrentWorkingDirectory();
    ::setenv ("HOME", sandbox.getFullPathName().toRawUTF8(), 1);
    sandbox.setAsCurrentWorkingDirectory();

    struct Case
    {
        const char* name;
        bool saved;
    };
    // A leading "~" is part of the file's name: the snapshot is stored, inside the folder.
    const Case cases[] = { { "~x", true }, { "~root", true }, { "~", true }, { " ~/x", true }, { "..", true }, { ".", true }, { "a/../b", true }, { "../../escape", true }, { "/etc/passwd", true } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (SnapshotStore::save (makeSnapshot (c.name), folder), c.saved) << c.name;

        // An empty file is the answer for a name that cannot be stored; for the others the parent
        // must be the folder itself and not merely some folder above or below it.
        const auto file = SnapshotStore::fileFor (c.name, folder);
        EXPECT_TRUE (file == juce::File() || file.getParentDirectory() == folder) << c.name;

        Snapshot loaded;
        // Loads by the name as given and not by its cleaned form, since the snapshot keeps its
        // full name inside the file.
        EXPECT_EQ (SnapshotStore::load (c.name, loaded, folder), c.saved) << c.name;
    }

    oldDirectory.setAsCurrentWorkingDirectory();
    ::setenv ("HOME", oldHome.toRawUTF8(), 1);

    // An escape through "~" or a relative path would have left something here, at any depth.
    EXPECT_EQ (fileNamesIn (sandbox, true), juce::StringArray());
    // Everything written lies directly in the snapshots folder.
    for (const auto& path : fileNamesIn (scratch.root, true))
        EXPECT_TRUE (path == "sandbox" || path == "Kestrine" || path == "Kestrine/snapshots"
                     || (path.startsWith ("Kestrine/snapshots/") && ! path.substring (19).containsChar ('/')))
            << path;
    // Nine names give nine files. ".." becomes "...json" once the ending is added, and
    // "../../escape" loses its slashes and keeps four dots. " ~/x" is reduced to "~x", whose file
    // is already taken by the snapshot of that name, so it goes to "~x (2).json".
    juce::StringArray expected { "...json", "..json", "a..b.json", "....escape.json", "etcpasswd.json",
                                 "~x.json", "~root.json", "~.json", "~x (2).json" };
    expected.sort (false);
    EXPECT_EQ (fileNamesIn (folder), expected);
}

TEST_F (SnapshotStoreTest, NamesSharingAFileKeepBothSnapshots)
{
    // "Mix" and "Mix?" both reduce to "Mix.json". The different loudness values tell later which
    // of the two was loaded.
    auto mix = makeSnapshot ("Mix");
    mix.lufsI = -10.0f;
    auto query = makeSnapshot ("Mix?");
    query.lufsI = -20.0f;

    ASSERT_TRUE (SnapshotStore::save (mix, folder));
    ASSERT_TRUE (SnapshotStore::save (query, folder));
    query.lufsI = -21.0f; // saved again: replaces its own file, no third file
    ASSERT_TRUE (SnapshotStore::save (query, folder));

    EXPECT_EQ (fileNamesIn (folder), (juce::StringArray { "Mix (2).json", "Mix.json" }));
    EXPECT_EQ (nameStoredIn (folder.getChildFile ("Mix.json")), "Mix");
    EXPECT_EQ (SnapshotStore::list (folder).size(), 2u);

    Snapshot loaded;
    ASSERT_TRUE (SnapshotStore::load ("Mix", loaded, folder));
    EXPECT_EQ (loaded.lufsI, -10.0f);
    ASSERT_TRUE (SnapshotStore::load ("Mix?", loaded, folder));
    EXPECT_EQ (loaded.lufsI, -21.0f);

    // Deleting one leaves the other, whichever file it sits in.
    ASSERT_TRUE (SnapshotStore::remove ("Mix", folder));
    // Only "Mix (2).json" is left now. "Mix?" is still found in it by the name it holds, and "Mix"
    // must not fall back to it.
    ASSERT_TRUE (SnapshotStore::load ("Mix?", loaded, folder));
    EXPECT_FALSE (SnapshotStore::load ("Mix", loaded, folder));
    EXPECT_FALSE (SnapshotStore::remove ("Mix", folder));
    EXPECT_EQ (SnapshotStore::list (folder).size(), 1u);
}

TEST_F (SnapshotStoreTest, SaveKeepsAFileItDoesNotOwnAndRefusesEmptyNames)
{
    // Valid JSON that holds another name belongs to someone else, so the save has to step aside to
    // "Notes (2).json". The folder on the next line blocks its name in the same way.
    writeText ("Notes.json", "{\"name\": \"Not a snapshot, but not ours either\"}");
    folder.getChildFile ("Folder.json").createDirectory();

    ASSERT_TRUE (SnapshotStore::save (makeSnapshot ("Notes"), folder));
    ASSERT_TRUE (SnapshotStore::save (makeSnapshot ("Folder"), folder));
    EXPECT_EQ (nameStoredIn (folder.getChildFile ("Notes.json")), "Not a snapshot, but not ours either");
    EXPECT_EQ (nameStoredIn (folder.getChildFile ("Notes (2).json")), "Notes");
    EXPECT_EQ (nameStoredIn (folder.getChildFile ("Folder (2).json")), "Folder");

    // Nothing is left of this name after cleaning, so it is refused just like an empty one, and
    // neither attempt may leave a file.
    EXPECT_FALSE (SnapshotStore::save (makeSnapshot ("  :/?  "), folder));
    EXPECT_FALSE (SnapshotStore::save (makeSnapshot (""), folder));
    EXPECT_EQ (fileNamesIn (folder), (juce::StringArray { "Folder (2).json", "Folder.json", "Notes (2).json", "Notes.json" }));
}

TEST_F (SnapshotStoreTest, SaveReplacesAFileOfItsNameThatHoldsNoJson)
{
    // A file in the way is overwritten if it cannot be parsed or if it holds the very name being
    // saved. Any other valid JSON is kept, and the snapshot goes to the " (2)" file.
    const struct
    {
        const char* name;
        const char* text;
        bool replaced;
    } cases[] = {
        { "Empty", "", true },
        { "Text", "not json", true },
        { "Cut", "{\"name\": \"Cut\", \"spectrum\": ", true },
        { "Seven", "{\"name\": 7}", false }, // JSON of another name: kept
        { "Array", "[1, 2, 3]", false },
        { "Nameless", "{\"spectrum\": \"\"}", false },
        { "7", "{\"name\": 7}", true }, // holds the name 7, as var reads it
    };
    for (const auto& c : cases)
    {
        writeText (juce::String (c.name) + ".json", c.text);
        ASSERT_TRUE (SnapshotStore::save (makeSnapshot (c.name), folder)) << c.name;

        const auto second = folder.getChildFile (juce::String (c.name) + " (2).json");
        EXPECT_EQ (second.exists(), ! c.replaced) << c.name;
        EXPECT_EQ (nameStoredIn (c.replaced ? folder.getChildFile (juce::String (c.name) + ".json") : second),
                   juce::String (c.name));
        Snapshot loaded;
        // Whichever file was used, the snapshot must be found again by its name.
        EXPECT_TRUE (SnapshotStore::load (c.name, loaded, folder)) << c.name;
    }
}

TEST_F (SnapshotStoreTest, LoadsFieldsAnotherToolWroteAsOtherKinds)
{
    // The name is a number and the two numbers are texts. Each is converted on loading, and the
    // lookup compares the name as text too, so 2024 is found as "2024".
    writeText ("by another tool.json",
               "{\"name\": 2024, \"sampleRate\": \"44100\", \"block\": \"4096\", \"spectrum\": \"AACAPwAAAEAAAEBA\"}");
    Snapshot loaded;
    ASSERT_TRUE (SnapshotStore::load ("2024", loaded, folder));
    EXPECT_EQ (loaded.name, "2024");
    EXPECT_EQ (loaded.sampleRate, 44100.0);
    EXPECT_EQ (loaded.block, 4096);
    EXPECT_EQ (SnapshotStore::locate ("2024", folder), folder.getChildFile ("by another tool.json"));
}

TEST_F (SnapshotStoreTest, SaveFailsCleanlyWhenTheFolderCannotBeMade)
{
    // A plain file stands where the parent folder should be, so the snapshots folder cannot be
    // created and the save has to report failure.
    ASSERT_TRUE (scratch.root.getChildFile ("Kestrine").replaceWithText ("a file where the folder should be"));
    EXPECT_FALSE (SnapshotStore::save (makeSnapshot ("Lost"), folder));
}

//==============================================================================
TEST_F (SnapshotStoreTest, RenameMovesTheSnapshotAndKeepsItsFields)
{
    auto a = makeSnapshot ("Alpha", "2020-01-01T00:00:00.000+00:00");
    a.lufsI = -12.5f;
    ASSERT_TRUE (SnapshotStore::save (a, folder));

    // The new name is trimmed for the file and also for the name stored in it, as the load below
    // shows.
    ASSERT_TRUE (SnapshotStore::rename ("Alpha", "  Beta  ", folder));
    EXPECT_EQ (fileNamesIn (folder), juce::StringArray { "Beta.json" });

    Snapshot b;
    ASSERT_TRUE (SnapshotStore::load ("Beta", b, folder));
    EXPECT_EQ (b.name, "Beta");
    // Renaming keeps the original creation time, so the snapshot keeps its place in the sorted
    // list.
    EXPECT_EQ (b.created, "2020-01-01T00:00:00.000+00:00");
    EXPECT_EQ (b.lufsI, -12.5f);

    // Nothing changes for a missing snapshot or a name that cannot be stored.
    EXPECT_FALSE (SnapshotStore::rename ("Alpha", "Gamma", folder));
    EXPECT_FALSE (SnapshotStore::rename ("Beta", " /?: ", folder));
    EXPECT_EQ (fileNamesIn (folder), juce::StringArray { "Beta.json" });

    // A leading "~" names a file in the folder like any other character.
    ASSERT_TRUE (SnapshotStore::rename ("Beta", "~home", folder));
    EXPECT_EQ (fileNamesIn (folder), juce::StringArray { "~home.json" });
    ASSERT_TRUE (SnapshotStore::load ("~home", b, folder));
    EXPECT_EQ (b.lufsI, -12.5f);
}

TEST_F (SnapshotStoreTest, RenameByLetterCaseOrOntoASharedFileLeavesOneFile)
{
    ASSERT_TRUE (SnapshotStore::save (makeSnapshot ("Mix"), folder));

    // On a file system that ignores letter case, "Mix.json" and "mix.json" are one file. Writing
    // the new one and then deleting the old one would lose the snapshot there.
    ASSERT_TRUE (SnapshotStore::rename ("Mix", "mix", folder));
    EXPECT_EQ (fileNamesIn (folder), juce::StringArray { "mix.json" });

    // The new name's file is the old snapshot's own: it is reused.
    ASSERT_TRUE (SnapshotStore::rename ("mix", "mix?", folder));
    EXPECT_EQ (fileNamesIn (folder), juce::StringArray { "mix.json" });
    // The file name stays the same while the name inside changes, so the rename has to rewrite the
    // content even though no file moves.
    EXPECT_EQ (nameStoredIn (folder.getChildFile ("mix.json")), "mix?");
}

TEST_F (SnapshotStoreTest, RenameOntoAnotherStoredNameReplacesIt)
{
    auto one = makeSnapshot ("One");
    one.lufsI = -1.0f;
    auto two = makeSnapshot ("Two");
    two.lufsI = -2.0f;
    ASSERT_TRUE (SnapshotStore::save (one, folder));
    ASSERT_TRUE (SnapshotStore::save (two, folder));

    // The target name is already stored, so its snapshot is replaced without a refusal. The
    // loudness of -1 proves that the content of "One" survived and that of "Two" is gone.
    ASSERT_TRUE (SnapshotStore::rename ("One", "Two", folder));
    EXPECT_EQ (fileNamesIn (folder), juce::StringArray { "Two.json" });
    Snapshot loaded;
    ASSERT_TRUE (SnapshotStore::load ("Two", loaded, folder));
    EXPECT_EQ (loaded.lufsI, -1.0f);
}

TEST_F (SnapshotStoreTest, RenameNextToASnapshotSharingTheFileNameKeepsIt)
{
    ASSERT_TRUE (SnapshotStore::save (makeSnapshot ("Mix"), folder));
    ASSERT_TRUE (SnapshotStore::save (makeSnapshot ("Draft"), folder));

    // "Mix?" and "Mix" are different names that only share a file name, so unlike a rename onto
    // the same name this must not replace anything. The renamed snapshot takes the " (2)" file.
    ASSERT_TRUE (SnapshotStore::rename ("Draft", "Mix?", folder));
    EXPECT_EQ (fileNamesIn (folder), (juce::StringArray { "Mix (2).json", "Mix.json" }));

    Snapshot loaded;
    EXPECT_TRUE (SnapshotStore::load ("Mix", loaded, folder));
    EXPECT_TRUE (SnapshotStore::load ("Mix?", loaded, folder));
    EXPECT_FALSE (SnapshotStore::load ("Draft", loaded, folder));
}
}
