// The kestrineSpectrum frame: analysers and their settings, reference snapshots, overlays,
// peer traces, stereo space, key capture, and the semitone folding against numpy.
#include "analysis_test_support.h"
#include "plugin/editor/PageValues.h"
#include "plugin/editor/frames/SemitoneBands.h"
#include "records/SnapshotStore.h"

#include <random>

using namespace analysis_test;
using kestrine::Snapshot;
using kestrine::SnapshotShelf;

namespace
{
// The tone sits exactly on a bin centre, 171 * 5.859375 Hz = 1001.953125 Hz, so its whole level
// can be read from one bin. A tone between two bins would read lower there and the 0 dB
// expectations below would fail.
constexpr int toneBin = 171; // 1001.95 Hz at 48000 Hz with 8192 points
const double toneHz = toneBin * 48000.0 / 8192.0;

// Converts a stored snapshot to the frame's grid with the same function that the expectations hold
// the editor to. The stored rate and block describe the source; the arguments describe the target,
// so 4097 bins belong with a block of 8192. The tilt is the "slope" setting.
std::vector<float> resampled (const Snapshot& s, int bins, double rate, int block, float tilt)
{
    std::vector<float> out;
    Snapshot::resample (s.spectrum, s.sampleRate, s.block, out, bins, rate, block, tilt);
    return out;
}

// Folds one dB spectrum into the semitone bands. The rate and block must be those the spectrum was
// made with, since together they give the bin spacing: 48000 / 8192 is about 5.86 Hz per bin.
std::vector<float> folded (const std::vector<float>& bins, double rate, int block)
{
    std::vector<float> bands (kestrine::semitoneBandCount);
    kestrine::foldBands (bins.data(), bins.size(), rate, block, bands.data());
    return bands;
}

// Each test gets a new fixture, so its frame count starts at zero. Several expectations depend on
// that count, because some keys come on even frames or on every 64th; an extra frame() call in a
// test shifts them.
struct SpectrumFrameTest : AnalysisFixture
{
    // 16384 samples are two full blocks of 8192, so the next frame's analysis window holds nothing
    // but the tone.
    void loud() { feed (processor.engine(), 16384, sines ({ toneHz }, 1.0f)); }
    // As long as loud(), so it pushes the tone out of the whole window. After it, a level above
    // -140 dB can come only from an analyser's memory, that is its average or its held peak, and
    // not from fresh input.
    void silence()
    {
        feed (processor.engine(), 16384, [] (int, float& l, float& r)
              { l = r = 0.0f; });
    }
};

TEST_F (SpectrumFrameTest, BinCentredFullScaleSineReadsZeroDecibels)
{
    loud();
    const auto f = frame();
    EXPECT_EQ ((int) f["bins"], 4097);
    EXPECT_EQ ((int) f["block"], 8192);
    EXPECT_EQ ((double) f["sampleRate"], 48000.0);

    // A block of 8192 gives 8192 / 2 + 1 = 4097 bins, from 0 Hz up to and including half the
    // sample rate.
    const auto avg = floatsOf (f["avg"]);
    ASSERT_EQ (avg.size(), 4097u);
    EXPECT_NEAR (avg[toneBin], 0.0f, 0.05f);
    // Ten bins, about 59 Hz, away from the tone the leakage of the window has to be down by more
    // than 60 dB.
    EXPECT_LT (avg[toneBin + 10], -60.0f);

    // The stereo-space spectra see the same tone on both sides.
    EXPECT_EQ ((int) f["spaceBlock"], 8192);
    EXPECT_NEAR (floatsOf (f["spaceL"])[toneBin], 0.0f, 0.05f);
    EXPECT_NEAR (floatsOf (f["spaceR"])[toneBin], 0.0f, 0.05f);
}

TEST_F (SpectrumFrameTest, KeysInOrderAndTheFirstFramesTraces)
{
    // The order of the keys is checked as well as their presence. "peak" is absent because no
    // maximum mode is set yet, and "peerTraces" because this is an odd frame. "ref" stays in the
    // frame as an empty text when there is no reference to draw.
    const auto first = frame();
    EXPECT_EQ (keysOf (first), (std::vector<juce::String> { "bins", "block", "sampleRate", "avg", "ref", "snapshot", "chroma",
                                                            "peers", "snapshotTraces", "spaceBlock", "spaceL", "spaceR", "key" }));
    EXPECT_EQ (first["ref"].toString(), "");
    EXPECT_EQ (first["snapshotTraces"].size(), 0); // sent, and empty, on the first frame
    EXPECT_TRUE (first["snapshotTraces"].isArray());
    EXPECT_EQ (first["chroma"].size(), 12);
    EXPECT_EQ (keysOf (first["peers"]), (std::vector<juce::String> { "peers", "refPeer" }));
    EXPECT_EQ (keysOf (first["key"]), (std::vector<juce::String> { "capturing", "progress", "valid", "index", "runnerUp",
                                                                   "correlation", "margin", "chroma" }));
    ASSERT_EQ (events.spectra.size(), 1u); // emitted as well as returned

    // The mode brings "peak" and the switched-off space drops "spaceBlock", "spaceL" and "spaceR".
    // Being the second frame, the next one also carries "peerTraces". Its "snapshotTraces" come
    // from this call, since a settings object marks the overlays as due again.
    call ("kestrineSetAnalyser", object ({ { "maxMode", 2 }, { "space", false } }));
    const auto second = frame();
    EXPECT_EQ (keysOf (second), (std::vector<juce::String> { "bins", "block", "sampleRate", "avg", "peak", "ref", "snapshot",
                                                             "chroma", "peers", "peerTraces", "snapshotTraces", "key" }));

    // Snapshot traces again only on demand or on every 64th frame.
    for (int n = 3; n <= 64; ++n)
        EXPECT_EQ (frame().hasProperty ("snapshotTraces"), n == 64) << "frame " << n;
    // An object without a single setting is enough to ask for the traces again; this is the 65th
    // frame, which would not carry them by itself.
    call ("kestrineSetAnalyser", object ({}));
    EXPECT_TRUE (frame().hasProperty ("snapshotTraces"));
}

TEST_F (SpectrumFrameTest, ABlockThatIsNotAPowerOfTwoDoesNotRebuildEveryFrame)
{
    // 8000 becomes an 8192-point analyser; the held peak must survive from frame to frame.
    call ("kestrineSetAnalyser", object ({ { "block", 8000 }, { "maxMode", 2 } }));
    // The frame after the tone stores its peak, and the one after the silence must still hold it.
    // If the wanted 8000 were compared with the analyser's 8192, each frame would see a
    // difference, start a new analyser and lose the peak.
    loud();
    const auto a = frame();
    EXPECT_EQ ((int) a["block"], 8192);
    silence();
    const auto b = frame();
    EXPECT_NEAR (floatsOf (b["peak"])[toneBin], 0.0f, 0.05f);
    // With the initial averaging of one compute the average forgets the tone at once. That shows
    // the silence really arrived, so the peak above was held and not measured again.
    EXPECT_EQ (floatsOf (b["avg"])[toneBin], -140.0f);
}

TEST_F (SpectrumFrameTest, BlockChangeRestartsTheMainAnalysersButKeepsTheSpaceOnes)
{
    // The order matters here: the tone is analysed at 8192 first, then silence fills the input,
    // and only then does the block change. Without the silence the new analysers would find the
    // tone again and a restart could not be told from a kept peak.
    call ("kestrineSetAnalyser", object ({ { "maxMode", 2 } }));
    loud();
    frame();
    silence();
    call ("kestrineSetAnalyser", object ({ { "block", 4096 } }));
    const auto f = frame();
    EXPECT_EQ ((int) f["block"], 4096);
    EXPECT_EQ ((int) f["bins"], 2049);
    // All 2049 bins are compared, not just the tone's, because bin 171 belongs to another
    // frequency at the new block: 171 * 48000 / 4096 is about 2004 Hz.
    const auto peak = floatsOf (f["peak"]);
    EXPECT_EQ (peak, std::vector<float> (2049, -140.0f));
    // Averaging over 4 computes: the kept space analyser still remembers the tone.
    EXPECT_NEAR (floatsOf (f["spaceL"])[toneBin], 10.0f * std::log10 (0.75f), 0.05f);

    // A rate change rebuilds everything, the space analysers too.
    processor.setRateAndBufferSizeDetails (44100.0, 512);
    const auto g = frame();
    EXPECT_EQ ((double) g["sampleRate"], 44100.0);
    EXPECT_EQ (floatsOf (g["spaceL"])[toneBin], -140.0f);
}

TEST_F (SpectrumFrameTest, ResetRequestsAreTakenOnceByTheNextFrame)
{
    // Averaging over 64 computes keeps the tone visible long after the silence, which is what
    // makes a reset observable. With an average of 1 the expectation after the reset would hold
    // even if the reset did nothing.
    call ("kestrineSetAnalyser", object ({ { "avg", 64 }, { "maxMode", 2 } }));
    loud();
    frame();
    silence();
    frame();
    // The long average still shows the tone; a reset forgets it. "reset": false withdraws nothing.
    call ("kestrineSetAnalyser", object ({ { "reset", true } }));
    // A request stays pending until a frame takes it, so a later false in another call must not
    // cancel it before that frame is built.
    call ("kestrineSetAnalyser", object ({ { "reset", false } }));
    EXPECT_EQ (floatsOf (frame()["avg"])[toneBin], -140.0f);

    // Back to an average of 1 for the second half, which deals with the held peak. The peak has to
    // survive the silence first, or the reset below would prove nothing.
    call ("kestrineSetAnalyser", object ({ { "avg", 1 } }));
    loud();
    frame();
    silence();
    EXPECT_NEAR (floatsOf (frame()["peak"])[toneBin], 0.0f, 0.05f);
    call ("kestrineSetAnalyser", object ({ { "resetPeak", true } }));
    EXPECT_EQ (floatsOf (frame()["peak"])[toneBin], -140.0f);
    // The frame before this line has already taken the request. Were it still pending, each later
    // frame would clear the peak again and nothing could be held.
    EXPECT_FALSE (editor->settings.takeResetPeak());
}

TEST_F (SpectrumFrameTest, SettingsAreConvertedAndClamped)
{
    // A row sets one key and reads the stored value from the reply. The rows run in order on one
    // set of settings and two checks after the loop use what they leave behind: "refreshMs" ends
    // at 1000 and "block" at 2048. Adding a row at the end of either group changes those.
    struct Case
    {
        const char* key;
        juce::var value;
        const char* readKey;
        double stored;
    };
    // Conversion comes before clamping: a void block counts as 0 and is raised to 256, while the
    // text "2048" is read as a number. Fractions survive for "slope" and "smoothing".
    const Case cases[] = {
        { "block", 100, "block", 256 },
        { "block", 100000, "block", 65536 },
        { "block", juce::var(), "block", 256 },
        { "block", "2048", "block", 2048 },
        { "refreshMs", 5, "refreshMs", 16 },
        { "refreshMs", 2000, "refreshMs", 1000 },
        { "avg", 0, "avg", 1 },
        { "avg", 99, "avg", 64 },
        { "channel", 7, "channel", 3 },
        { "maxMode", -1, "maxMode", 0 },
        { "slope", -20, "slope", -12 },
        { "slope", 4.5, "slope", 4.5 },
        { "smoothing", 3, "smoothing", 1 },
        { "smoothing", 0.25, "smoothing", 0.25 },
        { "showRef", false, "showRef", 0 },
    };
    for (const auto& c : cases)
    {
        const auto reply = call ("kestrineSetAnalyser", object ({ { c.key, c.value } }));
        EXPECT_EQ ((double) reply[c.readKey], c.stored) << c.key << " = " << c.value.toString();
    }
    EXPECT_EQ (core->state().spectrumRefreshMs.load(), 1000); // the tick's interval

    const auto reply = call ("kestrineSetAnalyser", {}, false);
    // The reply holds these eight settings. Others that can be set, such as "space", "crowd",
    // "peerFilter" and "overlaySnapshots", are not reported back.
    EXPECT_EQ (keysOf (reply), (std::vector<juce::String> { "block", "channel", "refreshMs", "avg", "maxMode", "slope",
                                                            "smoothing", "showRef" }));
    EXPECT_EQ ((int) reply["block"], 2048); // the last one set

    // Without an object nothing changes, not even the overlays' dirty flag.
    editor->settings.takeOverlaysDirty();
    call ("kestrineSetAnalyser", juce::var ("block"));
    EXPECT_FALSE (editor->settings.takeOverlaysDirty());
    call ("kestrineSetAnalyser", object ({}));
    EXPECT_TRUE (editor->settings.takeOverlaysDirty());
}

TEST_F (SpectrumFrameTest, KeyCaptureLengths)
{
    // The rows depend on each other, because a call without a usable "seconds" key keeps the
    // length of the row before: the one with "other" expects 2500 only since 2.5 seconds were set
    // just above it.
    struct Case
    {
        juce::var argument;
        int ms;
    };
    // Lengths are held between 2 and 60 seconds. A text that is no number counts as 0 and so
    // becomes 2000 ms. The value 1e300 must be limited before it becomes an integer, as it fits no
    // integer type.
    const Case cases[] = {
        { juce::var(), 10000 }, // no argument: the previous length, initially 10 s
        { object ({ { "seconds", 1 } }), 2000 },
        { object ({ { "seconds", 90 } }), 60000 },
        { object ({ { "seconds", 2.5 } }), 2500 },
        { object ({ { "other", 1 } }), 2500 },
        { object ({ { "seconds", "abc" } }), 2000 },
        { object ({ { "seconds", 1e300 } }), 60000 },
        { object ({ { "seconds", -5 } }), 2000 },
    };
    for (const auto& c : cases)
    {
        const auto reply = call ("kestrineKeyCapture", c.argument);
        EXPECT_TRUE (reply.isBool() && (bool) reply);
        EXPECT_EQ (editor->settings.keyCaptureMs(), c.ms) << c.argument.toString();
        // Each call must raise a request of its own. Taking it here clears it, so a row cannot
        // pass on the request left by the one before.
        EXPECT_TRUE (editor->settings.takeKeyRequest());
    }
}

TEST_F (SpectrumFrameTest, KeyCaptureOverTwoSeconds)
{
    // The index runs through the twelve major keys from C and then the twelve minor ones: C major
    // is 0, and A minor is 12 + 9 = 21. Silence gives no valid key and leaves the index at 0.
    struct Case
    {
        const char* chord;
        std::vector<double> hz;
        bool valid;
        int index;
    };
    const Case cases[] = {
        { "A-C-E", { 220.0, 261.626, 329.628 }, true, 21 },
        { "C-E-G", { 261.626, 329.628, 391.995 }, true, 0 },
        { "silence", {}, false, 0 },
    };
    for (const auto& c : cases)
    {
        // The chord is in the input before the capture starts, so even its first frame analyses it
        // and not the chord of the row before. An empty list of frequencies gives silence.
        feed (processor.engine(), 16384, sines (c.hz, 0.2f));
        call ("kestrineKeyCapture", object ({ { "seconds", 2 } }));

        // The capture begins with the frame that takes the request, not with the call, so the
        // progress is still 0 here. Time comes from the fixture's clock: 1000 of 2000 ms later the
        // progress is exactly 0.5, with no real waiting.
        const auto start = frame()["key"]; // takes the request
        EXPECT_TRUE ((bool) start["capturing"]) << c.chord;
        EXPECT_EQ ((double) start["progress"], 0.0);
        clock.ms += 1000;
        const auto middle = frame()["key"];
        EXPECT_TRUE ((bool) middle["capturing"]);
        EXPECT_DOUBLE_EQ ((double) middle["progress"], 0.5);
        clock.ms += 1000; // the third frame at refresh 1000 ms ends it
        const auto end = frame()["key"];
        EXPECT_FALSE ((bool) end["capturing"]) << c.chord;
        EXPECT_EQ ((bool) end["valid"], c.valid) << c.chord;
        EXPECT_EQ ((int) end["index"], c.index) << c.chord;
        // A valid chroma is normalised to a sum of 1. Silence has nothing to divide by and stays
        // all zero.
        double sum = 0.0;
        for (const auto& v : *end["chroma"].getArray())
            sum += (double) v;
        EXPECT_NEAR (sum, c.valid ? 1.0 : 0.0, 1e-5) << c.chord;
        clock.ms += 1000;
    }
}

TEST_F (SpectrumFrameTest, ReferenceSnapshotStandsInWithoutALiveReference)
{
    // Made at 44100 Hz while the frame runs at 48000 Hz, so the trace has to be resampled and
    // cannot merely be copied. It is saved first because the processor is given just a name to
    // look up.
    const auto b = SnapshotShelf::makeSimReference (true, 44100.0, Snapshot::currentTimeText());
    ASSERT_TRUE (kestrine::SnapshotStore::save (b, environment.snapshots));
    call ("kestrineSetAnalyser", object ({ { "slope", 3 } }));
    processor.setReferenceSnapshot (b.name);

    // Without a live reference the snapshot takes its place. Exact equality is possible because
    // both sides use the same resampling and the frame carries the floats as raw bytes in Base64,
    // with no decimal rounding.
    const auto f = frame (false);
    EXPECT_EQ (floatsOf (f["ref"]), resampled (b, 4097, 48000.0, 8192, 3.0f));
    EXPECT_EQ (f["snapshot"]["active"].toString(), b.name);
    std::vector<float> spaceL;
    // The space traces are compared with a tilt of 0: the slope of 3 set above applies to "ref"
    // but not to them.
    Snapshot::resample (b.spaceL, b.sampleRate, b.block, spaceL, 4097, 48000.0, 8192, 0.0f);
    EXPECT_EQ (floatsOf (f["spaceRefL"]), spaceL);
    EXPECT_TRUE (core->state().referenceSnapshot.loaded);
    EXPECT_FLOAT_EQ (core->state().referenceSnapshot.rms, b.rms);

    // A live reference wins; with "showRef" off neither is sent.
    const auto live = frame (true);
    // The full 4097 values show that a live trace was sent, and the floor value tells it from the
    // snapshot's. The slope of 3 is still set and does not lift or lower this silent bin.
    const auto liveRef = floatsOf (live["ref"]);
    ASSERT_EQ (liveRef.size(), 4097u);
    EXPECT_EQ (liveRef[100], -140.0f); // the reference ring is silent
    call ("kestrineSetAnalyser", object ({ { "showRef", false } }));
    for (bool active : { true, false })
    {
        const auto off = frame (active);
        EXPECT_EQ (off["ref"].toString(), "");
        EXPECT_FALSE (off.hasProperty ("spaceRefL"));
    }

    // A name that cannot be loaded shows nothing.
    call ("kestrineSetAnalyser", object ({ { "showRef", true } }));
    processor.setReferenceSnapshot ("Nowhere");
    const auto missing = frame();
    // "wanted" keeps the name asked for while "active" names what was loaded, so the page can tell
    // a missing snapshot from no choice at all.
    EXPECT_EQ (missing["ref"].toString(), "");
    EXPECT_EQ (missing["snapshot"]["active"].toString(), "");
    EXPECT_EQ (missing["snapshot"]["wanted"].toString(), "Nowhere");
}

TEST_F (SpectrumFrameTest, OverlaysAreTheResampledSnapshotsWithFoldedSides)
{
    // The two snapshots differ in rate, and the second has no stereo spectra. The overlays are
    // looked up by name, so the copy gets its own name before it is saved.
    const auto a = SnapshotShelf::makeSimReference (false, 48000.0, "2024-01-01T00:00:00.000Z");
    auto bare = SnapshotShelf::makeSimReference (true, 96000.0, "2024-01-02T00:00:00.000Z");
    bare.name = "No sides";
    bare.spaceL.clear();
    bare.spaceR.clear();
    ASSERT_TRUE (kestrine::SnapshotStore::save (a, environment.snapshots));
    ASSERT_TRUE (kestrine::SnapshotStore::save (bare, environment.snapshots));

    // The traces come in the order of the list, with the gap closed: "No sides" is at 0 and the
    // other snapshot at 1, although it is third in the list.
    call ("kestrineSetAnalyser", object ({ { "block", 4096 }, { "slope", -4.5 }, { "overlaySnapshots", array ({ "No sides", "Missing", a.name }) } }));
    const auto traces = frame()["snapshotTraces"];
    ASSERT_EQ (traces.size(), 2); // the missing one is left out
    EXPECT_EQ (traces[0]["name"].toString(), "No sides");
    EXPECT_EQ (floatsOf (traces[0]["avg"]), resampled (bare, 2049, 48000.0, 4096, -4.5f));
    EXPECT_FALSE (traces[0].hasProperty ("bandsL"));
    EXPECT_EQ (traces[1]["name"].toString(), a.name);
    EXPECT_EQ (floatsOf (traces[1]["avg"]), resampled (a, 2049, 48000.0, 4096, -4.5f));
    // The side bands are folded from the snapshot's own rate and block, not from the frame's block
    // of 4096, and without the slope of -4.5. Just the "avg" trace is moved to the frame's grid
    // and tilted.
    EXPECT_EQ (floatsOf (traces[1]["bandsL"]), folded (a.spaceL, a.sampleRate, a.block));
    EXPECT_EQ (floatsOf (traces[1]["bandsR"]), folded (a.spaceR, a.sampleRate, a.block));

    // This call names neither the overlays nor the block, and both stay as they were. Index 1 is
    // the snapshot that has sides, so the bands are missing here because of "crowd".
    call ("kestrineSetAnalyser", object ({ { "crowd", false } }));
    EXPECT_FALSE (frame()["snapshotTraces"][1].hasProperty ("bandsL"));
    call ("kestrineSetAnalyser", object ({ { "overlaySnapshots", juce::var() } }));
    EXPECT_EQ (frame()["snapshotTraces"].size(), 0);
}

//==============================================================================
struct PeerTraceTest : SpectrumFrameTest
{
    PeerTraceTest()
    {
        peer = std::make_unique<KestrineAudioProcessor>();
        prepare (*peer);
        peer->setInstanceName ("Bass Peer");
        // The peer plays a tone two octaves below this instance's.
        feed (peer->engine(), 16384, sines ({ toneHz / 4.0 }, 0.5f));
    }

