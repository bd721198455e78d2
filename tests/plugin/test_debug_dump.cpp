// Debug dumps, the editor trace and kestrineDebug's "open".
#include "analysis_test_support.h"
#include "common/TraceLog.h"
#include "plugin/editor/features/DebugDump.h"
#include "common/FolderOpener.h"
#include "records/SnapshotStore.h"
#include "live/LiveBridge.h"
#include "PluginTestHelpers.h"
#include "../live/MockLive.h"

using namespace analysis_test;

namespace
{
// Adds the kestrineDebug calls to the shared fixture. A dump's reply names the folder it made, and
// the tests then read state.json and trace.txt from there.
struct DebugDumpTest : AnalysisFixture
{
    juce::var debug (juce::var argument) { return call ("kestrineDebug", argument); }
    // An undefined page leaves the property out of the request altogether, which is the case of a
    // page that sent nothing; any other value, even a void one, is passed on.
    juce::var dump (juce::var page = juce::var::undefined())
    {
        auto request = object ({ { "action", "dump" } });
        if (! page.isUndefined())
            request.getDynamicObject()->setProperty ("page", page);
        return debug (request);
    }
    // The folder name is the fixture's wall time to the second, a dash, and the instance name as
    // sanitise() leaves it. Call it with the clock and name as they were at the dump.
    juce::String expectedFolderName() const
    {
        return wallTime.formatted ("%Y%m%d-%H%M%S") + "-" + kestrine::SnapshotStore::sanitise (processor.getInstanceName());
    }
};

// Live's words reach the link's trace inside its error lines; line breaks in them stay on
// that line, so Live cannot forge a line of its own, or one of the editor's, in a dump.
TEST_F (DebugDumpTest, ALineBreakFromLiveCannotForgeATraceLine)
{
    const juce::String forged = "12:00:00 forged";
    // In the raw string the \n and \r\n are JSON escapes, so they turn into real line breaks only
    // when the reply is parsed.
    livetest::MockLive live ([] (const juce::var&)
                             { return livetest::MockLive::reply (R"({"status": "error", "message": "nope\nbridge  12:00:00 forged\r\neditor  12:00:00 forged"})"); });
    ASSERT_TRUE (live.isListening());
    auto& bridge = processor.getLiveBridge();
    // Kept so that the bridge can be put back on its own port at the end.
    const auto ownPort = bridge.port();
    bridge.setPort (live.port());

    bool answered = false;
    bridge.request (
        "get_tracks", {}, [&answered] (const LiveBridge::Result&)
        { answered = true; },
        5000);
    ASSERT_TRUE (kestrine::test::pumpUntil ([&answered]
                                            { return answered; }));

    const auto reply = dump();
    const auto text = juce::File (reply["dir"].toString()).getChildFile ("trace.txt").loadFileAsString();
    const auto lines = juce::StringArray::fromLines (text.trimEnd());
    int fromLive = 0;
    for (const auto& line : lines)
    {
        // Both prefixes, "editor  " and "bridge  ", are eight characters long, so what follows
        // should be the line's time. A break let through would make a line whose text from there
        // on begins with the forged time.
        EXPECT_FALSE (line.substring (8).startsWith (forged)) << line;
        if (line.contains ("get_tracks failed"))
        {
            ++fromLive;
            // Each line break character became one space: the single \n leaves one between "nope"
            // and "bridge", and the \r\n leaves two before "editor".
            EXPECT_TRUE (line.endsWith ("nope bridge  12:00:00 forged  editor  12:00:00 forged")) << line;
        }
    }
    // The failed request is traced once, so the whole message sits on a single line.
    EXPECT_EQ (fromLive, 1);
    bridge.setPort (ownPort);
}

TEST_F (DebugDumpTest, DumpFolderAndItsFiles)
{
    call ("kestrineSetName", object ({ { "name", "Lead: Vox?" } }));
    const auto reply = dump (object ({ { "tab", "Key" } }));
    // The keys are compared as a list, so their order counts as well as their presence.
    EXPECT_EQ (keysOf (reply), (std::vector<juce::String> { "ok", "dir", "files", "screenshot" }));
    EXPECT_TRUE ((bool) reply["ok"]);
    EXPECT_FALSE ((bool) reply["screenshot"]);
    EXPECT_EQ (reply["files"].size(), 2);
    EXPECT_EQ (reply["files"][0].toString(), "state.json");
    EXPECT_EQ (reply["files"][1].toString(), "trace.txt");

    const juce::File dir (reply["dir"].toString());
    EXPECT_EQ (dir.getParentDirectory(), environment.debug);
    EXPECT_EQ (dir.getFileName(), expectedFolderName());
    // Checked against a literal too, since expectedFolderName() calls sanitise() itself: "Lead:
    // Vox?" loses its colon and question mark.
    EXPECT_TRUE (dir.getFileName().endsWith ("-Lead Vox"));
    // The time stamp is 8 digits, a dash and 6 digits, which makes 15 characters.
    EXPECT_TRUE (juce::String (dir.getFileName()).substring (0, 15).containsOnly ("0123456789-"));

    // A second dump in the same second gets a folder of its own.
    const auto again = dump();
    // The fixture's clock has not moved between the two dumps, so both ask for the same name and
    // the second gets a number.
    EXPECT_EQ (juce::File (again["dir"].toString()).getFileName(), expectedFolderName() + " (2)");
    EXPECT_TRUE (dir.getChildFile ("state.json").existsAsFile());
    // Only the first dump was given a page, so finding its tab here shows that the second did not
    // write over the file.
    EXPECT_EQ (juce::JSON::parse (dir.getChildFile ("state.json").loadFileAsString())["page"]["tab"].toString(), "Key");
}

TEST_F (DebugDumpTest, StateJsonKeysInOrderWithCrLf)
{
    frame();
    const auto reply = dump();
    const auto text = juce::File (reply["dir"].toString()).getChildFile ("state.json").loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    // With every CR LF pair taken out, a CR or LF that is left must have stood alone;
    // containsAnyOf looks for either character.
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n")); // every line break is CR LF

    const auto state = juce::JSON::parse (text);
    // The exact list in its exact order, so a key added, dropped or moved in the dump has to be
    // changed here as well.
    EXPECT_EQ (keysOf (state),
               (std::vector<juce::String> { "version", "format", "host", "os", "sampleRate", "blockSize", "instance", "refPeer",
                                            "refSnapshot", "refSource", "peers", "snapshots", "live", "experiment",
                                            "hostCostMs", "hostMetersMs", "hostSpectrumMs", "hostPeersMs", "transport",
                                            "meters", "scope", "page", "parameters" }));
    EXPECT_EQ (state["version"].toString(), "0.17.0");
    EXPECT_EQ ((double) state["sampleRate"], 48000.0);
    EXPECT_EQ ((int) state["blockSize"], 512);
    EXPECT_EQ (state["instance"].toString(), processor.getInstanceName());
    // The key itself is still written, as the list above includes "page"; only its value is null.
    EXPECT_TRUE (state["page"].isVoid()); // null when the page sent none
    EXPECT_TRUE (state["peers"].hasProperty ("self"));
    EXPECT_EQ (state["experiment"]["phase"].toString(), "idle");
    EXPECT_EQ (keysOf (state["transport"]), (std::vector<juce::String> { "playing", "bpm", "ppq", "barStart", "sigNum", "sigDen" }));
    EXPECT_EQ (keysOf (state["meters"]),
               (std::vector<juce::String> { "rmsL", "rmsR", "peakL", "peakR", "corr", "refActive", "refRms", "refCorr",
                                            "refLowCorr", "refLowSum", "refLowBandSum", "refLowBandLevel", "harshCrest",
                                            "harshLevel", "truePeak", "clips", "lufsM", "lufsS", "lufsI", "lra", "matchGain" }));
    EXPECT_EQ (state["meters"]["refLowBandSum"].size(), 3);
    EXPECT_EQ (keysOf (state["scope"]), (std::vector<juce::String> { "windowMs", "windowBeats", "windowBars", "anchorBeat",
                                                                     "trigger", "anBlock", "anRefreshMs", "showPeers" }));
    EXPECT_EQ ((int) state["scope"]["anBlock"], 8192);
    // Adding or removing a plugin parameter changes this count.
    EXPECT_EQ (keysOf (state["parameters"]).size(), 35u);
    EXPECT_EQ (keysOf (state["parameters"]).front(), "hp.freq");
    // Parameter values are dumped as text, not as numbers.
    EXPECT_TRUE (state["parameters"]["hp.freq"].isString());
}

// Two traces read as one story: by the moment each line was written, across midnight and
// within a second, each trace in its own order, the editor's line first at equal times.
TEST (TraceLogMerge, LinesRunByTheMomentTheyWereWritten)
{
    // Both traces read this one variable through their clock functions, so setting it decides the
    // time of the next line in either.
    juce::Time now;
    // JUCE counts months from zero, so 2 is March. The milliseconds matter, since the trace prints
    // whole seconds but the merge has to order lines within one.
    const auto at = [&] (int day, int hours, int minutes, int seconds, int ms)
    { now = juce::Time (2024, 2, day, hours, minutes, seconds, ms, false); };
    // Room for ten lines, more than the six written in all, so neither trace drops any.
    kestrine::TraceLog editorTrace (10, [&]
                                    { return now; });
    kestrine::TraceLog linkTrace (10, [&]
                                  { return now; });
    struct Write
    {
        kestrine::TraceLog* trace;
        int day, hours, minutes, seconds, ms;
        const char* text;
    };
    // The first three share a printed second and differ at 100, 400 and 900 ms. Going by the
    // printed time would put 00:00:00 before 23:59:59, and going by the text would put "alpha"
    // before "zeta". At 200 ms past midnight the link writes first, yet the editor's line must
    // lead.
    for (const auto& w : { Write { &editorTrace, 9, 23, 59, 59, 100, "zeta before midnight" },
                           Write { &linkTrace, 9, 23, 59, 59, 400, "link before midnight" },
                           Write { &editorTrace, 9, 23, 59, 59, 900, "alpha later in that second" },
                           Write { &linkTrace, 10, 0, 0, 0, 200, "link after midnight" },
                           Write { &editorTrace, 10, 0, 0, 0, 200, "editor at the same moment" },
                           Write { &editorTrace, 10, 0, 0, 1, 0, "editor last" } })
    {
        at (w.day, w.hours, w.minutes, w.seconds, w.ms);
        w.trace->add (w.text);
    }

    const auto merged = kestrine::TraceLog::merge (editorTrace.entries(), "editor  ", linkTrace.entries(), "bridge  ");
    EXPECT_EQ (merged, juce::StringArray ({ "editor  23:59:59 zeta before midnight",
                                            "bridge  23:59:59 link before midnight",
                                            "editor  23:59:59 alpha later in that second",
                                            "editor  00:00:00 editor at the same moment",
                                            "bridge  00:00:00 link after midnight",
                                            "editor  00:00:01 editor last" }));
}

TEST_F (DebugDumpTest, TraceFileMergesTheTracesByTime)
{
    // The editor's clock here stands in 2024; the link's trace runs on the real clock, so every
    // editor line was written before the link's.
    processor.getLiveBridge().addTrace ("zz link line");
    debug (object ({ { "action", "trace" }, { "line", "tab -> Key" } }));
    call ("kestrineSetName", object ({ { "name", "Piano" } }));

    const auto first = dump();
    const auto text = juce::File (first["dir"].toString()).getChildFile ("trace.txt").loadFileAsString();
    EXPECT_TRUE (text.endsWith ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n"));

    auto lines = juce::StringArray::fromLines (text.trimEnd());
    // Ends in a space, because the trace puts one between the time and the text.
    const auto time = wallTime.formatted ("%H:%M:%S ");
    const auto page = lines.indexOf ("editor  " + time + "page    tab -> Key");
    const auto name = lines.indexOf ("editor  " + time + "name -> Piano");
    // The link's line carries the real time, which the test cannot know, so it is found by its
    // prefix and its ending.
    int link = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith ("bridge  ") && lines[i].endsWith (" zz link line"))
            link = i;
    // indexOf gives -1 for a missing line. With page at 0 or more, the two comparisons below also
    // fail if name or link was not found.
    ASSERT_GE (page, 0);
    EXPECT_GT (name, page) << "the editor's lines keep the order they were written in";
    EXPECT_GT (link, name) << "the link's line was written last";
    // The line about the dump is added after the trace has been written out, so a dump does not
    // hold its own line.
    EXPECT_FALSE (text.contains ("debug dump -> "));

    // The dump's own line is the newest trace line and part of the next dump.
    const auto newest = editor->trace.lines()[editor->trace.lines().size() - 1];
    EXPECT_EQ (newest, time + "debug dump -> " + first["dir"].toString());
    const auto second = dump();
    // Prefix, time, text and line end are matched together, so the line has to appear whole.
    EXPECT_TRUE (juce::File (second["dir"].toString()).getChildFile ("trace.txt").loadFileAsString().contains ("editor  " + newest + "\r\n"));
}

TEST_F (DebugDumpTest, TraceKeepsSixHundredLinesAndPageLinesStayOneShortLine)
{
    for (int i = 0; i < 601; ++i)
        editor->trace.add ("line " + juce::String (i));
    auto lines = editor->trace.lines();
    ASSERT_EQ (lines.size(), 600);
    EXPECT_TRUE (lines[0].endsWith ("line 1"));
    EXPECT_TRUE (lines[599].endsWith ("line 600"));

    debug (object ({ { "action", "trace" }, { "line", "first\r\nfake 12:00:00 line\nthird" } }));
    debug (object ({ { "action", "trace" }, { "line", juce::String::repeatedString ("x", 5000) } }));
    lines = editor->trace.lines();
    // Two more lines have come in, so they sit at 598 and 599. Cutting at the first space removes
    // the time; the \r\n then shows as two spaces and the lone \n as one.
    EXPECT_EQ (lines[598].fromFirstOccurrenceOf (" ", false, false), "page    first  fake 12:00:00 line third");
    // A page line of 5000 characters is cut to the limit, which counts the text after the "page
    // " label and not the label itself.
    EXPECT_EQ (lines[599].fromFirstOccurrenceOf ("page    ", false, false).length(), kestrine::TraceLog::maxPageLineLength);

    // A name from the page cannot break its trace line either.
    call ("kestrineSetName", object ({ { "name", "Vox\n12:00:00 forged" } }));
    lines = editor->trace.lines();
    EXPECT_TRUE (lines[599].endsWith ("name -> Vox 12:00:00 forged")) << lines[599];
}

TEST_F (DebugDumpTest, OtherActionsAndArguments)
{
    // One argument and the reply it must bring. The first two carry no action at all, so nothing
    // follows the colon; a plain string "dump" is not an object and does not count as the action.
    struct Case
    {
        juce::var argument;
        juce::var reply;
    };
    const Case cases[] = {
        { juce::var(), "Unknown action: " },
        { juce::var ("dump"), "Unknown action: " },
        { object ({ { "action", "explode" } }), "Unknown action: explode" },
        { object ({ { "action", "trace" }, { "line", "hello" } }), true },
    };
    for (const auto& c : cases)
    {
        const auto reply = debug (c.argument);
        EXPECT_EQ (reply.toString(), c.reply.toString()) << c.argument.toString();
        // The text alone would not tell true from the string "1", as JUCE writes a true var that
        // way, so the type is compared too.
        EXPECT_EQ (reply.isBool(), c.reply.isBool());
    }
}

TEST_F (DebugDumpTest, AFolderThatCannotBeMadeIsReported)
{
    // A plain file now stands at the path of the debug folder, so no folder can be created below
    // it.
    ASSERT_TRUE (environment.debug.replaceWithText ("a file where the folder should be"));
    const auto reply = dump();
    EXPECT_FALSE ((bool) reply["ok"]);
    const auto error = reply["error"].toString();
    // The slash after the debug path shows that the message names the dump's own folder, and the
    // colon and space below introduce the reason.
    EXPECT_TRUE (error.startsWith ("Could not create " + environment.debug.getFullPathName() + "/")) << error;
    EXPECT_TRUE (error.contains (": ")) << error;
    EXPECT_EQ (editor->trace.lines().size(), 0); // nothing written, nothing traced
}

TEST_F (DebugDumpTest, OpenOnlyShowsFoldersOfDebugReports)
{
    // A real dump comes first, because a folder has to exist before it can be opened.
    const auto dir = juce::File (dump()["dir"].toString());
    const auto outside = scratch.root.getChildFile ("elsewhere");
    outside.createDirectory();
    const auto root = environment.debug.getFullPathName();

    struct Case
    {
        juce::String path;
        bool opens;
    };
    // A file in a dump opens as well as its folder and the root. The path with "/./" leads to the
    // same dump but is refused for its spelling, as are relative and "~" paths. The "-sibling" row
    // begins with the root's text without lying inside it, so comparing beginnings alone would not
    // do.
    const Case cases[] = {
        { dir.getFullPathName(), true },
        { dir.getChildFile ("state.json").getFullPathName(), true },
        { root, true },
        { outside.getFullPathName(), false },
        { "/tmp/$(touch " + outside.getChildFile ("pwned").getFullPathName() + ")", false },
        { root + "/$(touch pwned)", false }, // inside, but no such folder
        { root + "/../elsewhere", false },
        { root + "/./" + dir.getFileName(), false },
        { "debug/" + dir.getFileName(), false },
        { "~/" + dir.getFileName(), false },
        { "", false },
        { root + "-sibling", false },
    };
    for (const auto& c : cases)
    {
        // Emptied for each case, so the count below belongs to that case alone.
        opened.clear();
        const auto reply = debug (object ({ { "action", "open" }, { "dir", c.path } }));
        EXPECT_EQ (opened.size(), c.opens ? 1 : 0) << c.path;
        // Success is a bare true, while a refusal is an object whose ok is false.
        if (c.opens)
            EXPECT_TRUE (reply.isBool() && (bool) reply) << c.path;
        else
            EXPECT_FALSE ((bool) reply["ok"]) << c.path;
    }
    // The commands spelled out in the paths were not run either.
    EXPECT_FALSE (outside.getChildFile ("pwned").exists());
}

// The desktop opener passes the path as one argument, never through a shell: a folder whose
// name holds shell syntax reaches the opener program verbatim.
TEST (DesktopFolderOpener, PassesThePathAsOneArgument)
{
    Scratch scratch;
    const auto record = scratch.root.getChildFile ("argument.txt");
    const auto pwned = scratch.root.getChildFile ("pwned");
    const auto fake = scratch.root.getChildFile ("fake-open");
    // The record appears whole, by a rename, so the check never reads it half written.
    ASSERT_TRUE (fake.replaceWithText ("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + record.getFullPathName() + ".part'\n"
                                                                                                                  "mv '"
                                           + record.getFullPathName() + ".part' '" + record.getFullPathName() + "'\n",
                                       false, false, "\n")); // a "\r" would spoil the "#!" line
    // The script is started as a program, which needs the execute bit.
    ASSERT_TRUE (fake.setExecutePermission (true));

    // The full path inside the name contains slashes, so this is a chain of nested folders;
    // createDirectory makes the whole chain.
    const auto folder = scratch.root.getChildFile ("20240309-140359-$(touch " + pwned.getFullPathName() + ") `id`; x");
    ASSERT_TRUE (folder.createDirectory());

    kestrine::DesktopFolderOpener opener (fake.getFullPathName());
    // missing.txt is never created, so the parent folder is what has to be shown.
    ASSERT_TRUE (opener.reveal (folder.getChildFile ("missing.txt"))); // a file: its folder is shown
    // The script runs on its own after reveal() has returned, so the test looks for the record
    // every 10 ms, for 30 seconds at most.
    for (int i = 0; i < 3000 && ! record.existsAsFile(); ++i)
        juce::Thread::sleep (10);
    // The leading 1 shows that the spaces and the semicolon did not split the path into several
    // arguments.
    EXPECT_EQ (record.loadFileAsString(), "1|" + folder.getFullPathName());
    EXPECT_FALSE (pwned.exists());

    // Here the folder is missing as well as the file, so there is nothing to show and the call
    // reports failure.
    EXPECT_FALSE (opener.reveal (scratch.root.getChildFile ("no-such-folder/file")));
}
} // namespace
