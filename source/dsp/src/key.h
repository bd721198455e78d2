// Pitch-class folding of a power spectrum and key estimation from a chroma vector.
#pragma once

#include <cstddef>

namespace quor
{

// Folds bins 1.. of an averaged power spectrum (bin k at k * rate / fftSize Hz) between 55 Hz and 5 kHz
// into 12 pitch classes (C first) by summed amplitude, normalised to sum 1 when there is any energy.
void chromaFromPower (const float* power, std::size_t bins, std::size_t fftSize, float rate, float* chroma12);

// Pearson correlation of two 12-value vectors; 0 when either is flat.
double pearson12 (const double* x, const double* y);

} // namespace quor
