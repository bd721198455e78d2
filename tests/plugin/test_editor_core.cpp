// The editor's core without a web view: the tick, its costs and gate, and the native
// functions it answers.
#include "plugin/editor/EditorFeatures.h"
#include "plugin/editor/EditorBrowserOptions.h"
#include "plugin/editor/EditorCore.h"
#include "plugin/editor/EditorFeatures.h"
#include "plugin/processor/PluginProcessor.h"
#include <gtest/gtest.h>

#include <set>

namespace
{
// Two separate time sources that move when a test moves them. `ms` decides when a spectrum frame
// is due, while `highRes` is what the tick's costs are measured with, so a test can make work look
// expensive without bringing the next spectrum frame closer.
struct FakeClock final : kestrine::EditorClock
{
    std::uint32_t ms = 1000;
    double highRes = 0.0;
    std::uint32_t millisecondCounter() override { return ms; }
    double highResolutionMs() override { return highRes; }
};

// Shared by the sink and the recorder feature, so emitted events and feature hooks land in one
// list and their relative order can be compared directly.
struct Log
{
    std::vector<std::string> steps;
    std::vector<juce::var> meters;
};

struct RecordingSink final : kestrine::EventSink
{
    explicit RecordingSink (Log& l) : log (l) {}
    void emit (const juce::Identifier& eventId, const juce::var& payload) override
    {
        // Each event leaves its name among the steps; the payload is kept for meters frames alone,
        // because those are the ones whose contents the tests read.
        log.steps.push_back (eventId.toString().toStdString());
        if (eventId.toString() == "kestrineMeters")
            log.meters.push_back (payload);
    }
    Log& log;
};

// Stands in for the later features: logs each hook and spends scripted time in it.
struct RecorderFeature final : kestrine::EditorFeature
{
    // `gone` refers to a flag owned by the fixture, so it can still be read after the feature has
    // been destroyed.
    RecorderFeature (Log& l, FakeClock& c, bool& gone) : log (l), clock (c), destroyed (gone) {}
    ~RecorderFeature() override { destroyed = true; }

    void defineFunctions (kestrine::EditorFunctionTable& table) override
    {
        // This name is not one of the page's own, so a core built with the recorder has an extra
        // function in its table. Tests that compare the whole name list build the core without it.
        table.defineAnswer ("recorderProbe", [] (const auto&)
                            { return juce::var (true); });
    }
    void beforeFrames() override { step ("before", 1.0); }
    void duringSpectrumFrame() override { step ("during spectrum", 10.0); }
    void afterFrames (const kestrine::EditorTickFrames& frames) override
    {
        // The label records which kind of tick ran, so the tests can tell a tick with a spectrum
        // frame from one with meters alone.
        step (frames.spectrumBuilt ? "after both frames" : "after meters frame", 5.0);
    }

    // Moves `highRes` by a fixed amount instead of sleeping, which makes the measured costs exact:
    // a tick with both frames costs 1 + 10 + 5 = 16 ms, one with meters alone 1 + 5 = 6 ms.
    void step (const char* name, double ms)
    {
        log.steps.push_back (name);
        clock.highRes += ms;
    }

    Log& log;
    FakeClock& clock;
    bool& destroyed;
};

// Owns what a core refers to: processor, sink, clock and the recorder's flag. Each test holds its
// core in a local variable, so the core is destroyed before these members.
struct CoreFixture : ::testing::Test
{
    CoreFixture()
    {
        // `prepareToPlay` does not itself set the rate that `getSampleRate` returns, so the rate
        // and block size are set first, as a host wrapper would do.
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
    }

    // Builds a core with the real features and, unless told otherwise, the recorder added behind
    // them. The factory receives the core's own state, so the features work on the same object
    // that the tests reach through `core->state()`.
    std::unique_ptr<kestrine::EditorCore> makeCore (bool withRecorder = true)
    {
        return std::make_unique<kestrine::EditorCore> (
            processor, sink, clock,
            kestrine::EditorEnvironment {},
            [this, withRecorder] (kestrine::EditorState& state)
            {
                auto features = kestrine::createEditorFeatures (state);
                if (withRecorder)
                    features.push_back (std::make_unique<RecorderFeature> (log, clock, recorderGone));
                return features;
            });
    }

