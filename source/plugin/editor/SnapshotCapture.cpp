/*
 * Decides frame by frame what a snapshot capture does with the spectra on offer. A start call
 * resets the sums, then each frame goes through next, whose verdict tells the caller whether to
 * call add. A timed capture ends by the clock alone; a range first waits for the play position to
 * enter it, then ends at its end, on a stop, on a jump back or at a time limit. Names and sums
 * outlive the end, so makeSnapshot can follow the last add.
 */
#include "plugin/editor/SnapshotCapture.h"
#include "records/Transport.h"

#include <algorithm>
#include <cmath>

namespace kestrine
{
namespace
{
// With then = 4294967291 and now = 5 the difference is 10.
std::uint32_t since (std::uint32_t now, std::uint32_t then) noexcept
{
    return static_cast<std::uint32_t> (now - then); // right across the counter's wrap
}
} // namespace

int SnapshotCapture::lengthMsFor (double seconds) noexcept
{
    // Not-a-number would pass the clamp and reach an undefined int conversion, so non-finite input
    // takes the default. A finite 1 s gives 2000 ms.
    if (! std::isfinite (seconds))
        return defaultLengthMs;
    const auto ms = std::trunc (std::clamp (seconds * 1000.0, (double) shortestMs, (double) longestMs));
    return static_cast<int> (ms);
}

juce::String SnapshotCapture::timedSource (int ms)
{
    return juce::String (juce::roundToInt (ms / 1000.0)) + " s of what was playing";
}

std::optional<SnapshotCapture::Range> SnapshotCapture::barRange (int fromBar, int toBar, int numerator,
                                                                 int denominator) noexcept
{
    if (fromBar < 1 || toBar < fromBar)
        return std::nullopt;
    const auto perBar = quartersPerBar (numerator, denominator);
    // At 4 quarters per bar, bars 3 to 4 give 8 to 16; the end is where bar 5 starts.
    return Range { (fromBar - 1) * perBar, toBar * perBar };
}

void SnapshotCapture::start (const juce::String& name, const juce::String& source, std::uint32_t now, size_t bins)
{
    active = true;
    captureName = name;
    captureSource = source;
    startMs = now;
    sums.reset (bins);
}

void SnapshotCapture::startTimed (const juce::String& name, const juce::String& source, int ms, std::uint32_t now,
                                  size_t bins)
{
    start (name, source, now, bins);
    isRange = isWaiting = false;
    lengthMs = std::clamp (ms, shortestMs, longestMs);
}

void SnapshotCapture::startRange (const juce::String& name, const juce::String& source, Range r, std::uint32_t now,
                                  size_t bins)
{
    start (name, source, now, bins);
    isRange = isWaiting = true;
    range = r;
    lastPpq = r.start;
}

SnapshotCapture::Step SnapshotCapture::next (std::uint32_t now, const Position& at)
{
    if (! active)
        return {};

    const auto elapsed = since (now, startMs);

    if (! isRange)
    {
        if (elapsed < (std::uint32_t) lengthMs)
            return { Verdict::add, false, {} };
        // The capture is over once this returns, yet the caller still adds the frame: add does not
        // look at active.
        active = false;
        return { Verdict::addAndEnd, false, {} };
    }

    if (isWaiting)
    {
        // Entering anywhere inside counts. For a range from 8 to 16, positions from 7.95 up to but
        // not including 16 start the capture.
        const bool inside = at.playing && at.ppq >= range.start - earlyQuarters && at.ppq < range.end;
        if (! inside)
        {
            if (elapsed <= waitLimitMs)
                return { Verdict::wait, false, {} };
            active = false;
            return { Verdict::fail, true, "Live did not reach the range within 20 seconds, so nothing was captured." };
        }
        isWaiting = false;
        // The clock restarts so that the duration bound below leaves out the time spent waiting.
        startMs = now;
        lastPpq = at.ppq;
        return { Verdict::add, false, {} };
    }

    // Live's loop wraps the position back before it reaches the end, and a position that has
    // stopped moving never gets there: the range's own duration at the current tempo bounds it.
    const bool jumpedBack = at.ppq < lastPpq - backwardQuarters;
    // 8 quarters at 120 bpm are bounded at 8 * 60000 / 120 = 4000 ms; an unknown tempo sets no
    // bound.
    const bool durationPassed = at.bpm > 0.0 && elapsed >= (range.end - range.start) * 60000.0 / at.bpm;
    if (! jumpedBack)
        lastPpq = at.ppq;

    if (! (at.ppq >= range.end || ! at.playing || jumpedBack || durationPassed))
        return { Verdict::add, false, {} };

    active = false;
    if (sums.frames() == 0)
        return { Verdict::fail, true, "Live stopped before any of the range was captured, so nothing was saved." };
    return { Verdict::addAndEnd, true, {} };
}

void SnapshotCapture::add (const std::vector<float>& mid, const std::vector<float>& left,
                           const std::vector<float>& right, const QuorMeters& meters)
{
    sums.add (mid, left, right, meters);
}

Snapshot SnapshotCapture::makeSnapshot (double sampleRate, const QuorMeters& now, const juce::String& created) const
{
    return sums.makeSnapshot (captureName, created, sampleRate, block, captureSource, now);
}

double SnapshotCapture::progress (std::uint32_t now) const noexcept
{
    if (! active)
        return 0.0;
    if (isRange)
    {
        if (isWaiting)
            return 0.0;
        // The floor keeps an empty range from dividing by zero. An early entry makes the quotient
        // negative, which the clamp turns into 0.
        const auto p = (lastPpq - range.start) / std::max (range.end - range.start, 0.001);
        return std::isfinite (p) ? std::clamp (p, 0.0, 1.0) : 0.0;
    }
    return std::min (1.0, (double) since (now, startMs) / std::max (lengthMs, 1));
}
} // namespace kestrine
