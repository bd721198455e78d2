// The readings publisher on a real processor with a scripted transport and clocks moved by
// hand: what the readings file says about a known signal, the key, and capture requests
// served end to end (claim, capture, snapshot, answer).
#include "AssistantTestSupport.h"
#include "live/LiveBridge.h"
#include "records/SnapshotStore.h"
#include <ebur128.h>
#include <gtest/gtest.h>
#include <cmath>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace kestrine::test;
using kestrine::CaptureSession;

// Evaluated during static initialisation, so HOME is already redirected when the first rig
// constructs its processor.
const bool privateHome = usePrivateHome();
constexpr double twoPi = 6.283185307179586;

// folder / name joined as text: juce::File::getChildFile would take a name beginning with
// "~" for a path from a home folder, which is exactly what these tests must not do.
juce::File inside (const juce::File& folder, const juce::String& name)
{
    return juce::File (folder.getFullPathName() + "/" + name);
}

// Gives each test an empty folder of its own and a rig publishing into it, so files left by one
// test cannot be claimed or counted by another.
struct Publisher : ::testing::Test
{
    // Supplies only a unique path, at which SetUp makes a directory. It has to be declared before
    // folder, whose initialiser reads it.
    juce::TemporaryFile temp;
    juce::File folder = temp.getFile();
    std::unique_ptr<PublisherRig> rig;

    void SetUp() override
    {
        folder.createDirectory();
        rig = std::make_unique<PublisherRig> (folder);
    }

    void TearDown() override
    {
        // The rig goes first: a publisher being destroyed still removes its readings file and
        // answers an unfinished capture, which has to happen before the folder is deleted.
        rig.reset();
        folder.deleteRecursively();
    }

    juce::File requests() const { return folder.getChildFile ("requests"); }

    // Creates the folder on demand, as a request may be dropped before anything else has made it.
    // The file name is joined as text, so "~root.json" stays inside the requests folder.
    void drop (const juce::String& fileName, const juce::String& json)
    {
        requests().createDirectory();
        ASSERT_TRUE (inside (requests(), fileName).replaceWithText (json));
    }

    // A finished capture is saved and answered on the shared files' worker: waits until the
    // answer is there and the claim let go, then reads the answer.
    juce::var answer (const juce::String& id) const
    {
        const auto file = inside (requests(), id + ".done.json");
        EXPECT_TRUE (settled (file, id)) << id;
        return juce::JSON::parse (file.loadFileAsString());
    }

    // Returns false after 30 seconds instead of hanging, so a missing answer shows up as a failed
    // expectation.
    bool settled (const juce::File& answerFile, const juce::String& id) const
    {
        // Measured on the real clock: the worker runs in real time, and the rig's clock stands
        // still while this waits.
        const auto end = juce::Time::getMillisecondCounter() + 30000;
        // Both conditions are needed, since the answer can appear while the claim file still
        // exists, and a test checking right then that the claim is gone would fail by chance.
        while (! answerFile.existsAsFile() || ! requests().findChildFiles (juce::File::findFiles, false, id + ".claimed-*").isEmpty())
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return false;
            juce::Thread::sleep (1);
        }
        return true;
    }
};

// The frame index counts from the start of the rig, so the phase runs on across blocks and ticks
// without clicks that would spread energy into other bins.
float sineAt (juce::int64 frame, double hz, double amplitude)
{
    return (float) (amplitude * std::sin (twoPi * hz * (double) frame / PublisherRig::rate));
}

