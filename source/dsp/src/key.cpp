/*
 * Folds a power spectrum into twelve pitch classes and finds which of 24 keys fits them best.
 * chromaFromPower() does the folding, and quor_analyser_chroma() feeds it an analyser's stored
 * spectrum. quor_key_estimate() takes such a vector, turns a major and a minor profile to each
 * tonic and ranks them by pearson12(). Correlation ignores scale and offset, so the vector need
 * not sum to 1.
 */
#include "key.h"

#include "analyser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quor
{
namespace
{

// Krumhansl-Kessler probe-tone ratings, tonic first.
constexpr double kMajorProfile[12] = { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
constexpr double kMinorProfile[12] = { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

constexpr double kLowestHz = 55.0;
constexpr double kHighestHz = 5000.0;

} // namespace

void chromaFromPower (const float* power, std::size_t bins, std::size_t fftSize, float rate, float* chroma12)
{
    double chroma[12] = {};
    if (bins >= 2 && fftSize > 0)
    {
        const double binHz = static_cast<double> (rate) / static_cast<double> (fftSize);
        for (std::size_t k = 1; k < bins; ++k)
        {
            const double hz = static_cast<double> (k) * binHz;
            if (hz < kLowestHz) continue;
            if (hz > kHighestHz) break;
            // std::lround takes halves away from zero: up above A440, down below it.
            const long semitone = std::lround (12.0 * std::log2 (hz / 440.0));
            // Semitones count from A, which is class 9 when C is 0. The second modulo is needed
            // because % keeps the sign: 55 Hz is semitone -36, -27 after the shift, -3 after the
            // first modulo and 9 at the end.
            const long pitchClass = ((semitone + 9) % 12 + 12) % 12;
            chroma[pitchClass] += std::sqrt (std::max (static_cast<double> (power[k]), 0.0));
        }
    }
    double total = 0.0;
    for (double v : chroma) total += v;
    // A total near zero is not divided by, so silence stays at its tiny sums.
    for (int i = 0; i < 12; ++i) chroma12[i] = static_cast<float> (total > 1e-9 ? chroma[i] / total : chroma[i]);
}

double pearson12 (const double* x, const double* y)
{
    double mx = 0.0, my = 0.0;
    for (int i = 0; i < 12; ++i)
    {
        mx += x[i];
        my += y[i];
    }
    mx /= 12.0;
    my /= 12.0;
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (int i = 0; i < 12; ++i)
    {
        const double dx = x[i] - mx, dy = y[i] - my;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    // A flat vector has no variance to divide by. With a flat chroma every key scores 0, so the
    // estimate is key 0 with runner-up 1 and margin 0.
    if (sxx <= 1e-12 || syy <= 1e-12) return 0.0;
    return sxy / std::sqrt (sxx * syy);
}

} // namespace quor

extern "C" {

void quor_analyser_chroma (const QuorAnalyser* analyser, float* chroma12) QUOR_NOEXCEPT
{
    if (analyser == nullptr || chroma12 == nullptr) return;
    quor::chromaFromPower (analyser->power.data(), analyser->bins, analyser->n, analyser->rate, chroma12);
}

uint32_t quor_key_estimate (const float* chroma12, float* best_correlation, float* margin, uint32_t* runner_up) QUOR_NOEXCEPT
{
    // Returns 0, which is also the index of C major, and leaves the outputs unwritten.
    if (chroma12 == nullptr) return 0;
    double chroma[12];
    for (int i = 0; i < 12; ++i) chroma[i] = static_cast<double> (chroma12[i]);

    double r[24];
    for (int key = 0; key < 24; ++key)
    {
        const int tonic = key % 12;
        const double* profile = key < 12 ? quor::kMajorProfile : quor::kMinorProfile;
        double rotated[12];
        // Keys 0 to 11 are major and 12 to 23 minor. For key 21 the tonic is 9, so the minor
        // profile's first value lands on A.
        for (int j = 0; j < 12; ++j) rotated[(tonic + j) % 12] = profile[j];
        r[key] = quor::pearson12 (chroma, rotated);
    }

    // Ties keep the lower index.
    int best = r[1] > r[0] ? 1 : 0;
    int second = 1 - best;
    for (int key = 2; key < 24; ++key)
    {
        if (r[key] > r[best])
        {
            // The old best is still ahead of all the others, so it becomes the runner-up.
            second = best;
            best = key;
        }
        else if (r[key] > r[second])
        {
            second = key;
        }
    }
    if (best_correlation != nullptr) *best_correlation = static_cast<float> (r[best]);
    if (margin != nullptr) *margin = static_cast<float> (r[best] - r[second]);
    if (runner_up != nullptr) *runner_up = static_cast<uint32_t> (second);
    return static_cast<uint32_t> (best);
}

} // extern "C"
