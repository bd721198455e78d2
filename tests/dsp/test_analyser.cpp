// Spectrum analyser: the FFT against a naive DFT, sizes, calibration, channels and sources, averaging,
// peak modes, tilt, smoothing, compute_span against a naive-DFT mean, and readers beside the audio thread.
#include "analyser.h"
#include "fft.h"
#include "helpers/ring_fixtures.h"
#include "quor_dsp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using ringfx::AnalyserPtr;
using ringfx::kPi;

// Equals the default rate of ringfx::makeEngine. Tests that use the default engine place their
// sines with binHz at this rate, so engine, generator and analyser have to agree on it for a tone
// to land on the centre of its bin.
constexpr float kRate = 48000.0f;
// Lowest level the analyser reports, in dB. Many tests compare against it with exact equality, so
// the analyser has to deliver this very value for empty bins, not something merely close to it.
constexpr float kFloor = -140.0f;

// Power spectrum of one Hann-windowed frame by the textbook DFT, scaled like the analyser (2 / sum of window).
std::vector<double> naivePower (const float* x, size_t n)
{
    // One period of cosine and sine is tabulated once and reused for every bin. The Hann window
    // comes from the same cosine: w is 0 at i = 0 and 1 at i = n / 2, and its sum is n / 2.
    std::vector<double> cosT (n), sinT (n), w (n);
    double wSum = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        cosT[i] = std::cos (2.0 * kPi * static_cast<double> (i) / static_cast<double> (n));
        sinT[i] = std::sin (2.0 * kPi * static_cast<double> (i) / static_cast<double> (n));
        w[i] = 0.5 - 0.5 * cosT[i];
        wSum += w[i];
    }
    std::vector<double> power (n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            // The angle repeats every n steps, so the product is reduced to a table index. With n
            // = 1024, k = 3 and i = 400 the product 1200 becomes entry 176.
            const size_t m = (k * i) % n;
            const double v = static_cast<double> (x[i]) * w[i];
            re += v * cosT[m];
            im -= v * sinT[m];
        }
        // A full-scale sine on a bin centre gives a windowed DFT magnitude of wSum / 2, so this
        // factor brings it to 1, which is 0 dB. For n = 1024, wSum is 512 and a magnitude of 256
        // scales to 1. Bin 0 and bin n / 2 get the same factor as the others, and the span test
        // compares those two as well.
        const double scale = 2.0 / wSum;
        power[k] = (re * re + im * im) * scale * scale;
    }
    return power;
}

std::vector<float> readDisplay (const QuorAnalyser* a)
{
    // The buffer is sized from the analyser itself, so the read covers the whole spectrum. The
    // null second destination skips the peaks.
    std::vector<float> d (quor_analyser_bins (a));
    quor_analyser_read (a, d.data(), nullptr, d.size());
    return d;
}

std::vector<float> readPeak (const QuorAnalyser* a)
{
    std::vector<float> p (quor_analyser_bins (a));
    quor_analyser_read (a, nullptr, p.data(), p.size());
    return p;
}

// --- The FFT routine ----------------------------------------------------------------------------------

TEST (RealFft, MatchesNaiveDftUpTo1024)
{
    // The size also seeds the noise, so each transform length gets its own repeatable signal. The
    // direct sum costs about n * n / 2 terms, roughly 525,000 at 1024, which is why the comparison
    // stops there.
    for (size_t n : { 256u, 512u, 1024u })
    {
        quor::RealFft fft (n);
        const auto x = ringfx::whiteNoise (n, static_cast<unsigned> (n));
        std::copy (x.begin(), x.end(), fft.input());
        ASSERT_TRUE (fft.forward());
        double maxMag = 0.0, maxErr = 0.0;
        for (size_t k = 0; k <= n / 2; ++k)
        {
            std::complex<double> want = 0.0;
            for (size_t i = 0; i < n; ++i)
                want += static_cast<double> (x[i]) * std::polar (1.0, -2.0 * kPi * static_cast<double> ((k * i) % n) / static_cast<double> (n));
            // The output holds interleaved real and imaginary parts for n / 2 + 1 bins, so the
            // last index read is n + 1, two floats more than the input has.
            const std::complex<double> got (fft.output()[2 * k], fft.output()[2 * k + 1]);
            maxMag = std::max (maxMag, std::abs (want));
            maxErr = std::max (maxErr, std::abs (got - want));
        }
        // The worst error is measured against the largest bin, not bin by bin, because a noise bin
        // can lie close to zero and would turn a tiny rounding error into a huge ratio.
        EXPECT_LT (maxErr / maxMag, 1e-5) << "N " << n;
    }
}

