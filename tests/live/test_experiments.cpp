// The low-end experiments through kestrineLive: the polarity flip on this instance with the
// editor's clock in the test's hand, and the EQ Eight cut with the real Remote Script in the
// fake Live.
#include "BridgeTestSupport.h"
#include "FakeLiveProcess.h"

#include "plugin/editor/EditorCore.h"
#include "plugin/editor/EditorFeatures.h"
#include "live/LiveProtocol.h"
#include "plugin/processor/PluginProcessor.h"

#include <cmath>

namespace
{
// Runs the polarity and cut experiments through the kestrineLive function, as a page would, and
// checks the answers, the parameters and the devices. ExperimentRig joins a processor, an
// EditorCore with just the Live feature, and a bridge; time passes for an experiment only when a
// test moves the clock, and made-up meter readings go in through afterFrames. CutRig adds a fake
// Live process running the installed script, so its calls also need the message loop pumped. An
// experiment goes from baseline through its change to settling, measuring and done, and stays
// there until experimentResolve keeps the change or puts it back.
const juce::File liveTests = juce::File (KESTRINE_SOURCE_DIR).getChildFile ("tests/live");

using livetest::FakeClock;
using livetest::json;
using livetest::NoEvents;
using livetest::object;
using livetest::Replies;

juce::RangedAudioParameter& parameter (KestrineAudioProcessor& p, const char* id)
{
    // JUCE returns null for an id it does not know, so only ids the processor has registered may
    // be passed.
    return *p.parameters.getParameter (id);
}

// A reading of the low end with the reference: the whole sum and the three bands.
QuorMeters lowEnd (float sum, float band)
{
    // The braces zero the readings that are not set below.
    QuorMeters m {};
    m.refActive = 1.0f;
    m.refLowSum = sum;
    // The bands differ by 1 dB each, so a band of -30 gives -30, -29 and -28, and swapped bands
    // would show.
    for (int b = 0; b < 3; ++b)
        m.refLowBandSum[b] = band + (float) b;
    return m;
}

// An editor with only the Live feature, a bridge of the test's own and a clock it moves.
struct ExperimentRig : ::testing::Test
{
    livetest::TempFolder temp;
    int port = livetest::freePort();
    KestrineAudioProcessor processor;
    NoEvents events;
    // This is 7296 ms short of 2^32. A polarity run takes about 3700 ms, so in the test with four
    // runs the wrap falls in the second.
    FakeClock clock { 4294960000u }; // wraps during a run
    std::unique_ptr<LiveBridge> bridge;
    // Points into the list the core owns, so it is valid only while core lives.
    kestrine::EditorFeature* feature = nullptr;
    std::unique_ptr<kestrine::EditorCore> core;

    void SetUp() override
    {
        // The bridge has to exist before the core, because the callback below dereferences it to
        // make the feature.
        bridge = std::make_unique<LiveBridge> (livetest::placesIn (temp.folder));
        bridge->setPort (port);
        core = std::make_unique<kestrine::EditorCore> (processor, events, clock, kestrine::EditorEnvironment {},
                                                       [this] (kestrine::EditorState& state)
                                                       {
                                                           std::vector<std::unique_ptr<kestrine::EditorFeature>> list;
                                                           list.push_back (kestrine::makeLiveFeature (state, *bridge));
                                                           // The pointer survives the return: moving the vector
                                                           // moves the unique_ptr, not the feature it owns.
                                                           feature = list.back().get();
                                                           return list;
                                                       });
    }

    void TearDown() override
    {
        // The core goes first, since its feature was made with a reference to the bridge.
        core.reset();
        bridge.reset();
        livetest::pumpFor (20);
    }

