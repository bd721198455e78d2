// The bridge's files: "live-bridge.json", the link key, installing the carried Remote Script
// and reading script versions.
#include "BridgeTestSupport.h"
#include "live/LinkKey.h"
#include "live/LiveScript.h"

#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Checks what a LiveBridge reads from and leaves on disk: its settings, its link key and the
// Remote Script it installs. The tests prepare a temporary folder, build a bridge over that
// folder's Places, and compare what describe(), the trace lines and the files themselves then say.
// Whatever the bridge has to find at start, such as a settings text or an odd thing in the key's
// place, must be on disk before it is constructed. Some checks call the key and version functions
// directly, without a bridge.
const juce::File scriptSource = livetest::scriptSourceFolder();

// Uses lstat, so a link reports its own mode and not its target's. The -1 for a path that cannot
// be examined equals no mode a test expects, so a missing file fails the comparison.
int modeOf (const juce::File& file)
{
    struct stat info
    {};
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return -1;
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
    return (int) (info.st_mode & 0777);
}

// The load result is not checked; an unreadable file gives an empty block, which differs from any
// carried file that has content.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

struct BridgeFiles : ::testing::Test
{
    // The three members build on one another in declaration order: the folder first, then the
    // places inside it, then the settings path. GoogleTest makes a new fixture for each test, so
    // tests share no files.
    livetest::TempFolder temp;
    LiveBridge::Places places = livetest::placesIn (temp.folder);
    juce::File settings = places.productFolder.getChildFile ("live-bridge.json");

    void writeSettings (const juce::String& text)
    {
        // The product folder may not exist yet, since this runs before a bridge is constructed,
        // and the text could not be written without it.
        places.productFolder.createDirectory();
        settings.replaceWithText (text);
    }
};

TEST_F (BridgeFiles, SettingsFileIsReadWithThePortClampedAndOnlyAnAbsoluteFolder)
{
    const auto outside = temp.folder.getChildFile ("Elsewhere").getFullPathName();
    const auto defaultFolder = places.defaultRemoteScriptsFolder.getFullPathName();
    struct Case
    {
        juce::String text;
        int port;
        juce::String scriptDir;
    };
    // Ports are cut to 1024..65535 and fractions dropped, so 9900.7 gives 9900. 1e12 does not fit
    // an int, so it reaches 65535 only if it is limited before being narrowed. Where the port is
    // absent, or the text is an array, broken or empty, 9878 applies, and a folder that is not
    // absolute falls back to the default one.
    const Case cases[] = {
        { R"({"port": 80, "scriptDir": ""})", 1024, defaultFolder },
        { R"({"port": 70000})", 65535, defaultFolder },
        { R"({"port": 9900.7})", 9900, defaultFolder },
        { R"({"port": "9911"})", 9911, defaultFolder },
        { R"({"port": 1e12})", 65535, defaultFolder },
        { R"({"scriptDir": ")" + outside + R"("})", 9878, outside },
        { R"({"scriptDir": "relative/Remote Scripts"})", 9878, defaultFolder },
        { R"({"scriptDir": "~/Remote Scripts"})", 9878, defaultFolder },
        { R"([9900])", 9878, defaultFolder },
        { R"({"port": 9900)", 9878, defaultFolder },
        { "", 9878, defaultFolder },
    };

    for (const auto& c : cases)
    {
        writeSettings (c.text);
        // A new bridge per case, because the settings are taken from the file when it is
        // constructed.
        LiveBridge bridge (places);
        const auto status = bridge.describe();
        EXPECT_EQ ((int) status["port"], c.port) << c.text;
        EXPECT_EQ (status["scriptDir"].toString(), c.scriptDir) << c.text;
        EXPECT_EQ (status["defaultScriptDir"].toString(), defaultFolder);
    }
}