TEST (Decibels, AgreeWithLog10AcrossTheWholeRange)
{
    // Every octave from 1e-14 to 1e6 with mantissas spread over each, against double precision.
    double worst = 0.0;
    // Stepping by a factor keeps the density equal in every octave: doubling takes about 990 steps
    // of 1.0007, so about 990 different mantissas are tried between one power of two and the next.
    for (double p = 1e-14; p < 1e6; p *= 1.0007)
    {
        const float pf = static_cast<float> (p);
        // The reference takes the logarithm of the rounded float, not of p, so the rounding from
        // double to float does not count as an error of the conversion under test.
        worst = std::max (worst, std::abs (static_cast<double> (quor::powerToDecibels (pf)) - 10.0 * std::log10 (static_cast<double> (pf))));
    }
    EXPECT_LT (worst, 2e-5);
    // Unit power has to give exactly 0 dB; the tolerance above would still accept a small offset
    // here.
    EXPECT_EQ (quor::powerToDecibels (1.0f), 0.0f);
}

// --- Creation and plain reads ---------------------------------------------------------------------------

TEST (AnalyserCreate, SizesBecomePowersOfTwoWithinRange)
{
    // Sizes below 256 are raised, sizes between two powers go up to the next one (257 gives 512),
    // and sizes above 65536 are cut. UINT64_MAX has no power of two above it in 64 bits, so
    // rounding up by doubling before applying the limit would wrap to zero.
    const struct
    {
        uint64_t asked, n;
    } cases[] = { { 0, 256 }, { 100, 256 }, { 256, 256 }, { 257, 512 }, { 300, 512 }, { 8192, 8192 }, { 65536, 65536 }, { 70000, 65536 }, { UINT64_MAX, 65536 } };
    for (const auto& c : cases)
    {
        AnalyserPtr a (quor_analyser_create (c.asked, kRate));
        EXPECT_EQ (quor_analyser_block (a.get()), c.n) << "asked " << c.asked;
        EXPECT_EQ (quor_analyser_bins (a.get()), c.n / 2 + 1) << "asked " << c.asked;
    }
}

TEST (AnalyserCreate, NullHandlesAreHarmless)
{
    // A valid engine and analyser are needed so that each compute call below has exactly one null
    // handle, which tests the two checks separately.
    auto engine = ringfx::makeEngine();
    AnalyserPtr a (quor_analyser_create (256, kRate));
    float buf[4] = { 1, 2, 3, 4 };
    EXPECT_EQ (quor_analyser_bins (nullptr), 0u);
    EXPECT_EQ (quor_analyser_block (nullptr), 0u);
    EXPECT_EQ (quor_analyser_compute (nullptr, engine.get(), 0, 0, 1), 0u);
    EXPECT_EQ (quor_analyser_compute (a.get(), nullptr, 0, 0, 1), 0u);
    EXPECT_EQ (quor_analyser_compute_span (nullptr, engine.get(), 0, 0, 1000), 0u);
    EXPECT_EQ (quor_analyser_compute_span (a.get(), nullptr, 0, 0, 1000), 0u);
    EXPECT_EQ (quor_analyser_read (nullptr, buf, buf, 4), 0u);
    // A read that returns 0 must also leave the destination alone.
    EXPECT_EQ (buf[0], 1.0f);
    // These calls return nothing to compare; reaching the end of the test without a crash is the
    // check.
    quor_analyser_reset (nullptr);
    quor_analyser_reset_peak (nullptr);
    quor_analyser_set_display (nullptr, 1, 3.0f, 0.5f);
    quor_analyser_destroy (nullptr);
}

TEST (AnalyserRead, CopiesAtMostBinsIntoEachGivenDestination)
{
    AnalyserPtr a (quor_analyser_create (256, kRate)); // 129 bins
    // Both buffers are longer than the 129 bins and filled with 7, a value a fresh analyser does
    // not produce, so a write past the allowed count shows up at index 10 or 129.
    std::vector<float> display (200, 7.0f), peak (200, 7.0f);
    EXPECT_EQ (quor_analyser_read (a.get(), display.data(), peak.data(), 10), 10u);
    EXPECT_EQ (display[9], kFloor);
    EXPECT_EQ (display[10], 7.0f);
    EXPECT_EQ (quor_analyser_read (a.get(), display.data(), peak.data(), 200), 129u);
    EXPECT_EQ (peak[128], kFloor);
    EXPECT_EQ (peak[129], 7.0f);
    // With no destination at all the return value is still the smaller of the requested count and
    // the bin count, here 50.
    EXPECT_EQ (quor_analyser_read (a.get(), nullptr, nullptr, 50), 50u);
}

// --- Calibration, channels and sources ------------------------------------------------------------------

