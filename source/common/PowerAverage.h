#pragma once

#include <vector>

namespace kestrine
{
// Captures average spectra as power, not as decibels: each frame's levels in dB are added as
// power, and the mean comes back in dB.
void addPower (std::vector<double>& sums, const std::vector<float>& spectrumDb);
std::vector<float> averagedDb (const std::vector<double>& sums, int frames);
} // namespace kestrine