TEST_F (BridgeFiles, SavedSettingsAreIndentedJsonWithCrLfWrittenWhole)
{
    const auto folder = temp.folder.getChildFile ("My Scripts");
    {
        // The inner block ends this bridge before the file is examined, so the second bridge below
        // can know the values only from disk.
        LiveBridge bridge (places);
        bridge.setPort (80);
        // The blanks around the path are trimmed before it is stored: the saved scriptDir is
        // compared with the bare path below.
        EXPECT_TRUE (bridge.setScriptFolderOverride ("  " + folder.getFullPathName() + " "));
        bridge.saveSettings();
    }

    juce::MemoryBlock raw;
    ASSERT_TRUE (settings.loadFileAsData (raw));
    const auto text = raw.toString();
    EXPECT_GT (text.indexOf ("\r\n"), 0);
    // With the CR LF pairs taken out, any CR or LF still found was standing alone.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1) << "a bare LF";
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\r'), -1) << "a bare CR";

    const auto parsed = juce::JSON::parse (text);
    EXPECT_EQ ((int) parsed["port"], 1024);
    EXPECT_EQ (parsed["scriptDir"].toString(), folder.getFullPathName());

    // Nothing is left beside it, and nothing that a folder scan for ".json" would pick up.
    const auto files = places.productFolder.findChildFiles (juce::File::findFiles, false, "*");
    // link.key is allowed here because starting the bridge creates it in the same folder.
    for (const auto& f : files)
        EXPECT_TRUE (f.getFileName() == "live-bridge.json" || f.getFileName() == "link.key") << f.getFileName();

    LiveBridge again (places);
    EXPECT_EQ ((int) again.describe()["port"], 1024);
    EXPECT_EQ (again.remoteScriptsDir(), folder);

    // An empty override is accepted, unlike a relative one, and is saved as an empty string, which
    // loads as the default folder.
    EXPECT_TRUE (again.setScriptFolderOverride (""));
    again.saveSettings();
    EXPECT_EQ (juce::JSON::parse (settings)["scriptDir"].toString(), "");
}

TEST_F (BridgeFiles, ScriptFolderMustBeAbsolute)
{
    LiveBridge bridge (places);
    const auto folder = temp.folder.getChildFile ("Scripts");
    // A valid override comes first, so that a refused path which cleared or replaced it would show
    // in remoteScriptsDir().
    ASSERT_TRUE (bridge.setScriptFolderOverride (folder.getFullPathName()));

    // The forms with a tilde need a refusal of their own, since JUCE's absolute path check accepts
    // a leading "~" on macOS.
    for (const auto* refused : { "relative/folder", "~/Music", "~", "./here" })
    {
        EXPECT_FALSE (bridge.setScriptFolderOverride (refused)) << refused;
        EXPECT_EQ (bridge.remoteScriptsDir(), folder) << refused;
    }
}

