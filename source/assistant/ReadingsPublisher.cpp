/*
 * Turns what one instance hears into a readings file and serves capture requests, with a single
 * timer callback driving both. Each tick analyses the audio since the previous one into four
 * spectra and adds their power to running sums, which publish averages, writes out and zeroes. The
 * same spectra feed a running capture, so analysis must come before the capture step within a
 * tick. A request found by the scan is claimed by renaming, captured over later ticks, and closed
 * by finishCapture, which answers it and deletes the claim.
 */
#include "assistant/ReadingsPublisher.h"

#include "common/AtomicJson.h"
#include "assistant/ReadingsDocument.h"
#include "assistant/ReadingsFiles.h"
#include "records/SnapshotStore.h"
#include "assistant/RequestFolder.h"
#include "assistant/RequestMemory.h"
#include "assistant/RequestFolderSafety.h"
#include "common/ProductFolders.h"
#include "common/SerialWorker.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace kestrine
{
namespace
{
// 250 ms gives 0.25 s. The smoothing and the heard time count this nominal step for each tick, not
// a measured one.
constexpr double tickSeconds = ReadingsPublisher::periodMs / 1000.0;
constexpr std::uint32_t channelLeft = QUOR_ANALYSER_CHANNEL_LEFT;
constexpr std::uint32_t channelRight = QUOR_ANALYSER_CHANNEL_RIGHT;
constexpr std::uint32_t channelMid = QUOR_ANALYSER_CHANNEL_MID;
constexpr std::uint32_t channelSide = QUOR_ANALYSER_CHANNEL_SIDE;

// Adds linear power, not decibels, so that the later mean is one of energy. Ticks at -10 dB and
// -20 dB add 0.1 and 0.01; their mean 0.055 is about -12.6 dB, where averaging the decibels would
// give -15 dB.
void addPower (std::vector<double>& sums, const std::vector<float>& spectrumDb, size_t bins)
{
    for (size_t i = 0; i < bins && i < sums.size() && i < spectrumDb.size(); ++i)
        sums[i] += std::pow (10.0, spectrumDb[i] / 10.0);
}

} // namespace

ReadingsPublisher::ReadingsPublisher (ReadingsSource s) : ReadingsPublisher (std::move (s), Options {})
{
}

// The id is made first because the file name is built from it, and the timer starts last because a
// tick uses both. With startTimer off, ticks come only from direct calls of timerCallback.
ReadingsPublisher::ReadingsPublisher (ReadingsSource s, Options options)
    : source (std::move (s)), clock (std::move (options.clock)), folder (options.folder),
      fileWorker (SerialWorker::shared (SerialWorker::Queue::sharedFiles))
{
    instanceId = readings::instanceIdFor ((int) ::getpid(), source.instanceNumber);
    readingsFile = folder.getChildFile ("live").getChildFile (instanceId + ".json");
    if (options.startTimer)
        startTimer (periodMs);
}

ReadingsPublisher::~ReadingsPublisher()
{
    // Stopped first, so no later tick can begin another capture or write the readings file again
    // after it is deleted below.
    stopTimer();
    if (capture.state != CaptureSession::idle)
        finishCapture (false, "Kestrine was removed before the capture finished.");
    readingsFile.deleteFile();
}

juce::File ReadingsPublisher::baseDirectory()
{
    return productFolder();
}

QuorMeters ReadingsPublisher::meters() const
{
    // Zeroed before the call, so a field the engine does not fill reads as 0.
    QuorMeters m {};
    quor_engine_get_meters (source.engine, &m);
    return m;
}

juce::File ReadingsPublisher::requestsFolder() const
{
    return folder.getChildFile ("requests");
}

// Runs on the first tick with a sample rate and again whenever the rate changes. The sums gathered
// so far are dropped, since a bin stands for another frequency at another rate; the smoothed
// chroma and the heard time carry on.
void ReadingsPublisher::makeAnalysers (float rate)
{
    for (auto* analyser : { &midAnalyser, &leftAnalyser, &rightAnalyser, &sideAnalyser })
    {
        analyser->reset (quor_analyser_create (readings::analyserSize, rate));
        quor_analyser_set_display (analyser->get(), 0, 0.0f, 0.0f);
    }
    analysisRate = rate;

    // All four analysers are made with the same size and rate, so the mid's bin count sizes every
    // buffer.
    const auto bins = (size_t) quor_analyser_bins (midAnalyser.get());
    for (auto* spectrum : { &midSpectrum, &leftSpectrum, &rightSpectrum, &sideSpectrum })
        spectrum->assign (bins, readings::floorDb);
    for (auto* sums : { &midPower, &leftPower, &rightPower, &sidePower })
        sums->assign (bins, 0.0);
    // Cleared together with the sums: publish hands both to the average, and a count left over
    // from the old sums would make it wrong.
    ticksSinceWrite = 0;
}

void ReadingsPublisher::analyse (float rate)
{
    auto* engine = source.engine;

    // The position is read once and the span shared, so the four channels are asked for the same
    // stretch of audio. It starts at -1, before anything has been analysed.
    const auto position = quor_engine_scope_position (engine);
    const auto span = readings::spanSince (lastScopePosition, position, rate);
    lastScopePosition = (std::int64_t) position;

    const auto reported = quor_analyser_compute_span (midAnalyser.get(), engine, QUOR_ANALYSER_SOURCE_MAIN, channelMid, span);
    const auto midCount = quor_analyser_read (midAnalyser.get(), midSpectrum.data(), nullptr,
                                              std::min ((std::uint64_t) midSpectrum.size(), reported));

    quor_analyser_compute_span (leftAnalyser.get(), engine, QUOR_ANALYSER_SOURCE_MAIN, channelLeft, span);
    quor_analyser_compute_span (rightAnalyser.get(), engine, QUOR_ANALYSER_SOURCE_MAIN, channelRight, span);
    quor_analyser_read (leftAnalyser.get(), leftSpectrum.data(), nullptr, leftSpectrum.size());
    quor_analyser_read (rightAnalyser.get(), rightSpectrum.data(), nullptr, rightSpectrum.size());
    quor_analyser_compute_span (sideAnalyser.get(), engine, QUOR_ANALYSER_SOURCE_MAIN, channelSide, span);
    quor_analyser_read (sideAnalyser.get(), sideSpectrum.data(), nullptr, sideSpectrum.size());

    juce::ignoreUnused (midCount);
    const auto bins = midSpectrum.size();
    addPower (midPower, midSpectrum, bins);
    addPower (leftPower, leftSpectrum, bins);
    addPower (rightPower, rightSpectrum, bins);
    addPower (sidePower, sideSpectrum, bins);
    ++ticksSinceWrite;

    // The gate of 0.001 is -60 dB of full scale. Below it the chroma and the heard time stand
    // still, so a pause in the music does not fade the chroma towards silence.
    const auto heard = meters();
    if (std::max (heard.rmsL, heard.rmsR) > 0.001f)
    {
        std::array<float, 12> chroma {};
        quor_analyser_chroma (midAnalyser.get(), chroma.data());
        // A time constant of 20 s: exp (-0.25 / 20) is about 0.9876, so each heard tick brings in
        // about 1.2 % of the new chroma, and after 80 of them (20 s) the old value still weighs
        // about 37 %.
        const auto a = (float) std::exp (-tickSeconds / 20.0);
        for (size_t i = 0; i < chroma.size(); ++i)
            chromaSmoothed[i] = chromaSmoothed[i] * a + chroma[i] * (1.0f - a);
        heardSeconds += tickSeconds;
    }
}

void ReadingsPublisher::timerCallback()
{
    const auto rate = quor_engine_sample_rate (source.engine);
    if (rate > 0.0f)
    {
        // An exact comparison works because analysisRate holds the same float, only widened to
        // double, so an unchanged rate compares equal.
        if (midAnalyser == nullptr || ! juce::exactlyEqual ((double) rate, analysisRate))
            makeAnalysers (rate);
        analyse (rate);
        if (capture.state != CaptureSession::idle)
            runCapture();
    }

    const auto tick = tickCount++;
    // Counting from 0, ticks 1 and 3 scan and tick 3 also publishes, then 5 and 7, and so on. Both
    // run even without a sample rate, so requests still get an answer then. As the scan follows
    // runCapture, a capture begun here takes its first spectra on the next tick.
    if (tick % 2 == 1)
        scanRequests();
    if ((tick + 1) % 4 == 0)
        publish();
}

void ReadingsPublisher::runCapture()
{
    const auto transport = source.transport();
    // Compared with the count after the step: a step that took no tick in must not move the
    // loudness on.
    const auto ticksBefore = capture.ticks();
    const auto outcome = capture.step (transport.playing, transport.ppq, clock.counterMillis(),
                                       midSpectrum, leftSpectrum, rightSpectrum, meters());
    // The loudness covers the ticks the capture took in, from the first to the last.
    if (capture.ticks() != ticksBefore)
        capture.sums.followLoudness (source.engine);
    // Comes after the loudness has been followed, so the last tick's share is in the sums when
    // finishCapture makes the snapshot.
    if (outcome.finished)
        finishCapture (outcome.ok, outcome.error);
}

void ReadingsPublisher::scanRequests()
{
    const auto dir = requestsFolder();
    // Said once each time the folder turns into one that is left alone, not at every scan.
    const auto leftAlone = requests::whyFolderIsLeftAlone (dir);
    if (leftAlone != requestsFolderNote && leftAlone.isNotEmpty() && source.trace)
        source.trace (leftAlone);
    requestsFolderNote = leftAlone;
    if (! dir.isDirectory() || leftAlone.isNotEmpty())
        return;

    // The running capture's claim is exempt from the sweep. Renaming keeps the modification time,
    // so a request written nine minutes before it was claimed would otherwise be deleted as stale
    // a minute into its capture.
    const auto listed = requests::sweepAndList (dir, clock.wallMillis(), capture.claimedFile);
    judgedRequests.keepOnly (listed);
    for (const auto& file : listed)
    {
        // Tested for each file, because a capture begun earlier in this loop makes the remaining
        // requests wait for a later scan.
        if (capture.state != CaptureSession::idle || ! requests::isRequestFileName (file.getFileName()))
            continue;

        // Only what changed since the last scan is read again.
        const auto mark = requests::RequestMemory::markOf (file);
        if (judgedRequests.isKnownNotFor (file, mark, source.instanceName()))
            continue;
        CaptureRequest request;
        if (! CaptureRequest::parse (requests::readRequest (file), file.getFileNameWithoutExtension(), request))
        {
            judgedRequests.rememberUnusable (file, mark);
            continue;
        }
        // A request without a target is open to whichever instance claims it first. For the others
        // the target is remembered, not just the refusal, so the request is looked at again if
        // this instance is renamed to match.
        if (request.target.isNotEmpty() && ! request.target.equalsIgnoreCase (source.instanceName()))
        {
            judgedRequests.rememberTarget (file, mark, request.target);
            continue;
        }

        // Request "a1" claimed by instance "812-3" becomes "a1.claimed-812-3". Without the ".json"
        // ending no scan takes it for a request, yet the sweep still knows it as the protocol's.
        // An empty result, as when another instance was faster, is not remembered.
        const auto claimed = requests::claim (file, request.id + ".claimed-" + instanceId);
        if (claimed == juce::File())
            continue;

        const auto name = request.name.isNotEmpty()
                              ? request.name
                              : "Veltrane " + juce::Time (clock.wallMillis()).formatted ("%H:%M");

        // No analysers means no tick has yet seen a sample rate. The request is claimed and
        // refused at once instead of waiting, and as finishCapture clears the session the loop can
        // go on to the next one.
        if (midAnalyser == nullptr)
        {
            capture.beginFailed (request.id, name, claimed);
            finishCapture (false, "Kestrine has no audio yet (the host has not started it).");
            continue;
        }

        const auto transport = source.transport();
        capture.begin (request, name, claimed, clock.counterMillis(), (size_t) quor_analyser_bins (midAnalyser.get()),
                       transport.numerator, transport.denominator);
    }
}

// Ends the capture whether it succeeded or not. The session's values are copied out before it is
// cleared, and the file work holds only copies, never this object, so a posted job can still
// finish after the publisher is gone.
void ReadingsPublisher::finishCapture (bool ok, const juce::String& error)
{
    const auto answerFile = requests::childInside (requestsFolder(), capture.requestId + ".done.json");
    const auto claimedFile = capture.claimedFile;
    const auto requestId = capture.requestId;
    const auto captureName = capture.captureName;

    // Saving, answering and letting go of the claim, in that order, wherever it runs.
    const auto serve = [answerFile, claimedFile, requestId, captureName] (std::optional<Snapshot> snapshot,
                                                                          const juce::File& snapshots, juce::String message)
    {
        auto saved = snapshot.has_value();
        auto savedName = captureName;
        if (snapshot.has_value())
        {
            if (SnapshotStore::saveUnderFreshName (*snapshot, snapshots))
            {
                // Read back after saving, because the snapshot may have been stored under another
                // name than the one asked for, and the answer must give the name it can be found
                // by.
                savedName = snapshot->name;
            }
            else
            {
                saved = false;
                message = "Could not save the snapshot " + captureName + ".";
            }
        }
        // Written after the save, so whoever reads "ok" can already open the snapshot, and before
        // the claim goes, so an interruption in between leaves a claim file for the sweep.
        writeAtomically (answerFile, requests::answer (requestId, saved, savedName, message));
        if (claimedFile != juce::File())
            claimedFile.deleteFile();
    };

    std::optional<Snapshot> snapshot;
    if (ok)
        snapshot = capture.makeSnapshot (analysisRate, meters(), Snapshot::currentTimeText());
    // Cleared now and not when the file work is done, so the next scan may begin another capture
    // meanwhile. The snapshot has to be made before this.
    capture.clear();

    // A finished capture's file work goes to the shared files' worker, off the message thread; a
    // failure's answer alone is written at once (also when the instance goes away).
    if (snapshot.has_value())
        fileWorker->post ([serve, snapshot, snapshots = folder.getChildFile ("snapshots")]
                          { serve (snapshot, snapshots, {}); });
    else
        serve (std::nullopt, {}, error);
}

// Gathers the inputs, resets the averages and writes the file. A direct call between ticks
// shortens the stretch averaged: one tick after the last write, the averages cover that tick
// alone.
void ReadingsPublisher::publish()
{
    readings::Inputs in;
    in.meters = meters();
    in.id = instanceId;
    in.instance = source.instanceName();
    in.updatedMs = clock.wallMillis();
    in.sampleRate = analysisRate;
    const auto transport = source.transport();
    in.transport.playing = transport.playing;
    in.transport.bpm = transport.bpm;
    in.transport.ppq = transport.ppq;
    in.transport.sigNum = transport.numerator;
    in.transport.sigDen = transport.denominator;

    readings::averageSpectrum (midPower, ticksSinceWrite, midAverage);
    readings::averageSpectrum (leftPower, ticksSinceWrite, leftAverage);
    readings::averageSpectrum (rightPower, ticksSinceWrite, rightAverage);
    readings::averageSpectrum (sidePower, ticksSinceWrite, sideAverage);
    // Only pointers are handed over, so the averages are kept in members that outlast the build at
    // the end.
    in.mid = &midAverage;
    in.left = &leftAverage;
    in.right = &rightAverage;
    in.side = &sideAverage;
    // Taken before the count is reset below, so the file tells how many ticks the averages cover.
    in.ticks = ticksSinceWrite;
    for (auto* sums : { &midPower, &leftPower, &rightPower, &sidePower })
        std::fill (sums->begin(), sums->end(), 0.0);
    ticksSinceWrite = 0;

    // Needs a known rate and a level above 1e-5 (-100 dB). The rate doubles as a length of one
    // second in samples, 48000 at 48 kHz. The result counts only when the whole array was filled.
    if (analysisRate > 0.0 && std::max (in.meters.rmsL, in.meters.rmsR) > 1e-5f)
        in.hasDynamics = quor_engine_band_dynamics (source.engine, (std::uint64_t) analysisRate, in.dynamics.data(),
                                                    in.dynamics.size())
                         == in.dynamics.size();

    in.capture.state = capture.state;
    in.capture.name = capture.captureName;
    in.capture.progress = capture.progress (in.transport.ppq, clock.counterMillis());
    in.chromaSmoothed = chromaSmoothed;
    in.heardSeconds = heardSeconds;

    // Files of processes that died are swept by whoever still publishes.
    readings::removeFilesOfEndedProcesses (readingsFile.getParentDirectory());
    writeAtomically (readingsFile, readings::build (in));
}
} // namespace kestrine
