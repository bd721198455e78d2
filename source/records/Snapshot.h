#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kestrine
{
// A stored spectrum: the averaged spectrum of a stretch of audio, its left and right spectra
// and a loudness summary, kept under a name. Fields are in the order of the file's keys.
struct Snapshot
{
    juce::String name;           // also the snapshot's identity
    juce::String created;        // ISO 8601 with milliseconds and UTC offset (currentTimeText)
    double sampleRate = 48000.0; // Hz of the analysis
    int block = 8192;            // FFT size; bin k lies at k * sampleRate / block Hz
    std::vector<float> spectrum; // dB per FFT bin from bin 0
    std::vector<float> spaceL;   // left channel, dB per bin
    std::vector<float> spaceR;   // right channel, dB per bin
    float lufsI = -100.0f;       // integrated loudness; -100 when there is none
    float lufsS = -100.0f;       // short-term loudness of the capture; -100 when there is none
    float lra = 0.0f;            // loudness range, LU
    float truePeak = 0.0f;       // linear
    float rms = 0.0f;            // linear
    float peak = 0.0f;           // linear
    float correlation = 0.0f;    // -1 .. 1
    juce::String source;         // where the snapshot came from, free text

    static constexpr float noLoudness = -100.0f;

    // Fills the record from a parsed snapshot file. A value that is not an object leaves the
    // record untouched and gives false. Otherwise every field is set, a missing key giving the
    // field's default. A value of another kind is converted as juce::var converts it: text
    // "44100" is the number 44100 (text that is no number reads 0), a number where text
    // belongs is its digits, true is 1. Null, arrays, objects and non-finite numbers count as
    // missing. True exactly when the record is usable: a name, at least 3 spectrum values,
    // block > 0 and sampleRate > 0.
    static bool fromVar (const juce::var& value, Snapshot& record);

    // The name a parsed snapshot file holds, read as fromVar reads it; empty when the value is
    // not an object or holds no name.
    static juce::String nameIn (const juce::var& value);

    // The file's object, keys in file order. Non-finite numbers are written as their field's
    // "none" value (-100 for the loudness fields, else 0) because JSON has no NaN or infinity.
    juce::var toVar() const;

    // The whole file text: indented JSON with CR LF line ends.
    juce::String toFileText() const;

    // Creation time text for a new snapshot: now, in JUCE's ISO 8601 form with dividers.
    static juce::String currentTimeText();

    // Maps a spectrum of one FFT grid onto another by linear interpolation. destination gets
    // destinationBins values, -140 where nothing can be computed; bins above the source's last
    // take its last value. tiltDbPerOctave pivots at 1 kHz and leaves bin 0 alone.
    static void resample (const std::vector<float>& source, double sourceRate, int sourceBlock,
                          std::vector<float>& destination, int destinationBins,
                          double destinationRate, int destinationBlock, float tiltDbPerOctave);
};
}
