// kestrineSnapshotCapture through the editor's function table and spectrum frames, with a
// scripted Live, a scripted host transport and the test's clock: timed captures, bar and loop
// ranges, and every way a range ends.
#include "analysis_test_support.h"
#include "plugin/editor/SnapshotCapture.h"
#include "records/SnapshotStore.h"
#include <ebur128.h>

namespace
{
using namespace analysis_test;
using kestrine::TransportSnapshot;

// Live as the capture sees it: every request is logged; the song answers get_session_info at
// once, and a command can be made to fail.
struct ScriptedLive
{
    struct Sent
    {
        juce::String type;
        juce::var params;
    };

    // While this is false every request is still logged, but each one is answered with the error
    // text and no value, so a test can lose Live at any point by clearing it.
    bool reachable = true;
    bool playing = false;
    double songTime = 0.0, tempo = 120.0, loopStart = 16.0, loopLength = 8.0;
    int numerator = 4, denominator = 4;
    std::vector<Sent> sent;

    // Logs the request before answering, so refused requests count as sent too. The callback runs
    // inside this call, which lets a capture request be answered before the page's call returns.
    // Every type except get_session_info succeeds with an empty value.
    void request (const juce::String& type, const juce::var& params, LiveBridge::Callback then)
    {
        sent.push_back ({ type, params });
        LiveBridge::Result r;
        r.ok = reachable;
        if (! reachable)
            r.error = "Live did not answer: is Ableton Live running with the Kestrine control surface?";
        else if (type == "get_session_info")
            r.value = object ({ { "tempo", tempo },
                                { "signature_numerator", numerator },
                                { "signature_denominator", denominator },
                                { "is_playing", playing },
                                { "current_song_time", songTime },
                                { "loop_start", loopStart },
                                { "loop_length", loopLength } });
        if (then)
            then (r);
    }

    int count (const juce::String& type) const
    {
        return (int) std::count_if (sent.begin(), sent.end(), [&] (const Sent& s)
                                    { return s.type == type; });
    }

    // The newest request of a type, or nullptr if none was sent. The pointer reaches into the log,
    // so the next request or a clear of the log makes it stale.
    const Sent* last (const juce::String& type) const
    {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->type == type)
                return &*it;
        return nullptr;
    }
};

struct CaptureTest : ::testing::Test
{
    // The environment is filled in before build(), which hands it to the editor core. The 16384
    // samples fed last are two blocks of 8192, so the first spectrum frame already has a full
    // window of signal.
    CaptureTest()
    {
        AnalysisFixture::prepare (processor);
        environment.snapshots = scratch.root.getChildFile ("snapshots");
        environment.debug = scratch.root.getChildFile ("debug");
        environment.wallClock = [this]
        { return wallTime; };
        environment.opener = std::make_shared<FakeOpener> (opened);
        build();
        feed (processor.engine(), 16384, sines ({ 1000.0 }, 0.25f));
    }

    // Makes a new editor from the current environment, so a test that changes the environment has
    // to drop the core and call this again. The links capture the fixture and read live and host
    // at the time of use; later changes to either reach the running capture.
    void build()
    {
        core = std::make_unique<kestrine::EditorCore> (
            processor, events, clock, environment,
            [this] (kestrine::EditorState& state)
            {
                std::vector<std::unique_ptr<kestrine::EditorFeature>> features;
                features.push_back (kestrine::makeSnapshotsFeature (state));
                kestrine::SnapshotCaptureLinks links;
                links.liveRequest = [this] (const juce::String& type, const juce::var& params, LiveBridge::Callback then, int)
                { live.request (type, params, std::move (then)); };
                links.hostTransport = [this]
                { return host; };
                features.push_back (kestrine::makeSnapshotCaptureFeature (state, std::move (links)));
                return features;
            });
        // Points into the core, so it is only good until the core is reset; a rebuild sets it
        // afresh.
        editor = &core->state();
    }

    // Calls the capture function and expects exactly one answer before the call returns. The reply
    // is true when a capture was started and a sentence of text when the request was refused.
    juce::var call (juce::var argument)
    {
        juce::var reply;
        int completions = 0;
        core->functions().call ("kestrineSnapshotCapture", { argument }, [&] (juce::var v)
                                {
                                    ++completions;
                                    reply = v; });
        EXPECT_EQ (completions, 1);
        return reply;
    }