    // Calls a function and checks that it completes exactly once. The callback writes to locals by
    // reference and the count is read straight after the call, so this fits functions that answer
    // before `call` returns.
    static juce::var callAndCount (const kestrine::EditorFunctionTable& table, const char* name,
                                   const juce::Array<juce::var>& arguments)
    {
        int completions = 0;
        juce::var reply;
        table.call (name, arguments, [&] (juce::var v)
                    {
                        ++completions;
                        reply = v; });
        EXPECT_EQ (completions, 1) << name;
        return reply;
    }

    KestrineAudioProcessor processor;
    Log log;
    // Keeps a reference to `log`, which therefore has to be declared above it.
    RecordingSink sink { log };
    FakeClock clock;
    bool recorderGone = false;
};

TEST_F (CoreFixture, TickRunsItsStepsInOrder)
{
    auto core = makeCore();
    core->tick (true);
    EXPECT_EQ (log.steps, (std::vector<std::string> { "before", "kestrineMeters", "during spectrum", "kestrineSpectrum",
                                                      "after both frames" }));

    // Before the spectrum interval has passed again, only the meters frame is built.
    log.steps.clear();
    // Steps after the clear belong to the second tick alone. One millisecond is less than the
    // refresh interval, so the spectrum hook and its event are both skipped, and the closing hook
    // is told that no spectrum was built.
    clock.ms += 1;
    core->tick (true);
    EXPECT_EQ (log.steps, (std::vector<std::string> { "before", "kestrineMeters", "after meters frame" }));
}

TEST_F (CoreFixture, HiddenEditorEmitsNothingAndItsCostsFreeze)
{
    auto core = makeCore();
    core->tick (true);
    // A copy, not a reference: the comparison below needs the values from before the hidden ticks.
    const auto costs = core->state().costs;
    EXPECT_GT (costs.tickMs, 0.0);
    log.steps.clear();

    for (int i = 0; i < 10; ++i)
    {
        // Both clocks advance by 330 ms over the loop, so a hidden tick that measured itself, or
        // let the averages decay towards zero, would change the costs.
        clock.ms += 33;
        clock.highRes += 33.0;
        core->tick (false);
    }
    EXPECT_TRUE (log.steps.empty());
    const auto after = core->state().costs;
    EXPECT_EQ (after.tickMs, costs.tickMs);
    EXPECT_EQ (after.metersMs, costs.metersMs);
    EXPECT_EQ (after.spectrumMs, costs.spectrumMs);

    // Shown again: everything runs, and the spectrum is due at once after the long pause.
    core->tick (true);
    // The log was cleared before the hidden ticks and they added nothing, so five steps are one
    // full tick: three hooks and two events.
    EXPECT_EQ (log.steps.size(), 5u);
}

TEST_F (CoreFixture, CostsAreRunningAveragesShownInTheNextFrame)
{
    auto core = makeCore();
    core->tick (true); // before 1 ms, meters 0, spectrum 10, after 5
    // A reference this time, so the last check of this test sees the averages after the second
    // tick.
    const auto& costs = core->state().costs;
    // The averages start at zero and move a fixed share towards each new sample: a tenth for
    // meters and the whole tick, a fifth for the spectrum. The meters share includes the 1 ms
    // spent in the hook before the frames, while the 5 ms spent after them count towards the tick
    // total alone.
    EXPECT_DOUBLE_EQ (costs.metersMs, 0.1 * 1.0);
    EXPECT_DOUBLE_EQ (costs.spectrumMs, 0.2 * 10.0);
    EXPECT_DOUBLE_EQ (costs.tickMs, 0.1 * 16.0);

    ASSERT_EQ (log.meters.size(), 1u);
    EXPECT_EQ ((double) log.meters[0]["hostMs"], 0.0); // a tick's own costs show in the next frame

    // Long enough for the spectrum to be due again, so the second tick also costs 16 ms.
    clock.ms += 100;
    core->tick (true);
    ASSERT_EQ (log.meters.size(), 2u);
    EXPECT_DOUBLE_EQ ((double) log.meters[1]["hostMs"], 1.6);
    EXPECT_DOUBLE_EQ ((double) log.meters[1]["hostBreakdown"]["meters"], 0.1);
    EXPECT_DOUBLE_EQ ((double) log.meters[1]["hostBreakdown"]["spectrum"], 2.0);
    // The average moves from 1.6 by a tenth of the remaining 14.4, giving 3.04.
    EXPECT_DOUBLE_EQ (costs.tickMs, 1.6 + (16.0 - 1.6) * 0.1);
}

TEST_F (CoreFixture, SpectrumFrameWhenTheRefreshIntervalHasPassed)
{
    auto core = makeCore();
    // Counts over the whole log, which is never cleared here, so the expected numbers in the table
    // are running totals. It counts the recorder's hook, so the core has to be built with the
    // recorder.
    auto spectra = [this]
    { return (int) std::count (log.steps.begin(), log.steps.end(), std::string ("during spectrum")); };

    struct Step
    {
        std::uint32_t ms;
        int refreshMs;
        int spectraSoFar;
    };
    // The interval is measured from the tick that last built a spectrum, not from a fixed grid.
    // After the frame at 1060, the tick at 1093 is 33 ms later and too early, while 1126 is 66 ms
    // later and builds one; the next wait then starts at 1126. At 1159 another 33 ms have passed,
    // which is enough for 16 but would not have been for 60. After the wrap, 0 - 0xFFFFFFF0 is 16
    // in unsigned arithmetic, so the frame is due exactly then.
    const Step steps[] = {
        { 1000, 60, 1 }, // the first showing tick: at once
        { 1033, 60, 1 },
        { 1059, 60, 1 },
        { 1060, 60, 2 }, // 60 ms since the last
        { 1093, 60, 2 },
        { 1126, 60, 3 },
        { 1159, 16, 4 }, // a shorter interval applies from the next tick
        { 1174, 16, 4 },
        { 1175, 16, 5 },
        { 0xFFFFFFF0u, 16, 6 }, // the counter wraps: unsigned differences
        { 0xFFFFFFFFu, 16, 6 },
        { 0x00000000u, 16, 7 },
    };
    for (const auto& s : steps)
    {
        clock.ms = s.ms;
        // Written straight into the state before the tick, which shows that the gate reads the
        // interval afresh and does not keep the one it started with.
        core->state().spectrumRefreshMs = s.refreshMs;
        core->tick (true);
        EXPECT_EQ (spectra(), s.spectraSoFar) << "at " << s.ms;
    }
}

TEST_F (CoreFixture, MetersEventCarriesTheProcessorsState)
{
    auto core = makeCore (false);

    // One block of silence under a playing host in 7/8, without a side-chain or peer.
    struct Host final : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (90.0);
            info.setPpqPosition (0.0);
            info.setTimeSignature (TimeSignature { 7, 8 });
            return info;
        }
    } host;
    // The transport is picked up during `processBlock`, so the play head has to be in place before
    // the block runs. The meters frame later reports what that block stored.
    processor.setPlayHead (&host);
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    juce::MidiBuffer midi;
    processor.processBlock (silence, midi);
    // `host` is local to this test while the processor belongs to the fixture and outlives it, so
    // the pointer is taken back before it can dangle.
    processor.setPlayHead (nullptr);
    // Source 0 is the one the frame reports as "snapshot"; with another source the expectations
    // below would not apply.
    ASSERT_EQ (processor.getReferenceSource(), 0);
    // A captured snapshot is put in place by hand, so the frame has a name to report although no
    // reference audio has been heard.
    core->state().referenceSnapshot = { true, "Chorus", 0.3f, 0.9f };

    core->tick (true);
    ASSERT_EQ (log.meters.size(), 1u);
    const auto& frame = log.meters[0];
    EXPECT_TRUE ((bool) frame["transport"]["playing"]);
    EXPECT_EQ ((double) frame["transport"]["bpm"], 90.0);
    EXPECT_EQ ((int) frame["transport"]["sigNum"], 7);
    EXPECT_EQ ((int) frame["transport"]["sigDen"], 8);
    EXPECT_EQ (frame["refSource"].toString(), "snapshot");
    EXPECT_EQ (frame["refSnapshot"].toString(), "Chorus");
    EXPECT_FALSE ((bool) frame["refActive"]); // silence only, so no reference
    EXPECT_EQ (frame["waveRef"].toString(), "");
    // Silence gives no loudness to integrate, and the frame then carries -100 as a finite floor
    // that can be sent as an ordinary number.
    EXPECT_EQ ((double) frame["lufsI"], -100.0);
}

