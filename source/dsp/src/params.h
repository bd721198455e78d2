// The 35 engine parameters: decoding of the values the audio callback sends, and the
// per-block smoothing of the continuous ones.
#pragma once

#include <cstdint>

namespace quor
{

// Continuous parameters that glide: target written by set, smoothed value read by the chain.
enum Smoothed : int
{
    kHpFreq,
    kLpFreq,
    kBandFreq,
    kBandQ,
    kBandDepth,
    kXoverLow,
    kXoverHigh,
    kGainLow,
    kGainMid,
    kGainHigh,
    kOutputGain,
    kSmoothedCount
};

struct Params
{
    float target[kSmoothedCount];
    float smoothed[kSmoothedCount];

    int band_mode = 0; // 0 off, 1 solo, 2 boost, 3 cut, 4 notch
    int monitor = 0;   // 0 stereo, 1 mono, 2 mid, 3 side
    int scene = 0;     // 0 off, 1..10
    bool polarity_left = false, polarity_right = false;
    bool xover_steep = false; // 48 dB per octave
    bool solo_low = false, solo_mid = false, solo_high = false;
    bool level_match = false;
    bool trainer = false;
    bool trouble_cut = false;
    std::uint32_t listen_mask = 0;  // 7 bits, bit 0 Sub
    std::uint32_t trouble_mask = 0; // 5 bits, bit 0 the 100 Hz bell

    Params();

    // Decodes and stores one value. Returns true when the simulation scene changed.
    bool set (std::uint32_t index, float value, float rate);

    // One smoothing step (block start); snap puts every smoothed value on its target.
    void smooth();
    void snap();
};

// Finite and above 1000 Hz is used as given; anything else becomes 48000.
float sanitise_rate (float rate);

} // namespace quor