//==============================================================================
TEST_F (Publisher, SineReadingsFollowTheRulesAndMatchLibebur128)
{
    // Centred on bin 171 of the 8192-point analyser at 48 kHz, 0.1 peak (-20 dBFS) on both sides.
    const double hz = 171.0 * 48000.0 / 8192.0;
    // The channel is ignored, so left and right are identical and the side signal is zero. The
    // frequency comes to about 1001.95 Hz, inside the 1 kHz third.
    const auto sine = [hz] (juce::int64 frame, int)
    { return sineAt (frame, hz, 0.1); };

    // EBUR128_MODE_M is enough here, because only momentary loudness, over the last 400 ms, is
    // compared.
    ebur128_state* reference = ebur128_init (2, 48000, EBUR128_MODE_M);
    ASSERT_NE (reference, nullptr);
    // libebur128 takes interleaved samples but counts frames, hence the division by two.
    const auto feedReference = [&] (juce::int64 from, juce::int64 to)
    {
        std::vector<float> frames;
        for (auto f = from; f < to; ++f)
        {
            frames.push_back (sine (f, 0));
            frames.push_back (sine (f, 1));
        }
        ebur128_add_frames_float (reference, frames.data(), frames.size() / 2);
    };

    rig->process (24000, sine); // settle the meters before the second being published
    for (int t = 0; t < 4; ++t)
        rig->tickAfter (sine);
    // The frame counter now stands at 24000 + 4 * 12000 = 72000, so the reference hears exactly
    // the 1.5 seconds the processor heard.
    feedReference (0, rig->frame);

    const auto doc = rig->readings();
    ASSERT_TRUE (doc.isObject());
    const auto meters = at (doc, "meters");

    // A sine's rms is its peak over the square root of two: 0.0707, or -23.01 dB. The crest factor
    // checked below is the remaining 3.01 dB between that and the -20 dB peak.
    const auto rms = 20.0 * std::log10 (0.1 / std::sqrt (2.0));
    EXPECT_NEAR ((double) at (at (meters, "rmsDb"), "l"), rms, 0.05);
    EXPECT_NEAR ((double) at (at (meters, "rmsDb"), "r"), rms, 0.05);
    EXPECT_NEAR ((double) at (at (meters, "peakDb"), "l"), -20.0, 0.05);
    EXPECT_NEAR ((double) at (meters, "crestDb"), 10.0 * std::log10 (2.0), 0.05);

    // The 1 kHz third holds the bin and its two Hann neighbours at half amplitude: summed
    // power 0.01 * (1 + 1/4 + 1/4).
    const auto thirds = at (doc, "thirds");
    ASSERT_EQ (thirds.size(), 31);
    const auto third = thirds[17];
    ASSERT_EQ ((double) at (third, "hz"), 1000.0);
    // Comes to -18.24 dB, above the tone's own -20 dB because the power in the two neighbouring
    // bins is added to it.
    const auto expected = 10.0 * std::log10 (0.015);
    EXPECT_NEAR ((double) at (third, "db"), expected, 0.05);
    EXPECT_NEAR ((double) at (third, "l"), expected, 0.05);
    EXPECT_NEAR ((double) at (third, "r"), expected, 0.05);
    EXPECT_LT ((double) at (third, "s"), -100.0);       // no side signal
    EXPECT_LT ((double) at (thirds[10], "db"), -100.0); // 200 Hz

    const auto lufs = at (meters, "lufs");
    double momentary = 0.0;
    ASSERT_EQ (ebur128_loudness_momentary (reference, &momentary), EBUR128_SUCCESS);
    EXPECT_NEAR ((double) at (lufs, "momentary"), momentary, 0.1);
    // For a steady tone the largest momentary value and the present one should agree, though this
    // check allows twice the tolerance.
    EXPECT_NEAR ((double) at (lufs, "maxMomentary"), momentary, 0.2);
    ebur128_destroy (&reference);

    // Bands sum their bins: the whole "mid" band holds the same three bins.
    EXPECT_NEAR ((double) at (at (doc, "bands")[3], "db"), expected, 0.05);
    EXPECT_EQ (at (doc, "dynamics").size(), 7);
    EXPECT_EQ ((double) at (doc, "sampleRate"), 48000.0);
    // The stamp is the rig's hand-moved wall clock. Nothing has ticked since the file was written,
    // so the two must be equal.
    EXPECT_EQ ((juce::int64) at (doc, "updated"), rig->clock.wall);
}

// Each tick follows a quarter second of audio, so seven ticks make 1.75 seconds heard, just short
// of the two a key needs, and the eighth reaches them.
TEST_F (Publisher, KeyAppearsAfterTwoSecondsHeardAndReadsCMajor)
{
    // Three equal sines on C, E and G form the triad; their sum cannot exceed 0.15, so nothing
    // clips.
    const auto chord = [] (juce::int64 frame, int)
    {
        return sineAt (frame, 261.63, 0.05) + sineAt (frame, 329.63, 0.05) + sineAt (frame, 392.0, 0.05);
    };

    for (int t = 0; t < 7; ++t)
        rig->tickAfter (chord);
    // Files are written on every fourth tick and this is the seventh, so it is published by hand
    // to see the state before the key appears.
    rig->publisher().publish();
    auto key = at (rig->readings(), "key");
    EXPECT_DOUBLE_EQ ((double) at (key, "heardSeconds"), 1.75);
    // Until enough has been heard, the properties are absent rather than null or zero, since key 0
    // is a real answer, C. The chroma is there already.
    EXPECT_FALSE (key.hasProperty ("key"));
    EXPECT_FALSE (key.hasProperty ("name"));
    EXPECT_EQ (at (key, "chroma").size(), 12);

    rig->tickAfter (chord); // the eighth tick publishes
    key = at (rig->readings(), "key");
    EXPECT_DOUBLE_EQ ((double) at (key, "heardSeconds"), 2.0);
    EXPECT_EQ (at (key, "name").toString(), "C major");
    EXPECT_EQ ((int) at (key, "key"), 0);
    EXPECT_FALSE ((bool) at (key, "minor"));

    // Silence, once the level meters have fallen, adds no seconds heard and keeps the estimate.
    const auto silence = [] (juce::int64, int)
    { return 0.0f; };
    for (int t = 0; t < 16; ++t)
        rig->tickAfter (silence);
    // Taken from the file instead of assumed to be 2.0, because the first silent ticks may still
    // count while the meters fall. The sixteen ticks end on a publishing one, and so do the four
    // that follow.
    const auto heard = (double) at (at (rig->readings(), "key"), "heardSeconds");
    for (int t = 0; t < 4; ++t)
        rig->tickAfter (silence);
    key = at (rig->readings(), "key");
    EXPECT_DOUBLE_EQ ((double) at (key, "heardSeconds"), heard);
    EXPECT_EQ (at (key, "name").toString(), "C major");
}

