/*
 * Accumulates a capture's frames and turns the totals into a Snapshot. reset sets the bin count
 * and clears the sums, add and followLoudness then run side by side during the capture, and
 * makeSnapshot divides by the frame count without changing the sums. Decibels are converted to
 * power before summing and back after averaging.
 */
#include "records/SnapshotSums.h"

#include <algorithm>
#include <cmath>

namespace kestrine
{
namespace
{
// Averaging must happen on power: 0 dB and -10 dB are 1 and 0.1, whose mean 0.55 is about -2.6 dB,
// not -5. Bins beyond the shorter of the two vectors are left as they are.
void addPower (std::vector<double>& sums, const std::vector<float>& spectrumDb)
{
    const auto n = std::min (sums.size(), spectrumDb.size());
    for (size_t i = 0; i < n; ++i)
        sums[i] += std::pow (10.0, spectrumDb[i] / 10.0);
}

// frames must not be zero. The added 1e-14 keeps log10 finite for a silent bin and sets the floor
// at -140 dB.
std::vector<float> averagedDb (const std::vector<double>& sums, int frames)
{
    std::vector<float> out (sums.size());
    for (size_t i = 0; i < sums.size(); ++i)
        out[i] = static_cast<float> (10.0 * std::log10 (sums[i] / frames + 1e-14));
    return out;
}
} // namespace

void SnapshotSums::reset (size_t bins)
{
    frameCount = 0;
    shortTermPowerSum = correlationSum = 0.0;
    // The loudness handle itself is kept; clearing the flag makes the next followLoudness restart
    // it instead of creating another.
    loudnessStarted = false;
    midPower.assign (bins, 0.0);
    leftPower.assign (bins, 0.0);
    rightPower.assign (bins, 0.0);
}

void SnapshotSums::add (const std::vector<float>& midDb, const std::vector<float>& leftDb,
                        const std::vector<float>& rightDb, const QuorMeters& meters)
{
    addPower (midPower, midDb);
    addPower (leftPower, leftDb);
    addPower (rightPower, rightDb);
    // A frame without short-term loudness yet still counts, adding no power.
    if (meters.lufsS > -90.0f)
        shortTermPowerSum += std::pow (10.0, meters.lufsS / 10.0);
    // One NaN would spoil the sum for the rest of the capture. The skipped frame still counts in
    // the divisor, so it acts as a correlation of 0.
    if (std::isfinite (meters.corr))
        correlationSum += meters.corr;
    ++frameCount;
}

void SnapshotSums::followLoudness (const QuorEngine* engine)
{
    // The flag stays unset without an engine, so a later call with one can still start the
    // measure.
    if (engine == nullptr)
        return;
    if (loudnessStarted)
    {
        quor_stretch_loudness_follow (loudness.get(), engine);
        return;
    }
    if (loudness == nullptr)
        loudness.reset (quor_stretch_loudness_create (engine));
    else
        quor_stretch_loudness_restart (loudness.get(), engine);
    loudnessStarted = true;
}

Snapshot SnapshotSums::makeSnapshot (const juce::String& name, const juce::String& created, double sampleRate, int block,
                                     const juce::String& source, const QuorMeters& now) const
{
    // At least 1, so a capture without frames gives spectra at -140 dB instead of dividing by
    // zero.
    const auto n = std::max (1, frameCount);
    Snapshot s;
    s.name = name;
    s.created = created;
    s.sampleRate = sampleRate;
    s.block = block;
    s.spectrum = averagedDb (midPower, n);
    s.spaceL = averagedDb (leftPower, n);
    s.spaceR = averagedDb (rightPower, n);
    // Nothing measured reads as no loudness, never as the engine's running figures.
    QuorStretchLoudnessReadings heard { 0, 0, -100.0f, 0.0f, 0.0f };
    if (loudnessStarted)
        quor_stretch_loudness_read (loudness.get(), &heard);
    s.lufsI = heard.lufsI;
    s.lufsS = static_cast<float> (10.0 * std::log10 (shortTermPowerSum / n + 1e-14));
    s.lra = heard.lra;
    s.truePeak = heard.maxTruePeak;
    s.rms = std::max (now.rmsL, now.rmsR);
    s.peak = std::max (now.peakL, now.peakR);
    s.correlation = static_cast<float> (correlationSum / n);
    s.source = source;
    return s;
}
} // namespace kestrine
