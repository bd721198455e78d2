#pragma once

#include "records/Snapshot.h"
#include "records/SnapshotSums.h"
#include <juce_core/juce_core.h>
#include <quor_dsp.h>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrine
{
// One snapshot capture: timed (a number of milliseconds of whatever plays) or a range of the
// song in quarter notes that Live is asked to play. Pure bookkeeping with the clock, the
// play position and the spectra handed in, so every path can be driven by a test; the editor
// feature does the analysing, the Live requests and the saving.
class SnapshotCapture
{
public:
    static constexpr int defaultLengthMs = 10000, shortestMs = 2000, longestMs = 120000;
    // A range Live has not reached after this long will not be reached.
    static constexpr std::uint32_t waitLimitMs = 20000;
    // The capture may start this many quarter notes before the range: a host reports the
    // position of a block's start, which can fall just short of it.
    static constexpr double earlyQuarters = 0.05;
    // A play position that falls back by more than this has jumped (a loop wrapped).
    static constexpr double backwardQuarters = 0.01;
    static constexpr int block = 8192;

    struct Range
    {
        double start = 0.0, end = 0.0; // quarter notes from the song start
    };

    struct Position
    {
        bool playing = false;
        double ppq = 0.0; // quarter notes from the song start
        double bpm = 0.0; // 0 when unknown
    };

    enum class Verdict
    {
        idle,      // no capture
        wait,      // this frame does not count
        add,       // add this frame
        addAndEnd, // add this frame; the capture is complete
        fail       // ended without a snapshot; error says why
    };

    struct Step
    {
        Verdict verdict = Verdict::idle;
        bool stopPlayback = false; // Live was started for this capture and must stop now
        juce::String error;
    };

    // A timed length from the page's seconds, limited to shortestMs..longestMs.
    static int lengthMsFor (double seconds) noexcept;
    static juce::String timedSource (int lengthMs);
    // Bars fromBar to toBar (both counted from 1, inclusive) in quarter notes; nothing when
    // fromBar is below 1 or toBar comes before it.
    static std::optional<Range> barRange (int fromBar, int toBar, int numerator, int denominator) noexcept;

    void startTimed (const juce::String& name, const juce::String& source, int lengthMs, std::uint32_t now, size_t bins);
    void startRange (const juce::String& name, const juce::String& source, Range, std::uint32_t now, size_t bins);
    void cancel() noexcept { active = false; }

    // What this frame does, given the time and the play position. Call add when the verdict
    // says so; after addAndEnd or fail the capture is over.
    Step next (std::uint32_t now, const Position&);
    // One frame's spectra (dB per bin) and meter record.
    void add (const std::vector<float>& mid, const std::vector<float>& left, const std::vector<float>& right,
              const QuorMeters& meters);
    // With every frame added: measures the loudness of the audio the capture covers.
    void followLoudness (const QuorEngine* engine) { sums.followLoudness (engine); }

    Snapshot makeSnapshot (double sampleRate, const QuorMeters& now, const juce::String& created) const;

    bool capturing() const noexcept { return active; }
    bool waiting() const noexcept { return active && isWaiting; }
    bool followsRange() const noexcept { return isRange; }
    const juce::String& name() const noexcept { return captureName; }
    const juce::String& source() const noexcept { return captureSource; }
    int frames() const noexcept { return sums.frames(); }
    // 0..1 while capturing: by the last play position seen for a range, else by the clock.
    double progress (std::uint32_t now) const noexcept;

private:
    void start (const juce::String& name, const juce::String& source, std::uint32_t now, size_t bins);

    bool active = false, isRange = false, isWaiting = false;
    juce::String captureName, captureSource;
    int lengthMs = defaultLengthMs;
    Range range;
    std::uint32_t startMs = 0;
    double lastPpq = 0.0;
    SnapshotSums sums;
};
} // namespace kestrine