// The readings file lies in the "live" subfolder and appears on the fourth tick, not before. Its
// id ends with the registry's id for the processor's slot, and the file goes when the processor
// does.
TEST_F (Publisher, WritesOnEveryFourthTickAndRemovesItsFileWhenGone)
{
    const auto file = rig->publisher().getReadingsFile();
    EXPECT_EQ (file.getParentDirectory(), folder.getChildFile ("live"));
    EXPECT_TRUE (rig->publisher().getInstanceId().endsWith ("-" + juce::String (kestrine::InstanceRegistry::get().idOf (rig->processor->slot()))));

    for (int t = 0; t < 3; ++t)
        rig->tickSilently();
    EXPECT_FALSE (file.exists());
    rig->tickSilently();
    ASSERT_TRUE (file.existsAsFile());
    const auto doc = rig->readings();
    EXPECT_EQ (at (doc, "instance").toString(), rig->processor->getInstanceName());
    EXPECT_EQ (at (doc, "id").toString(), rig->publisher().getInstanceId());
    EXPECT_EQ (at (at (doc, "capture"), "state").toString(), "idle");
    EXPECT_EQ (at (doc, "dynamics").size(), 0); // silence

    // The publisher dies with the processor, so the path had to be copied beforehand. The rig
    // copes with the empty pointer in its destructor.
    rig->processor.reset();
    EXPECT_FALSE (file.exists());
}

TEST (ReadingsFiles, InstancesWithoutARegistrySlotPublishUnderIdsOfTheirOwn)
{
    juce::TemporaryFile temp;
    const auto folder = temp.getFile();
    ASSERT_TRUE (folder.createDirectory());

    // Every slot taken, so the next instances get none.
    auto& registry = kestrine::InstanceRegistry::get();
    // Remembers the claimed slots so they can be given back at the end.
    std::vector<int> fillers;
    // A negative result means the registry is full, which ends the loop without the test having to
    // know how many slots there are.
    for (int slot; (slot = registry.claim ("Filler", nullptr)) >= 0;)
        fillers.push_back (slot);

    auto first = std::make_unique<PublisherRig> (folder);
    auto second = std::make_unique<PublisherRig> (folder);
    // Checked before going on: with a slot left over, the test would pass without touching the
    // case it is about.
    ASSERT_EQ (first->processor->slot(), -1);
    ASSERT_EQ (second->processor->slot(), -1);

    const auto firstFile = first->publisher().getReadingsFile();
    const auto secondFile = second->publisher().getReadingsFile();
    EXPECT_NE (first->publisher().getInstanceId(), second->publisher().getInstanceId());
    EXPECT_NE (firstFile, secondFile);

    // Both instances tick in turn on the same folder, so if they shared a file name, one would
    // overwrite the other by the fourth tick.
    for (int t = 0; t < 4; ++t)
    {
        first->tickSilently();
        second->tickSilently();
    }
    for (auto* rig : { first.get(), second.get() })
    {
        const auto doc = rig->readings();
        EXPECT_EQ (at (doc, "id").toString(), rig->publisher().getInstanceId());
        // The instance name is empty without a slot, so the id alone tells such instances apart.
        EXPECT_EQ (at (doc, "instance").toString(), "");
    }

    // The first to close removes its own file only.
    first.reset();
    EXPECT_FALSE (firstFile.exists());
    ASSERT_TRUE (secondFile.existsAsFile());
    EXPECT_EQ (at (second->readings(), "id").toString(), second->publisher().getInstanceId());

    second.reset();
    // The registry is shared by the whole process; without this, processors made by later tests
    // would get no slot.
    for (const auto slot : fillers)
        registry.release (slot);
}