TEST (AnalyserLevels, BinCentredFullScaleSineReadsZeroDb)
{
    for (uint64_t n : { 256u, 8192u, 65536u })
    {
        auto engine = ringfx::makeEngine();
        // Bin n / 16 is 3000 Hz at 48 kHz for each of the three sizes, so the same tone is
        // measured with different window lengths.
        const uint64_t bin = n / 16;
        const double hz = ringfx::binHz (bin, kRate, n);
        // The extra 1000 frames mean the newest window does not begin at frame 0, so the reading
        // must not depend on the window starting at phase zero.
        ringfx::feedMono (engine.get(), n + 1000, [&] (uint64_t i)
                          { return ringfx::sine (hz, kRate, i); });
        AnalyserPtr a (quor_analyser_create (n, kRate));
        ASSERT_EQ (quor_analyser_compute (a.get(), engine.get(), 0, QUOR_ANALYSER_CHANNEL_MID, 1), n / 2 + 1);
        const auto d = readDisplay (a.get());
        // A Hann window spreads a bin-centred sine over three bins only, with half the amplitude
        // on either side: 20 * log10 (0.5) is -6.02 dB. Four bins away the ideal value is zero, so
        // what remains is rounding noise.
        EXPECT_NEAR (d[bin], 0.0f, 0.01f) << "N " << n;
        EXPECT_NEAR (d[bin - 1], -6.02f, 0.01f) << "Hann neighbours sit 6 dB down";
        EXPECT_LT (d[bin + 4], -100.0f);
    }
}

TEST (AnalyserLevels, SilenceFreshAndResetReadFloor)
{
    auto engine = ringfx::makeEngine();
    AnalyserPtr a (quor_analyser_create (1024, kRate));
    for (float v : readDisplay (a.get())) ASSERT_EQ (v, kFloor);
    for (float v : readPeak (a.get())) ASSERT_EQ (v, kFloor);

    ringfx::feedMono (engine.get(), 4096, [] (uint64_t)
                      { return 0.0f; });
    // Silence gives zero power, whose logarithm is minus infinity, so the exact comparison shows
    // that the level is limited to the floor.
    quor_analyser_compute (a.get(), engine.get(), 0, 2, 1);
    for (float v : readDisplay (a.get())) ASSERT_EQ (v, kFloor);

    // Four windows' worth of sine replace the silence, so the reset that follows has real levels,
    // peaks and averaged power to clear.
    ringfx::feedMono (engine.get(), 4096, [] (uint64_t i)
                      { return ringfx::sine (1000.0, kRate, i); });
    quor_analyser_compute (a.get(), engine.get(), 0, 2, 1);
    quor_analyser_reset (a.get());
    for (float v : readDisplay (a.get())) ASSERT_EQ (v, kFloor);
    for (float v : readPeak (a.get())) ASSERT_EQ (v, kFloor);
    float chroma[12];
    quor_analyser_chroma (a.get(), chroma);
    for (float v : chroma) ASSERT_EQ (v, 0.0f) << "reset clears the averaged power";
}

TEST (AnalyserLevels, ChannelAndSourceChoice)
{
    // Main: left a full-scale sine at bin 64, right a half-scale sine at bin 128.
    // Reference: the same on swapped channels.
    const uint64_t n = 4096;
    // The tones are 750 Hz and 1500 Hz. They differ in both frequency and level, so one reading at
    // each bin tells which input reached the analyser.
    const double hzA = ringfx::binHz (64, kRate, n), hzB = ringfx::binHz (128, kRate, n);
    auto engine = ringfx::makeEngine();
    ringfx::feed (engine.get(), n, [&] (uint64_t i, float& l, float& r, float& rl, float& rr)
                  {
        l = rr = ringfx::sine(hzA, kRate, i);
        r = rl = ringfx::sine(hzB, kRate, i, 0.5); });
    // Mid is (L + R) / 2, so the full-scale tone falls to 0.5, or -6.02 dB, and the half-scale one
    // to 0.25, or -12.04 dB. Side only flips the sign of the right channel, which power ignores,
    // so its levels are the same. The row with channel 9 expects the mid levels, and source 7
    // expects the main signal.
    const struct
    {
        uint32_t source, channel;
        float atA, atB; // dB; below -100 means absent
    } cases[] = {
        { 0, QUOR_ANALYSER_CHANNEL_LEFT, 0.0f, -200.0f },
        { 0, QUOR_ANALYSER_CHANNEL_RIGHT, -200.0f, -6.02f },
        { 0, QUOR_ANALYSER_CHANNEL_MID, -6.02f, -12.04f },
        { 0, QUOR_ANALYSER_CHANNEL_SIDE, -6.02f, -12.04f },
        { 0, 9, -6.02f, -12.04f },
        { 7, QUOR_ANALYSER_CHANNEL_LEFT, 0.0f, -200.0f },
        { 1, QUOR_ANALYSER_CHANNEL_LEFT, -200.0f, -6.02f },
        { 1, QUOR_ANALYSER_CHANNEL_RIGHT, 0.0f, -200.0f },
    };
    for (const auto& c : cases)
    {
        // A new analyser for each row keeps averages and peaks of one choice out of the next.
        AnalyserPtr a (quor_analyser_create (n, kRate));
        quor_analyser_compute (a.get(), engine.get(), c.source, c.channel, 1);
        const auto d = readDisplay (a.get());
        for (auto [bin, want] : { std::pair<size_t, float> { 64, c.atA }, { 128, c.atB } })
        {
            // The -200 entries lie below the -140 floor and could never be matched closely, so
            // they serve as a marker for an upper bound.
            if (want < -100.0f)
            {
                EXPECT_LT (d[bin], -100.0f) << "source " << c.source << " channel " << c.channel << " bin " << bin;
            }
            else
            {
                EXPECT_NEAR (d[bin], want, 0.01f) << "source " << c.source << " channel " << c.channel << " bin " << bin;
            }
        }
    }
}

