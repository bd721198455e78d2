#pragma once

#include <cstddef>

namespace kestrine
{
// 121 bands one semitone wide from 20 Hz: band k covers 20 * 2^(k/12) up to 20 * 2^((k+1)/12)
// Hz, centred on 20 * 2^((k + 0.5)/12) Hz. Peer and snapshot traces carry these instead of
// whole spectra.
inline constexpr int semitoneBandCount = 121;

double semitoneBandCentreHz (int band) noexcept;

// Folds a bin spectrum in dB (bin i at i * sampleRate / block Hz) into the 121 bands: the
// power of the bins from 20 Hz to 20 kHz is summed per band; a band no bin falls into takes
// the spectrum interpolated at its centre, or -140 dB when the centre lies outside the bins.
// A block below 2 counts as 1.
void foldBands (const float* binsDb, size_t binCount, double sampleRate, int block, float* bands);

// The same fold of a spectrum given as power (10^(dB / 10) per bin), as the analysers keep it:
// no bin is turned from decibels back into power.
void foldBandPowers (const float* binsPower, size_t binCount, double sampleRate, int block, float* bands);
} // namespace kestrine
