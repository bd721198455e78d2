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
// Which bins each band sums: band k takes bins [first[k], first[k + 1]). The same few spectrum
// sizes are folded frame after frame (peer traces fold three spectra each), so the edges are
// found once per size instead of walking them for every fold.
struct BandLayout
{
    size_t binCount = 0;
    double width = 0.0;
    std::array<size_t, semitoneBandCount + 1> first {};
};

BandLayout makeLayout (size_t binCount, double width)
{
    BandLayout layout;
    layout.binCount = binCount;
    layout.width = width;
    // Bins rise in frequency, so the band is found by walking its edges upwards instead of
    // taking a logarithm per bin: band k holds 20 * 2^(k/12) <= f < 20 * 2^((k+1)/12).
    int band = -1;
    auto nextEdge = lowestHz;
    size_t i = 1;
    while (i < binCount && static_cast<double> (i) * width < lowestHz)
        ++i;
    for (; i < binCount; ++i)
    {
        const auto f = static_cast<double> (i) * width;
        if (f > highestHz)
            break;
        while (f >= nextEdge && band < semitoneBandCount)
        {
            layout.first[(size_t) (band + 1)] = i;
            nextEdge = lowestHz * std::exp2 ((++band + 1) / 12.0);
        }
        if (band >= semitoneBandCount)
            break;
    }
    // Bands above the last bin reached hold none.
    for (int k = band + 1; k <= semitoneBandCount; ++k)
        layout.first[(size_t) k] = i;
    if (band < 0)
        layout.first.fill (i);
    return layout;
}

const BandLayout& layoutFor (size_t binCount, double width)
{
    // Per thread, the two sizes used last (the main analysers' and the space analysers').
    thread_local std::array<BandLayout, 2> recent;
    thread_local size_t newest = 0;
    for (size_t n = 0; n < recent.size(); ++n)
    {
        const auto& candidate = recent[(newest + n) % recent.size()];
        if (candidate.binCount == binCount && candidate.width == width)
            return candidate;
    }
    newest = (newest + 1) % recent.size();
    recent[newest] = makeLayout (binCount, width);
    return recent[newest];
}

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
        const auto& layout = layoutFor (binCount, width);
        for (size_t k = 0; k < (size_t) semitoneBandCount; ++k)
        {
            double sum = 0.0;
            for (auto i = layout.first[k]; i < layout.first[k + 1]; ++i)
                sum += powerOf (i);
            power[k] = sum;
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
        [binsDb] (size_t i)
        { return std::exp (static_cast<double> (binsDb[i]) * decibelsToPowerExponent); },
        [binsDb] (size_t i)
        { return static_cast<double> (binsDb[i]); });
}

void foldBandPowers (const float* binsPower, size_t binCount, double sampleRate, int block, float* bands)
{
    fold (
        binsPower != nullptr, binCount, sampleRate, block, bands,
        [binsPower] (size_t i)
        { return static_cast<double> (binsPower[i]); },
        [binsPower] (size_t i)
        { return 10.0 * std::log10 (std::max (static_cast<double> (binsPower[i]), 1e-300)); });
}
} // namespace kestrine