TEST_F (CoreFixture, FunctionTableRegistersThePagesNamesFirstAndInOrder)
{
    // Built without the recorder, whose extra function would make the table longer than the page's
    // list and fail the size check.
    auto core = makeCore (false);
    const auto names = core->functions().names();
    // The page's list is the one source of the names; the page's side is checked against it by
    // the page contract test.
    const auto& page = kestrine::EditorFunctionTable::pageFunctionNames;
    ASSERT_EQ ((size_t) names.size(), page.size());
    for (size_t i = 0; i < page.size(); ++i)
        EXPECT_EQ (names[(int) i], page[i]) << "position " << i;

    for (const char* built : { "kestrineGetInfo", "kestrineSetScope", "kestrineResetStats" })
        EXPECT_TRUE (core->functions().isDefined (built)) << built;

    // A function no feature answers still completes, with a sentence for the user.
    kestrine::EditorCore bare (processor, sink, clock, {}, [] (kestrine::EditorState&)
                               { return std::vector<std::unique_ptr<kestrine::EditorFeature>>(); });
    EXPECT_EQ (bare.functions().names(), names);
    const auto reply = callAndCount (bare.functions(), "kestrineLive", {});
    EXPECT_FALSE ((bool) reply["ok"]);
    EXPECT_TRUE (reply["error"].toString().endsWith ("."));
}

