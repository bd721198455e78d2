/*
 * Averages spectra as power: dB levels are summed per bin, and the mean goes back to dB.
 */
#include "common/PowerAverage.h"

#include <algorithm>
#include <cmath>

namespace kestrine
{
void addPower (std::vector<double>& sums, const std::vector<float>& spectrumDb)
{
    const auto n = std::min (sums.size(), spectrumDb.size());
    for (size_t i = 0; i < n; ++i)
        sums[i] += std::pow (10.0, spectrumDb[i] / 10.0);
}

std::vector<float> averagedDb (const std::vector<double>& sums, int frames)
{
    std::vector<float> out (sums.size());
    // The 1e-14 makes a bin without power read -140 dB; frames must be above 0.
    for (size_t i = 0; i < sums.size(); ++i)
        out[i] = static_cast<float> (10.0 * std::log10 (sums[i] / frames + 1e-14));
    return out;
}
} // namespace kestrine
