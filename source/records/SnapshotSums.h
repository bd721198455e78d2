#pragma once

#include "common/QuorHandles.h"
#include "records/Snapshot.h"
#include <quor_dsp.h>
#include <vector>

namespace kestrine
{
// What a capture adds up frame by frame before it becomes a snapshot: the mid, left and right
// spectra as power (never as decibels), the short-term loudness as power and the correlation,
// and the integrated loudness, range and true peak of the audio itself, measured from the first
// frame to the last by a loudness measure of the capture's own. Both captures (the page's and
// an outside tool's request) keep one.
class SnapshotSums
{
public:
    void reset (size_t bins);
    void add (const std::vector<float>& midDb, const std::vector<float>& leftDb, const std::vector<float>& rightDb,
              const QuorMeters& meters);
    int frames() const noexcept { return frameCount; }
    // With every frame added: the first call after reset starts the loudness measure at the
    // engine's newest audio, each later one measures the audio the engine has played since.
    void followLoudness (const QuorEngine* engine);

    // The averages and the capture's own loudness, with the level meters taken from `now`.
    Snapshot makeSnapshot (const juce::String& name, const juce::String& created, double sampleRate, int block,
                           const juce::String& source, const QuorMeters& now) const;

private:
    int frameCount = 0;
    std::vector<double> midPower, leftPower, rightPower;
    double shortTermPowerSum = 0.0, correlationSum = 0.0;
    StretchLoudnessPtr loudness;
    bool loudnessStarted = false;
};
} // namespace kestrine