    // Pumps the message loop until the snapshot state arrives. The answer waits for file work, so
    // tests that end a capture ask for the state first and look into the folder with stored()
    // afterwards.
    juce::var state()
    {
        juce::var reply;
        core->functions().call ("kestrineSnapshots", {}, [&] (juce::var v)
                                { reply = v; });
        EXPECT_TRUE (testsupport::pumpUntil ([&]
                                             { return ! reply.isVoid(); })); // answered once the folder is read
        return reply;
    }

    // One spectrum frame after ms more milliseconds, with the host (or Live) at ppq.
    void frameAt (std::uint32_t ms, bool playing, double ppq)
    {
        // The clock and both transports move before the frame is emitted, because the frame is
        // what makes the capture look at them. Host and Live get the same position, so a test
        // picks the timeline with host.timeline alone.
        clock.ms += ms;
        host.playing = live.playing = playing;
        host.ppq = live.songTime = ppq;
        feed (processor.engine(), 1024, sines ({ 1000.0 }, 0.25f));
        editor->spectrum.emitSpectrum (false);
    }

    // Reads the folder directly rather than asking the editor, so it shows what really reached the
    // disk.
    juce::StringArray stored() const
    {
        juce::StringArray names;
        for (const auto& s : kestrine::SnapshotStore::list (environment.snapshots))
            names.add (s.name);
        return names;
    }

    // Members are destroyed in reverse order: the core goes first, while the processor, log, clock
    // and scripted transports its callbacks use still exist, and the scratch folder goes after
    // everything that may use it.
    Scratch scratch;
    kestrine::EditorEnvironment environment;
    KestrineAudioProcessor processor;
    EventLog events;
    FakeClock clock;
    // JUCE counts months from 0, so this is 9 March at 14:07 local time. Only the hour and minute
    // matter here: they make the default name "Reference 14:07".
    juce::Time wallTime { 2024, 2, 9, 14, 7, 0, 0, true };
    juce::StringArray opened;
    ScriptedLive live;
    TransportSnapshot host { false, 120.0, 0.0, 0.0, 4, 4, true };
    std::unique_ptr<kestrine::EditorCore> core;
    kestrine::EditorState* editor = nullptr;
};

// Requested lengths are held between 2 and 120 seconds: 0.4 becomes 2 and 500 becomes 120. The
// rows share one editor, so they also show that nothing chosen for one capture carries over to the
// next.
TEST_F (CaptureTest, TimedLengthsAreClampedAndNamed)
{
    struct Row
    {
        juce::var request;
        const char* source;
        std::uint32_t lengthMs;
        const char* name;
    };
    const Row rows[] = {
        { object ({ { "name", "Short" }, { "seconds", 0.4 } }), "2 s of what was playing", 2000, "Short" },
        { object ({ { "name", " Long " }, { "seconds", 500 } }), "120 s of what was playing", 120000, "Long" },
        // No seconds: the default, whatever the call before chose; no name: the time of day.
        { object ({ { "name", "" } }), "10 s of what was playing", 10000, "Reference 14:07" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.source);
        EXPECT_EQ (call (row.request), juce::var (true));
        frameAt (0, false, 0.0);
        auto s = state();
        EXPECT_TRUE ((bool) s["capturing"]);
        EXPECT_EQ (s["source"].toString(), row.source);
        EXPECT_EQ (s["name"].toString(), row.name);

        // Stops one millisecond short of the length, for example at 1999 of 2000, where the
        // capture must still run; the next frame adds the last millisecond and must end it.
        frameAt (row.lengthMs - 1, false, 0.0);
        EXPECT_TRUE ((bool) state()["capturing"]);
        frameAt (1, false, 0.0);
        s = state();
        EXPECT_FALSE ((bool) s["capturing"]);
        EXPECT_EQ (s["error"].toString(), "");
        EXPECT_TRUE (stored().contains (row.name));
        // A finished capture also becomes the processor's reference snapshot, without a separate
        // request to select it.
        EXPECT_EQ (processor.getReferenceSnapshotName(), row.name);
    }
    EXPECT_TRUE (live.sent.empty()); // a timed capture leaves Live alone
}

