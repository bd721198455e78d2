#pragma once

#include "assistant/CaptureRequest.h"
#include "records/Snapshot.h"
#include "records/SnapshotSums.h"
#include <quor_dsp.h>
#include <vector>

namespace kestrine
{
// One capture that a claimed request asked for: waiting for Live to reach a bar range, then
// summing the per-tick spectra and loudness until the range ends or the time is up. Pure
// bookkeeping; the publisher feeds it once per tick and writes the outcome.
class CaptureSession
{
public:
    enum State
    {
        idle = 0,
        waiting = 1,
        capturing = 2
    };

    static constexpr juce::uint32 waitLimitMs = 60001;

    struct Outcome
    {
        bool finished = false;
        bool ok = false;
        juce::String error;
    };

    // Takes a claimed request: names it, sets up the range or duration and clears the sums
    // (bins per spectrum). Bar mode starts waiting, time mode starts capturing at once.
    void begin (const CaptureRequest& request, const juce::String& captureName, const juce::File& claimed,
                juce::uint32 nowMs, size_t bins, int sigNum, int sigDen);

    // Remembers a claimed request that ends before any capture (its answer is written next).
    void beginFailed (const juce::String& id, const juce::String& captureName, const juce::File& claimed);

    // One tick with this tick's spectra (dB per bin) and meters.
    Outcome step (bool playing, double ppq, juce::uint32 nowMs, const std::vector<float>& mid,
                  const std::vector<float>& left, const std::vector<float>& right, const QuorMeters& meters);

    // 0 to 1 while capturing, else 0.
    double progress (double ppq, juce::uint32 nowMs) const;

    // The snapshot of what was captured, with the loudness summary of `now`.
    Snapshot makeSnapshot (double sampleRate, const QuorMeters& now, const juce::String& created) const;

    void clear();

    State state = idle;
    juce::String requestId, captureName, captureSource;
    juce::File claimedFile;
    bool barMode = false;
    double rangeStartPpq = 0.0, rangeEndPpq = 0.0;
    juce::uint32 captureStartMs = 0;
    int captureDurationMs = CaptureRequest::defaultDurationMs;
    SnapshotSums sums;
    int ticks() const noexcept { return sums.frames(); }
};
} // namespace kestrine
