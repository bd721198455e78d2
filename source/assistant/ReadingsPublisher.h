#pragma once

#include "assistant/CaptureSession.h"
#include "assistant/ReadingsSource.h"
#include "common/QuorHandles.h"
#include "assistant/PublisherClock.h"
#include "assistant/RequestMemory.h"
#include <juce_events/juce_events.h>
#include <quor_dsp.h>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace kestrine
{
class SerialWorker;

// Keeps this instance's readings file in the product folder's "live" folder, rewritten once a
// second with what the instance hears, and serves the capture requests that outside tools drop
// into "requests". Runs on its own analysers, so it publishes whether or not an editor is open.
//
// Message thread only, but for the file work of a finished capture (saving its snapshot,
// answering, letting go of the claim), which runs on the shared files' worker. It reads the
// instance's engine, transport copy and name (its ReadingsSource) while the audio thread runs,
// without locks, as single values each read whole.
class ReadingsPublisher final : public juce::Timer
{
public:
    static constexpr int periodMs = 250;

    struct Options
    {
        PublisherClock clock = PublisherClock::system();
        juce::File folder = baseDirectory(); // holds "live", "requests" and "snapshots"
        bool startTimer = true;
    };

    // Created last by the processor's constructor, once its registry slot is claimed.
    explicit ReadingsPublisher (ReadingsSource source);
    ReadingsPublisher (ReadingsSource source, Options options);
    // Fails a capture in progress, removes the readings file.
    ~ReadingsPublisher() override;

    // One tick: analyse the audio since the last tick, run the capture, scan for requests on
    // every second tick and publish on every fourth.
    void timerCallback() override;

    // Writes the readings file now and starts the next second's averages.
    void publish();

    // The product folder, worked out anew at each call.
    static juce::File baseDirectory();

    const juce::String& getInstanceId() const noexcept { return instanceId; }
    const juce::File& getReadingsFile() const noexcept { return readingsFile; }
    const CaptureSession& getCapture() const noexcept { return capture; }

private:
    using Analyser = AnalyserPtr;

    void makeAnalysers (float rate);
    void analyse (float rate);
    void runCapture();
    void scanRequests();
    void finishCapture (bool ok, const juce::String& error);
    juce::File requestsFolder() const;

    QuorMeters meters() const;

    ReadingsSource source;
    PublisherClock clock;
    juce::File folder;

    juce::String instanceId;
    juce::File readingsFile;
    Analyser midAnalyser, leftAnalyser, rightAnalyser, sideAnalyser;
    double analysisRate = 0.0;
    std::vector<float> midSpectrum, leftSpectrum, rightSpectrum, sideSpectrum;
    std::int64_t lastScopePosition = -1;
    std::vector<double> midPower, leftPower, rightPower, sidePower;
    int ticksSinceWrite = 0;
    std::array<float, 12> chromaSmoothed {};
    double heardSeconds = 0.0;
    int tickCount = 0;
    CaptureSession capture;
    requests::RequestMemory judgedRequests;   // what the scan already read
    std::shared_ptr<SerialWorker> fileWorker; // saves finished captures and answers them
    juce::String requestsFolderNote;          // why the requests folder was last left alone, "" when served

    // Averaged spectra of the second being written.
    std::vector<float> midAverage, leftAverage, rightAverage, sideAverage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReadingsPublisher)
};
} // namespace kestrine