// A bar lasts numerator * 4 / denominator quarter notes. Bars count from 1 and the last one is
// included, so bars 9 to 12 run from 8 bars to 12 bars: in 7/8 a bar is 3.5 quarter notes, giving
// 8 * 3.5 = 28 and 12 * 3.5 = 42.
TEST_F (CaptureTest, BarsBecomeQuarterNotesInEverySignature)
{
    struct Row
    {
        int numerator, denominator;
        bool hostTimeline; // else the signature is Live's own
        double start, end;
    };
    const Row rows[] = {
        { 4, 4, true, 32.0, 48.0 },
        { 3, 4, true, 24.0, 36.0 },
        { 6, 8, true, 24.0, 36.0 },
        { 7, 8, true, 28.0, 42.0 },
        { 7, 8, false, 28.0, 42.0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.numerator) + "/" + juce::String (row.denominator));
        host.timeline = row.hostTimeline;
        host.numerator = live.numerator = row.numerator;
        host.denominator = live.denominator = row.denominator;
        // The log is emptied for each row so that the counts below cover this capture alone.
        live.sent.clear();

        EXPECT_EQ (call (object ({ { "name", "Bars" }, { "fromBar", 9 }, { "toBar", 12 } })), juce::var (true));
        // An assertion, not an expectation, because the next line follows the pointer.
        ASSERT_NE (live.last ("play_from"), nullptr);
        EXPECT_EQ ((double) live.last ("play_from")->params["beats"], row.start);
        // Position and start go to Live as one play_from command, never as a jump followed by a
        // separate start.
        EXPECT_EQ (live.count ("set_song_time") + live.count ("start_playback"), 0);

        frameAt (0, true, row.start);
        EXPECT_EQ (state()["source"].toString(), "Live bars 9 to 12");
        EXPECT_FALSE ((bool) state()["waiting"]);
        // Just inside the range the capture still runs, and exactly at the end position it stops.
        // Only 20 ms pass in all, so it is the position that ends it and not the elapsed time.
        frameAt (10, true, row.end - 0.01);
        EXPECT_TRUE ((bool) state()["capturing"]);
        frameAt (10, true, row.end);
        EXPECT_FALSE ((bool) state()["capturing"]);
        EXPECT_EQ (live.count ("stop_playback"), 1);
        EXPECT_TRUE (stored().contains ("Bars"));
    }
}

// The three pairs break different rules: a bar below 1, an end before the start, and a range in
// the right order that lies wholly below 1. The refusal must come before anything is sent to Live,
// and the frame afterwards shows that no capture was left armed.
TEST_F (CaptureTest, BarRangesThatCannotBeAreRefusedAtOnce)
{
    for (auto [from, to] : { std::pair { 0, 4 }, std::pair { 5, 4 }, std::pair { -3, -1 } })
    {
        SCOPED_TRACE (juce::String (from) + " to " + juce::String (to));
        const auto reply = call (object ({ { "fromBar", from }, { "toBar", to } }));
        EXPECT_TRUE (reply.isString());
        EXPECT_TRUE (reply.toString().endsWith ("."));
        frameAt (0, true, 0.0);
        EXPECT_FALSE ((bool) state()["capturing"]);
    }
    EXPECT_TRUE (live.sent.empty());
}