// --- Averaging and peaks ----------------------------------------------------------------------------------

class AnalyserOnSine : public ::testing::Test
{
protected:
    static constexpr uint64_t kN = 1024;
    // Bin 40 of 1024 is 1875 Hz, which completes 40 whole cycles in one window.
    static constexpr uint64_t kBin = 40;
    // Feeds exactly one window, so the next compute sees this amplitude alone and nothing from an
    // earlier call. Tests therefore set a level with one feedSine and then compute as often as
    // they like on the same ring.
    void feedSine (double amplitude)
    {
        const double hz = ringfx::binHz (kBin, kRate, kN);
        ringfx::feedMono (
            engine.get(), kN, [&] (uint64_t i)
            { return ringfx::sine (hz, kRate, i, amplitude); },
            frame);
        // Frame numbers run on across calls, so the sine keeps its phase where one feed joins the
        // next.
        frame += kN;
    }
    float binDb() { return readDisplay (analyser.get())[kBin]; }
    float peakDb() { return readPeak (analyser.get())[kBin]; }

    ringfx::EnginePtr engine = ringfx::makeEngine();
    AnalyserPtr analyser { quor_analyser_create (kN, kRate) };
    uint64_t frame = 0;
};

TEST_F (AnalyserOnSine, AveragingMovesPowerByOneOverCount)
{
    feedSine (1.0);
    // If the empty average counted as zero power here, a count of 8 would give an eighth of the
    // power, about -9 dB, instead of 0 dB.
    quor_analyser_compute (analyser.get(), engine.get(), 0, 0, 8); // no history yet: takes the window whole
    EXPECT_NEAR (binDb(), 0.0f, 0.01f);
    feedSine (0.5);
    quor_analyser_compute (analyser.get(), engine.get(), 0, 0, 4);
    // The average moves by (new - old) / count. From power 1 towards 0.25 with a count of 4 it
    // becomes 1 - 0.75 / 4 = 0.8125, or -0.90 dB.
    EXPECT_NEAR (binDb(), 10.0f * std::log10 (1.0f + (0.25f - 1.0f) / 4.0f), 0.01f);
    quor_analyser_compute (analyser.get(), engine.get(), 0, 0, 0); // 0 behaves like 1
    EXPECT_NEAR (binDb(), -6.02f, 0.01f);
}

TEST_F (AnalyserOnSine, FallingPeakDrops025DbPerComputeAndStopsAtFloor)
{
    quor_analyser_set_display (analyser.get(), QUOR_ANALYSER_PEAK_FALL, 0.0f, 0.0f);
    feedSine (1.0);
    quor_analyser_compute (analyser.get(), engine.get(), 0, 0, 1);
    const float start = peakDb();
    EXPECT_NEAR (start, 0.0f, 0.01f);
    // Amplitude 0 fills the window with silence, so the display drops to the floor at once while
    // the peak can only fall at its own pace.
    feedSine (0.0);
    for (int i = 1; i <= 8; ++i)
    {
        quor_analyser_compute (analyser.get(), engine.get(), 0, 0, 1);
        EXPECT_NEAR (peakDb(), start - 0.25f * static_cast<float> (i), 1e-4f);
        EXPECT_EQ (binDb(), kFloor);
    }
    // Together with the eight computes above this allows 152 dB of fall, more than the 140 dB down
    // to the floor, so the exact comparison also proves that peaks stop there.
    for (int i = 0; i < 600; ++i) quor_analyser_compute (analyser.get(), engine.get(), 0, 0, 1);
    for (float v : readPeak (analyser.get())) ASSERT_EQ (v, kFloor);
}