TEST_F (CoreFixture, GetInfoAnswersTheSameFiveKeysWhateverItIsCalledWith)
{
    auto core = makeCore (false);
    // The `var` built from this pointer below takes shared ownership of the object, so it must not
    // be deleted by hand.
    auto* request = new juce::DynamicObject();
    request->setProperty ("name", "other");
    // No arguments, an object with a clashing "name", plain values and an empty array: none of
    // them may change the answer or stop it from completing.
    const juce::Array<juce::var> calls[] = { {}, { juce::var (request) }, { 1, "x" }, { juce::var (juce::Array<juce::var>()) } };

    for (const auto& arguments : calls)
    {
        const auto info = callAndCount (core->functions(), "kestrineGetInfo", arguments);
        // Refers into the object held by `info`, which stays alive for the rest of this pass. The
        // keys are compared by index, so their order is part of the check as well as their names.
        const auto& props = info.getDynamicObject()->getProperties();
        ASSERT_EQ (props.size(), 5);
        const char* keys[] = { "name", "company", "version", "format", "host" };
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (props.getName (i).toString(), keys[i]);
        EXPECT_EQ (info["name"].toString(), "Kestrine");
        EXPECT_EQ (info["company"].toString(), "Quorvell");
        EXPECT_EQ (info["version"].toString(), "0.17.0");
        EXPECT_EQ (info["format"].toString(), "Undefined"); // made here, not by a wrapper
        EXPECT_EQ (info["host"].toString(), "Unknown");
    }
}

TEST_F (CoreFixture, SetScopeAppliesAndAnswersThroughTheTable)
{
    auto core = makeCore (false);
    auto* request = new juce::DynamicObject();
    // Far beyond what an `int` can hold, so the value has to be limited while it is still a
    // double. The answer shows it brought down to 5000, and the stored scope agrees with the
    // answer.
    request->setProperty ("windowMs", 1e300);
    request->setProperty ("windowBars", 2);
    const auto reply = callAndCount (core->functions(), "kestrineSetScope", { juce::var (request) });
    EXPECT_EQ ((int) reply["windowMs"], 5000);
    EXPECT_EQ ((double) reply["windowBars"], 2.0);
    EXPECT_EQ ((int) reply["maxWindowMs"], 5461);
    EXPECT_EQ (core->state().scope.load().windowMs, 5000);

    // The longest window is worked out from the sample rate at the time of the call. Doubling the
    // rate halves it, 5461 to 2730, so the limit follows a number of samples rather than a fixed
    // time. The call with no arguments still answers with the current limits.
    processor.setRateAndBufferSizeDetails (96000.0, 512);
    EXPECT_EQ ((int) callAndCount (core->functions(), "kestrineSetScope", {})["maxWindowMs"], 2730);
}