TEST_F (BridgeFiles, LinkKeyIsRandomHexKeptByTheUserAlone)
{
    const auto key = kestrine::live::loadOrCreateLinkKey (places.productFolder);
    const auto keyFile = places.productFolder.getChildFile ("link.key");
    // 64 hex digits carry 32 bytes.
    EXPECT_EQ (key.length(), 64);
    EXPECT_TRUE (key.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (modeOf (keyFile), 0600);
    EXPECT_EQ (keyFile.loadFileAsString().trim(), key);

    EXPECT_NE (kestrine::live::makeLinkKey(), kestrine::live::makeLinkKey());
    EXPECT_EQ (kestrine::live::loadOrCreateLinkKey (places.productFolder), key) << "kept across runs";

    ::chmod (keyFile.getFullPathName().toRawUTF8(), 0644);
    // Loose permissions alone do not cost the key: the same text comes back and only the mode
    // changes, so a copy already installed beside the script still matches.
    EXPECT_EQ (kestrine::live::loadOrCreateLinkKey (places.productFolder), key);
    EXPECT_EQ (modeOf (keyFile), 0600) << "a key others could read is tightened";

    // Five characters are no usable key, so here the content is replaced, and the new file must
    // again be private to the user.
    keyFile.replaceWithText ("short");
    const auto replaced = kestrine::live::loadOrCreateLinkKey (places.productFolder);
    EXPECT_TRUE (kestrine::live::isUsableLinkKey (replaced));
    EXPECT_NE (replaced, key);
    EXPECT_EQ (modeOf (keyFile), 0600);
}

TEST_F (BridgeFiles, WhatIsNoKeyFileIsSetAsideAndANewKeyIsMadeSayingSoOnce)
{
    const auto big = std::string (5000, 'a'); // hex digits, yet far more than any key file holds
    // Each make puts an obstacle at the key's path, and kind is the file type that must be found
    // again under the new name. Comparing types shows that the obstacle itself was moved, not read
    // and copied.
    const struct
    {
        const char* what;
        std::function<bool (const juce::File&)> make;
        mode_t kind;
    } cases[] = {
        { "a named pipe", [] (const juce::File& at)
          { return ::mkfifo (at.getFullPathName().toRawUTF8(), 0600) == 0; },
          S_IFIFO },
        { "a folder", [] (const juce::File& at)
          { return at.createDirectory() && at.getChildFile (juce::String::fromUTF8 ("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x8e\xb9")).replaceWithText ("keep"); },
          S_IFDIR },
        { "a file too large for a key", [&big] (const juce::File& at)
          { return at.replaceWithText (big); },
          S_IFREG },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets its own root, because the search for things set aside expects exactly one
        // match.
        livetest::TempFolder root;
        const auto where = livetest::placesIn (root.folder);
        ASSERT_TRUE (where.productFolder.createDirectory());
        const auto keyFile = where.productFolder.getChildFile ("link.key");
        ASSERT_TRUE (c.make (keyFile));

        // Opening the pipe would wait for a writer for good: the bridge starts all the same.
        LiveBridge bridge (where);
        const auto key = keyFile.loadFileAsString().trim();
        EXPECT_TRUE (kestrine::live::isUsableLinkKey (key));
        EXPECT_EQ (modeOf (keyFile), 0600);

        // Folders are searched for as well as files, since one obstacle is a folder.
        const auto aside = where.productFolder.findChildFiles (juce::File::findFilesAndDirectories, false, "link.key.*.invalid");
        ASSERT_EQ (aside.size(), 1);
        struct stat info
        {};
        // Only the type is read here; opening the pipe to look at it would block until a writer
        // came.
        ASSERT_EQ (::lstat (aside[0].getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & S_IFMT, c.kind);
        if (c.kind == S_IFREG)
        {
            // All 5000 characters are still there: setting aside does not shorten the file.
            EXPECT_EQ (aside[0].loadFileAsString(), juce::String (big));
        }
        if (c.kind == S_IFDIR)
        {
            EXPECT_EQ (aside[0].getChildFile (juce::String::fromUTF8 ("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x8e\xb9")).loadFileAsString(), "keep");
        }

        // Counts lines naming both the key's path and the new name, so that the user can find what
        // was moved; a second such line would fail as well.
        int said = 0;
        for (const auto& line : bridge.traceLines())
            said += line.contains (keyFile.getFullPathName()) && line.contains (aside[0].getFullPathName()) ? 1 : 0;
        EXPECT_EQ (said, 1);

        // The new key is kept on the next start, with nothing more said.
        LiveBridge again (where);
        EXPECT_EQ (keyFile.loadFileAsString().trim(), key);
        EXPECT_FALSE (again.traceLines().joinIntoString ("\n").contains (keyFile.getFullPathName()));
    }
}

TEST_F (BridgeFiles, AKeyFileThatIsALinkIsReplacedNeverFollowed)
{
    const auto elsewhere = temp.folder.getChildFile ("elsewhere.key");
    // "ab" 32 times is 64 hex digits, a well-formed key, so it can be turned down only for being
    // reached through a link.
    const auto theirs = juce::String::repeatedString ("ab", 32);
    ASSERT_TRUE (elsewhere.replaceWithText (theirs));
    ASSERT_TRUE (places.productFolder.createDirectory());
    const auto keyFile = places.productFolder.getChildFile ("link.key");
    // The link is made at keyFile and points to elsewhere; the argument is the link, not the
    // target.
    ASSERT_TRUE (elsewhere.createSymbolicLink (keyFile, true));

    const auto key = kestrine::live::loadOrCreateLinkKey (places.productFolder);
    EXPECT_NE (key, theirs);
    EXPECT_FALSE (keyFile.isSymbolicLink());
    EXPECT_EQ (keyFile.loadFileAsString().trim(), key);
    // The target keeps its text, which shows that the new key was not written through the link.
    EXPECT_EQ (elsewhere.loadFileAsString(), theirs);
}

TEST_F (BridgeFiles, InstallCopiesTheCarriedScriptUnchangedWithTheKeyBesideIt)
{
    LiveBridge bridge (places);
    const auto folder = places.defaultRemoteScriptsFolder.getChildFile ("KestrineLive");
    const auto cache = folder.getChildFile ("__pycache__");
    // JUCE's create() also makes the missing parent folders, so the script folder exists when
    // __init__.py is written next. Together they stand for an older installation with compiled
    // leftovers.
    cache.getChildFile ("KestrineLive.cpython-311.pyc").create();
    folder.getChildFile ("__init__.py").replaceWithText ("BRIDGE_VERSION = \"0.9.0\"\n");

    EXPECT_EQ (bridge.describe()["installedVersion"].toString(), "0.9.0");
    // An empty string means success; otherwise the text is the reason for the failure.
    EXPECT_EQ (bridge.installScript(), "");

    // Every file of the package in the source tree, carried and installed unchanged; the entry,
    // which Live loads the package through, comes last.
    const auto sources = scriptSource.findChildFiles (juce::File::findFiles, false, "*.py");
    ASSERT_TRUE (scriptSource.getChildFile ("__init__.py").existsAsFile());
    const auto carried = kestrine::live::bundledScript();
    // Stops the test on a mismatch. With __init__.py known to be in the source folder the count is
    // at least one, so back() below has an element.
    ASSERT_EQ (carried.size(), (size_t) sources.size());
    EXPECT_EQ (carried.back().fileName, "__init__.py");
    for (const auto& file : carried)
    {
        EXPECT_EQ (bytesOf (scriptSource.getChildFile (file.fileName)), file.data) << file.fileName << " differs from the source file";
        EXPECT_EQ (bytesOf (folder.getChildFile (file.fileName)), file.data) << file.fileName << " was not installed as carried";
    }
    // The old compiled files must go with the old sources, so the cache folder is removed as a
    // whole.
    EXPECT_FALSE (cache.exists());

    const auto key = folder.getChildFile ("link.key");
    EXPECT_EQ (modeOf (key), 0600);
    EXPECT_EQ (modeOf (places.productFolder.getChildFile ("link.key")), 0600);
    // The script's copy has to equal the bridge's own key, since both ends of the link use it.
    EXPECT_EQ (key.loadFileAsString(), places.productFolder.getChildFile ("link.key").loadFileAsString());

    const auto status = bridge.describe();
    EXPECT_EQ (status["installedVersion"].toString(), livetest::sourceScriptVersion());
    EXPECT_EQ (status["bundledVersion"].toString(), livetest::sourceScriptVersion());
    EXPECT_TRUE ((bool) status["installed"]);

    // Nothing else in the folder, in particular no temporary file.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), sources.size() + 1);
}

TEST_F (BridgeFiles, InstallRemovesALinkedCacheWithoutFollowingIt)
{
    LiveBridge bridge (places);
    const auto folder = places.defaultRemoteScriptsFolder.getChildFile ("KestrineLive");
    ASSERT_TRUE (folder.createDirectory());
    const auto precious = temp.folder.getChildFile ("precious");
    ASSERT_TRUE (precious.getChildFile ("keep.txt").create());
    // The cache is a link to a folder with a file in it, so a recursive delete that followed the
    // link would take keep.txt too.
    ASSERT_TRUE (precious.createSymbolicLink (folder.getChildFile ("__pycache__"), true));

    EXPECT_EQ (bridge.installScript(), "");
    EXPECT_FALSE (folder.getChildFile ("__pycache__").isSymbolicLink());
    // The link check alone would pass if a real folder had taken the link's place.
    EXPECT_FALSE (folder.getChildFile ("__pycache__").exists());
    EXPECT_TRUE (precious.getChildFile ("keep.txt").existsAsFile());
}

TEST_F (BridgeFiles, InstallIntoAFolderThatCannotBeMadeSaysWhy)
{
    LiveBridge bridge (places);
    const auto blocker = temp.folder.getChildFile ("a file");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    // The override is accepted although it names a file: only the form of the path is judged here,
    // and the failure comes when installing.
    ASSERT_TRUE (bridge.setScriptFolderOverride (blocker.getFullPathName()));

    const auto error = bridge.installScript();
    const auto target = blocker.getChildFile ("KestrineLive").getFullPathName();
    EXPECT_TRUE (error.startsWith ("Could not create " + target + ": ")) << error;
    // startsWith would also pass with nothing after the colon, so the length shows that a reason
    // follows.
    EXPECT_GT (error.length(), ("Could not create " + target + ": ").length()) << "the system's reason is missing";
    EXPECT_FALSE ((bool) bridge.describe()["installed"]);
}

TEST_F (BridgeFiles, InstalledVersionReadsUnknownWithoutAMarkerAndEmptyWithoutAFile)
{
    LiveBridge bridge (places);
    auto status = bridge.describe();
    EXPECT_EQ (status["installedVersion"].toString(), "");
    EXPECT_FALSE ((bool) status["installed"]);

    const auto installed = places.defaultRemoteScriptsFolder.getChildFile ("KestrineLive").getChildFile ("__init__.py");
    // create() makes the script folder as well, without which the text could not be written.
    ASSERT_TRUE (installed.create());
    installed.replaceWithText ("# an old script without a version\n");
    status = bridge.describe();
    EXPECT_EQ (status["installedVersion"].toString(), "unknown");
    EXPECT_TRUE ((bool) status["installed"]);
}

TEST_F (BridgeFiles, InstalledVersionIsReadFromTheHeadOfARegularFileOnly)
{
    const auto script = places.defaultRemoteScriptsFolder.getChildFile ("KestrineLive").getChildFile ("__init__.py");
    const auto marker = std::string ("BRIDGE_VERSION = \"2.3.4\"\n");
    const auto comment = std::string ("# Caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x8e\xb9 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d\n");
    // One head's length of "#" and a line break, so the marker after it begins just outside the
    // bytes that are read.
    const auto padding = std::string ((size_t) kestrine::live::versionHeadBytes, '#') + "\n";
    // truncate lengthens the file to 400 MB with zero bytes after the marker, and these do no
    // harm, while a NUL ahead of the marker hides it. That text is built with an explicit length
    // of 3, because a plain C string would end at the NUL. A pipe counts as installed but is not
    // opened, so its version is unknown.
    const struct
    {
        const char* what;
        std::function<bool (const juce::File&)> make;
        const char* version;
    } cases[] = {
        { "the marker near the start", [&] (const juce::File& at)
          { return at.replaceWithText (comment + marker); },
          "2.3.4" },
        { "400 MB with the marker in its head", [&] (const juce::File& at)
          { return at.replaceWithText (comment + marker) && ::truncate (at.getFullPathName().toRawUTF8(), 400LL * 1024 * 1024) == 0; },
          "2.3.4" },
        { "the marker past the head", [&] (const juce::File& at)
          { return at.replaceWithText (padding + marker); },
          "unknown" },
        { "a NUL before the marker", [&] (const juce::File& at)
          { const auto text = std::string ("#\0\n", 3) + marker; return at.replaceWithData (text.data(), text.size()); },
          "unknown" },
        { "a named pipe", [] (const juce::File& at)
          { return ::mkfifo (at.getFullPathName().toRawUTF8(), 0600) == 0; },
          "unknown" },
    };
    // One bridge serves all cases, so describe() has to look at the disk anew each time.
    LiveBridge bridge (places);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Clears what the last case left, then makes the folder again: mkfifo fails on an existing
        // path and creates no parents.
        script.getParentDirectory().deleteRecursively();
        ASSERT_TRUE (script.getParentDirectory().createDirectory());
        ASSERT_TRUE (c.make (script));
        EXPECT_EQ (kestrine::live::installedScriptVersion (places.defaultRemoteScriptsFolder), c.version);
        const auto status = bridge.describe();
        EXPECT_EQ (status["installedVersion"].toString(), c.version);
        EXPECT_TRUE ((bool) status["installed"]);
    }
}

TEST (ScriptVersion, TextBetweenTheMarkerAndTheNextQuote)
{
    struct Case
    {
        const char* script;
        const char* version;
    };
    // The marker must match to the letter, with its blanks and a double quote, and the text inside
    // is trimmed. The first of two markers wins. Without a closing quote the result is empty, not
    // the rest of the script.
    const Case cases[] = {
        { "BRIDGE_VERSION = \"0.11.0\"\n", "0.11.0" },
        { "# header\nBRIDGE_VERSION = \"  1.2.3 \"  # trailing\n", "1.2.3" },
        { "BRIDGE_VERSION = \"0.10.0\"\nBRIDGE_VERSION = \"0.11.0\"\n", "0.10.0" },
        { "BRIDGE_VERSION = \"\"\n", "" },
        { "BRIDGE_VERSION = '0.11.0'\n", "" },
        { "BRIDGE_VERSION=\"0.11.0\"\n", "" },
        { "BRIDGE_VERSION = \"0.11.0\n", "" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kestrine::live::versionInScript (c.script), c.version) << c.script;

    // The script's own marker reads as a version of three numbers.
    const auto version = livetest::sourceScriptVersion();
    EXPECT_TRUE (juce::StringArray::fromTokens (version, ".", "").size() == 3 && version.containsOnly ("0123456789."))
        << version;
}

TEST_F (BridgeFiles, StatusKeysInOrderAndNoLinkKey)
{
    LiveBridge bridge (places);
    const auto status = bridge.describe();
    juce::StringArray keys;
    // JUCE keeps properties in the order they were set, so the joined names show the order in
    // which describe() adds them.
    for (const auto& property : status.getDynamicObject()->getProperties())
        keys.add (property.name.toString());
    EXPECT_EQ (keys.joinIntoString (","),
               "connected,status,liveVersion,remoteVersion,lastError,port,bundledVersion,installedVersion,"
               "installed,scriptDir,defaultScriptDir,platform");
    EXPECT_EQ (status["platform"].toString(), "macos");

    // The key is read from disk to give the two searches below the real text to look for.
    const auto key = places.productFolder.getChildFile ("link.key").loadFileAsString().trim();
    ASSERT_FALSE (key.isEmpty());
    bridge.addTrace ("something");
    EXPECT_FALSE (juce::JSON::toString (status).contains (key));
    EXPECT_FALSE (bridge.traceLines().joinIntoString ("\n").contains (key));
}
}