// A range of bars 2 to 3 in 4/4: quarter notes 4 to 12, at 120 bpm four seconds.
TEST_F (CaptureTest, TransportSequencesEndTheRange)
{
    struct Frame
    {
        std::uint32_t afterMs;
        bool playing;
        double ppq;
    };
    struct Row
    {
        const char* what;
        std::vector<Frame> frames;
        // Waiting for the range to begin counts as capturing, so a row can have both this and
        // waitingAfter set.
        bool capturingAfter; // still running after the last frame
        bool waitingAfter;
        bool saved;
        bool errorShown;
    };
    // The start has a small tolerance: 3.96 enters a range that begins at 4, 3.94 does not. A stop
    // or a backward jump ends the range early and keeps what was heard. With a stuck position time
    // decides: 8 quarter notes at 120 bpm are 4000 ms, so 3999 ms is not enough. Waiting lasts up
    // to 20000 ms, and one more ends it with an error and no snapshot.
    const Row rows[] = {
        { "enter just before the start", { { 0, true, 3.96 } }, true, false, false, false },
        { "too early to enter", { { 0, true, 3.94 } }, true, true, false, false },
        { "played through", { { 0, true, 4.0 }, { 1000, true, 6.0 }, { 3000, true, 12.0 } }, false, false, true, false },
        { "stopped mid-range", { { 0, true, 4.0 }, { 1000, true, 6.0 }, { 100, false, 6.2 } }, false, false, true, false },
        { "loop wrapped before the end", { { 0, true, 4.0 }, { 1000, true, 6.0 }, { 1000, true, 4.1 } }, false, false, true, false },
        { "position stuck past the duration", { { 0, true, 4.0 }, { 3999, true, 4.0 }, { 1, true, 4.0 } }, false, false, true, false },
        { "never reached", { { 0, false, 0.0 }, { 20000, false, 0.0 } }, true, true, false, false },
        { "never reached, timed out", { { 0, false, 0.0 }, { 20001, false, 0.0 } }, false, false, false, true },
    };
    int n = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Some rows leave their capture running, and the next row's call replaces it. As the
        // second row expects no stop at all, replacing a running capture must not stop Live
        // either.
        live.sent.clear();
        // Each row has its own name, so a snapshot saved by an earlier row cannot satisfy the
        // check for this one.
        const auto name = "Range " + juce::String (++n);
        ASSERT_EQ (call (object ({ { "name", name }, { "fromBar", 2 }, { "toBar", 3 } })), juce::var (true));
        for (const auto& f : row.frames)
            frameAt (f.afterMs, f.playing, f.ppq);

        const auto s = state();
        EXPECT_EQ ((bool) s["capturing"], row.capturingAfter);
        EXPECT_EQ ((bool) s["waiting"], row.waitingAfter);
        EXPECT_EQ (stored().contains (name), row.saved);
        EXPECT_EQ (s["error"].toString().isNotEmpty(), row.errorShown) << s["error"].toString();
        // Live is stopped exactly when the capture it started has ended.
        EXPECT_EQ (live.count ("stop_playback"), row.capturingAfter ? 0 : 1);
    }
}

TEST_F (CaptureTest, AFailedSaveIsReportedAndStopsLive)
{
    // A file where the snapshot folder should be: nothing can be saved there.
    core.reset();
    // The old core is dropped before its environment changes, and build() then sets the editor
    // pointer again.
    environment.snapshots = scratch.root.getChildFile ("blocked");
    ASSERT_TRUE (environment.snapshots.replaceWithText ("not a folder"));
    build();

    // Bar 1 alone in 4/4 covers quarter notes 0 to 4. The frame at 4.0 ends the range normally, so
    // the only thing left to fail is the save.
    ASSERT_EQ (call (object ({ { "name", "Nowhere" }, { "fromBar", 1 }, { "toBar", 1 } })), juce::var (true));
    frameAt (0, true, 0.0);
    frameAt (1000, true, 4.0);
    const auto s = state();
    EXPECT_FALSE ((bool) s["capturing"]);
    EXPECT_TRUE (s["error"].toString().contains ("could not be saved")) << s["error"].toString();
    EXPECT_EQ (live.count ("stop_playback"), 1);
    // A snapshot that could not be stored must not become the reference.
    EXPECT_EQ (processor.getReferenceSnapshotName(), "");

    // The next capture starts with a clean slate.
    ASSERT_EQ (call (object ({ { "name", "Again" } })), juce::var (true));
    // No frame has run since the call, so it is the call itself that clears the old error.
    EXPECT_EQ (state()["error"].toString(), "");
}

