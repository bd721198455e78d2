// kestrineLive, the page's road to Live: its actions and Find my track, through the editor's
// function table with a bridge of the test's own. A scripted Live gives exact levels; the real
// Remote Script in the fake Live gives the whole road.
#include "BridgeTestSupport.h"
#include "FakeLiveProcess.h"
#include "MockLive.h"

#include "plugin/editor/EditorCore.h"
#include "plugin/editor/EditorFeatures.h"
#include "plugin/editor/features/TrackMatch.h"
#include "plugin/processor/PluginProcessor.h"

#include <cmath>

namespace
{
using livetest::MockLive;

// Built from a compile-time path into the source tree, so the end-to-end tests find the fake
// Live's files whatever folder the test binary is run from.
const juce::File liveTests = juce::File (KESTRINE_SOURCE_DIR).getChildFile ("tests/live");

using livetest::FakeClock;
using livetest::json;
using livetest::NoEvents;
using livetest::object;
using livetest::Replies;

// --- ranks ------------------------------------------------------------------------------------

TEST (TrackMatchRanks, TiedValuesShareTheirAverageRankSoAConstantSeriesHasNoOrder)
{
    using kestrine::trackmatch::averageRanks;
    using kestrine::trackmatch::rankCorrelation;

    // Ranks count from zero. The two 0.1 values take places 0 and 1 and share (0 + 1) / 2 = 0.5,
    // then 0.2 is rank 2 and 0.3 is rank 3. In the next line three equal values share (0 + 1 + 2)
    // / 3 = 1.
    EXPECT_EQ (averageRanks ({ 0.3f, 0.1f, 0.1f, 0.2f }), (std::vector<double> { 3.0, 0.5, 0.5, 2.0 }));
    EXPECT_EQ (averageRanks ({ 0.5f, 0.5f, 0.5f }), (std::vector<double> { 1.0, 1.0, 1.0 }));

    // The spacing of each candidate differs from this series on purpose: 0.2, 0.25, 0.5 scores a
    // full 1 because just the order counts. The three-value candidate is in the same order too,
    // yet it must score 0, since three shared values are too few to judge.
    const std::vector<float> rising { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f };
    const struct
    {
        const char* what;
        std::vector<float> candidate;
        double score;
    } cases[] = {
        { "same order", { 0.2f, 0.25f, 0.5f, 0.7f, 0.71f, 0.9f }, 1.0 },
        { "opposite order", { 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f }, -1.0 },
        { "constant (a muted track)", { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }, 0.0 },
        { "constant, not silent", { 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f }, 0.0 },
        { "fewer than four shared values", { 0.1f, 0.2f, 0.3f }, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (rankCorrelation (rising, c.candidate), c.score, 1e-12) << c.what;
}

// --- the function against a scripted Live ----------------------------------------------------

// What the scripted Live answers: its tracks, and each track's level at the k-th meters poll.
struct ScriptedSet
{
    // A track without an instance is still listed to the feature, with an "EQ Eight" device in
    // place of Kestrine, so the tests can show that it is left out of the candidates.
    struct Track
    {
        juce::String name;
        bool kestrine = true;
        std::function<double (int)> level; // empty: the meter is null
    };
    std::vector<Track> tracks;
    // When false, the mock answers get_tracks as usual but gives no meters reply, so a run gets as
    // far as sampling and then hears nothing more.
    bool answerMeters = true;
};

std::string tracksReply (const ScriptedSet& set)
{
    juce::Array<juce::var> tracks;
    for (size_t i = 0; i < set.tracks.size(); ++i)
    {
        const auto& t = set.tracks[i];
        // Each track has exactly one device, and its "kestrine" flag always agrees with its name.
        // The track index is the position in set.tracks, which FindMyTrackOutcomes relies on when
        // it looks a candidate up by index.
        juce::Array<juce::var> devices { object ({ { "index", 0 }, { "name", t.kestrine ? "Kestrine" : "EQ Eight" }, { "kestrine", t.kestrine } }) };
        tracks.add (object ({ { "index", (int) i }, { "name", t.name }, { "devices", devices } }));
    }
    const auto master = object ({ { "index", -1 }, { "name", "Main" }, { "devices", juce::Array<juce::var>() } });
    return json (object ({ { "status", "success" }, { "result", object ({ { "tracks", tracks }, { "returns", juce::Array<juce::var>() }, { "master", master } }) } }));
}

// Gives the levels at one poll. All tracks are evaluated at the same k, so their levels belong to
// the same moment. The master level and is_playing are fixed, so a run that finds nothing playing
// must have judged that by this instance's own level.
std::string metersReply (const ScriptedSet& set, int poll)
{
    juce::Array<juce::var> tracks;
    for (size_t i = 0; i < set.tracks.size(); ++i)
    {
        const auto& t = set.tracks[i];
        // A track with an empty level function sends a null level, not 0. The "Muted" case uses
        // this and expects a score of 0.
        tracks.add (object ({ { "index", (int) i }, { "level", t.level ? juce::var (t.level (poll)) : juce::var() } }));
    }
    return json (object ({ { "status", "success" }, { "result", object ({ { "tracks", tracks }, { "master", 0.5 }, { "is_playing", true } }) } }));
}

struct LiveFunction : ::testing::Test
{
    livetest::TempFolder temp;
    KestrineAudioProcessor processor;
    NoEvents events;
    // The clock is moved by hand, so the length of a run is set by the ticks a test makes and not
    // by how fast the machine is.
    FakeClock clock { 50000 };
    ScriptedSet set;
    // The number of meters polls answered so far, which is also the k of the next one. The mock's
    // handler raises it while the test reads it, so it is atomic.
    std::atomic<int> polls { 0 };
    std::unique_ptr<MockLive> live;
    std::unique_ptr<LiveBridge> bridge;
    // A plain pointer into the list handed to the core, for calling afterFrames directly. It is
    // good just as long as the core lives; makeCore sets it anew.
    kestrine::EditorFeature* feature = nullptr;
    std::unique_ptr<kestrine::EditorCore> core;

    void SetUp() override
    {
        live = std::make_unique<MockLive> ([this] (const juce::var& request)
                                           {
            const auto type = request["type"].toString();
            if (type == "get_tracks")
                return MockLive::reply (tracksReply (set));
            if (type == "get_all_meters")
            {
                if (! set.answerMeters)
                    return MockLive::Answer { {}, 0, true };
                // The count is raised after its value is taken, so the first poll gets k = 0.
                // While poll k is still to come polls equals k, which is how tickUntilAnswered can
                // show this instance's level for the same k.
                return MockLive::reply (metersReply (set, polls++));
            }
            return MockLive::pong(); });
        ASSERT_TRUE (live->isListening());
        bridge = std::make_unique<LiveBridge> (livetest::placesIn (temp.folder));
        bridge->setPort (live->port());
        makeCore();
    }

    // Kept apart from SetUp so that a test can close the editor and open another on the same
    // bridge and Live. The bridge must exist first, because the feature is given a reference to
    // it.
    void makeCore()
    {
        core = std::make_unique<kestrine::EditorCore> (processor, events, clock, kestrine::EditorEnvironment {},
                                                       [this] (kestrine::EditorState& state)
                                                       {
                                                           std::vector<std::unique_ptr<kestrine::EditorFeature>> list;
                                                           list.push_back (kestrine::makeLiveFeature (state, *bridge));
                                                           // Taking the raw pointer before the list is returned
                                                           // is sound: moving a unique_ptr leaves the object it
                                                           // owns where it is.
                                                           feature = list.back().get();
                                                           return list;
                                                       });
    }

    void TearDown() override
    {
        // The order matters. The feature in the core refers to the bridge, so the core goes first;
        // the mock goes last, so the bridge never outlives the end it talks to. The final pump
        // lets anything still queued run while the fixture exists.
        core.reset();
        bridge.reset();
        live.reset();
        livetest::pumpFor (20);
    }

    void call (const juce::var& args, Replies& replies)
    {
        core->functions().call ("kestrineLive", { args }, replies.next());
    }

    // For actions that answer before the call returns: nothing is pumped here, so a reply that
    // came later would fail the count. With no reply it returns an empty var, and the caller's own
    // checks then fail instead of reading past the end.
    juce::var callNow (const juce::var& args)
    {
        Replies replies;
        call (args, replies);
        EXPECT_EQ (replies.values.size(), 1u) << json (args);
        return replies.values.empty() ? juce::var() : replies.values.front();
    }

    // Ticks the feature with this instance's level for the next poll until the run answers.
    // The fake clock moves a poll interval for each poll Live saw, and a little otherwise, so a
    // Live that stops answering still reaches the end of the run.
    void tickUntilAnswered (Replies& replies, const std::function<double (int)>& self)
    {
        int seen = 0;
        livetest::pumpUntil ([&]
                             {
            QuorMeters meters {};
            meters.peakL = (float) self (polls.load());
            // The right side is half the left, so both rise and fall in the same order and the
            // ranks are the same whichever side is used.
            meters.peakR = meters.peakL * 0.5f;
            feature->afterFrames ({ meters, false, false });
            const auto now = polls.load();
            // With polls at 3 and seen at 2, the clock moves 100 ms. If Live has gone quiet the
            // two stay equal and it moves 10 ms a pass, which still ends the run well inside the
            // 30 seconds of real time allowed.
            clock.ms += now > seen ? 100u : 10u;
            seen = now;
            livetest::pumpFor (2);
            return ! replies.values.empty(); },
                             30000);
    }
};

TEST_F (LiveFunction, FindMyTrackOutcomes)
{
    // Over the 40 polls a run may take, k goes from 0 to 39, so this climbs from 0.1 to 0.88 and
    // its opposite falls from 0.9 to 0.12. Neither repeats a value, so the ranks have no ties and
    // the scores come out at exactly 1 and -1.
    const auto up = [] (int k)
    { return 0.1 + 0.02 * k; };
    const auto down = [] (int k)
    { return 0.9 - 0.02 * k; };
    const auto steady = [] (int)
    { return 0.5; };

    // The levels in each set are what Live shows, and self is what this instance hears. Candidates
    // are expected best first, with equal scores in Live's track order: Held before Muted, Up
    // before Also up. The one-candidate case reports 0 samples, because there is nothing to
    // compare and no poll is needed.
    const struct
    {
        const char* what;
        ScriptedSet set;
        std::function<double (int)> self;
        const char* expected; // the reply, or for a finished run the best and the order of names
    } cases[] = {
        { "nothing carries an instance", { { { "Drums", false, up } } }, up, R"({"ok": false, "error": "No track in Live has Kestrine on it yet."})" },
        { "one candidate answers at once", { { { "Drums", false, up }, { "Bass", true, up } } }, up, R"({"ok": true, "best": "Bass", "confident": true, "samples": 0, "candidates": [{"name": "Bass", "score": 1.0}]})" },
        { "Live stops answering the polls", { { { "A", true, up }, { "B", true, down } }, false }, up, R"({"ok": false, "error": "Live stopped answering while I was listening."})" },
        { "nothing plays through this instance", { { { "A", true, up }, { "B", true, down } } }, steady, R"({"ok": false, "error": "Nothing is playing through this instance. Start Live's transport and try again."})" },
        { "two opposite candidates", { { { "Down", true, down }, { "Up", true, up } } }, up, "Up confident: Up 1, Down -1" },
        { "a constant candidate loses to the true one", { { { "Held", true, steady }, { "Muted", true, nullptr }, { "True", true, up } } }, up, "True confident: True 1, Held 0, Muted 0" },
        { "two tracks that match alike leave it open", { { { "Up", true, up }, { "Also up", true, up }, { "Down", true, down } } }, up, "Up unsure: Up 1, Also up 1, Down -1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The set and the poll count must be in place before the call, as the mock reads both when
        // it answers. All cases share one core, so each also shows that the run before it, failed
        // or finished, left the feature ready for another.
        set = c.set;
        polls = 0;
        Replies replies;
        call (object ({ { "action", "findTrack" } }), replies);
        tickUntilAnswered (replies, c.self);
        // The loop above stops at the first reply. The extra 50 ms gives a second one time to show
        // up before the count is checked.
        livetest::pumpFor (50);
        ASSERT_EQ (replies.values.size(), 1u);
        const auto reply = replies.values.front();

        // An expected text that starts with a brace is a whole reply. It is parsed and written out
        // again, so spacing does not matter, but the fields and their order do. Anything else is a
        // summary of a finished run.
        if (juce::String (c.expected).startsWithChar ('{'))
        {
            EXPECT_EQ (json (reply), json (juce::JSON::parse (c.expected)));
            continue;
        }

        ASSERT_TRUE ((bool) reply["ok"]) << json (reply);
        EXPECT_GE ((int) reply["samples"], 8);
        EXPECT_LE ((int) reply["samples"], 40);
        juce::String summary = reply["best"].toString() + ((bool) reply["confident"] ? " confident:" : " unsure:");
        for (const auto& candidate : *reply["candidates"].getArray())
        {
            const auto score = (double) candidate["score"];
            // Scores are floating point, so one within 1e-9 of a whole number is shown as that
            // number. Any other becomes "0.x", which no expected text contains, so a score that is
            // merely close to 1 or -1 fails the case.
            const auto shown = std::abs (score - std::round (score)) < 1e-9 ? juce::String ((int) std::round (score)) : juce::String ("0.x");
            summary << " " << candidate["name"].toString() << " " << shown << ",";
            // Each entry names its Live track.
            EXPECT_EQ (set.tracks[(size_t) (int) candidate["index"]].name, candidate["name"].toString());
        }
        // Each candidate adds a trailing comma, so "Up confident: Up 1, Down -1," loses its last
        // character before the comparison.
        EXPECT_EQ (summary.dropLastCharacters (1), juce::String (c.expected)) << json (reply);
    }
}

TEST_F (LiveFunction, ASecondFindTrackIsToldToWaitAndTheFirstAnswersOnce)
{
    set = { { { "Down", true, [] (int k)
                { return 0.9 - 0.02 * k; } },
              { "Up", true, [] (int k)
                { return 0.1 + 0.02 * k; } } } };

    Replies first, whileAsking, whileSampling;
    call (object ({ { "action", "findTrack" } }), first);
    // Still waiting for Live's track list.
    call (object ({ { "action", "findTrack" } }), whileAsking);
    // Nothing has been pumped since the call, so the refusal must be given at once and not wait
    // for Live.
    ASSERT_EQ (whileAsking.values.size(), 1u);
    EXPECT_EQ (json (whileAsking.values[0]), json (juce::JSON::parse (R"({"ok": false, "error": "Already looking."})")));

    // Sampling.
    ASSERT_TRUE (livetest::pumpUntil ([&]
                                      { return live->requests().size() >= 1; },
                                      5000));
    // The mock having seen the request does not mean the feature has its reply. The pause lets the
    // track list arrive, so the third call lands in the sampling stage. The fake clock stands
    // still meanwhile, so the run cannot reach its end.
    livetest::pumpFor (50);
    call (object ({ { "action", "findTrack" } }), whileSampling);
    ASSERT_EQ (whileSampling.values.size(), 1u);
    EXPECT_EQ (whileSampling.values[0]["error"].toString(), "Already looking.");

    tickUntilAnswered (first, [] (int k)
                       { return 0.1 + 0.02 * k; });
    // These 20 rounds move the clock 2000 ms with silent meters. A finished run that still
    // listened would answer again, and the counts below would show it.
    for (int i = 0; i < 20; ++i) // late polls and ticks after the finish change nothing
    {
        feature->afterFrames ({ QuorMeters {}, false, false });
        clock.ms += 100;
        livetest::pumpFor (5);
    }
    ASSERT_EQ (first.values.size(), 1u);
    EXPECT_EQ (first.values[0]["best"].toString(), "Up");
    EXPECT_EQ (whileAsking.values.size(), 1u);
    EXPECT_EQ (whileSampling.values.size(), 1u);

    // The run is over, so a new one may start.
    Replies again;
    call (object ({ { "action", "findTrack" } }), again);
    // The poll count is not set back, so k carries on from the first run. That does no harm: this
    // instance and the track Up still read the same k, and the score depends on order alone.
    tickUntilAnswered (again, [] (int k)
                       { return 0.1 + 0.02 * k; });
    ASSERT_EQ (again.values.size(), 1u);
    EXPECT_EQ (again.values[0]["best"].toString(), "Up");
}

TEST_F (LiveFunction, AnEditorClosedWhileLiveIsAskedAnswersNothingLater)
{
    set = { { { "Down", true, [] (int k)
                { return 0.9 - 0.02 * k; } },
              { "Up", true, [] (int k)
                { return 0.1 + 0.02 * k; } } } };

    // Closed while the track list is on its way, and closed with a meters poll on its way.
    for (const bool whileSampling : { false, true })
    {
        SCOPED_TRACE (whileSampling ? "while sampling" : "while asking for the tracks");
        Replies replies, ping;
        // The mock lives through both passes and keeps its list of requests. Waiting for one more
        // than this count makes the second pass wait for its own request and not be satisfied by
        // one from the first.
        const auto requestsBefore = live->requests().size();
        call (object ({ { "action", "findTrack" } }), replies);
        if (! whileSampling)
            call (object ({ { "action", "ping" } }), ping);
        else
        {
            ASSERT_TRUE (livetest::pumpUntil ([&]
                                              { return live->requests().size() >= requestsBefore + 1; },
                                              5000));
            livetest::pumpFor (50);
            feature->afterFrames ({ QuorMeters {}, false, false }); // sends a poll
        }
        // Destroying the core stands for closing the editor. The bridge and the mock stay up, so
        // answers to what was already sent can still arrive, and the 300 ms below gives them time
        // to. None may reach the callbacks of the closed editor.
        core.reset();
        feature = nullptr;
        livetest::pumpFor (300);
        EXPECT_TRUE (replies.values.empty());
        EXPECT_TRUE (ping.values.empty());
        makeCore();
    }
}

TEST_F (LiveFunction, ActionsWithBadInputAreRefusedAndChangeNothing)
{
    const auto settings = bridge->settingsFile();
    const auto port = bridge->port();
    // One value for each way to be wrong: below 1024, above 65535, not a number, a number in range
    // but sent as text, a fraction, and empty. "9000" shows that text is not converted.
    const juce::var badPorts[] = { 80, 70000, "abc", "9000", 2048.5, juce::var() };
    for (const auto& bad : badPorts)
    {
        const auto args = object ({ { "action", "setPort" }, { "port", bad } });
        const auto reply = callNow (args);
        EXPECT_FALSE ((bool) reply["ok"]) << json (args);
        EXPECT_EQ (reply["error"].toString(), "The port must be a whole number from 1024 to 65535.");
        EXPECT_EQ ((int) reply["port"], port);
        EXPECT_EQ (bridge->port(), port);
        // Setting the port on the bridge in SetUp leaves no settings file behind, so the file's
        // absence here proves that the refused port was not saved either.
        EXPECT_FALSE (settings.exists()) << json (args);
    }
    const auto noPort = callNow (object ({ { "action", "setPort" } }));
    EXPECT_FALSE ((bool) noPort["ok"]);
    EXPECT_EQ (bridge->port(), port);

    // A folder of the user's choosing, installed into, then refused replacements.
    const auto chosen = temp.folder.getChildFile ("Chosen Scripts");
    const auto installed = callNow (object ({ { "action", "install" }, { "dir", chosen.getFullPathName() } }));
    ASSERT_TRUE ((bool) installed["installOk"]) << json (installed);
    EXPECT_EQ (installed["scriptDir"].toString(), chosen.getFullPathName());
    const auto chosenScript = chosen.getChildFile ("KestrineLive/__init__.py");
    // With the script deleted, an install that refused the new folder but fell back to the
    // remembered one would put the file back. Its absence in the loop below shows that a refusal
    // writes nothing.
    ASSERT_TRUE (chosenScript.deleteFile());
    const auto savedSettings = settings.loadFileAsString();

    // Relative paths and paths with a tilde are refused, not resolved. The error must quote the
    // folder as it was given, while scriptDir in the same reply still names the folder chosen
    // before.
    for (const char* dir : { "rel/x", "~", "~/Music", "./here" })
    {
        const auto reply = callNow (object ({ { "action", "install" }, { "dir", dir } }));
        EXPECT_FALSE ((bool) reply["installOk"]) << dir;
        EXPECT_TRUE (reply["installError"].toString().contains (juce::String ("\"") + dir + "\"")) << json (reply);
        EXPECT_TRUE (reply["installError"].toString().endsWith (".")) << dir;
        EXPECT_EQ (reply["scriptDir"].toString(), chosen.getFullPathName()) << dir;
        EXPECT_FALSE (chosenScript.exists()) << dir << ": installed into the folder chosen before";
        EXPECT_EQ (settings.loadFileAsString(), savedSettings) << dir;
    }

    // An empty folder goes back to Live's default one.
    const auto cleared = callNow (object ({ { "action", "install" }, { "dir", "" } }));
    EXPECT_TRUE ((bool) cleared["installOk"]) << json (cleared);
    EXPECT_EQ (cleared["installError"].toString(), "");
    EXPECT_EQ (cleared["scriptDir"].toString(), cleared["defaultScriptDir"].toString());
    EXPECT_TRUE (bridge->defaultRemoteScriptsDir().getChildFile ("KestrineLive/__init__.py").existsAsFile());

    // A good port is kept and saved.
    const auto moved = callNow (object ({ { "action", "setPort" }, { "port", 9001 } }));
    EXPECT_EQ ((int) moved["port"], 9001);
    EXPECT_TRUE (settings.loadFileAsString().contains ("9001"));

    // Actions this function does not know, and the experiment actions with nothing to measure.
    EXPECT_EQ (callNow (object ({ { "action", "fly" } })), juce::var ("Unknown action: fly"));
    {
        // A call with no argument at all takes the same way as an unknown action: the name is
        // empty, so nothing follows the colon. Both answers are plain strings, not objects with an
        // "ok" field.
        Replies replies;
        core->functions().call ("kestrineLive", {}, replies.next());
        ASSERT_EQ (replies.values.size(), 1u);
        EXPECT_EQ (replies.values[0], juce::var ("Unknown action: "));
    }
    const auto experiment = callNow (object ({ { "action", "experiment" }, { "kind", "polarity" }, { "hz", 80 } }));
    EXPECT_EQ (experiment["phase"].toString(), "idle");
    EXPECT_EQ (experiment["error"].toString(), "Pick a reference first: the experiment measures this track against it.");
    for (const char* action : { "experimentResolve", "experimentStatus" })
        EXPECT_EQ (callNow (object ({ { "action", action } }))["phase"].toString(), "idle") << action;
}

TEST (LiveFunctionWithoutLive, TestAndCommandAnswerTheFailedRequest)
{
    livetest::TempFolder temp;
    KestrineAudioProcessor processor;
    NoEvents events;
    FakeClock clock { 50000 };
    // Declared before the core so that it is destroyed after it, since the feature in the core
    // keeps using this bridge.
    LiveBridge bridge (livetest::placesIn (temp.folder));
    const auto port = livetest::freePort();
    bridge.setPort (port);
    kestrine::EditorCore core (processor, events, clock, {}, [&] (kestrine::EditorState& state)
                               {
                                   std::vector<std::unique_ptr<kestrine::EditorFeature>> list;
                                   list.push_back (kestrine::makeLiveFeature (state, bridge));
                                   return list; });

    const auto notAnswering = "Live is not answering on port " + juce::String (port)
                              + ". Is Live open with KestrineLive selected as a Control Surface?";
    // findTrack is here because it begins by asking for the track list. When that request fails,
    // the run must end with the same message as the other two and not go on to sample.
    for (const auto& args : { object ({ { "action", "test" } }), object ({ { "action", "command" }, { "type", "get_tracks" } }),
                              object ({ { "action", "findTrack" } }) })
    {
        Replies replies;
        core.functions().call ("kestrineLive", { args }, replies.next());
        ASSERT_TRUE (replies.waitFor (1)) << json (args);
        // One reply has come by now. The short pump leaves room for an unwanted second one before
        // the exact count is checked.
        livetest::pumpFor (20);
        ASSERT_EQ (replies.values.size(), 1u);
        const auto& reply = replies.values[0];
        EXPECT_FALSE ((bool) reply["ok"]) << json (args);
        EXPECT_EQ (reply["error"].toString(), notAnswering);
        EXPECT_FALSE (reply.hasProperty ("result"));
    }

    Replies ping;
    core.functions().call ("kestrineLive", { object ({ { "action", "ping" } }) }, ping.next());
    ASSERT_TRUE (ping.waitFor (1));
    EXPECT_EQ (ping.values[0]["status"].toString(), "disconnected");
    EXPECT_EQ (ping.values[0]["lastError"].toString(), notAnswering);
}

// --- the whole road: the real Remote Script in the fake Live --------------------------------

struct LiveFunctionEndToEnd : ::testing::Test
{
    livetest::TempFolder temp;
    // Chosen before anything starts, because the bridge and the fake Live's process are both told
    // this number and must agree on it.
    int port = livetest::freePort();
    KestrineAudioProcessor processor;
    NoEvents events;
    kestrine::SystemEditorClock clock;
    std::unique_ptr<LiveBridge> bridge;
    std::unique_ptr<livetest::FakeLiveProcess> live;
    std::unique_ptr<kestrine::EditorCore> core;

    void SetUp() override
    {
        ASSERT_TRUE (juce::File ("/usr/bin/python3").existsAsFile());
        // Here the level comes from real audio through processBlock, so the processor must be
        // prepared first. The rate and block size match the tone and the buffer used in
        // FindMyTrackNamesTheTrackThatFollowsThisInstance.
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        bridge = std::make_unique<LiveBridge> (livetest::placesIn (temp.folder));
        bridge->setPort (port);
        // The install comes before the fake Live starts, since the process is pointed at the
        // installed copy of the script. This way the files the bridge writes are the ones tested.
        ASSERT_EQ (bridge->installScript(), "");
        live = std::make_unique<livetest::FakeLiveProcess> (liveTests, bridge->remoteScriptsDir().getChildFile ("KestrineLive"),
                                                            temp.folder.getChildFile ("control"), port);
        ASSERT_TRUE (live->waitUntilReady()) << "the fake Live did not start";
        core = std::make_unique<kestrine::EditorCore> (processor, events, clock, kestrine::EditorEnvironment {},
                                                       [this] (kestrine::EditorState& state)
                                                       {
                                                           std::vector<std::unique_ptr<kestrine::EditorFeature>> list;
                                                           list.push_back (kestrine::makeLiveFeature (state, *bridge));
                                                           return list;
                                                       });
    }

    void TearDown() override
    {
        core.reset();
        bridge.reset();
        live.reset();
        livetest::pumpFor (20);
    }

    // Waits up to 15 seconds, because the answer has to come from another process. On a timeout
    // the check fails and an empty var is returned, so the test can report its own failures.
    juce::var ask (const juce::var& args)
    {
        Replies replies;
        core->functions().call ("kestrineLive", { args }, replies.next());
        EXPECT_TRUE (replies.waitFor (1, 15000)) << json (args);
        return replies.values.empty() ? juce::var() : replies.values.front();
    }
};

TEST_F (LiveFunctionEndToEnd, TestPingAndCommandsReachTheScript)
{
    const auto test = ask (object ({ { "action", "test" } }));
    ASSERT_TRUE ((bool) test["ok"]) << json (test);
    EXPECT_EQ (test["error"].toString(), "");
    EXPECT_GE ((int) test["rttMs"], 0);
    EXPECT_EQ (test["hello"]["version"].toString(), livetest::sourceScriptVersion());
    EXPECT_GT ((int) test["session"]["track_count"], 0);
    ASSERT_TRUE (test["tracks"]["tracks"].isArray());
    EXPECT_EQ (test["tracks"]["tracks"].size(), (int) test["session"]["track_count"]);

    const auto ping = ask (object ({ { "action", "ping" } }));
    EXPECT_EQ (ping["status"].toString(), "connected");
    EXPECT_EQ (ping["remoteVersion"].toString(), livetest::sourceScriptVersion());
    EXPECT_EQ (ping["lastError"].toString(), "");

    // The params are text where an object belongs. The command must still run and give the same
    // track count as before.
    const auto info = ask (object ({ { "action", "command" }, { "type", "get_session_info" }, { "params", "not an object" } }));
    EXPECT_TRUE ((bool) info["ok"]) << json (info);
    EXPECT_EQ (info["result"]["track_count"], test["session"]["track_count"]);

    const auto unknown = ask (object ({ { "action", "command" }, { "type", "get_clip_slots" } }));
    // The round-trip time differs on every run, so it is copied from the reply itself. Comparing
    // the whole text then proves that the other fields are exact and that no "result" is present.
    EXPECT_EQ (json (unknown), json (object ({ { "ok", false }, { "rttMs", unknown["rttMs"] }, { "error", "Unknown command: get_clip_slots" } })));
}

TEST_F (LiveFunctionEndToEnd, FindMyTrackNamesTheTrackThatFollowsThisInstance)
{
    // Kick rises with this instance, Bass falls, Vocal is muted; all three carry an instance.
    const auto t0 = livetest::FakeLiveProcess::nowSeconds();
    juce::StringPairArray roles;
    roles.set ("Kick", "rise");
    roles.set ("Bass", "fall");
    roles.set ("Vocal", "mute");
    live->scheduleMeters (t0, roles);

    // processBlock reads its input and writes its output in the same buffer, so the buffer needs
    // as many channels as the larger of the two. It is refilled with the tone before each block,
    // because the last block left its output there.
    juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;
    double phase = 0.0;
    auto playAndTick = [&]
    {
        // A tone at the level Kick shows, so the engine's peak meter climbs with it.
        const auto level = livetest::FakeLiveProcess::risingLevel (t0, livetest::FakeLiveProcess::nowSeconds());
        // The phase carries over between blocks, so the tone has no jumps. A block of 512 samples
        // holds 997 * 512 / 48000, about 10.6 cycles, so the peak of each block comes close to the
        // level asked for.
        for (int i = 0; i < buffer.getNumSamples(); ++i, phase += 2.0 * juce::MathConstants<double>::pi * 997.0 / 48000.0)
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample (ch, i, level * (float) std::sin (phase));
        processor.processBlock (buffer, midi);
        core->tick (true);
    };

    Replies replies;
    core->functions().call ("kestrineLive", { object ({ { "action", "findTrack" } }) }, replies.next());
    ASSERT_TRUE (livetest::pumpUntil ([&]
                                      {
        playAndTick();
        livetest::pumpFor (30);
        return ! replies.values.empty(); },
                                      20000));

    const auto reply = replies.values.front();
    ASSERT_TRUE ((bool) reply["ok"]) << json (reply);
    EXPECT_EQ (reply["best"].toString(), "Kick");
    EXPECT_TRUE ((bool) reply["confident"]);
    EXPECT_GE ((int) reply["samples"], 8);
    const auto& candidates = *reply["candidates"].getArray();
    ASSERT_EQ (candidates.size(), 3);
    EXPECT_EQ (candidates[0]["name"].toString(), "Kick");
    EXPECT_EQ ((int) candidates[0]["index"], 0);
    // Not exactly 1: the tone and the script's meters are read at slightly different real times
    // and pass through a real engine, so a few neighbouring values may swap places. The muted
    // track has no order at all, so its score is exactly 0 and it lands between the other two.
    EXPECT_GT ((double) candidates[0]["score"], 0.9);
    EXPECT_EQ (candidates[1]["name"].toString(), "Vocal");
    EXPECT_EQ ((double) candidates[1]["score"], 0.0);
    EXPECT_EQ (candidates[2]["name"].toString(), "Bass");
    EXPECT_LT ((double) candidates[2]["score"], -0.9);
}
} // namespace
