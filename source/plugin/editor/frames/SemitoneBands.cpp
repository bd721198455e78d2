#include "plugin/editor/frames/SemitoneBands.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrine
{
namespace
{
constexpr double lowestHz = 20.0, highestHz = 20000.0;
constexpr float floorDb = -140.0f;
} // namespace

double semitoneBandCentreHz (int band) noexcept
{
    return lowestHz * std::exp2 ((band + 0.5) / 12.0);
}

namespace
{
// powerOf (i) and decibelsOf (i) read bin i of the spectrum in either form.
template <typename PowerOf, typename DecibelsOf>
void fold (bool present, size_t binCount, double sampleRate, int block, float* bands, PowerOf powerOf, DecibelsOf decibelsOf)
{
    if (bands == nullptr)
        return;

    const auto width = sampleRate / static_cast<double> (block < 2 ? 1 : block);
    std::array<double, semitoneBandCount> power {};

    if (present && width > 0.0)
    {
        // Bins rise in frequency, so the band is found by walking its edges upwards instead
        // of taking a logarithm per bin: band k holds 20 * 2^(k/12) <= f < 20 * 2^((k+1)/12).
        int band = -1;
        auto nextEdge = lowestHz;

        for (size_t i = 1; i < binCount; ++i)
        {
            const auto f = static_cast<double> (i) * width;
            if (f < lowestHz)
                continue;
            if (f > highestHz)
                break;
            while (f >= nextEdge)
                nextEdge = lowestHz * std::exp2 ((++band + 1) / 12.0);
            if (band <= semitoneBandCount - 1)
                power[(size_t) band] += powerOf (i);
        }
    }

    for (int k = 0; k < semitoneBandCount; ++k)
    {
        if (power[(size_t) k] > 0.0)
        {
            bands[k] = static_cast<float> (10.0 * std::log10 (power[(size_t) k]));
            continue;
        }

        // No bin inside the band: read the spectrum at the band's centre.
        const auto p = width > 0.0 ? semitoneBandCentreHz (k) / width : 0.0;
        const auto i = static_cast<size_t> (std::floor (p));
        if (! present || i == 0 || i + 1 >= binCount)
        {
            bands[k] = floorDb;
            continue;
        }
        const auto a = decibelsOf (i), b = decibelsOf (i + 1);
        bands[k] = static_cast<float> (a + (b - a) * (p - static_cast<double> (i)));
    }
}
} // namespace

void foldBands (const float* binsDb, size_t binCount, double sampleRate, int block, float* bands)
{
    constexpr double decibelsToPowerExponent = 0.23025850929940458; // ln (10) / 10
    fold (
        binsDb != nullptr, binCount, sampleRate, block, bands,
        [binsDb] (size_t i) { return std::exp (static_cast<double> (binsDb[i]) * decibelsToPowerExponent); },
        [binsDb] (size_t i) { return static_cast<double> (binsDb[i]); });
}

void foldBandPowers (const float* binsPower, size_t binCount, double sampleRate, int block, float* bands)
{
    fold (
        binsPower != nullptr, binCount, sampleRate, block, bands,
        [binsPower] (size_t i) { return static_cast<double> (binsPower[i]); },
        [binsPower] (size_t i) { return 10.0 * std::log10 (std::max (static_cast<double> (binsPower[i]), 1e-300)); });
}
} // namespace kestrine