TEST_F (CaptureTest, StandaloneRangesFollowLiveSongTime)
{
    // Without a host timeline the capture takes signature, position and loop from Live's
    // get_session_info answers.
    host.timeline = false;
    live.loopStart = 8.0;
    live.loopLength = 4.0;
    // The loop covers quarter notes 8 to 12. The wrap comes after 2000 ms of the 4000, with 12
    // never reached, so neither time nor end position can explain the end of the capture.
    live.tempo = 60.0; // four seconds, so only the wrap can end it early
    EXPECT_EQ (call (object ({ { "name", "Loop" }, { "loop", true } })), juce::var (true));
    EXPECT_EQ ((double) live.last ("play_from")->params["beats"], 8.0);

    // The host transport never moves here; Live's song time does.
    frameAt (0, true, 8.0);
    EXPECT_FALSE ((bool) state()["waiting"]);
    frameAt (1000, true, 10.0);
    frameAt (1000, true, 8.05); // the loop wrapped
    frameAt (0, true, 8.1);
    EXPECT_FALSE ((bool) state()["capturing"]);
    EXPECT_TRUE (stored().contains ("Loop"));
    EXPECT_EQ (live.count ("stop_playback"), 1);
    EXPECT_EQ (state()["source"].toString(), "");

    // Replies that refuse at once, as plain text.
    live.loopLength = 0.0;
    // A loop of zero length counts as no loop.
    EXPECT_EQ (call (object ({ { "loop", true } })), juce::var ("Live has no loop set."));
    live.reachable = false;
    // Both kinds of request need Live here, one for the loop and one for the signature, and both
    // hand on Live's own error text as the reply.
    for (auto request : { object ({ { "loop", true } }), object ({ { "fromBar", 1 }, { "toBar", 2 } }) })
    {
        const auto reply = call (request);
        EXPECT_TRUE (reply.isString());
        EXPECT_TRUE (reply.toString().startsWith ("Live did not answer"));
    }
}

// Unlike a transport stop, which keeps the part heard so far, a lost Live ends the range with its
// error and stores nothing. Bars 1 to 4 span 16 quarter notes, so at 1.0 the range is far from
// over.
TEST_F (CaptureTest, LosingLiveMidRangeEndsItWithTheError)
{
    host.timeline = false;
    ASSERT_EQ (call (object ({ { "name", "Lost" }, { "fromBar", 1 }, { "toBar", 4 } })), juce::var (true));
    frameAt (0, true, 0.0);
    frameAt (0, true, 0.5);
    live.reachable = false;
    frameAt (100, true, 1.0);
    const auto s = state();
    EXPECT_FALSE ((bool) s["capturing"]);
    EXPECT_TRUE (s["error"].toString().startsWith ("Live did not answer"));
    EXPECT_FALSE (stored().contains ("Lost"));
}

TEST_F (CaptureTest, AConstantInputComesBackInTheSnapshot)
{
    // Tones on analyser bins, so each frame's spectrum is the same whatever its phase.
    const double rate = 48000.0, bin = rate / 8192.0;
    const auto tones = sines ({ 171 * bin, 683 * bin }, 0.2f);
    feed (processor.engine(), 9600, tones); // the whole window holds the tones from the first frame on
    ASSERT_EQ (call (object ({ { "name", "Steady" }, { "seconds", 2 } })), juce::var (true));
    // Starts at 2 because 2 * 4800 = 9600 is where the earlier feed ended, so the tones go on
    // without a break in phase. The 21 frames are 100 ms apart and the last comes 2000 ms after
    // the first, enough to complete the 2 seconds.
    for (int i = 2; i <= 22; ++i)
    {
        feed (processor.engine(), 4800, tones, i * 4800);
        clock.ms += 100;
        editor->spectrum.emitSpectrum (false);
    }
    // Stored by the file worker, not in the frame that ended the capture.
    ASSERT_TRUE (testsupport::pumpUntil ([&]
                                         { return stored().contains ("Steady"); }));

    kestrine::Snapshot snapshot;
    ASSERT_TRUE (kestrine::SnapshotStore::load ("Steady", snapshot, environment.snapshots));
    // A second analyser with the same block size reads the engine once. As the input is steady,
    // this single reading must equal what the capture gathered over all its frames.
    kestrine::AnalyserPtr direct (quor_analyser_create (8192, (float) rate));
    const auto bins = (size_t) quor_analyser_compute (direct.get(), processor.engine(), 0, 2, 1);
    std::vector<float> expected (bins);
    quor_analyser_read (direct.get(), expected.data(), nullptr, bins);

    ASSERT_EQ (snapshot.spectrum.size(), bins);
    // Each tone's bin and its two neighbours, so the shape around the peak is compared as well as
    // its height.
    for (size_t k : { 170u, 171u, 172u, 682u, 683u, 684u })
        EXPECT_NEAR (snapshot.spectrum[k], expected[k], 0.01) << "bin " << k;
    EXPECT_NEAR (snapshot.spaceL[171], snapshot.spaceR[171], 0.01);
    EXPECT_EQ (snapshot.block, 8192);
}