TEST_F (CoreFixture, ResetStatsRestartsTheEngineStatisticsAndAsksForAPeakReset)
{
    auto core = makeCore (false);
    auto* engine = processor.engine();

    // Samples of 1.5 lie outside the full scale of 1.0. The engine is fed directly, so nothing in
    // the processor's own chain can alter them first.
    std::vector<float> l (512, 1.5f), r (512, -1.5f); // clipping
    quor_engine_process_with_reference (engine, l.data(), r.data(), nullptr, nullptr, 512);
    QuorMeters before {};
    quor_engine_get_meters (engine, &before);
    // Without clips on record here, the zero at the end would prove nothing about the reset.
    ASSERT_GT (before.clips, 0.0f);

    const auto reply = callAndCount (core->functions(), "kestrineResetStats", {});
    // A number or an object would also convert to true, so the type is checked before the value.
    EXPECT_TRUE (reply.isBool());
    EXPECT_TRUE ((bool) reply);
    EXPECT_TRUE (core->state().resetPeakRequest.load());

    // Silence cannot add new clips, so a count above zero after this block could only have been
    // carried over from before the reset.
    std::fill (l.begin(), l.end(), 0.0f);
    std::fill (r.begin(), r.end(), 0.0f);
    quor_engine_process_with_reference (engine, l.data(), r.data(), nullptr, nullptr, 512);
    QuorMeters after {};
    quor_engine_get_meters (engine, &after);
    EXPECT_EQ (after.clips, 0.0f);
}

TEST_F (CoreFixture, ShutdownEndsFeaturesAndLaterCallsCompleteEmpty)
{
    auto core = makeCore();
    EXPECT_TRUE ((bool) callAndCount (core->functions(), "recorderProbe", {}));

    // The web view keeps its registered functions; they must not reach a feature that is gone.
    auto options = core->functions().addTo ({});
    core->shutdown();
    EXPECT_TRUE (recorderGone);

    int completions = 0;
    // Starts as a number so that the void seen afterwards must have been written by the callback.
    juce::var reply = 1;
    options.getNativeFunctions().at ("recorderProbe") ({}, [&] (juce::var v)
                                                       {
                                                               ++completions;
                                                               reply = v; });
    EXPECT_EQ (completions, 1);
    EXPECT_TRUE (reply.isVoid());

    // The core and its table are now destroyed, yet the copied callback still has to complete, or
    // a page waiting for the answer would wait forever.
    core.reset();
    completions = 0;
    options.getNativeFunctions().at ("kestrineGetInfo") ({}, [&] (juce::var)
                                                         { ++completions; });
    EXPECT_EQ (completions, 1);
}

