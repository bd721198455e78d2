#pragma once

#include <juce_core/juce_core.h>
#include <atomic>

namespace kestrine
{
// The values of the spectrum frame that the page sets through kestrineSetAnalyser, as one
// frame reads them.
struct AnalyserValues
{
    int block = 8192;       // FFT size asked for (256..65536; the analyser raises it to a power of two)
    int channel = 2;        // 0 left, 1 right, 2 mid, 3 side
    int avg = 1;            // averaging count of every main, reference and peer compute (1..64)
    int maxMode = 0;        // peak trace of the main analyser: 0 none, 1 falling, 2 hold
    float slope = 0.0f;     // display tilt, dB per octave (-12..12)
    float smoothing = 0.0f; // display smoothing, octaves (0..1)
    bool showRef = true;    // analyse and send the reference
    bool showPeers = true;  // build peer traces
    bool crowd = true;      // left and right bands on peer and snapshot traces
    bool space = true;      // the four stereo-space analysers
    bool allPeers = true;   // trace every peer; false once the page sent a "peerFilter" array
};

// Analyser and display settings with the requests the spectrum frame takes once each. The
// native functions store here and the next frame applies; both run on the message thread,
// the numbers and flags are atomics all the same, each read whole. The refresh interval and
// the peak-reset request belong to the editor's tick and reset function, so they are held by
// reference.
class AnalyserSettings
{
public:
    static constexpr int minBlock = 256, maxBlock = 65536;
    static constexpr int minRefreshMs = 16, maxRefreshMs = 1000;
    static constexpr int maxAvg = 64;
    static constexpr float maxSlope = 12.0f;
    static constexpr int defaultKeyCaptureMs = 10000, minKeyCaptureMs = 2000, maxKeyCaptureMs = 60000;

    AnalyserSettings (std::atomic<int>& refreshMs, std::atomic<bool>& resetPeakRequest);

    AnalyserValues load() const noexcept;
    int refreshMs() const noexcept { return refresh.load(); }

    // kestrineSetAnalyser: applies the keys present, in their fixed order, and answers the
    // main settings in force. A call without an object changes nothing.
    juce::var apply (const juce::Array<juce::var>& arguments);
    juce::var describe() const;

    // kestrineKeyCapture: stores the capture length when "seconds" is present and always asks
    // for a capture.
    void requestKeyCapture (const juce::Array<juce::var>& arguments);
    int keyCaptureMs() const noexcept { return keyCapture.load(); }

    // Names of the peers traced while allPeers is off, and of the snapshots overlaid, in order.
    const juce::StringArray& peerFilter() const noexcept { return peerNames; }
    const juce::StringArray& overlaySnapshots() const noexcept { return overlayNames; }

    // Requests, each taken once by the frame that consumes it.
    bool takeReset() noexcept { return resetRequest.exchange (false); }
    bool takeResetPeak() noexcept { return resetPeak.exchange (false); }
    bool takeKeyRequest() noexcept { return keyRequest.exchange (false); }
    bool takeOverlaysDirty() noexcept { return overlaysDirty.exchange (false); }

private:
    std::atomic<int>& refresh;
    std::atomic<bool>& resetPeak;

    std::atomic<int> block { 8192 }, channel { 2 }, avg { 1 }, maxMode { 0 };
    std::atomic<float> slope { 0.0f }, smoothing { 0.0f };
    std::atomic<bool> showRef { true }, showPeers { true }, crowd { true }, space { true }, allPeers { true };
    std::atomic<int> keyCapture { defaultKeyCaptureMs };

    std::atomic<bool> resetRequest { false }, keyRequest { false };
    std::atomic<bool> overlaysDirty { true }; // the first frame always carries the snapshot traces

    juce::StringArray peerNames, overlayNames;
};
} // namespace kestrine