TEST (ReadingsFiles, OnlyReadingsFilesOfEndedProcessesAreSwept)
{
    // A process that has certainly ended: started, finished and reaped.
    const auto child = ::fork();
    ASSERT_GE (child, 0);
    // _exit ends the child at once, without running exit handlers or flushing output buffers
    // copied from the test process, which could print results twice.
    if (child == 0)
        ::_exit (0);
    // Until it is reaped, an ended child keeps its process id and would still look alive to a
    // check by id.
    ASSERT_EQ (::waitpid (child, nullptr, 0), child);
    const auto ended = juce::String ((int) child);
    const auto self = juce::String ((int) ::getpid());
    const auto parent = juce::String ((int) ::getppid());

    juce::TemporaryFile temp;
    const auto folder = temp.getFile();
    ASSERT_TRUE (folder.createDirectory());
    PublisherRig rig (folder);
    const auto live = folder.getChildFile ("live");
    ASSERT_TRUE (live.createDirectory());

    // Only two shapes are swept, process-number.json and process-0-number.json, and only when the
    // process has ended. A middle part other than 0, a leading zero, a missing number, another
    // ending or an id too large for an int leaves the file alone, so a stray document is not
    // deleted for merely resembling a readings file.
    const struct
    {
        juce::String name;
        bool swept;
    } cases[] = {
        { ended + "-3.json", true },
        { ended + "-0-2.json", true },
        { self + "-77.json", false },  // another instance of this process
        { parent + "-1.json", false }, // a running process
        { "1-1.json", false },         // running, and perhaps another user's: still alive
        { "0-1.json", false },         // no process id
        { ended + ".json", false },
        { ended + "-x.json", false },
        { ended + "-1-2.json", false },
        { "0" + ended + "-1.json", false },
        { ended + "-3.json.tmp", false },
        { "-" + ended + "-3.json", false },
        { "99999999999-1.json", false },
        { "notes.json", false },
    };
    for (const auto& c : cases)
        ASSERT_TRUE (live.getChildFile (c.name).replaceWithText ("{}")) << c.name;

    // The files were placed after the rig was built, so it is these ticks that must find them. The
    // fourth also writes the rig's own file, which the sweep must spare.
    for (int t = 0; t < 4; ++t)
        rig.tickSilently();

    for (const auto& c : cases)
        EXPECT_EQ (live.getChildFile (c.name).exists(), ! c.swept) << c.name;
    EXPECT_TRUE (rig.publisher().getReadingsFile().existsAsFile());
}

//==============================================================================
TEST_F (Publisher, ServesATimeRequestWhoseTargetDiffersInCase)
{
    const auto name = rig->processor->getInstanceName();
    // A second request with a target no instance bears: it must stay in the folder untouched while
    // the other is served.
    drop ("other.json", R"({"target": "Nobody Here", "seconds": 2})");
    drop ("r1.json", "{\"target\": \"" + name.toUpperCase() + "\", \"id\": \"r1\", \"name\": \"Chorus\", \"seconds\": 0.4}");

    rig->tickSilently();
    rig->tickSilently(); // second tick scans
    // A reference into the publisher, not a copy, so its state changes as the ticks below run.
    const auto& capture = rig->publisher().getCapture();
    ASSERT_EQ (capture.state, CaptureSession::capturing);
    // The requested 0.4 seconds is raised to the two-second minimum.
    EXPECT_EQ (capture.captureDurationMs, 2000);
    // A claimed request is no longer found under its .json name but under one carrying the
    // claimer's id, so other instances scanning for requests do not see it.
    EXPECT_TRUE (requests().getChildFile ("r1.claimed-" + rig->publisher().getInstanceId()).existsAsFile());
    EXPECT_FALSE (requests().getChildFile ("r1.json").exists());

    const auto sine = [] (juce::int64 frame, int)
    { return sineAt (frame, 1000.0, 0.1); };
    // Eight ticks of 250 ms cover the 2000 ms; the state check ends the loop as soon as the
    // session goes idle.
    for (int t = 0; t < 8 && capture.state != CaptureSession::idle; ++t)
        rig->tickAfter (sine);
    ASSERT_EQ (capture.state, CaptureSession::idle);

    // Idle means only that the capture is over. Saving and answering happen on the worker, so the
    // files may be checked only after this wait.
    const auto reply = answer ("r1");
    EXPECT_TRUE ((bool) at (reply, "ok"));
    EXPECT_EQ (at (reply, "snapshot").toString(), "Chorus");
    EXPECT_EQ (at (reply, "error").toString(), "");
    EXPECT_FALSE (requests().getChildFile ("r1.claimed-" + rig->publisher().getInstanceId()).exists());
    EXPECT_TRUE (requests().getChildFile ("other.json").exists()); // meant for someone else

    kestrine::Snapshot snapshot;
    ASSERT_TRUE (kestrine::SnapshotStore::load ("Chorus", snapshot, folder.getChildFile ("snapshots")));
    EXPECT_EQ (snapshot.source, "Veltrane: 2 s of what was playing");
    EXPECT_EQ (snapshot.spectrum.size(), 4097u);
    EXPECT_NEAR (snapshot.rms, 0.1 / std::sqrt (2.0), 0.002);
    EXPECT_NEAR (snapshot.spectrum[171], -20.0, 1.0); // 1000 Hz lies between bins 170 and 171
}

