/*
 * Runs one capture as a small state machine driven by step(). A bar capture waits until playback
 * is inside its range and then sums ticks to the range's end; a timed one sums from the first
 * tick. step() reports the end but does not leave its state, so the owner takes makeSnapshot()
 * first and calls clear() afterwards, which empties the sums.
 */
#include "assistant/CaptureSession.h"

#include <algorithm>
#include <cmath>

namespace kestrine
{
void CaptureSession::begin (const CaptureRequest& request, const juce::String& name, const juce::File& claimed,
                            juce::uint32 nowMs, size_t bins, int sigNum, int sigDen)
{
    // This resets every field, so the arguments must not refer to this session's own members.
    clear();
    requestId = request.id;
    captureName = name;
    claimedFile = claimed;
    captureStartMs = nowMs;
    sums.reset (bins);
    barMode = request.barMode;
    captureSource = request.sourceText();

    if (barMode)
    {
        CaptureRequest::barRange (request.fromBar, request.toBar, sigNum, sigDen, rangeStartPpq, rangeEndPpq);
        state = waiting;
    }
    else
    {
        captureDurationMs = request.durationMs;
        state = capturing;
    }
}

void CaptureSession::beginFailed (const juce::String& id, const juce::String& name, const juce::File& claimed)
{
    clear();
    requestId = id;
    captureName = name;
    claimedFile = claimed;
    state = capturing; // busy until its answer is written
}

CaptureSession::Outcome CaptureSession::step (bool playing, double ppq, juce::uint32 nowMs,
                                              const std::vector<float>& mid, const std::vector<float>& left,
                                              const std::vector<float>& right, const QuorMeters& meters)
{
    if (state == waiting)
    {
        // Starting up to 0.05 quarters early is accepted, and so is joining midway: a range of 16
        // to 32 starts anywhere from 15.95 to just under 32. The same tick is then summed below.
        if (playing && rangeStartPpq - 0.05 <= ppq && ppq < rangeEndPpq)
        {
            state = capturing;
            captureStartMs = nowMs;
        }
        else
        {
            // Unsigned difference: correct across the counter's wrap.
            if ((juce::uint32) (nowMs - captureStartMs) >= waitLimitMs)
                return { true, false, "Live did not play the range within a minute." };
            return {};
        }
    }

    if (state != capturing)
        return {};

    // Tested before the sum, so a tick at or past the range's end is left out. Stopping early
    // still succeeds once something was summed.
    if (barMode && (ppq >= rangeEndPpq || ! playing))
    {
        if (sums.frames() == 0)
            return { true, false, "Live stopped before anything was captured." };
        return { true, true, {} };
    }

    sums.add (mid, left, right, meters);

    // Tested after the sum, so the tick that reaches the duration still counts.
    if (! barMode && (juce::int64) (juce::uint32) (nowMs - captureStartMs) >= captureDurationMs)
        return { true, true, {} };
    return {};
}

double CaptureSession::progress (double ppq, juce::uint32 nowMs) const
{
    if (state != capturing)
        return 0.0;

    // Position 20 in a range of 16 to 32 gives 0.25, as do 2500 of 10000 ms. The lower limits
    // prevent a division by zero.
    const auto p = barMode ? (ppq - rangeStartPpq) / std::max (0.001, rangeEndPpq - rangeStartPpq)
                           : (double) (juce::uint32) (nowMs - captureStartMs) / std::max (1, captureDurationMs);
    return std::isfinite (p) ? std::clamp (p, 0.0, 1.0) : 0.0;
}

Snapshot CaptureSession::makeSnapshot (double sampleRate, const QuorMeters& now, const juce::String& created) const
{
    return sums.makeSnapshot (captureName, created, sampleRate, 8192, captureSource, now);
}

void CaptureSession::clear()
{
    *this = CaptureSession();
}
} // namespace kestrine