TEST_F (AnalyserOnSine, PeakModesHoldFollowAndClearOnChange)
{
    quor_analyser_set_display (analyser.get(), QUOR_ANALYSER_PEAK_HOLD, 0.0f, 0.0f);
    feedSine (1.0);
    quor_analyser_compute (analyser.get(), engine.get(), 0, 0, 1);
    feedSine (0.1);
    quor_analyser_compute (analyser.get(), engine.get(), 0, 0, 1);
    EXPECT_NEAR (peakDb(), 0.0f, 0.01f) << "hold keeps the loudest";

    quor_analyser_set_display (analyser.get(), QUOR_ANALYSER_PEAK_HOLD, 0.0f, 0.0f);
    EXPECT_NEAR (peakDb(), 0.0f, 0.01f) << "setting the same mode keeps the peaks";

    // No compute happens between the mode change and the read, so the clearing has to take effect
    // in set_display itself.
    quor_analyser_set_display (analyser.get(), QUOR_ANALYSER_PEAK_FALL, 0.0f, 0.0f);
    EXPECT_EQ (peakDb(), kFloor) << "a new mode clears the peaks";

    quor_analyser_set_display (analyser.get(), 5, 0.0f, 0.0f); // unknown modes follow
    // The ring still holds the sine of amplitude 0.1. With a count of 1 the display reads -20 dB,
    // and a following peak has to equal it bit for bit.
    quor_analyser_compute (analyser.get(), engine.get(), 0, 0, 1);
    EXPECT_NEAR (peakDb(), -20.0f, 0.01f);
    EXPECT_EQ (peakDb(), binDb());

    quor_analyser_reset_peak (analyser.get());
    EXPECT_EQ (peakDb(), kFloor);
    EXPECT_NEAR (binDb(), -20.0f, 0.01f) << "resetting the peak leaves the average";
}

TEST_F (AnalyserOnSine, DisplayIsTheOneOfItsComputeWhateverComesBeforeTheRead)
{
    // In follow mode the levels are only worked out when read; what happens between the compute
    // and the read must not show in them.
    const float tiltAtBin = 6.0f * std::log2 (static_cast<float> (ringfx::binHz (kBin, kRate, kN)) / 1000.0f);
    struct Case
    {
        const char* between;
        // A plain function pointer is enough because the lambdas below capture nothing; each
        // receives its analyser as the argument.
        void (*act) (QuorAnalyser*);
        float display, peak;
    };
    // The expected display is 0 dB in every row. The peak differs only where the action itself
    // clears it: a peak reset or a real change of mode.
    const Case cases[] = {
        { "nothing", [] (QuorAnalyser*) {}, 0.0f, 0.0f },
        { "the same settings again", [] (QuorAnalyser* a)
          { quor_analyser_set_display (a, QUOR_ANALYSER_PEAK_FOLLOW, 0.0f, 0.0f); },
          0.0f, 0.0f },
        { "a new tilt", [] (QuorAnalyser* a)
          { quor_analyser_set_display (a, QUOR_ANALYSER_PEAK_FOLLOW, 6.0f, 0.0f); },
          0.0f, 0.0f },
        { "a peak reset", [] (QuorAnalyser* a)
          { quor_analyser_reset_peak (a); },
          0.0f, kFloor },
        { "another peak mode", [] (QuorAnalyser* a)
          { quor_analyser_set_display (a, QUOR_ANALYSER_PEAK_HOLD, 0.0f, 0.0f); },
          0.0f, kFloor },
    };
    // One feed serves every row, since compute only reads the ring and each row creates its own
    // analyser.
    feedSine (1.0);
    for (const auto& c : cases)
    {
        AnalyserPtr a (quor_analyser_create (kN, kRate));
        quor_analyser_compute (a.get(), engine.get(), 0, 0, 1);
        // The action has to come before the first read. A read in between would already have
        // worked out the levels, and the test would no longer cover the delayed case.
        c.act (a.get());
        EXPECT_NEAR (readDisplay (a.get())[kBin], c.display, 0.01f) << c.between;
        EXPECT_NEAR (readPeak (a.get())[kBin], c.peak, 0.01f) << c.between;
        // The next compute takes the new settings.
        quor_analyser_compute (a.get(), engine.get(), 0, 0, 1);
        const bool tilted = std::string (c.between) == "a new tilt";
        EXPECT_NEAR (readDisplay (a.get())[kBin], tilted ? tiltAtBin : 0.0f, 0.01f) << c.between << ", computed again";
    }
}

// --- Tilt and smoothing -----------------------------------------------------------------------------------

TEST (AnalyserDisplay, TiltPivotsAtOneKilohertz)
{
    // 64 kHz and N = 65536: bin k is k * 0.9766 Hz, so 2 kHz is bin 2048, 500 Hz bin 512, bin 1 below 1 Hz.
    const float rate = 64000.0f;
    auto engine = ringfx::makeEngine (rate);
    // 70000 frames are more than the 65536 of one window, so no start-up silence is left in it.
    const auto noise = ringfx::whiteNoise (70000, 3);
    ringfx::feedMono (engine.get(), noise.size(), [&] (uint64_t i)
                      { return noise[i]; });
    AnalyserPtr a (quor_analyser_create (65536, rate));
    quor_analyser_compute (a.get(), engine.get(), 0, 0, 1);
    // Baseline under the settings of a new analyser. Later readings are compared bin by bin with
    // it, so the random level of the noise cancels out.
    const auto flat = readDisplay (a.get());
    // The shift is tilt * log2 (f / 1000). Bin 4096 is 4 kHz, two octaves up, so -6 gives -12 dB.
    // Bin 1 counts as 1 Hz, giving -29.90 dB where its true frequency would give -30. A tilt of 40
    // is limited to 12, and bin 0 is not tilted.
    const struct
    {
        float tilt;
        size_t bin;
        float delta;
    } cases[] = { { 3.0f, 2048, 3.0f }, { 3.0f, 512, -3.0f }, { 3.0f, 1024, 0.0f }, { 3.0f, 1, 3.0f * std::log2 (1.0f / 1000.0f) }, { -6.0f, 4096, -12.0f }, { 40.0f, 2048, 12.0f }, { 3.0f, 0, 0.0f } };
    for (const auto& c : cases)
    {
        quor_analyser_set_display (a.get(), 0, c.tilt, 0.0f);
        quor_analyser_compute (a.get(), engine.get(), 0, 0, 1); // same ring: same power, new display
        EXPECT_NEAR (readDisplay (a.get())[c.bin] - flat[c.bin], c.delta, 0.005f) << "tilt " << c.tilt << " bin " << c.bin;
    }
}