    // The engine hears a reference: a simulation scene brings its own.
    void playWithReference (bool on = true)
    {
        auto& simulate = parameter (processor, kestrine::ParamID::simulate);
        // JUCE takes normalised values from 0 to 1 here, so the plain value is converted first.
        simulate.setValueNotifyingHost (simulate.convertTo0to1 (on ? 5.0f : 0.0f));
        // Without a scene, an enabled side-chain counts as a reference even when silent.
        if (auto* side = processor.getBus (true, 1))
            side->enable (on);
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        // processBlock uses one buffer for both input and output, so it needs the larger of the
        // two channel counts.
        juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 8; ++block)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
        }
        // Proves that the meters really changed before a test relies on them. A failed ASSERT
        // leaves only this helper, not the test that called it.
        ASSERT_EQ (processor.getMeters().refActive > 0.5f, on);
    }

    // The answer may come long after this returns and is collected in replies, which therefore has
    // to outlive the call.
    void call (const juce::var& args, Replies& replies)
    {
        core->functions().call ("kestrineLive", { args }, replies.next());
    }

    // For actions that answer within the call itself: nothing is ticked or pumped here, so a late
    // answer counts as a failure.
    juce::var callNow (const juce::var& args)
    {
        Replies replies;
        call (args, replies);
        EXPECT_EQ (replies.values.size(), 1u) << json (args);
        return replies.values.empty() ? juce::var() : replies.values.front();
    }

    // Asking for the status leaves the clock alone, so loops can poll it between ticks.
    juce::String phase() { return callNow (object ({ { "action", "experimentStatus" } }))["phase"].toString(); }

    // The clock moves before the frame is handed over, so the feature sees the new time together
    // with the new reading.
    void tick (const QuorMeters& m, std::uint32_t stepMs = 33)
    {
        clock.ms += stepMs;
        feature->afterFrames ({ m, true, false });
    }
};

// --- polarity ---------------------------------------------------------------------------------

