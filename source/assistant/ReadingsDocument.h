#pragma once

#include <juce_core/juce_core.h>
#include <quor_dsp.h>
#include "common/ProductVersion.h"
#include <array>
#include <vector>

namespace kestrine
{
// The readings document: one JSON object per instance describing what it hears right now.
// Everything here is pure: the publisher gathers the inputs and writes the result.
namespace readings
{
constexpr float floorDb = -140.0f;
constexpr int analyserSize = 8192;
using kestrine::productVersion;

struct Band
{
    const char* name;
    double lo, hi;
};

// The seven named bands, the same as the engine's band dynamics.
extern const std::array<Band, 7> bands;
extern const std::array<double, 31> thirdCentres;
extern const std::array<double, 5> troubleHz;

// 20 log10 (max (1e-9, x)), never below -140 and -140 when not finite.
double levelDb (double linear);

// 10 log10 (sum / ticks + 1e-14) per bin, -140 when not finite; every bin -140 without ticks.
void averageSpectrum (const std::vector<double>& powerSums, int ticks, std::vector<float>& averagedDb);

// Summed power of the bins lo <= k * rate / 8192 < hi, in dB, as a 32-bit float; -140 with
// no ticks this second, an empty spectrum or no power. A wide band reads higher than a
// narrow one at equal density.
float bandLevel (const std::vector<float>& averagedDb, double rate, double lo, double hi, int ticks);

// Frames to analyse since the previous tick: the quarter second on the first tick, after a
// pause of more than two seconds, else the frames written since (positions modulo the ring).
std::uint64_t spanSince (std::int64_t lastPosition, std::uint64_t position, double rate);

struct Transport
{
    bool playing = false;
    double bpm = 0.0, ppq = 0.0;
    int sigNum = 4, sigDen = 4;
};

struct Capture
{
    int state = 0; // 0 idle, 1 waiting, 2 capturing
    juce::String name;
    double progress = 0.0;
};

struct Inputs
{
    juce::String id, instance;
    juce::int64 updatedMs = 0;
    double sampleRate = 0.0;
    Transport transport;
    QuorMeters meters {};
    // Averaged dB spectra of this second; ticks is the number of analyses averaged.
    const std::vector<float>* mid = nullptr;
    const std::vector<float>* left = nullptr;
    const std::vector<float>* right = nullptr;
    const std::vector<float>* side = nullptr;
    int ticks = 0;
    bool hasDynamics = false;
    std::array<QuorBandDynamics, 7> dynamics {};
    Capture capture;
    std::array<float, 12> chromaSmoothed {};
    double heardSeconds = 0.0;
};

juce::var transportObject (const Transport&);
juce::var metersObject (const QuorMeters&);
juce::var keyObject (const std::array<float, 12>& chromaSmoothed, double heardSeconds);
juce::var build (const Inputs&);
} // namespace readings
} // namespace kestrine