TEST_F (Publisher, ACapturesLoudnessIsThatOfTheTicksItTookIn)
{
    // A loud tone first: the engine's running statistics keep it, the capture never heard it.
    rig->process ((int) PublisherRig::rate * 3, [] (juce::int64 frame, int)
                  { return sineAt (frame, 11990.0, 0.95); });
    drop ("loud.json", R"({"id": "quiet", "name": "Quiet", "seconds": 3})");
    // Neither tick processes audio, so the loud tone stays the last thing heard before the claim.
    rig->tickSilently();
    rig->tickSilently();
    const auto& capture = rig->publisher().getCapture();
    ASSERT_EQ (capture.state, CaptureSession::capturing);

    // The measure starts with the first tick taken in: the audio of the ticks after it counts.
    std::vector<float> heard;
    // Three seconds take twelve ticks. The first only starts the measure, which leaves eleven, or
    // 132000 frames, for the reference.
    for (int tick = 0; capture.state != CaptureSession::idle; ++tick)
    {
        // The level rises by about 15.6 dB halfway, enough for the relative gate of integrated
        // loudness to drop the quiet part. A plain average over the capture would read some 2.6 dB
        // lower, far outside the 0.05 tolerance.
        const auto amplitude = tick < 6 ? 0.05 : 0.3;
        // Called for the left, then the right sample of each frame: heard is interleaved.
        rig->tickAfter ([&] (juce::int64 frame, int)
                        {
                            const auto v = sineAt (frame, 997.0, amplitude);
                            if (tick > 0)
                                heard.push_back (v);
                            return v; });
    }
    ASSERT_TRUE ((bool) answer ("quiet")["ok"]);
    kestrine::Snapshot snapshot;
    ASSERT_TRUE (kestrine::SnapshotStore::load ("Quiet", snapshot, folder.getChildFile ("snapshots")));

    auto* reference = ebur128_init (2, 48000, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_float (reference, heard.data(), heard.size() / 2);
    double lufsI = 0.0, peak = 0.0;
    ebur128_loudness_global (reference, &lufsI);
    // One channel is enough, as both carry the same samples. The peak is a linear amplitude, so
    // both values are turned into decibels for the comparison.
    ebur128_true_peak (reference, 0, &peak);
    ebur128_destroy (&reference);
    // More than two seconds of stereo samples; guards against a capture that ended early and still
    // happened to agree with an equally short reference.
    EXPECT_GT (heard.size(), 2u * 48000u * 2u);
    EXPECT_NEAR (snapshot.lufsI, lufsI, 0.05);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (snapshot.truePeak), juce::Decibels::gainToDecibels (peak), 0.2);
}

TEST_F (Publisher, CaptureNeverReplacesASnapshotOfTheSameName)
{
    kestrine::Snapshot existing;
    existing.name = "Verse";
    // Three bins and the source "kept" could not come from a capture, so an overwritten file would
    // be recognised.
    existing.spectrum = { -1.0f, -2.0f, -3.0f };
    existing.source = "kept";
    ASSERT_TRUE (kestrine::SnapshotStore::save (existing, folder.getChildFile ("snapshots")));

    drop ("r2.json", R"({"name": "Verse", "seconds": 2})");
    // The claim comes on the second tick and the two seconds end on the tenth; the rest is margin.
    // The request has no id, so it is answered under its file stem, "r2".
    for (int t = 0; t < 14; ++t)
        rig->tickSilently();

    const auto reply = answer ("r2");
    EXPECT_TRUE ((bool) at (reply, "ok"));
    // The answer has to name the snapshot as stored, since the client cannot know that a number
    // was added.
    EXPECT_EQ (at (reply, "snapshot").toString(), "Verse (2)");
    kestrine::Snapshot kept;
    ASSERT_TRUE (kestrine::SnapshotStore::load ("Verse", kept, folder.getChildFile ("snapshots")));
    EXPECT_EQ (kept.source, "kept");
    kestrine::Snapshot fresh;
    EXPECT_TRUE (kestrine::SnapshotStore::load ("Verse (2)", fresh, folder.getChildFile ("snapshots")));
}