    ~PeerTraceTest() override { peer.reset(); }

    // Takes two frames and returns the traces of the second. It expects an even number of frames
    // before it and leaves that number even, so calls can follow each other; after a single
    // frame() it would look at the wrong one.
    juce::var peerTraceFrame()
    {
        frame(); // odd frames carry no peer traces
        const auto f = frame();
        EXPECT_TRUE (f.hasProperty ("peerTraces"));
        return f["peerTraces"];
    }

    // Gives a void value when the id is not among the traces, so callers can test isObject() for
    // absence. The traces must be an array, as the pointer from getArray() is used unchecked.
    juce::var traceOf (const juce::var& traces, int id)
    {
        for (const auto& t : *traces.getArray())
            if ((int) t["id"] == id)
                return t;
        return {};
    }

    std::unique_ptr<KestrineAudioProcessor> peer;
};

TEST_F (PeerTraceTest, PeerTracesOnEverySecondFrame)
{
    const auto peerId = kestrine::InstanceRegistry::get().idOf (peer->slot());
    EXPECT_FALSE (frame().hasProperty ("peerTraces"));
    const auto second = frame();
    ASSERT_TRUE (second.hasProperty ("peerTraces"));
    const auto trace = traceOf (second["peerTraces"], peerId);
    ASSERT_TRUE (trace.isObject());
    EXPECT_EQ (keysOf (trace), (std::vector<juce::String> { "id", "name", "colour", "bands", "bandsL", "bandsR" }));
    EXPECT_EQ (trace["name"].toString(), "Bass Peer");
    const auto colour = trace["colour"].toString();
    EXPECT_TRUE (colour.length() == 7 && colour[0] == '#' && colour.substring (1).containsOnly ("0123456789ABCDEF")) << colour;
    EXPECT_EQ (colour, kestrine::colourText (kestrine::InstanceRegistry::get().colourOf (peer->slot())));

    const auto bands = floatsOf (trace["bands"]);
    ASSERT_EQ (bands.size(), 121u);
    // 121 bands of 4 bytes are 484 bytes. Base64 turns each started group of 3 into 4 characters:
    // 162 groups make 648.
    EXPECT_EQ (trace["bands"].toString().length(), 648); // Base64 of 484 bytes
    // Band k starts at 20 * 2^(k / 12) Hz. The peer's tone of about 250.5 Hz gives 12 * log2
    // (12.52) = 43.76, so band 43 has to be the loudest. This instance's own tone would land 24
    // bands higher.
    const auto loudest = std::max_element (bands.begin(), bands.end()) - bands.begin();
    EXPECT_EQ (loudest, (long) std::floor (12.0 * std::log2 (toneHz / 4.0 / 20.0)));
    EXPECT_EQ (floatsOf (trace["bandsL"]).size(), 121u);

    // No side bands without "crowd".
    call ("kestrineSetAnalyser", object ({ { "crowd", false } }));
    EXPECT_FALSE (traceOf (peerTraceFrame(), peerId).hasProperty ("bandsL"));

    // The peer's trace is timed.
    EXPECT_GE (core->state().costs.peersMs, 0.0);
}

TEST_F (PeerTraceTest, PeerFilter)
{
    const auto peerId = kestrine::InstanceRegistry::get().idOf (peer->slot());
    struct Case
    {
        juce::var filter;
        bool traced;
    };
    // The filter stays set from row to row, so the void row also shows that an earlier empty list
    // is lifted again.
    const Case cases[] = {
        { array ({}), false },              // an empty list traces no one
        { juce::var(), true },              // anything but a list traces everyone
        { array ({ "Bass Peer" }), true },  // exact name
        { array ({ "bass peer" }), false }, // names are case-sensitive
        { "Bass Peer", true },              // a text is not a list
    };
    for (const auto& c : cases)
    {
        call ("kestrineSetAnalyser", object ({ { "peerFilter", c.filter } }));
        // Two frames per row: the filter is in place before both, and the count stays even for the
        // next row.
        const auto traces = peerTraceFrame();
        EXPECT_TRUE (traces.isArray());
        EXPECT_EQ (traceOf (traces, peerId).isObject(), c.traced) << juce::JSON::toString (c.filter);
    }
}

TEST_F (PeerTraceTest, EveryPeerIsTracedWithItsOwnBandsWhicheverFrameAnalysedIt)
{
    // Three peers at their own tones: the frame before a trace frame analyses some of them
    // ahead, and a setting changed in between still reaches every trace.
    struct Extra
    {
        const char* name;
        double hz;
    };
    // The three tones are whole octaves apart, which puts them in bands 43, 55 and 79. A trace
    // holding another peer's spectrum is therefore noticed. The names go beyond ASCII on purpose
    // and are read as UTF-8.
    const Extra extras[] = { { "Keys Peer — ключи", toneHz / 2.0 }, { "Lead 🎸 Peer", toneHz * 2.0 } };
    std::vector<std::unique_ptr<KestrineAudioProcessor>> more;
    for (const auto& e : extras)
    {
        more.push_back (std::make_unique<KestrineAudioProcessor>());
        prepare (*more.back());
        more.back()->setInstanceName (juce::String::fromUTF8 (e.name));
        feed (more.back()->engine(), 16384, sines ({ e.hz }, 0.5f));
    }
    const std::pair<int, double> tones[] = {
        { kestrine::InstanceRegistry::get().idOf (peer->slot()), toneHz / 4.0 },
        { kestrine::InstanceRegistry::get().idOf (more[0]->slot()), extras[0].hz },
        { kestrine::InstanceRegistry::get().idOf (more[1]->slot()), extras[1].hz },
    };

    // With "crowd" off, peers analysed ahead in the first frame have no need of side bands.
    // Switching it on before the trace frame requires "bandsL" and "bandsR" for them too, not just
    // for the peers analysed in the second frame.
    call ("kestrineSetAnalyser", object ({ { "crowd", false } }));
    EXPECT_FALSE (frame().hasProperty ("peerTraces"));
    call ("kestrineSetAnalyser", object ({ { "crowd", true } }));
    const auto second = frame();
    ASSERT_TRUE (second.hasProperty ("peerTraces"));
    for (const auto& [id, hz] : tones)
    {
        const auto trace = traceOf (second["peerTraces"], id);
        ASSERT_TRUE (trace.isObject()) << id;
        for (const char* key : { "bands", "bandsL", "bandsR" })
        {
            const auto bands = floatsOf (trace[key]);
            ASSERT_EQ (bands.size(), 121u) << id << " " << key;
            EXPECT_EQ (std::max_element (bands.begin(), bands.end()) - bands.begin(), (long) std::floor (12.0 * std::log2 (hz / 20.0)))
                << id << " " << key;
        }
    }
    more.clear();
}

TEST_F (PeerTraceTest, AReleasedPeersAnalyserIsDropped)
{
    // Read while the peer exists, since its slot cannot be asked for after the reset below. The
    // lambda fetches the list anew on each call because the frames in between change it.
    const auto peerId = kestrine::InstanceRegistry::get().idOf (peer->slot());
    const auto hasAnalyser = [&]
    {
        const auto& list = editor->spectrum.peerAnalysers();
        return std::any_of (list.begin(), list.end(), [&] (const auto& a)
                            { return a.peerId == peerId; });
    };

    peerTraceFrame();
    EXPECT_TRUE (hasAnalyser());

    // Filtered out: it keeps its analyser.
    call ("kestrineSetAnalyser", object ({ { "peerFilter", array ({}) } }));
    peerTraceFrame();
    EXPECT_TRUE (hasAnalyser());

    peer.reset();
    // Releasing a peer does not reach into the editor's list. The entry stays until a frame that
    // deals with peer traces compares the list with the peers still there.
    EXPECT_TRUE (hasAnalyser()); // nothing happens until the next peer-trace frame
    const auto traces = peerTraceFrame();
    EXPECT_FALSE (hasAnalyser());
    EXPECT_FALSE (traceOf (traces, peerId).isObject());
}

TEST_F (PeerTraceTest, PeerAnalysersFollowTheBlock)
{
    const auto peerId = kestrine::InstanceRegistry::get().idOf (peer->slot());
    // Builds the peer's analyser at the initial block first, so the change to 1024 has to replace
    // an existing one and not just create it at the right size.
    peerTraceFrame();
    call ("kestrineSetAnalyser", object ({ { "block", 1024 } }));
    const auto bands = floatsOf (traceOf (peerTraceFrame(), peerId)["bands"]);
    const auto& list = editor->spectrum.peerAnalysers();
    ASSERT_FALSE (list.empty());
    // 1024 / 2 + 1 = 513 bins, while the trace keeps its 121 bands: their number does not depend
    // on the block.
    EXPECT_EQ (quor_analyser_bins (list.front().main.get()), 513u);
    EXPECT_EQ (bands.size(), 121u);
}

//==============================================================================
// The semitone folding against an independent numpy implementation.
TEST (FoldBands, MatchesNumpyOnRandomSpectra)
{
    struct Grid
    {
        double rate;
        int block;
    };
    // The grids cover both ways of filling a band. At 65536 points a bin is 0.73 Hz wide and even
    // the lowest bands hold several; at 96000 Hz with 256 points it is 375 Hz and low bands fall
    // between bins. At 22050 Hz the top bands lie above half the rate.
    const Grid grids[] = { { 48000.0, 8192 }, { 44100.0, 4096 }, { 96000.0, 256 }, { 48000.0, 65536 }, { 22050.0, 1024 }, { 48000.0, 1 } };

    // A fixed seed gives the same spectra on each run, so a failing band can be looked at again.
    std::mt19937 random (20240309);
    std::uniform_real_distribution<float> level (-140.0f, 6.0f);
    std::vector<std::vector<float>> spectra;
    juce::Array<juce::var> cases;
    for (const auto& g : grids)
    {
        for (int round = 0; round < 3; ++round)
        {
            // At least 3 bins, because the block of 1 would give 1 / 2 + 1 = 1. Its folding thus
            // gets more bins than such a block produces.
            std::vector<float> db ((size_t) std::max (g.block / 2 + 1, 3));
            for (auto& v : db)
                v = level (random);
            juce::Array<juce::var> values;
            for (auto v : db)
                values.add ((double) v);
            cases.add (object ({ { "rate", g.rate }, { "block", g.block }, { "db", values } }));
            // Pushed in step with the cases, so index c means the same spectrum in both lists and
            // in the script's reply. The values move out of db, which must not be read after this.
            spectra.push_back (std::move (db));
        }
    }

    Scratch scratch;
    const auto input = scratch.root.getChildFile ("cases.txt");
    ASSERT_TRUE (input.replaceWithText (juce::JSON::toString (juce::var (cases), true)));
    juce::ChildProcess python;
    // The script is found next to this source file, so the test needs the source tree and a
    // python3 with numpy at run time.
    const auto script = juce::File (__FILE__).getSiblingFile ("fold_bands_reference.py");
    ASSERT_TRUE (python.start (juce::StringArray { "/usr/bin/python3", script.getFullPathName(), input.getFullPathName() },
                               juce::ChildProcess::wantStdOut));
    // The output is read to its end before waiting for the exit. The other way round, a reply
    // larger than the pipe's buffer would leave the script blocked in writing while the test waits
    // for it.
    const auto output = python.readAllProcessOutput();
    python.waitForProcessToFinish (60000);
    ASSERT_EQ (python.getExitCode(), 0u) << output;
    const auto reference = juce::JSON::parse (output);
    ASSERT_EQ (reference.size(), cases.size());

    for (int c = 0; c < cases.size(); ++c)
    {
        const auto rate = (double) cases[c]["rate"];
        const auto block = (int) cases[c]["block"];
        // The same spectrum handed over in dB and as power folds to the same bands.
        const auto& db = spectra[(size_t) c];
        std::vector<float> power (db.size());
        for (size_t i = 0; i < db.size(); ++i)
            power[i] = (float) std::pow (10.0, db[i] / 10.0);
        // Folding from power is held to the same reference as folding from dB, so a change in one
        // path alone shows up here. The floor of -140 dB becomes 1e-14, which a float still holds.
        std::vector<float> fromPower (kestrine::semitoneBandCount);
        kestrine::foldBandPowers (power.data(), power.size(), rate, block, fromPower.data());
        const auto ours = folded (db, rate, block);
        ASSERT_EQ (reference[c].size(), kestrine::semitoneBandCount);
        for (int k = 0; k < kestrine::semitoneBandCount; ++k)
        {
            ASSERT_NEAR (ours[(size_t) k], (double) reference[c][k], 1e-3) << "rate " << rate << " block " << block << " band " << k;
            ASSERT_NEAR (fromPower[(size_t) k], (double) reference[c][k], 1e-3)
                << "from power: rate " << rate << " block " << block << " band " << k;
        }
    }
}

TEST (FoldBands, EdgesOfTheGrid)
{
    // 3 bins at 1000 Hz spacing: the bin at 1 kHz fills its band. Below it a band would have
    // to read between bins 0 and 1, and bin 0 never counts, so those bands are -140.
    const std::vector<float> db { -10.0f, -20.0f, -30.0f };
    const auto bands = folded (db, 4000.0, 4);
    // 12 * log2 (50) = 67.7, so 1 kHz belongs to band 67. Band 10 starts near 35.6 Hz, far below
    // bin 1.
    const auto band1k = (int) std::floor (12.0 * std::log2 (1000.0 / 20.0));
    EXPECT_FLOAT_EQ (bands[(size_t) band1k], -20.0f);
    EXPECT_EQ (bands[10], -140.0f);
    // Between bins 1 and 2 the centre is interpolated.
    const auto p = kestrine::semitoneBandCentreHz (band1k + 5) / 1000.0;
    EXPECT_NEAR (bands[(size_t) band1k + 5], -20.0 - 10.0 * (p - 1.0), 1e-4);
    // Past the last pair of bins, and band 120 above 20 kHz, nothing to read.
    EXPECT_EQ (bands[120], -140.0f);
    // An empty spectrum leaves nothing to read, and the band gets the floor value.
    EXPECT_EQ (folded ({}, 48000.0, 8192)[60], -140.0f);
}
} // namespace

