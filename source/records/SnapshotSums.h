#pragma once

#include "records/Snapshot.h"
#include <quor_dsp.h>
#include <vector>

namespace kestrine
{
// What a capture adds up frame by frame before it becomes a snapshot: the mid, left and right
// spectra as power (never as decibels), the short-term loudness as power and the correlation.
// Both captures (the page's and an outside tool's request) keep one.
class SnapshotSums
{
public:
    void reset (size_t bins);
    void add (const std::vector<float>& midDb, const std::vector<float>& leftDb, const std::vector<float>& rightDb,
              const QuorMeters& meters);
    int frames() const noexcept { return frameCount; }

    // The averages, with the loudness readings that are not averaged taken from the meters now.
    Snapshot makeSnapshot (const juce::String& name, const juce::String& created, double sampleRate, int block,
                           const juce::String& source, const QuorMeters& now) const;

private:
    int frameCount = 0;
    std::vector<double> midPower, leftPower, rightPower;
    double shortTermPowerSum = 0.0, correlationSum = 0.0;
};
} // namespace kestrine