TEST_F (Publisher, BarRangeCapturesWhileLivePlaysIt)
{
    // 6/8: three quarter notes a bar, so bars 2 to 3 are ppq 3 to 9.
    rig->head.set (false, 0.0, 6, 8);
    // One block has to run before the claim, because the processor learns the play head's
    // signature while processing and the bars are turned into quarter notes when the request is
    // taken.
    rig->process (480, [] (juce::int64, int)
                  { return 0.0f; });
    drop ("bars.json", R"({"id": "bars", "fromBar": 2, "toBar": 3})");
    rig->tickSilently();
    rig->tickSilently();
    const auto& capture = rig->publisher().getCapture();
    ASSERT_EQ (capture.state, CaptureSession::waiting);
    EXPECT_DOUBLE_EQ (capture.rangeStartPpq, 3.0);
    EXPECT_DOUBLE_EQ (capture.rangeEndPpq, 9.0);

    const auto sine = [] (juce::int64 frame, int)
    { return sineAt (frame, 440.0, 0.1); };
    // 2.96 is within the 0.05 allowed before the range start at 3.0. The scripted position stays
    // put for the whole quarter second of audio.
    rig->head.set (true, 2.96, 6, 8);
    rig->tickAfter (sine);
    ASSERT_EQ (capture.state, CaptureSession::capturing);
    rig->head.set (true, 6.0, 6, 8);
    rig->tickAfter (sine);
    // Published by hand, so the check of the file does not hang on which tick this is.
    rig->publisher().publish();
    const auto state = at (rig->readings(), "capture");
    EXPECT_EQ (at (state, "state").toString(), "capturing");
    EXPECT_EQ (at (state, "name").toString().substring (0, 9), "Veltrane ");
    // Position 6 is halfway through the range: (6 - 3) / (9 - 3).
    EXPECT_NEAR ((double) at (state, "progress"), 0.5, 1e-9);

    // Reaching the end position exactly is enough to finish.
    rig->head.set (true, 9.0, 6, 8);
    rig->tickAfter (sine);
    ASSERT_EQ (capture.state, CaptureSession::idle);
    const auto reply = answer ("bars");
    EXPECT_TRUE ((bool) at (reply, "ok"));
    kestrine::Snapshot snapshot;
    // The request gave no name, so the generated one is taken from the answer.
    ASSERT_TRUE (kestrine::SnapshotStore::load (at (reply, "snapshot").toString(), snapshot, folder.getChildFile ("snapshots")));
    EXPECT_EQ (snapshot.source, "Veltrane: Live bars 2 to 3");
}

