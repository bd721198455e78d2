// Chroma folding and key estimation: hand-made chroma vectors, single spectral bins, and music run
// through a real engine and analyser.
#include "helpers/ring_fixtures.h"
#include "key.h"
#include "quor_dsp.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numeric>
#include <ostream>
#include <vector>

namespace
{

using Chroma = std::array<float, 12>;

// Sets each listed class to 1 and leaves the rest at 0, counting semitones up from C. The order of
// the list does not matter: { 9, 0, 4 } is A, C and E. Entries must lie in 0..11, since the array
// access is unchecked.
Chroma pitchClasses (std::initializer_list<int> classes)
{
    Chroma c {};
    for (int pc : classes) c[static_cast<size_t> (pc)] = 1.0f;
    return c;
}

// Both tables start at the tonic, so entry 7 is the weight of the fifth. The tests below expect a
// correlation of 1 with the estimator's own profiles, so the numbers must agree with those up to
// scale and offset.
constexpr double kMajor[12] = { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
constexpr double kMinor[12] = { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

// Expected values from numpy.corrcoef against the 24 rotated profiles.
struct KeyCase
{
    const char* name;
    Chroma chroma;
    // Keys 0..11 are major and 12..23 minor, each counted from C: A minor is 12 + 9 = 21.
    uint32_t key;
    float correlation;
    uint32_t runnerUp;
    // The winner's correlation minus the runner-up's. For C alone that is 0.6844727 - 0.6841912 =
    // 0.0002815.
    float margin;
};

// Keeps ctest's names short: gtest would otherwise print the whole case as bytes.
void PrintTo (const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyEstimate : public ::testing::TestWithParam<KeyCase>
{};

TEST_P (KeyEstimate, MatchesNumpyCorrelations)
{
    const KeyCase& c = GetParam();
    // Start values that no estimate can produce: a correlation stays within -1..1 and a key below
    // 24. An output left unwritten therefore fails its check.
    float correlation = -2.0f, margin = -2.0f;
    uint32_t runnerUp = 99;
    EXPECT_EQ (quor_key_estimate (c.chroma.data(), &correlation, &margin, &runnerUp), c.key);
    EXPECT_NEAR (correlation, c.correlation, 1e-5);
    EXPECT_EQ (runnerUp, c.runnerUp);
    EXPECT_NEAR (margin, c.margin, 1e-5);
}

// Entry j of the profile lands on class (tonic + j) % 12. With tonic 9, the minor third at j = 3
// wraps round to class 0, so C gets the weight 5.38.
Chroma rotatedProfile (const double* profile, int tonic)
{
    Chroma c {};
    for (int j = 0; j < 12; ++j) c[static_cast<size_t> ((tonic + j) % 12)] = static_cast<float> (profile[j]);
    return c;
}

// The runner-up is the related key: C E G shares two notes with E minor (16), A C E two with C
// major (0). The two profile cases have equal margins because correlation is symmetric: C major
// against A minor gives 0.6496481 from either side.
INSTANTIATE_TEST_SUITE_P (
    Chords, KeyEstimate,
    ::testing::Values (KeyCase { "CEG", pitchClasses ({ 0, 4, 7 }), 0, 0.8337828f, 16, 0.0735346f },
                       KeyCase { "ACE", pitchClasses ({ 9, 0, 4 }), 21, 0.8885531f, 0, 0.2878791f },
                       KeyCase { "MajorProfile", rotatedProfile (kMajor, 0), 0, 1.0f, 21, 0.3503519f },
                       KeyCase { "MinorProfileOnA", rotatedProfile (kMinor, 9), 21, 1.0f, 0, 0.3503519f },
                       // C alone correlates almost equally with C major and C minor.
                       KeyCase { "OnlyC", pitchClasses ({ 0 }), 0, 0.6844727f, 12, 0.0002815f }),
    [] (const ::testing::TestParamInfo<KeyCase>& param)
    { return std::string (param.param.name); });

TEST (KeyEstimate, EachRotatedProfileNamesItsOwnKey)
{
    for (int key = 0; key < 24; ++key)
    {
        const Chroma c = rotatedProfile (key < 12 ? kMajor : kMinor, key % 12);
        float correlation = 0.0f;
        EXPECT_EQ (quor_key_estimate (c.data(), &correlation, nullptr, nullptr), static_cast<uint32_t> (key));
        EXPECT_NEAR (correlation, 1.0f, 1e-6);
    }
}

TEST (KeyEstimate, FlatOrSilentChromaGivesCMajorWithRunnerUpOne)
{
    // A flat vector has no variance, so a plain correlation would divide zero by zero. The exact
    // comparisons also demand that rounding in 1/12 is not read as a key.
    for (float level : { 0.0f, 1.0f / 12.0f })
    {
        Chroma c;
        c.fill (level);
        float correlation = -1.0f, margin = -1.0f;
        uint32_t runnerUp = 99;
        EXPECT_EQ (quor_key_estimate (c.data(), &correlation, &margin, &runnerUp), 0u);
        EXPECT_EQ (correlation, 0.0f);
        EXPECT_EQ (margin, 0.0f);
        EXPECT_EQ (runnerUp, 1u);
    }
}

TEST (KeyEstimate, NullPointers)
{
    // Without a chroma the function returns 0 and must leave the outputs alone, hence the odd
    // start values.
    float correlation = 5.0f, margin = 5.0f;
    uint32_t runnerUp = 77;
    EXPECT_EQ (quor_key_estimate (nullptr, &correlation, &margin, &runnerUp), 0u);
    EXPECT_EQ (correlation, 5.0f);
    EXPECT_EQ (margin, 5.0f);
    EXPECT_EQ (runnerUp, 77u);

    // Each output pointer is optional; the key is the same as in the ACE case.
    const Chroma ace = pitchClasses ({ 9, 0, 4 });
    EXPECT_EQ (quor_key_estimate (ace.data(), nullptr, nullptr, nullptr), 21u);
}

// One bin of energy at 48 kHz with N = 8192 (5.86 Hz per bin).
struct BinCase
{
    size_t bin;
    int pitchClass; // -1: the bin lies outside 55 Hz .. 5 kHz
};

TEST (Chroma, FoldsOnlyBinsBetween55HzAnd5kHz)
{
    // A real transform of n samples has n / 2 + 1 bins, both 0 Hz and Nyquist included: 4097 here.
    const size_t n = 8192, bins = n / 2 + 1;
    // The class comes from the nearest semitone. Bin 853 lies 42.07 semitones above A4, and (9 +
    // 42) % 12 = 3.
    const BinCase cases[] = {
        { 9, -1 },   // 52.7 Hz
        { 10, 10 },  // 58.6 Hz, nearest A#1 (58.27 Hz)
        { 75, 9 },   // 439.5 Hz, A4
        { 853, 3 },  // 4998 Hz, nearest D#8 (4978 Hz)
        { 854, -1 }, // 5003 Hz
    };
    for (const BinCase& c : cases)
    {
        std::vector<float> power (bins, 0.0f);
        // Normalising turns a lone bin inside the range into exactly 1, whatever its power. For an
        // expected class of -1 no pc matches, so all twelve entries must be 0.
        power[c.bin] = 4.0f;
        float chroma[12];
        quor::chromaFromPower (power.data(), bins, n, 48000.0f, chroma);
        for (int pc = 0; pc < 12; ++pc)
            EXPECT_FLOAT_EQ (chroma[pc], pc == c.pitchClass ? 1.0f : 0.0f) << "bin " << c.bin << " class " << pc;
    }
}

TEST (Chroma, SumsAmplitudesAndNormalises)
{
    const size_t n = 8192, bins = n / 2 + 1;
    std::vector<float> power (bins, 0.0f);
    power[75] = 4.0f;   // A4, amplitude 2
    power[45] = 1.0f;   // 263.7 Hz, C4, amplitude 1
    power[1000] = 9.0f; // 5859 Hz, above the range
    float chroma[12];
    quor::chromaFromPower (power.data(), bins, n, 48000.0f, chroma);
    // The amplitudes 2 and 1 give 2/3 and 1/3. Summing power instead would give 4/5 and 1/5, and
    // counting the bin above the range, amplitude 3, would raise the total from 3 to 6.
    EXPECT_NEAR (chroma[9], 2.0f / 3.0f, 1e-6);
    EXPECT_NEAR (chroma[0], 1.0f / 3.0f, 1e-6);
    EXPECT_NEAR (std::accumulate (chroma, chroma + 12, 0.0f), 1.0f, 1e-6);
}

TEST (Chroma, NullAndEmptyAnalyser)
{
    float chroma[12];
    std::fill (chroma, chroma + 12, 3.0f);
    quor_analyser_chroma (nullptr, chroma);
    EXPECT_EQ (chroma[0], 3.0f);

    ringfx::AnalyserPtr analyser (quor_analyser_create (8192, 48000.0f));
    quor_analyser_chroma (analyser.get(), nullptr); // must not crash
    quor_analyser_chroma (analyser.get(), chroma);  // no compute yet: zero power
    // The 3s must be overwritten with zeros. Dividing by the zero total would leave NaN, which
    // fails the comparison.
    for (float v : chroma) EXPECT_EQ (v, 0.0f);
}

// A harmonic tone like the ones of the simulation scenes.
float tone (double hz, double t)
{
    // Whole cycles are dropped before scaling, which keeps the sine's argument small late in the
    // signal: 440 Hz at 0.51 s is 224.4 cycles, of which 0.4 remains. The harmonics are whole
    // multiples, so they are unaffected.
    const double phase = 2.0 * ringfx::kPi * (hz * t - std::floor (hz * t));
    return static_cast<float> (std::sin (phase) + 0.4 * std::sin (2.0 * phase) + 0.2 * std::sin (3.0 * phase));
}

// Scales the summed chroma back to a total of 1 before estimating. At least one entry must be
// above zero, or the division gives NaN.
uint32_t keyOf (const std::array<double, 12>& sums)
{
    const double total = std::accumulate (sums.begin(), sums.end(), 0.0);
    Chroma c {};
    for (size_t i = 0; i < 12; ++i) c[i] = static_cast<float> (sums[i] / total);
    return quor_key_estimate (c.data(), nullptr, nullptr, nullptr);
}

TEST (KeyFromAudio, AMinorArpeggioSceneReadsAMinor)
{
    auto engine = ringfx::makeEngine();
    quor_engine_set_parameter (engine.get(), QUOR_PARAM_SIMULATE, 8.0f);
    std::vector<float> l (512), r (512);
    // Integer division gives 281 blocks, 143872 frames, which is enough for the two-second span
    // analysed below.
    for (int block = 0; block < 3 * 48000 / 512; ++block)
    {
        quor_engine_set_parameter (engine.get(), QUOR_PARAM_SIMULATE, 8.0f);
        quor_engine_process_with_reference (engine.get(), l.data(), r.data(), nullptr, nullptr, l.size());
    }
    ringfx::AnalyserPtr analyser (quor_analyser_create (8192, 48000.0f));
    ASSERT_EQ (quor_analyser_compute_span (analyser.get(), engine.get(), 0, QUOR_ANALYSER_CHANNEL_MID, 2 * 48000), 4097u);
    Chroma c;
    quor_analyser_chroma (analyser.get(), c.data());
    EXPECT_NEAR (std::accumulate (c.begin(), c.end(), 0.0f), 1.0f, 1e-5);
    EXPECT_EQ (quor_key_estimate (c.data(), nullptr, nullptr, nullptr), 21u);
}

TEST (KeyFromAudio, OneFourFiveOneInGMajorReadsGMajor)
{
    // Bass root and a close triad for G, C, D, G.
    const std::vector<std::vector<double>> chords = {
        { 98.00, 196.00, 246.94, 293.66 },
        { 130.81, 261.63, 329.63, 392.00 },
        { 146.83, 293.66, 369.99, 440.00 },
        { 98.00, 196.00, 246.94, 293.66 },
    };
    const double rate = 48000.0;
    auto engine = ringfx::makeEngine();
    ringfx::AnalyserPtr analyser (quor_analyser_create (8192, 48000.0f));
    std::array<double, 12> sums {};
    uint64_t frame = 0;
    for (const auto& chord : chords)
    {
        ringfx::feedMono (
            engine.get(), 48000, [&] (uint64_t i)
            {
            const double t = static_cast<double>(i) / rate;
            float x = 0.0f;
            // Each tone stays within 1.6, so four of them at 0.08 stay within 0.512, well under
            // full scale.
            for (double hz : chord) x += 0.08f * tone(hz, t);
            return x; },
            frame);
        frame += 48000;
        quor_analyser_compute_span (analyser.get(), engine.get(), 0, QUOR_ANALYSER_CHANNEL_MID, 48000);
        Chroma c;
        quor_analyser_chroma (analyser.get(), c.data());
        // Each chroma already sums to 1, so every chord weighs the same however loud it is, and G
        // counts twice because it is played twice.
        for (size_t i = 0; i < 12; ++i) sums[i] += c[i];
    }
    // The F sharp in the D chord speaks against C major, and the C natural in the C chord against
    // D major.
    EXPECT_EQ (keyOf (sums), 7u);
}

} // namespace