TEST (AnalyserDisplay, SmoothingAveragesPowerOverFractionalOctave)
{
    const uint64_t n = 2048;
    auto engine = ringfx::makeEngine();
    const auto noise = ringfx::whiteNoise (n, 11);
    ringfx::feedMono (engine.get(), n, [&] (uint64_t i)
                      { return noise[i]; });
    AnalyserPtr a (quor_analyser_create (n, kRate));
    quor_analyser_compute (a.get(), engine.get(), 0, 0, 1);
    const auto raw = readDisplay (a.get());
    const size_t bins = raw.size();

    for (float width : { 1.0f, 0.25f })
    {
        quor_analyser_set_display (a.get(), 0, 0.0f, width);
        quor_analyser_compute (a.get(), engine.get(), 0, 0, 1);
        const auto smooth = readDisplay (a.get());
        // Half the width lies on each side of the bin, as a frequency ratio. For width 1 the
        // factor is 1.414, so bin 100 averages bins 70 to 142.
        const double f = std::exp2 (width / 2.0);
        EXPECT_FLOAT_EQ (smooth[0], raw[0]);
        // The low bins reach the lower limit and the last bin the upper one. For bin 1 at width 1
        // the range would start at 0 but is held at 1, leaving bins 1 and 2, so the DC bin does
        // not leak into its neighbours.
        for (size_t k : { size_t (1), size_t (2), size_t (7), size_t (100), size_t (700), bins - 1 })
        {
            const size_t lo = std::max<size_t> (static_cast<size_t> (std::floor (static_cast<double> (k) / f)), 1);
            const size_t hi = std::min<size_t> (static_cast<size_t> (std::ceil (static_cast<double> (k) * f)) + 1, bins);
            double sum = 0.0;
            // The mean is taken over power, so the dB values are raised back first; averaging the
            // dB values themselves would give a lower result.
            for (size_t i = lo; i < hi; ++i) sum += std::pow (10.0, raw[i] / 10.0);
            EXPECT_NEAR (smooth[k], 10.0 * std::log10 (sum / static_cast<double> (hi - lo)), 1e-3) << "width " << width << " bin " << k;
        }
    }
    quor_analyser_set_display (a.get(), 0, 0.0f, 5.0f); // limited to one octave
    quor_analyser_compute (a.get(), engine.get(), 0, 0, 1);
    const auto capped = readDisplay (a.get());
    quor_analyser_set_display (a.get(), 0, 0.0f, 1.0f);
    quor_analyser_compute (a.get(), engine.get(), 0, 0, 1);
    // The same ring and a count of 1 give the same power both times, so exact equality shows that
    // widths 5 and 1 lead to the same smoothing.
    EXPECT_EQ (capped, readDisplay (a.get()));
}

// The display as power is the display in dB raised back, floor included, for every tilt and
// smoothing, on silence (all floor) and on noise.
TEST (AnalyserDisplay, PowerReadIsTheDisplayInPower)
{
    const uint64_t n = 4096;
    auto engine = ringfx::makeEngine();
    const auto noise = ringfx::whiteNoise (n, 5);
    ringfx::feedMono (engine.get(), n, [&] (uint64_t i)
                      { return i < n / 2 ? 0.0f : noise[i]; });
    AnalyserPtr a (quor_analyser_create (n, kRate));
    // This analyser is never computed, so every bin of it stays at the floor and the power read is
    // tested there too.
    AnalyserPtr quiet (quor_analyser_create (n, kRate));
    const struct
    {
        float tilt, smoothing;
    } cases[] = { { 0.0f, 0.0f }, { 3.0f, 0.0f }, { -4.5f, 0.25f }, { 12.0f, 1.0f }, { 0.0f, 0.5f } };
    for (const auto& c : cases)
    {
        for (auto* analyser : { a.get(), quiet.get() })
        {
            quor_analyser_set_display (analyser, 0, c.tilt, c.smoothing);
            if (analyser == a.get()) quor_analyser_compute (analyser, engine.get(), 0, 0, 1);
            const auto db = readDisplay (analyser);
            // Three spare elements hold -1, which no power can equal, so a write past the last bin
            // is noticed even though the requested count allows it.
            std::vector<float> power (db.size() + 3, -1.0f);
            ASSERT_EQ (quor_analyser_read_power (analyser, power.data(), power.size()), db.size());
            EXPECT_EQ (power[db.size()], -1.0f); // nothing past the bins
            for (size_t k = 0; k < db.size(); ++k)
                ASSERT_NEAR (10.0 * std::log10 (power[k]), db[k], 1e-3)
                    << "tilt " << c.tilt << " smoothing " << c.smoothing << " bin " << k;
        }
    }
    EXPECT_EQ (quor_analyser_read_power (nullptr, nullptr, 10), 0u);
}