TEST_F (Publisher, RemovalMidCaptureAnswersAndCleansUp)
{
    drop ("gone.json", R"({"id": "gone", "seconds": 30})");
    rig->tickSilently();
    rig->tickSilently();
    ASSERT_EQ (rig->publisher().getCapture().state, CaptureSession::capturing);
    // Copied, because the session holding it is destroyed along with the processor.
    const auto claimed = rig->publisher().getCapture().claimedFile;
    ASSERT_TRUE (claimed.existsAsFile());

    // Destruction in mid-capture must still produce an answer, or the client would go on waiting
    // for one. What was captured so far is dropped, not saved as a shorter snapshot.
    rig->processor.reset();

    const auto reply = answer ("gone");
    EXPECT_FALSE ((bool) at (reply, "ok"));
    EXPECT_EQ (at (reply, "snapshot").toString(), "");
    EXPECT_EQ (at (reply, "error").toString(), "Kestrine was removed before the capture finished.");
    EXPECT_FALSE (claimed.exists());
    EXPECT_EQ (folder.getChildFile ("snapshots").getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (Publisher, DamagedRequestsAreLeftAloneAndAGoodOneIsStillServed)
{
    // One small file must not end every instance that scans the folder.
    const auto nested = [] (const char* open, const char* close, int depth)
    {
        // Repeats all the openings, then all the closings. At a depth of 100000 a parser that
        // recurses once per level could exhaust the stack, which would end the whole host process.
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        for (int i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    // Bodies are kept as std::string because some are not valid UTF-8 and their exact byte counts
    // are compared at the end.
    const std::pair<const char*, std::string> damaged[] = {
        { "brackets.json", std::string (65535, '[') },
        { "nested.json", nested ("[", "]", 100000) },
        { "nested-target.json", "{\"target\": " + nested ("{\"a\":", "}", 100000) + ", \"id\": \"deep\"}" },
        { "truncated.json", "{\"id\": \"cut \xc3\xa9t\xc3\xa9\", \"seconds\": 2" },
        { "invalid-utf8.json", "\xff\xfe{\"id\": \"\xc3(\", \"seconds\": 2}" },
        { "oversized.json", "{\"id\": \"big\", \"name\": \"" + std::string (70000, 'x') + "\", \"seconds\": 2}" },
    };
    requests().createDirectory();
    // Written as raw bytes; going through juce::String could change the invalid sequences before
    // they reach the disk.
    for (const auto& [fileName, body] : damaged)
        ASSERT_TRUE (requests().getChildFile (fileName).replaceWithData (body.data(), body.size()));
    // The name mixes two-, three- and four-byte UTF-8 characters, which have to come through the
    // request unchanged.
    drop ("good.json", juce::String::fromUTF8 ("{\"id\": \"good\", \"name\": \"Refrain \xc3\xa9t\xc3\xa9 \xe9\x9f\xb3 \xf0\x9f\x8e\xb8\", \"seconds\": 2}"));

    rig->tickSilently();
    rig->tickSilently(); // second tick scans
    const auto& capture = rig->publisher().getCapture();
    // The good request is taken in the very same scan, whatever order the folder lists its files
    // in, so a damaged one must be skipped rather than end the scan.
    ASSERT_EQ (capture.state, CaptureSession::capturing);
    EXPECT_EQ (capture.requestId, "good");
    EXPECT_EQ (capture.captureName, juce::String::fromUTF8 ("Refrain \xc3\xa9t\xc3\xa9 \xe9\x9f\xb3 \xf0\x9f\x8e\xb8"));
    for (const auto& [fileName, body] : damaged)
    {
        EXPECT_TRUE (requests().getChildFile (fileName).existsAsFile()) << fileName;
        // Equal sizes show that the files were neither emptied nor rewritten, beyond merely still
        // existing.
        EXPECT_EQ (requests().getChildFile (fileName).getSize(), (juce::int64) body.size()) << fileName;
    }
}

TEST_F (Publisher, OnlyOneRequestIsTakenPerScan)
{
    drop ("a.json", R"({"id": "a", "seconds": 2})");
    drop ("b.json", R"({"id": "b", "seconds": 2})");
    rig->tickSilently();
    rig->tickSilently();
    ASSERT_EQ (rig->publisher().getCapture().state, CaptureSession::capturing);
    // Folder listings have no fixed order, so either request may be taken first and the test
    // adapts to the one that was.
    const auto taken = rig->publisher().getCapture().requestId;
    const auto other = taken == "a" ? "b" : "a";
    EXPECT_TRUE (requests().getChildFile (juce::String (other) + ".json").existsAsFile());

    // The first capture needs eight more ticks, then comes another scan and eight ticks for the
    // second. Thirty leave room to spare, and the loop stops once the answer is there.
    for (int t = 0; t < 30 && ! requests().getChildFile (juce::String (other) + ".done.json").exists(); ++t)
        rig->tickSilently();
    EXPECT_TRUE ((bool) at (answer ("a"), "ok"));
    EXPECT_TRUE ((bool) at (answer ("b"), "ok"));
}

TEST_F (Publisher, AnswersIdsAndNamesBeginningWithTildeUnderTheNamesSent)
{
    // A home folder of our own: were "~" read as a path from it, files would show up here.
    const auto home = folder.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());
    // Environment variables belong to the process, so the old value is kept and put back for the
    // tests that follow.
    const auto oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    // Id, stored name and file name are listed apart because they differ: "~/Chorus" keeps its
    // slash as a name but is saved as "~Chorus.json", while the id "~/x" loses its slash
    // altogether.
    const struct
    {
        const char* file;
        const char* json;
        const char* answerFile;
        const char* id;
        const char* snapshot;
        const char* snapshotFile;
    } cases[] = {
        { "t1.json", R"({"id": "~abc", "name": "~Mix", "seconds": 2})", "~abc.done.json", "~abc", "~Mix", "~Mix.json" },
        { "~root.json", R"({"name": "~root", "seconds": 2})", "~root.done.json", "~root", "~root", "~root.json" },
        { "t3.json", R"({"id": "~", "name": " ~/Chorus ", "seconds": 2})", "~.done.json", "~", "~/Chorus", "~Chorus.json" },
        { "t4.json", R"({"id": "~/x", "name": "~Mix", "seconds": 2})", "~x.done.json", "~x", "~Mix (2)", "~Mix (2).json" },
    };
    // One at a time, so the second "~Mix" finds the first stored.
    for (const auto& c : cases)
    {
        drop (c.file, c.json);
        const auto answerFile = inside (requests(), c.answerFile);
        for (int t = 0; t < 30 && ! answerFile.exists(); ++t)
            rig->tickSilently();

        // The ticks may run out before the worker has written the answer, so the real-time wait
        // follows the loop.
        ASSERT_TRUE (settled (answerFile, c.id)) << c.answerFile;
        const auto reply = juce::JSON::parse (answerFile.loadFileAsString());
        EXPECT_EQ (at (reply, "id").toString(), c.id);
        EXPECT_TRUE ((bool) at (reply, "ok")) << c.answerFile;
        EXPECT_EQ (at (reply, "snapshot").toString(), c.snapshot);

        const auto snapshotFile = inside (folder.getChildFile ("snapshots"), c.snapshotFile);
        kestrine::Snapshot stored;
        // Each snapshot is read twice, straight from the expected file and then by name through
        // the store, to show that saving and loading derive the same file name.
        EXPECT_TRUE (kestrine::Snapshot::fromVar (juce::JSON::parse (snapshotFile.loadFileAsString()), stored)) << c.snapshotFile;
        EXPECT_EQ (stored.name, c.snapshot);
        kestrine::Snapshot loaded;
        EXPECT_TRUE (kestrine::SnapshotStore::load (c.snapshot, loaded, folder.getChildFile ("snapshots"))) << c.snapshot;
    }

    ::setenv ("HOME", oldHome.toRawUTF8(), 1);
    // An empty home shows that no "~" was expanded on the way.
    EXPECT_EQ (home.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    juce::StringArray left;
    for (const auto& f : requests().findChildFiles (juce::File::findFiles, false, "*"))
        left.add (f.getFileName());
    // Sorted because the listing order is unspecified. Only the four answers may remain; a
    // leftover request or claim would lengthen the list.
    left.sort (false);
    EXPECT_EQ (left, (juce::StringArray { "~.done.json", "~abc.done.json", "~root.done.json", "~x.done.json" }));
}
} // namespace

namespace
{
// Counts the lines containing the text; a line that has it twice counts once.
int linesNaming (const juce::StringArray& lines, const juce::String& text)
{
    int n = 0;
    for (const auto& line : lines)
        n += line.contains (text) ? 1 : 0;
    return n;
}

TEST_F (Publisher, ALinkedRequestsFolderIsLeftAloneAndSaidSoOnceEachTime)
{
    // Someone's old documents, one of them a request this instance would otherwise serve.
    const auto documents = folder.getChildFile (juce::String::fromUTF8 ("Docs \xc3\xa9\xe4\xb8\xad \xf0\x9f\x8e\xb9"));
    ASSERT_TRUE (documents.createDirectory());
    // Two hours before the rig's clock, so that two of the files look long abandoned while
    // "young.json" keeps its fresh time. Neither age may lead to a file being touched through the
    // link.
    const auto old = rig->clock.wall - 2 * 3600 * 1000;
    for (const auto* name : { "letter.odt", "budget.json" })
    {
        ASSERT_TRUE (documents.getChildFile (name).replaceWithText (R"({"id": "d", "seconds": 2})"));
        documents.getChildFile (name).setLastModificationTime (juce::Time (old));
    }
    ASSERT_TRUE (documents.getChildFile ("young.json").replaceWithText (R"({"id": "y", "seconds": 2})"));
    // The requests path itself becomes the link, so anything written or deleted through it would
    // hit the documents.
    ASSERT_TRUE (documents.createSymbolicLink (requests(), true));

    const auto bridgeTrace = [this]
    { return rig->processor->getLiveBridge().traceLines(); };
    // The message names the link's own path, not the folder it points to.
    const auto said = requests().getFullPathName() + " is a symbolic link";
    // Six ticks include three scans, so a message repeated on each scan would be counted three
    // times instead of once.
    for (int t = 0; t < 6; ++t)
        rig->tickSilently();
    EXPECT_EQ (linesNaming (bridgeTrace(), said), 1);
    EXPECT_EQ (rig->publisher().getCapture().state, CaptureSession::idle);
    for (const auto* name : { "letter.odt", "budget.json", "young.json" })
        EXPECT_TRUE (documents.getChildFile (name).existsAsFile()) << name;

    // A real folder in its place says nothing; a link again is said again, once.
    ASSERT_TRUE (requests().deleteFile());
    ASSERT_TRUE (requests().createDirectory());
    // These ticks let the publisher see a real folder, after which a new link counts as news
    // again.
    for (int t = 0; t < 4; ++t)
        rig->tickSilently();
    EXPECT_EQ (linesNaming (bridgeTrace(), said), 1);
    ASSERT_TRUE (requests().deleteRecursively());
    ASSERT_TRUE (documents.createSymbolicLink (requests(), true));
    for (int t = 0; t < 6; ++t)
        rig->tickSilently();
    // The trace keeps the first message, so the total of two means exactly one more was added.
    EXPECT_EQ (linesNaming (bridgeTrace(), said), 2);
    EXPECT_TRUE (documents.getChildFile ("budget.json").existsAsFile());
}
} // namespace