TEST_F (ExperimentRig, PolarityMeasuresBeforeAndAfterTheFlipAndPutsBackExactly)
{
    playWithReference();
    auto& left = parameter (processor, kestrine::ParamID::polarityLeft);
    auto& right = parameter (processor, kestrine::ParamID::polarityRight);

    // left and right are the settings before the run, and keep says how it is resolved. Unequal
    // pairs matter because both sides must be inverted, not set to the same value.
    const struct
    {
        const char* what;
        float left, right; // before, normalised
        bool keep;
    } cases[] = {
        { "left on, right off: put back", 1.0f, 0.0f, false },
        { "both off: put back", 0.0f, 0.0f, false },
        { "left on, right off: kept", 1.0f, 0.0f, true },
        { "both on: kept", 1.0f, 1.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        left.setValueNotifyingHost (c.left);
        right.setValueNotifyingHost (c.right);

        Replies replies;
        const auto started = clock.ms;
        call (object ({ { "action", "experiment" }, { "kind", "polarity" }, { "hz", 80 } }), replies);
        // The start gives no answer of its own; the one reply comes when the run ends.
        ASSERT_TRUE (replies.values.empty());

        // -10 dB until the flip, -4 dB after it: the sum the flip makes is what is measured.
        std::uint32_t answeredAfter = 0;
        // At most 400 ticks of 33 ms, or 13.2 s, so a run that never ends fails instead of
        // hanging.
        for (int t = 0; t < 400 && replies.values.empty(); ++t)
        {
            // The reading follows the parameter itself. The flip happens inside a tick, so the new
            // level goes in from the next tick on.
            const bool flipped = left.getValue() != c.left;
            tick (flipped ? lowEnd (-4.0f, -20.0f) : lowEnd (-10.0f, -30.0f));
            answeredAfter = clock.ms - started;
        }
        ASSERT_EQ (replies.values.size(), 1u);
        // Each of the three waits ends on the first tick past its time.
        EXPECT_GE (answeredAfter, 3700u);
        // Each of the three waits can overrun by one tick of 33 ms, so the answer comes between
        // 3700 and 3799 ms. The unsigned difference stays right across the clock's wrap.
        EXPECT_LE (answeredAfter, 3700u + 3 * 33u);

        const auto done = replies.values[0];
        EXPECT_EQ (done["phase"].toString(), "done") << json (done);
        EXPECT_TRUE ((bool) done["ok"]);
        EXPECT_EQ (done["kind"].toString(), "polarity");
        EXPECT_EQ (done["detail"].toString(), "Polarity flipped on this instance.");
        EXPECT_EQ (done["error"].toString(), "");
        EXPECT_NEAR ((double) done["before"], -10.0, 1e-6);
        EXPECT_NEAR ((double) done["after"], -4.0, 1e-6);
        // The delta is after minus before: -4 - (-10) = 6, positive when the flip made the sum
        // louder.
        EXPECT_NEAR ((double) done["delta"], 6.0, 1e-6);
        EXPECT_EQ (json (done["beforeBands"]), json (juce::Array<juce::var> { -30.0, -29.0, -28.0 }));
        EXPECT_EQ (json (done["afterBands"]), json (juce::Array<juce::var> { -20.0, -19.0, -18.0 }));
        // Both sides are inverted: from left on and right off, 1 and 0 become 0 and 1.
        EXPECT_EQ (left.getValue(), 1.0f - c.left);
        EXPECT_EQ (right.getValue(), 1.0f - c.right);

        const auto resolved = callNow (object ({ { "action", "experimentResolve" }, { "keep", c.keep } }));
        EXPECT_EQ (resolved["phase"].toString(), "idle");
        EXPECT_EQ (resolved["detail"].toString(), c.keep ? "Polarity flipped on this instance." : "Polarity put back.");
        // Putting back restores the starting pair, while keeping leaves the inverted one in place.
        EXPECT_EQ (left.getValue(), c.keep ? 1.0f - c.left : c.left);
        EXPECT_EQ (right.getValue(), c.keep ? 1.0f - c.right : c.right);
    }
}

TEST_F (ExperimentRig, StartingIsRefusedWithoutAReferenceWhileRunningAndOverAnUnresolvedChange)
{
    playWithReference (false);
    const auto refused = callNow (object ({ { "action", "experiment" }, { "kind", "polarity" }, { "hz", 80 } }));
    EXPECT_EQ (refused["phase"].toString(), "idle");
    EXPECT_EQ (refused["error"].toString(), "Pick a reference first: the experiment measures this track against it.");
    // One step of 5000 ms is longer than a whole run, so a start that had been taken in spite of
    // the refusal would show.
    tick (lowEnd (-10, -30), 5000);
    EXPECT_EQ (phase(), "idle");

    playWithReference();
    auto& left = parameter (processor, kestrine::ParamID::polarityLeft);
    left.setValueNotifyingHost (0.0f);
    Replies first;
    call (object ({ { "action", "experiment" }, { "kind", "polarity" }, { "hz", 80 } }), first);
    // The second start is answered at once with the state of the run in progress: its kind is
    // still polarity, not the cut that was asked for.
    const auto whileRunning = callNow (object ({ { "action", "experiment" }, { "kind", "cut" }, { "hz", 60 } }));
    EXPECT_EQ (whileRunning["phase"].toString(), "baseline");
    EXPECT_EQ (whileRunning["kind"].toString(), "polarity");

    // The first call is still waiting, and it gets its answer although another start came in
    // between.
    for (int t = 0; t < 400 && first.values.empty(); ++t)
        tick (lowEnd (-10, -30));
    ASSERT_EQ (first.values.size(), 1u);
    ASSERT_EQ (left.getValue(), 1.0f);

    // A second start over the flip would forget how it was.
    const auto overDone = callNow (object ({ { "action", "experiment" }, { "kind", "polarity" }, { "hz", 80 } }));
    // The refusal carries the phase done, so the outcome is still there to be kept or put back.
    EXPECT_EQ (overDone["phase"].toString(), "done");
    EXPECT_EQ (overDone["error"].toString(), "Keep or put back the last change before starting another experiment.");
    tick (lowEnd (-10, -30), 5000);
    // Still flipped after 5000 ms: neither the refused start nor the passing of time undoes the
    // change.
    EXPECT_EQ (left.getValue(), 1.0f);

    const auto back = callNow (object ({ { "action", "experimentResolve" }, { "keep", false } }));
    EXPECT_EQ (back["detail"].toString(), "Polarity put back.");
    EXPECT_EQ (left.getValue(), 0.0f);

    // Ticks for up to 3300 ms if needed, so the check does not depend on whether an unknown kind
    // is refused at once or later.
    const auto unknown = [&]
    {
        Replies replies;
        call (object ({ { "action", "experiment" }, { "kind", "tilt" }, { "hz", 80 } }), replies);
        for (int t = 0; t < 100 && replies.values.empty(); ++t)
            tick (lowEnd (-10, -30));
        return replies.values.empty() ? juce::var() : replies.values[0];
    }();
    EXPECT_EQ (unknown["phase"].toString(), "idle");
    EXPECT_EQ (unknown["error"].toString(), "Unknown experiment: tilt");
}

TEST_F (ExperimentRig, ResolvingARunningExperimentAnswersItsCallAndPutsBackWhatItChanged)
{
    playWithReference();
    auto& left = parameter (processor, kestrine::ParamID::polarityLeft);
    auto& right = parameter (processor, kestrine::ParamID::polarityRight);

    // The phase in which the run is cut short, and the choice made there. In baseline nothing has
    // been changed yet, so there is only something to undo or keep in the other two.
    for (const auto [at, keep] : { std::pair { "baseline", false }, std::pair { "settling", false }, std::pair { "measuring", true } })
    {
        SCOPED_TRACE (at);
        left.setValueNotifyingHost (1.0f);
        right.setValueNotifyingHost (0.0f);
        Replies run;
        call (object ({ { "action", "experiment" }, { "kind", "polarity" }, { "hz", 80 } }), run);
        for (int t = 0; t < 400 && phase() != at; ++t)
            tick (lowEnd (-10, -30));
        ASSERT_EQ (phase(), at);

        const auto resolved = callNow (object ({ { "action", "experimentResolve" }, { "keep", keep } }));
        EXPECT_EQ (resolved["phase"].toString(), "idle");
        // Resolving answers two calls: its own and the start that was still waiting.
        ASSERT_EQ (run.values.size(), 1u) << "the running call was left hanging";
        EXPECT_EQ (run.values[0]["phase"].toString(), "idle");

        // True only for measuring with keep, where 1 and 0 have become 0 and 1. Settling is
        // resolved with keep off, so its flip is undone.
        const bool flipped = juce::String (at) != "baseline" && keep;
        EXPECT_EQ (left.getValue(), flipped ? 0.0f : 1.0f);
        EXPECT_EQ (right.getValue(), flipped ? 1.0f : 0.0f);

        // Later ticks belong to nothing.
        for (int t = 0; t < 200; ++t)
            tick (lowEnd (-10, -30));
        EXPECT_EQ (run.values.size(), 1u);
        EXPECT_EQ (phase(), "idle");
    }
}

// A reloaded page has lost the call that started the experiment; the status is all it has to
// show where the experiment stands and to offer Keep or Put back.
TEST_F (ExperimentRig, TheStatusAloneTellsAReloadedPageWhereTheExperimentStands)
{
    playWithReference();
    auto& left = parameter (processor, kestrine::ParamID::polarityLeft);
    left.setValueNotifyingHost (0.0f);
    Replies lost; // the page that asked is gone
    call (object ({ { "action", "experiment" }, { "kind", "polarity" }, { "hz", 80 } }), lost);

    // Listed in the order a run passes through them, since each search continues from where the
    // last one stopped.
    for (const auto* at : { "baseline", "settling", "measuring" })
    {
        SCOPED_TRACE (at);
        // The left side began at 0, so a value above 0.5 means the flip has been made and the
        // louder reading applies.
        for (int t = 0; t < 400 && phase() != at; ++t)
            tick (lowEnd (left.getValue() > 0.5f ? -4.0f : -10.0f, -30.0f));
        const auto status = callNow (object ({ { "action", "experimentStatus" } }));
        EXPECT_EQ (status["phase"].toString(), at);
        EXPECT_EQ (status["kind"].toString(), "polarity");
        EXPECT_NEAR ((double) status["hz"], 80.0, 1e-9);
    }
    for (int t = 0; t < 400 && phase() != "done"; ++t)
        tick (lowEnd (left.getValue() > 0.5f ? -4.0f : -10.0f, -30.0f));

    const auto done = callNow (object ({ { "action", "experimentStatus" } }));
    EXPECT_EQ (done["phase"].toString(), "done");
    EXPECT_TRUE ((bool) done["ok"]);
    EXPECT_NEAR ((double) done["before"], -10.0, 1e-6);
    // The measured values are part of the status too, so a page without the original reply can
    // still show the result.
    EXPECT_NEAR ((double) done["after"], -4.0, 1e-6);
    EXPECT_EQ (done["detail"].toString(), "Polarity flipped on this instance.");
    // Asking again changes nothing: the outcome waits for Keep or Put back.
    EXPECT_EQ (json (done), json (callNow (object ({ { "action", "experimentStatus" } }))));
    EXPECT_EQ (left.getValue(), 1.0f);

    const auto back = callNow (object ({ { "action", "experimentResolve" }, { "keep", false } }));
    EXPECT_EQ (back["phase"].toString(), "idle");
    EXPECT_EQ (back["detail"].toString(), "Polarity put back.");
    EXPECT_EQ (left.getValue(), 0.0f);
    EXPECT_EQ (phase(), "idle");
}

TEST_F (ExperimentRig, TheDebugDumpDescribesTheExperiment)
{
    playWithReference();
    Replies run;
    call (object ({ { "action", "experiment" }, { "kind", "polarity" }, { "hz", 80 } }), run);
    juce::DynamicObject dump;
    feature->addToDebugState (dump);
    const auto described = dump.getProperty ("experiment");
    // The dump must carry the same description as the status call, field for field.
    EXPECT_EQ (json (described), json (callNow (object ({ { "action", "experimentStatus" } }))));
    EXPECT_EQ (described["phase"].toString(), "baseline");
}

// --- numbers on the wire ----------------------------------------------------------------------

TEST (ExperimentNumbers, ARawValueSentToLiveReadsBackAsTheSameDouble)
{
    // Read back by the C library, not JUCE: Python's reader rounds the same correct way.
    for (const double value : { 0.8838626324521612, 0.7041241452319316, 0.1 + 0.2, 79.6, 0.012345678901234567, 1.0 / 3.0,
                                -14.999999999999998, 3.3e-7, 6.02e23, 0.00004567891234567891 })
    {
        // A double can need 17 significant digits to survive as text: 0.1 + 0.2 is
        // 0.30000000000000004, and with 15 digits it would be sent as 0.3, a different double.
        const auto text = kestrine::live::requestText ("set_device_parameter", object ({ { "value", value } }), "k");
        // The search text with its quotes and colon is 8 characters long, so this is where the
        // number begins.
        const auto at = text.indexOf ("\"value\":") + 8;
        // The number ends at a comma or a closing brace, depending on whether another field
        // follows it.
        const auto number = text.substring (at).upToFirstOccurrenceOf (",", false, false).upToFirstOccurrenceOf ("}", false, false);
        // Compared exactly, because putting a band back depends on sending the very value that was
        // read.
        EXPECT_EQ (std::strtod (number.toRawUTF8(), nullptr), value) << number;
    }
}

// --- the cut, on the real Remote Script in the fake Live ---------------------------------------

struct CutRig : ExperimentRig
{
    std::unique_ptr<livetest::FakeLiveProcess> live;

    void SetUp() override
    {
        ASSERT_TRUE (juce::File ("/usr/bin/python3").existsAsFile());
        ExperimentRig::SetUp();
        // The process started next loads the script from the folder this fills, so the
        // installation has to come first.
        ASSERT_EQ (bridge->installScript(), "");
        live = std::make_unique<livetest::FakeLiveProcess> (liveTests, bridge->remoteScriptsDir().getChildFile ("KestrineLive"),
                                                            temp.folder.getChildFile ("control"), port, "lowend");
        // Stops here if the process is not up, as the commands that follow would only run into
        // their time limits.
        ASSERT_TRUE (live->waitUntilReady()) << "the fake Live did not start";
        playWithReference();
    }

    void TearDown() override
    {
        // The editor and the bridge are taken down while the process still runs, and the process
        // ends last.
        ExperimentRig::TearDown();
        live.reset();
    }

    juce::var command (const juce::String& type, const juce::var& params)
    {
        Replies replies;
        call (object ({ { "action", "command" }, { "type", type }, { "params", params } }), replies);
        // The answer comes from another process by way of the message loop, so the loop is pumped
        // for up to 15 s.
        livetest::pumpUntil ([&]
                             { return ! replies.values.empty(); },
                             15000);
        EXPECT_EQ (replies.values.size(), 1u);
        EXPECT_TRUE (! replies.values.empty() && (bool) replies.values[0]["ok"]) << type << " " << (replies.values.empty() ? "" : json (replies.values[0]));
        return replies.values.empty() ? juce::var() : replies.values[0]["result"];
    }

    juce::StringArray deviceNames (int track)
    {
        juce::StringArray names;
        const auto tracks = command ("get_tracks", {});
        // The array is dereferenced unchecked, so track must be a track that the fake Live has.
        for (const auto& device : *tracks["tracks"][track]["devices"].getArray())
            names.add (device["name"].toString());
        return names;
    }

    // Band 8 of a device: name -> (raw value, display).
    std::map<juce::String, std::pair<double, juce::String>> band8 (int track, int device)
    {
        std::map<juce::String, std::pair<double, juce::String>> band;
        const auto result = command ("get_device_parameters", object ({ { "track_index", track }, { "device_index", device } }));
        if (const auto* parameters = result["parameters"].getArray())
            for (const auto& p : *parameters)
                if (p["name"].toString().startsWith ("8 "))
                    band[p["name"].toString()] = { (double) p["value"], p["display"].toString() };
        return band;
    }

    // Ticks at 33 ms until the experiment answers; the clock stands still while Live is asked,
    // so the apply limit only passes when a test moves it on.
    juce::var runUntilAnswered (Replies& replies, const std::function<void()>& whileApplying = {})
    {
        livetest::pumpUntil ([&]
                             {
            // While the writes are under way the frame goes in without moving the clock, because
            // the round trips take real time and must not count towards the limit.
            if (phase() == "applying")
            {
                if (whileApplying)
                    whileApplying();
                feature->afterFrames ({ lowEnd (-10, -30), true, false });
            }
            else
                tick (lowEnd (-10, -30));
            // Gives the message loop a moment on each pass, so that replies from the script are
            // handled between frames.
            livetest::pumpFor (2);
            return ! replies.values.empty(); },
                             30000);
        EXPECT_EQ (replies.values.size(), 1u);
        return replies.values.empty() ? juce::var() : replies.values[0];
    }

    juce::var cut (const juce::String& trackName, double hz, const std::function<void()>& whileApplying = {})
    {
        // The cut finds its track by the instance's name, so the name is set before the start.
        processor.setInstanceName (trackName);
        Replies replies;
        call (object ({ { "action", "experiment" }, { "kind", "cut" }, { "hz", hz } }), replies);
        return runUntilAnswered (replies, whileApplying);
    }

    // Unlike callNow this pumps the loop, since putting a band back takes requests to Live. The
    // clock stays where it is.
    juce::var resolve (bool keep)
    {
        Replies replies;
        call (object ({ { "action", "experimentResolve" }, { "keep", keep } }), replies);
        livetest::pumpUntil ([&]
                             { return ! replies.values.empty(); },
                             20000);
        EXPECT_EQ (replies.values.size(), 1u);
        return replies.values.empty() ? juce::var() : replies.values[0];
    }
};

TEST_F (CutRig, CutsBand8WhereTheInstanceCanHearItAndPutsItBackExactly)
{
    const auto freshBand = [] (const juce::String& hz, const juce::String& type)
    {
        // What band 8 of a newly added EQ Eight shows; used where the cut added the device, so no
        // earlier reading exists.
        return std::map<juce::String, juce::String> { { "8 Filter On A", "Off" }, { "8 Filter Type A", type }, { "8 Frequency A", hz }, { "8 Gain A", "0.0 dB" }, { "8 Resonance A", "0.71" } };
    };
    const struct
    {
        const char* name; // the instance's and its track's
        int track;
        juce::StringArray devicesAfter;
        int eq;             // position of the EQ Eight the cut uses, -1 for none
        const char* detail; // done, or the error
        bool ok;
    } cases[] = {
        { "Kick", 0, { "EQ Eight", "Kestrine" }, 0, "Band 8 of the EQ Eight on Kick: bell, -4 dB at 80 Hz.", true },
        { "Bass", 2, { "Operator", "EQ Eight", "Kestrine" }, 1, "Added an EQ Eight before Kestrine on Bass; band 8: bell, -4 dB at 80 Hz.", true },
        // Live appends after the only device, so the instance cannot hear the EQ; it stays.
        { "Lead", 1, { "Kestrine", "EQ Eight" }, -1, "The new EQ Eight landed after Kestrine, so this instance cannot hear it. Drag Kestrine to the end of the chain and try again.", false },
        { "Nowhere", 0, { "EQ Eight", "Kestrine" }, -1, "No Live track is called \"Nowhere\". Name this instance after its track first (Live pill, Find my track).", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Only Kick has an EQ Eight before the cut, so only there can band 8 be read in advance.
        // For Bass the map stays empty, and the checks below take that to mean the device was
        // added.
        const auto bandBefore = c.eq >= 0 && c.ok && juce::String (c.name) == "Kick" ? band8 (c.track, c.eq)
                                                                                     : std::map<juce::String, std::pair<double, juce::String>> {};
        // The fraction separates text from value: the detail rounds to 80 Hz, while the band must
        // show 79.6 Hz.
        const auto reply = cut (c.name, 79.6);

        EXPECT_EQ (reply["ok"], juce::var (c.ok)) << json (reply);
        EXPECT_EQ (reply["phase"].toString(), c.ok ? "done" : "idle");
        EXPECT_EQ ((c.ok ? reply["detail"] : reply["error"]).toString(), c.detail);
        EXPECT_EQ (deviceNames (c.track), c.devicesAfter);
        // A refused cut ends in idle, so there is nothing to put back.
        if (! c.ok)
            continue;

        // Written by what Live shows: the raw scale of gain and resonance is Live's business.
        const auto written = band8 (c.track, c.eq);
        const std::map<juce::String, juce::String> shown { { "8 Filter On A", "On" }, { "8 Filter Type A", "Bell" }, { "8 Frequency A", "79.6 Hz" }, { "8 Gain A", "-4.0 dB" }, { "8 Resonance A", "1.50" } };
        for (const auto& [name, display] : shown)
            EXPECT_EQ (written.at (name).second, display) << name;

        const auto back = resolve (false);
        EXPECT_EQ (back["phase"].toString(), "idle") << json (back);
        EXPECT_EQ (back["error"].toString(), "");
        EXPECT_EQ (back["detail"].toString(), bandBefore.empty() ? "Band 8 put back. The EQ Eight that was added stays on the track, switched off in that band."
                                                                 : "Band 8 put back as it was.");
        const auto after = band8 (c.track, c.eq);
        if (! bandBefore.empty())
        {
            // The raw doubles are compared without tolerance; the displayed text would hide a
            // small rounding difference.
            for (const auto& [name, value] : bandBefore)
                EXPECT_EQ (after.at (name).first, value.first) << name << " is not exactly as it was";
        }
        else
        {
            for (const auto& [name, display] : freshBand ("12.0 kHz", "High Shelf"))
                EXPECT_EQ (after.at (name).second, display) << name;
        }
        // Putting back restores the band but does not remove a device: on Bass the added EQ Eight
        // is still in the chain.
        EXPECT_EQ (deviceNames (c.track), c.devicesAfter);
    }
}

TEST_F (CutRig, PuttingBackRefusesAnEqThatMovedOrWentAndWritesNothing)
{
    // Each case changes the chain between the cut and the putting back. The target index 2 is past
    // the last of the two devices, so the EQ Eight ends up behind Kestrine.
    const struct
    {
        const char* what;
        const char* type;
        juce::var params;
        juce::StringArray devicesAfter;
    } cases[] = {
        { "moved behind the instance", "move_device", object ({ { "track_index", 0 }, { "device_index", 0 }, { "to_index", 2 } }), { "Kestrine", "EQ Eight" } },
        { "deleted", "delete_device", object ({ { "track_index", 0 }, { "device_index", 0 } }), { "Kestrine" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both cases need the same starting chain, which the end of the loop sets up again.
        ASSERT_EQ (deviceNames (0), (juce::StringArray { "EQ Eight", "Kestrine" }));
        ASSERT_TRUE ((bool) cut ("Kick", 79.6)["ok"]);
        command (c.type, c.params);
        ASSERT_EQ (deviceNames (0), c.devicesAfter);
        // In both cases Kestrine now stands at index 0, where the EQ Eight was when it was cut.
        // Putting back by the remembered index alone would write into Kestrine's parameters, so
        // these are compared afterwards.
        const auto kestrineBefore = command ("get_device_parameters", object ({ { "track_index", 0 }, { "device_index", 0 } }));
        const auto moved = c.devicesAfter.size() > 1 ? band8 (0, 1) : std::map<juce::String, std::pair<double, juce::String>> {};

        const auto refused = resolve (false);
        EXPECT_EQ (refused["error"].toString(), "The EQ Eight on Kick is no longer where the experiment changed it, so band 8 was not put back.");
        // Still in place, so it can be put back by hand or kept.
        EXPECT_EQ (refused["phase"].toString(), "done");
        EXPECT_EQ (json (command ("get_device_parameters", object ({ { "track_index", 0 }, { "device_index", 0 } }))), json (kestrineBefore));
        if (! moved.empty())
            EXPECT_EQ (band8 (0, 1), moved);

        // Keeping ends the experiment without touching the band, and it has to end, because a
        // start over an unresolved change is refused.
        EXPECT_EQ (resolve (true)["phase"].toString(), "idle");
        // A fresh EQ Eight before the instance for the next case.
        if (c.devicesAfter.size() > 1)
            command ("delete_device", object ({ { "track_index", 0 }, { "device_index", 1 } }));
        command ("load_device", object ({ { "track_index", 0 }, { "name", "EQ Eight" }, { "before_device_index", 0 } }));
        // With Kestrine as the only device the loaded EQ Eight lands behind it, as on Lead, so it
        // has to be moved to the front.
        command ("move_device", object ({ { "track_index", 0 }, { "device_index", 1 }, { "to_index", 0 } }));
    }
}

TEST_F (CutRig, SlowWritesTimeOutAndTheBandGoesBack)
{
    // The raw values are read before the writes are slowed down and before the cut changes
    // anything.
    const auto bandBefore = band8 (0, 0);
    ASSERT_TRUE (live->slowParameterWrites (0.3));

    // Once the first write has landed the rest are slow to come, and the apply limit passes.
    bool limitPassed = false;
    const auto reply = cut ("Kick", 79.6, [&]
                            {
        // This runs on every pass while the cut is being applied, and the trace line stays once it
        // is there; the flag keeps the clock from jumping more than once.
        if (! limitPassed)
            for (const auto& entry : bridge->traceEntries())
                if (entry.line.contains ("set_device_parameter ok"))
                {
                    clock.ms += 10001;
                    limitPassed = true;
                    break;
                } });
    // Without the jump the run would never have met the limit, and the checks below would be about
    // something else.
    ASSERT_TRUE (limitPassed);
    EXPECT_EQ (reply["phase"].toString(), "idle") << json (reply);
    EXPECT_FALSE ((bool) reply["ok"]);
    EXPECT_EQ (reply["error"].toString(), "Live did not apply the change in time.");
    // The error tells why the cut failed and the detail that the band was restored, so both are
    // filled in one answer.
    EXPECT_EQ (reply["detail"].toString(), "Band 8 put back as it was.");

    // Writes run at normal speed again, so one still waiting would land within the pause below and
    // show in the comparison.
    ASSERT_TRUE (live->slowParameterWrites (0.0));
    livetest::pumpFor (500); // nothing of the cut lands after the answer
    const auto after = band8 (0, 0);
    for (const auto& [name, value] : bandBefore)
        EXPECT_EQ (after.at (name).first, value.first) << name << " is not exactly as it was";
}
} // namespace