TEST (AnalyserDisplay, NonFiniteInputCountsAsSilence)
{
    // The analyser is built directly, without an engine, so that the test controls the exact
    // samples and can look into the FFT input.
    QuorAnalyser a (256, kRate);
    // 512 floats are 256 interleaved stereo frames. Index 3 is the right sample of frame 1 and
    // index 4 the left sample of frame 2, so both infinities also meet a NaN on the opposite
    // channel when the two are mixed.
    std::vector<float> stereo (512, std::nanf (""));
    stereo[3] = INFINITY;
    stereo[4] = -INFINITY;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        a.loadChannel (stereo.data(), 256, channel);
        for (size_t i = 0; i < 256; ++i) ASSERT_EQ (a.fft.input()[i], 0.0f);
    }
    // The steps run in the order load, accumulate, refresh, here on the last channel loaded. A
    // single NaN sample would spread to every bin of the transform and then persist in the running
    // average, so it has to be removed at loading.
    ASSERT_TRUE (a.accumulate (1));
    a.refreshDisplay();
    for (float v : a.display) ASSERT_EQ (v, kFloor);
}

// --- compute_span ---------------------------------------------------------------------------------------

TEST (AnalyserSpan, MatchesNaiveDftMeanOfHalfOverlappingWindows)
{
    // Noise across the ring's wrap: the span's windows straddle frame 0.
    const uint64_t n = 1024, span = 5000;
    auto engine = ringfx::makeEngine();
    const auto noise = ringfx::whiteNoise (QUOR_SCOPE_RING_FRAMES + 3000, 5);
    ringfx::feed (engine.get(), noise.size(), [&] (uint64_t i, float& l, float& r, float& rl, float& rr)
                  {
        l = noise[i];
        // The right channel picks from the same noise with a stride of 7, so the side signal is
        // not just a scaled copy of the left.
        r = 0.25f * noise[(i * 7) % noise.size()];
        rl = rr = 0.0f; });
    // The ten windows checked below cover 5632 frames. With the write position at 3000, the oldest
    // 2632 of them lie before the wrap.
    ASSERT_EQ (quor_engine_scope_position (engine.get()), 3000u);

    AnalyserPtr a (quor_analyser_create (n, kRate));
    quor_analyser_set_display (a.get(), QUOR_ANALYSER_PEAK_HOLD, 0.0f, 0.0f);
    quor_analyser_compute (a.get(), engine.get(), 0, QUOR_ANALYSER_CHANNEL_SIDE, 1); // history that the span drops
    ASSERT_EQ (quor_analyser_compute_span (a.get(), engine.get(), 0, QUOR_ANALYSER_CHANNEL_SIDE, span), n / 2 + 1);

    // count = ceil(5000 / 512) = 10 windows, the newest ending at the write position.
    const uint64_t hop = n / 2, count = 10;
    // Ten windows of 1024 frames at a hop of 512 span 1024 + 9 * 512 = 5632 frames, stored as left
    // and right pairs. Window j then starts at frame j * 512, and the last one ends with the
    // newest frame.
    std::vector<float> stereo (2 * (n + (count - 1) * hop));
    const uint64_t frames = stereo.size() / 2;
    ASSERT_EQ (quor_engine_copy_scope (engine.get(), stereo.data(), frames), frames);
    std::vector<double> mean (n / 2 + 1, 0.0);
    std::vector<float> side (n);
    for (uint64_t j = 0; j < count; ++j)
    {
        const uint64_t first = j * hop;
        for (uint64_t i = 0; i < n; ++i) side[i] = (stereo[2 * (first + i)] - stereo[2 * (first + i) + 1]) * 0.5f;
        const auto p = naivePower (side.data(), n);
        // Each window has the same weight of one tenth, so the span is a plain mean of powers,
        // unlike the running average of compute.
        for (size_t k = 0; k < p.size(); ++k) mean[k] += p[k] / static_cast<double> (count);
    }
    const auto d = readDisplay (a.get());
    for (size_t k = 0; k < mean.size(); ++k)
    {
        // Limited like the analyser's own output, so that a very weak bin is compared with the
        // floor.
        const double want = std::max (10.0 * std::log10 (mean[k]), -140.0);
        ASSERT_NEAR (d[k], want, 1e-3) << "bin " << k;
    }
}