//==============================================================================
// The web view's options, as the editor builds them.
TEST_F (CoreFixture, BrowserOptionsRegisterEveryFunctionRelayAndTheVersion)
{
    auto core = makeCore (false);
    kestrine::EditorRelays relays;
    const auto options = kestrine::makeEditorBrowserOptions (relays, core->functions());

    EXPECT_TRUE (options.getNativeIntegrationsEnabled());
    EXPECT_TRUE (options.keepsPageLoadedWhenBrowserIsHidden());

    std::set<juce::String> functionNames;
    for (const auto& [name, fn] : options.getNativeFunctions())
        functionNames.insert (name.toString());
    const auto tableNames = core->functions().names();
    // Compared as whole sets, so a function left out of the options fails as surely as one the
    // table does not know.
    EXPECT_EQ (functionNames, std::set<juce::String> (tableNames.begin(), tableNames.end()));

    std::map<juce::String, std::set<juce::String>> relayNames;
    std::vector<juce::String> order;
    juce::StringArray versions;
    // JUCE relays announce themselves by adding their name to the initialisation data under a key
    // for their kind, so this list shows which relays were registered and in what order.
    for (const auto& [key, value] : options.getInitialisationData())
    {
        order.push_back (value.toString());
        if (key == "kestrineVersion")
            versions.add (value.toString());
        else
            relayNames[key].insert (value.toString());
    }
    EXPECT_EQ (versions, juce::StringArray ("0.17.0"));

    const std::set<juce::String> sliders { "hp.freq", "lp.freq", "band.freq", "band.q", "band.gain", "output.gain",
                                           "xover.low", "xover.high", "xover.gain.low", "xover.gain.mid", "xover.gain.high" };
    const std::set<juce::String> combos { "band.mode", "simulate", "monitor", "xover.slope", "trouble.cut" };
    const std::set<juce::String> toggles { "trainer", "polarity.left", "polarity.right", "xover.solo.low",
                                           "xover.solo.mid", "xover.solo.high", "levelmatch", "listen.sub",
                                           "listen.kickbass", "listen.lowmid", "listen.mid", "listen.presence",
                                           "listen.highs", "listen.air", "trouble.100", "trouble.250",
                                           "trouble.500", "trouble.4k", "trouble.6k" };
    EXPECT_EQ (relayNames["__juce__sliders"], sliders);
    EXPECT_EQ (relayNames["__juce__comboBoxes"], combos);
    EXPECT_EQ (relayNames["__juce__toggles"], toggles);
    // The lookups above create an entry for a key that is absent, so this count mainly guards
    // against a fourth kind of relay.
    EXPECT_EQ (relayNames.size(), 3u);

    // Every parameter has exactly one relay.
    std::set<juce::String> all;
    for (const auto& [kind, names] : relayNames)
        all.insert (names.begin(), names.end());
    std::set<juce::String> parameterIds;
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            parameterIds.insert (withId->getParameterID());
    EXPECT_EQ (all, parameterIds);
    EXPECT_EQ (parameterIds.size(), 35u);

    // Registration order: the main relays in host order, the version, then listen and trouble.
    ASSERT_EQ (order.size(), 36u);
    // Positions 0 to 22 are the main relays, 23 is the version, and 24 to 35 are the seven listen
    // and five trouble toggles. Moving a relay to another group shifts these positions.
    EXPECT_EQ (order[0], "hp.freq");
    EXPECT_EQ (order[8], "trouble.cut");
    EXPECT_EQ (order[22], "output.gain");
    EXPECT_EQ (order[23], "0.17.0");
    EXPECT_EQ (order[24], "listen.sub");
    EXPECT_EQ (order[35], "trouble.6k");

    // The page's files are the only resources, for no other origin.
    ASSERT_TRUE (options.getResourceProvider() != nullptr);
    EXPECT_FALSE (options.getAllowedOrigin().has_value());
    const auto index = options.getResourceProvider() ("/");
    ASSERT_TRUE (index.has_value());
    EXPECT_EQ (index->mimeType, "text/html");
}

TEST_F (CoreFixture, AttachmentsMoveParametersBothWays)
{
    kestrine::EditorRelays relays;
    // Declared after the relays it connects, so it is destroyed first and never holds on to a
    // relay that is gone.
    kestrine::EditorParameterAttachments attachments (relays, processor.parameters);

    // Host side to relay: a toggle relay has no getter, so watch the parameter move instead
    // from the relay side through the attachment's listener: a relay event from the page.
    const auto& table = kestrine::EditorRelays::table();
    // Relays are addressed by their index in the table, so the index is looked up by id instead of
    // being written down, which keeps the test valid if the table is reordered.
    int trainer = -1;
    for (int i = 0; i < kestrine::EditorRelays::count; ++i)
        if (juce::String (table[(size_t) i].id) == "trainer")
            trainer = i;
    ASSERT_GE (trainer, 0);

    auto options = relays.addMainRelays ({});
    for (const auto& [eventId, listener] : options.getEventListeners())
        if (eventId.toString().endsWith ("trainer"))
            listener (juce::JSON::parse (R"({"eventType": "valueChanged", "value": true})"));
    EXPECT_EQ (processor.parameters.getRawParameterValue ("trainer")->load(), 1.0f);

    // Slider: the attachment pushes a host change into the relay.
    int output = -1;
    for (int i = 0; i < kestrine::EditorRelays::count; ++i)
        if (juce::String (table[(size_t) i].id) == "output.gain")
            output = i;
    auto* gain = processor.parameters.getParameter ("output.gain");
    // The host side works with normalised values, so 6.0 is converted to 0..1 first. The relay
    // reports plain units again, and the round trip through floats is why the check allows a small
    // tolerance.
    gain->setValueNotifyingHost (gain->convertTo0to1 (6.0f)); // on the message thread: passed on at once
    EXPECT_NEAR (relays.slider (output)->getValue(), 6.0f, 1e-4f);
}
} // namespace