// What a frame carries only once must not be spent on a frame that never reaches the page: with
// a page that takes every second or third frame, the traces and a settings change still arrive.
TEST_F (PeerTraceTest, FramesDroppedOnTheWayCarryNothingThePageWouldMiss)
{
    const auto a = SnapshotShelf::makeSimReference (false, 48000.0, "2024-01-01T00:00:00.000Z");
    ASSERT_TRUE (kestrine::SnapshotStore::save (a, environment.snapshots));
    const auto peerId = kestrine::InstanceRegistry::get().idOf (peer->slot());

    // The same editor serves all three rounds, so its frame count runs on from one to the next.
    // The checks below therefore compare neighbouring arrivals and do not rely on which frame
    // comes first.
    for (const int every : { 1, 2, 3 })
    {
        SCOPED_TRACE ("the page takes every frame numbered a multiple of " + std::to_string (every));
        int built = 0;
        events.reaches = [&]
        { return built % every == 0; };
        std::vector<juce::var> arrived;
        const auto next = [&]
        {
            // Asked before the frame is built, because the answer depends on the number built so
            // far and that number goes up right after. Asked later, it would be about the
            // following frame.
            const bool taken = events.frameWillReachPage ("kestrineSpectrum");
            auto f = frame();
            ++built;
            if (taken)
                arrived.push_back (f);
        };

        // The overlay is asked for while a frame is being dropped: the next frame that arrives brings it.
        while (every > 1 && events.frameWillReachPage ("kestrineSpectrum"))
            next();
        // For 2 and 3 one frame has been built by now, so the next one will be dropped. If that
        // frame used up the request, the first arrival would come without the traces. With 1 no
        // frame is dropped, and waiting for one would not end.
        call ("kestrineSetAnalyser", object ({ { "overlaySnapshots", array ({ a.name }) } }));
        arrived.clear();
        // 12 * every frames let exactly 12 arrive, whichever of the three rates is used.
        for (int i = 0; i < 12 * every; ++i)
            next();
        ASSERT_FALSE (arrived.empty());
        ASSERT_TRUE (arrived.front().hasProperty ("snapshotTraces"));
        EXPECT_EQ (arrived.front()["snapshotTraces"].size(), 1);

        // Every second frame that arrives carries the peer's trace.
        int withPeers = 0;
        for (size_t i = 1; i < arrived.size(); ++i)
        {
            const bool here = arrived[i].hasProperty ("peerTraces");
            EXPECT_NE (here, arrived[i - 1].hasProperty ("peerTraces")) << "arrived frame " << i;
            if (here)
                withPeers += traceOf (arrived[i]["peerTraces"], peerId).isObject() ? 1 : 0;
        }
        EXPECT_GE (withPeers, 5);

        // Clears the overlay, so the single trace expected in the next round has to come from that
        // round's own request.
        call ("kestrineSetAnalyser", object ({ { "overlaySnapshots", juce::var() } }));
    }
    // The function refers to variables of the loop's last round, which no longer exist here. It is
    // removed before anything else can ask whether a frame arrives.
    events.reaches = nullptr;
}