TEST_F (CaptureTest, TheSnapshotsLoudnessIsThatOfTheCapturedAudioAlone)
{
    // Loud first, so the engine's running statistics hold something the capture never heard.
    feed (processor.engine(), 4 * 48000, sines ({ 11990.0 }, 0.95f), 16384);

    struct Row
    {
        const char* name;
        juce::var request;
        bool playing;
    };
    // Both rows last 20 seconds: bars 1 to 10 are 40 quarter notes, and the loop below moves on
    // 0.2 each 100 ms, which is 120 bpm. The first name mixes accents, Chinese characters and an
    // emoji, so it must also survive the file name and the reload.
    const Row rows[] = {
        { "timed", object ({ { "name", juce::String::fromUTF8 ("Refrain \xc3\xa9t\xc3\xa9 \xe9\x9f\xb3 \xf0\x9f\x8e\xb8") }, { "seconds", 20 } }), false },
        { "bars", object ({ { "name", "Bars" }, { "fromBar", 1 }, { "toBar", 10 } }), true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ASSERT_EQ (call (row.request), juce::var (true));
        // The measure starts with the first frame the capture takes in: what is fed after it counts.
        std::vector<float> heard;
        int frame = 0;
        double ppq = 0.0;
        do
        {
            // Two levels, each long enough to hold the range's percentiles (and libebur128's
            // short-term values, taken once a second).
            const float amplitude = frame < 100 ? 0.05f : 0.3f;
            feed (processor.engine(), 4800, [&] (int i, float& l, float& r)
                  {
                      sines ({ 997.0 }, amplitude) (i, l, r);
                      // The audio of frame 0 is fed before the capture's first frame, so it is
                      // left out of the comparison.
                      if (frame > 0)
                      {
                          heard.push_back (l);
                          heard.push_back (r);
                      } });
            clock.ms += 100;
            host.playing = row.playing;
            host.ppq = ppq;
            editor->spectrum.emitSpectrum (false);
            ++frame;
            ppq += 0.2;
        } while ((bool) state()["capturing"]);
        // The loop ended on a state() answer, which waits for the file work, so the snapshot can
        // be loaded at once.
        const auto name = row.request["name"].toString();
        kestrine::Snapshot snapshot;
        ASSERT_TRUE (kestrine::SnapshotStore::load (name, snapshot, environment.snapshots));

        // An independent measurement by libebur128 of exactly the samples collected above. They
        // are interleaved stereo, hence half the vector's size as the frame count.
        auto* reference = ebur128_init (2, 48000, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
        ebur128_add_frames_float (reference, heard.data(), heard.size() / 2);
        double lufsI = 0.0, lra = 0.0, peakL = 0.0, peakR = 0.0;
        ebur128_loudness_global (reference, &lufsI);
        ebur128_loudness_range (reference, &lra);
        ebur128_true_peak (reference, 0, &peakL);
        ebur128_true_peak (reference, 1, &peakR);
        ebur128_destroy (&reference);

        // Guards the comparison itself: a capture that ended early would leave two measurements
        // that agree over too little audio. The limit is 19 seconds of two channels.
        EXPECT_GT (heard.size(), 2u * 48000u * 19u);
        EXPECT_NEAR (snapshot.lufsI, lufsI, 0.05);
        EXPECT_NEAR (snapshot.lra, lra, 0.5);
        // The two levels, 0.05 and 0.3, are about 15.6 dB apart. A range near zero would mean that
        // the input never tested the range measurement.
        EXPECT_GT (lra, 5.0);
        // The snapshot holds one linear true peak, the higher of the two channels, so both sides
        // are turned into decibels first. If the earlier tone at 0.95 had leaked in, the peak
        // would be about 10 dB too high.
        EXPECT_NEAR (juce::Decibels::gainToDecibels (snapshot.truePeak), juce::Decibels::gainToDecibels (std::max (peakL, peakR)), 0.2);
    }
}
} // namespace