TEST (AnalyserSpan, ZeroSpanIsOneNewestWindowAndLongSpansAreCapped)
{
    const uint64_t n = 8192;
    auto engine = ringfx::makeEngine();
    const auto noise = ringfx::whiteNoise (300000, 8);
    ringfx::feedMono (engine.get(), noise.size(), [&] (uint64_t i)
                      { return noise[i]; });

    AnalyserPtr single (quor_analyser_create (n, kRate)), span (quor_analyser_create (n, kRate));
    quor_analyser_compute (single.get(), engine.get(), 0, 0, 1);
    quor_analyser_compute_span (span.get(), engine.get(), 0, 0, 0);
    EXPECT_EQ (readDisplay (single.get()), readDisplay (span.get()));

    // Peak mode 1 falls once per window: 64 windows cover the capped span of 262144 frames.
    AnalyserPtr capped (quor_analyser_create (n, kRate));
    quor_analyser_set_display (capped.get(), QUOR_ANALYSER_PEAK_FALL, 0.0f, 0.0f);
    ringfx::EnginePtr silent = ringfx::makeEngine();
    ringfx::feedMono (silent.get(), QUOR_SCOPE_RING_FRAMES, [] (uint64_t)
                      { return 0.0f; });
    quor_analyser_compute (capped.get(), engine.get(), 0, 0, 1);
    const float before = readPeak (capped.get())[100];
    // The peaks come from the noise engine, while the span reads a silent one, so no window can
    // lift them and each lowers them by 0.25 dB, 16 dB in all. Uncapped, 10 million frames would
    // mean over 2400 windows and push the peak to the floor.
    quor_analyser_compute_span (capped.get(), silent.get(), 0, 0, 10'000'000);
    EXPECT_NEAR (readPeak (capped.get())[100], before - 0.25f * 64.0f, 1e-3f);
}

// --- Readers beside the audio thread ----------------------------------------------------------------------

TEST (AnalyserThreads, WriterAndThreeReadersRunWithoutLocks)
{
    // The writer keeps processing until every reader has finished its rounds, so all reads overlap writes.
    auto engine = ringfx::makeEngine();
    std::atomic<int> readersFinished { 0 };
    std::thread writer ([&]
                        {
        std::vector<float> l(512), r(512), rl(512), rr(512);
        uint64_t frame = 0;
        // The block limit ends the writer even if a reader never reports back: a failed ASSERT
        // leaves the reader before it raises the counter, and the final join would otherwise wait
        // forever.
        for (int block = 0; readersFinished < 3 && block < 100000; ++block) {
            for (size_t i = 0; i < l.size(); ++i, ++frame) {
                l[i] = ringfx::sine(440.0, kRate, frame);
                r[i] = ringfx::sine(660.0, kRate, frame, 0.5);
                rl[i] = rr[i] = ringfx::sine(110.0, kRate, frame, 0.25);
            }
            quor_engine_process_with_reference(engine.get(), l.data(), r.data(), rl.data(), rr.data(), l.size());
        } });
    // Each reader owns its analyser and buffers, so the engine is the only audio state the threads
    // share. The rounds alternate between main and reference, and the readers without a span also
    // step through the four channels.
    auto reader = [&] (uint64_t n, bool span)
    {
        AnalyserPtr a (quor_analyser_create (n, kRate));
        quor_analyser_set_display (a.get(), QUOR_ANALYSER_PEAK_FALL, 3.0f, 0.3f);
        std::vector<float> display (n / 2 + 1);
        float chroma[12];
        QuorBandDynamics bands[7];
        for (uint32_t round = 0; round < 8; ++round)
        {
            if (span)
                quor_analyser_compute_span (a.get(), engine.get(), round % 2, 2, 24000);
            else
                quor_analyser_compute (a.get(), engine.get(), round % 2, round % 4, 4);
            quor_analyser_read (a.get(), display.data(), nullptr, display.size());
            quor_analyser_chroma (a.get(), chroma);
            quor_key_estimate (chroma, nullptr, nullptr, nullptr);
            if (round % 4 == 0)
            {
                EXPECT_EQ (quor_engine_band_dynamics (engine.get(), 4800, bands, 7), 7u);
            }
            // Which frames a window catches depends on thread timing, so no level can be
            // predicted; only finite values are required.
            for (float v : display) ASSERT_TRUE (std::isfinite (v));
        }
        ++readersFinished;
    };
    std::thread r1 (reader, 8192, false), r2 (reader, 2048, true), r3 (reader, 256, false);
    // The readers are joined first because their counter is what normally stops the writer. All
    // four threads have ended before the engine goes out of scope.
    r1.join();
    r2.join();
    r3.join();
    writer.join();
}

} // namespace
