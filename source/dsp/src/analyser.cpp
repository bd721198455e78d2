/*
 * Turns n stereo frames into an averaged power spectrum, and that into decibel levels with
 * smoothing, tilt and a peak trace. A window passes from the engine's ring through loadRing into
 * the FFT input, accumulate averages its power in, and refreshDisplay derives what is shown. In
 * follow mode the decibel arrays are left waiting until settleDisplay fills them for a read, a
 * peak reset or a change of settings. The history flag tells accumulate whether power already
 * holds a window to average with. Callers own the analyser from quor_analyser_create until
 * quor_analyser_destroy.
 */
#include "analyser.h"

#include "engine.h"
#include "scope.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace quor
{
namespace
{

constexpr std::uint64_t kRingFrames = QUOR_SCOPE_RING_FRAMES;
constexpr std::uint64_t kSpanLimit = QUOR_SCOPE_CAPACITY;
constexpr float kFloorDb = -140.0f;
constexpr double kPi = 3.14159265358979323846;

// NaN, infinity and rates of 1000 Hz or less become 48000, so the bin frequencies derived from the
// rate stay finite and positive.
float usableRate (float rate)
{
    return (std::isfinite (rate) && rate > 1000.0f) ? rate : 48000.0f;
}

inline float decibels (float power)
{
    // Natural log after musl's logf reduction: power = 2^e * m with m in [sqrt(1/2), sqrt(2)), then
    // ln m = 2 atanh(t), t = (m - 1) / (m + 1), |t| < 0.172, by its odd series to t^9.
    std::uint32_t bits;
    std::memcpy (&bits, &power, sizeof bits);
    // Subtracting the bits of sqrt(1/2) moves the exponent step from 1 down to sqrt(1/2), which
    // centres m around 1. For power = 4 the bits are 0x40800000, shifted is 0x014afb0d, e is 2 and
    // m comes back as 1, so the result is 2 * 3.0103 = 6.02 dB.
    const std::uint32_t shifted = bits - 0x3f3504f3u;
    // The shift has to be signed: for 0.25 shifted is negative and must round down to e = -2,
    // again with m = 1.
    const float e = static_cast<float> (static_cast<std::int32_t> (shifted) >> 23);
    const std::uint32_t mantissaBits = (shifted & 0x007fffffu) + 0x3f3504f3u;
    float m;
    std::memcpy (&m, &mantissaBits, sizeof m);
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    const float lnM = 2.0f * t * (1.0f + t2 * (1.0f / 3.0f + t2 * (1.0f / 5.0f + t2 * (1.0f / 7.0f + t2 * (1.0f / 9.0f)))));
    constexpr float kDbPerOctave = 3.01029995664f; // 10 log10(2)
    constexpr float kDbPerNeper = 4.34294481903f;  // 10 / ln(10)
    return e * kDbPerOctave + lnM * kDbPerNeper;
}

// Value selects instead of std::max and early outs: the spectrum loops below stay branch-free and vectorise.
inline float larger (float a, float b)
{
    return a < b ? b : a;
}

// Powers up to 1e-14 give exactly kFloorDb, and so does NaN, because it fails the comparison. The
// bit split in decibels holds only for positive normal numbers, so its result is not used there.
inline float levelOf (float power)
{
    const float db = larger (decibels (power), kFloorDb);
    // power > 1e-14 in float is the same test as in double: no float lies between them.
    return power > 1e-14f ? db : kFloorDb;
}

// Windowed channel signal; the channel choice sits outside the loop so each loop vectorises.
template <typename Pick>
void loadWindowed (float* input, const float* window, const float* stereo, std::size_t count, Pick pick)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        const float x = pick (stereo[2 * i], stereo[2 * i + 1]);
        const float windowed = x * window[i];
        // NaN and infinity (all exponent bits set) become 0 through an integer mask, which vectorises.
        std::uint32_t xBits, wBits;
        // The test looks at the sample after the channel mix: in mid and side a bad value in
        // either channel silences the frame, while left and right ignore the other channel.
        // Without it, one NaN would spread through the transform to the whole spectrum.
        std::memcpy (&xBits, &x, sizeof xBits);
        std::memcpy (&wBits, &windowed, sizeof wBits);
        wBits &= (xBits & 0x7f800000u) != 0x7f800000u ? 0xffffffffu : 0u;
        std::memcpy (&input[i], &wBits, sizeof wBits);
    }
}

// The windowed channel signal of count interleaved stereo frames into input.
void windowChannel (float* input, const float* window, const float* stereo, std::size_t count, std::uint32_t channel)
{
    switch (channel)
    {
        case QUOR_ANALYSER_CHANNEL_LEFT:
            loadWindowed (input, window, stereo, count, [] (float l, float)
                          { return l; });
            break;
        case QUOR_ANALYSER_CHANNEL_RIGHT:
            loadWindowed (input, window, stereo, count, [] (float, float r)
                          { return r; });
            break;
        case QUOR_ANALYSER_CHANNEL_SIDE:
            loadWindowed (input, window, stereo, count, [] (float l, float r)
                          { return (l - r) * 0.5f; });
            break;
        // Every channel value not listed above means mid. The half keeps two identical channels at
        // their own level.
        default:
            loadWindowed (input, window, stereo, count, [] (float l, float r)
                          { return (l + r) * 0.5f; });
            break;
    }
}

} // namespace

float powerToDecibels (float power)
{
    return decibels (power);
}

// The map holds weak pointers, so a window is freed with its last user and built again on the next
// request. The lock also covers the building, so two threads asking for the same new size end up
// sharing one window.
std::shared_ptr<const HannWindow> hannWindowOf (std::size_t n)
{
    // Made off the audio thread, with the analyser; kept while an analyser of the size lives.
    static std::mutex lock;
    static std::map<std::size_t, std::weak_ptr<const HannWindow>> made;
    const std::lock_guard<std::mutex> held (lock);
    if (auto existing = made[n].lock()) return existing;

    auto hann = std::make_shared<HannWindow>();
    hann->values.resize (n);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        // Dividing by n, not n - 1, makes the window periodic: four points would be 0, 0.5, 1,
        // 0.5, with the sum n / 2.
        const double w = 0.5 - 0.5 * std::cos (2.0 * kPi * static_cast<double> (i) / static_cast<double> (n));
        hann->values[i] = static_cast<float> (w);
        sum += w;
    }
    hann->sum = static_cast<float> (sum);
    made[n] = hann;
    return hann;
}

std::size_t analyserSizeFor (std::uint64_t size)
{
    // 1000 goes 256, 512, 1024; 0 stays at 256; 100000 stops at 65536. Starting from 256 also
    // keeps each size a multiple of the run length in loadRing.
    std::size_t n = 256;
    while (n < size && n < 65536) n *= 2;
    return n;
}

} // namespace quor

QuorAnalyser::QuorAnalyser (std::size_t size, float sampleRate)
    : n (size), bins (size / 2 + 1), rate (quor::usableRate (sampleRate)), hann (quor::hannWindowOf (size)),
      windowSum (hann->sum), tiltOctaves (bins), fft (size), power (bins, 0.0f), shownPower (bins, 0.0f),
      tiltGain (bins, 1.0f), levels (bins, quor::kFloorDb), display (bins, quor::kFloorDb), peak (bins, quor::kFloorDb),
      sums (bins + 1, 0.0), smoothLo (bins), smoothHi (bins), smoothScale (bins)
{
    for (std::size_t k = 0; k < bins; ++k)
    {
        // Octaves from 1 kHz, the pivot of the tilt. At 32000 Hz with n = 1024 a bin is 31.25 Hz
        // wide, so bin 32 gets 0 and bin 64 gets 1. The lower limit of 1 Hz keeps log2 away from 0
        // at bin 0.
        const double hz = static_cast<double> (k) * static_cast<double> (rate) / static_cast<double> (n);
        tiltOctaves[k] = static_cast<float> (std::log2 (std::max (hz, 1.0) / 1000.0));
    }
    // The smoothing ranges start as zeros and must be filled here. The tilt needs no such call, as
    // gains of 1 already match a tilt of 0.
    planSmoothing();
}

// Holds the tilt as a factor on power, for quor_analyser_read_power; computeLevels adds the same
// tilt in decibels. A tilt of 3 gives 10^0.3, about 2, one octave above 1 kHz. It must run
// whenever tilt changes, or the two outputs drift apart.
void QuorAnalyser::planTilt()
{
    tiltGain[0] = 1.0f;
    for (std::size_t k = 1; k < bins; ++k)
        tiltGain[k] = static_cast<float> (std::pow (10.0, static_cast<double> (tilt) * static_cast<double> (tiltOctaves[k]) / 10.0));
}

void QuorAnalyser::computeWindow (const QuorEngine* engine, std::uint64_t position, std::uint64_t endOffset,
                                  std::uint32_t source, std::uint32_t channel, std::uint32_t averaging,
                                  bool updateDisplay)
{
    const std::uint64_t back = (endOffset + n) % quor::kRingFrames;
    // Adding the ring length before subtracting keeps the unsigned difference from going below
    // zero. Scaled down to a ring of 8, n = 4 and position 10, back is 4 and start is (2 + 8 - 4)
    // % 8 = 6, so the window is frames 6, 7, 0 and 1.
    const std::uint64_t start = (position % quor::kRingFrames + quor::kRingFrames - back) % quor::kRingFrames;
    const quor::Scope& ring = source == QUOR_ANALYSER_SOURCE_REFERENCE ? engine->reference_ring() : engine->main_ring();
    loadRing (ring, start, channel);
    // accumulate stands first so that the power is averaged in even when the display is skipped; a
    // failed transform leaves the display as it was.
    if (accumulate (averaging) && updateDisplay) refreshDisplay();
}

void QuorAnalyser::loadRing (const quor::Scope& ring, std::uint64_t start, std::uint32_t channel)
{
    // Short runs of the ring go through a buffer small enough to stay in the nearest cache, and
    // each run is windowed from there: the window is read once, straight into the FFT input.
    constexpr std::size_t kRun = 256; // divides every analyser size
    float stereo[2 * kRun];
    float* input = fft.input();
    for (std::size_t at = 0; at < n; at += kRun)
    {
        // start + at can pass the end of the ring; it is not wrapped here but left to copy_raw.
        ring.copy_raw (stereo, start + at, kRun);
        quor::windowChannel (input + at, hann->values.data() + at, stereo, kRun, channel);
    }
}

void QuorAnalyser::loadChannel (const float* stereo, std::size_t count, std::uint32_t channel)
{
    float* input = fft.input();
    // Frames beyond n are ignored. A shorter input meets only the front of the window: 300 frames
    // with n = 1024 use its first 300 values, and 724 zeros follow.
    count = std::min (count, n);
    quor::windowChannel (input, hann->values.data(), stereo, count, channel);
    std::fill (input + count, input + n, 0.0f);
}

bool QuorAnalyser::accumulate (std::uint32_t averaging)
{
    if (! fft.forward()) return false;

    const float* out = fft.output();
    // Dividing by the window's sum undoes its gain, and the 2 makes up for the half of a real sine
    // that lies at negative frequencies. For n = 256 the sum is 128 and the factor 1/64.
    const float scale = 2.0f / windowSum;
    const float weight = 1.0f / static_cast<float> (std::max<std::uint32_t> (averaging, 1));
    if (history)
    {
        for (std::size_t k = 0; k < bins; ++k)
        {
            const float re = out[2 * k] * scale, im = out[2 * k + 1] * scale;
            // A constant count gives an exponential average, a count rising 1, 2, 3 the plain
            // mean: powers 4, 2, 6 go 4, then 4 + (2 - 4) / 2 = 3, then 3 + (6 - 3) / 3 = 4.
            power[k] += (re * re + im * im - power[k]) * weight;
        }
    }
    else
    {
        // The first window is taken whole, whatever the averaging, so the spectrum does not creep
        // up from zero.
        for (std::size_t k = 0; k < bins; ++k)
        {
            const float re = out[2 * k] * scale, im = out[2 * k + 1] * scale;
            power[k] = re * re + im * im;
        }
    }
    history = true;
    return true;
}

void QuorAnalyser::planSmoothing()
{
    // smoothing is the full width in octaves, half of it on each side of the bin. With 1, f is
    // 1.414 and bin 10 gets lo = 7 and hi = 16: the mean of the nine bins 7 to 15.
    const double f = std::exp2 (static_cast<double> (smoothing) / 2.0);
    for (std::size_t k = 1; k < bins; ++k)
    {
        const double kd = static_cast<double> (k);
        // The lower limit of 1 keeps bin 0 out of its neighbours' means.
        const std::size_t lo = std::max<std::size_t> (static_cast<std::size_t> (std::floor (kd / f)), 1);
        const std::size_t hi = std::min<std::size_t> (static_cast<std::size_t> (std::ceil (kd * f)) + 1, bins);
        smoothLo[k] = static_cast<std::uint32_t> (lo);
        smoothHi[k] = static_cast<std::uint32_t> (hi);
        smoothScale[k] = 1.0 / static_cast<double> (hi > lo ? hi - lo : 1);
    }
}

void QuorAnalyser::refreshDisplay()
{
    shownIsPower = smoothing <= 0.0f;
    if (! shownIsPower)
    {
        sums[0] = 0.0;
        // With running sums each smoothed bin costs one subtraction, however wide its range.
        // Doubles keep quiet bins from being lost in the difference of two large sums.
        for (std::size_t i = 0; i < bins; ++i) sums[i + 1] = sums[i] + static_cast<double> (power[i]);
        shownPower[0] = power[0];
        for (std::size_t k = 1; k < bins; ++k)
            shownPower[k] = static_cast<float> ((sums[smoothHi[k]] - sums[smoothLo[k]]) * smoothScale[k]);
    }
    // Only follow mode may wait, since its peak is a copy of the latest display. The other modes
    // build the peak from each refresh in turn, so skipping one would change the result.
    if (peakMode == QUOR_ANALYSER_PEAK_FOLLOW)
    {
        displayWaiting = true;
        return;
    }
    displayWaiting = false;
    computeLevels();
}

// Const, yet it writes the mutable arrays, so reads of one analyser from several threads need
// locking by the caller.
void QuorAnalyser::settleDisplay() const
{
    if (! displayWaiting) return;
    displayWaiting = false;
    computeLevels();
}

void QuorAnalyser::computeLevels() const
{
    const float* from = shown();
    for (std::size_t k = 0; k < bins; ++k) levels[k] = quor::levelOf (from[k]);

    display[0] = quor::larger (levels[0], quor::kFloorDb);
    const float slope = tilt; // a local: a member could alias the arrays and stop vectorisation
    const float* lv = levels.data();
    const float* octaves = tiltOctaves.data();
    float* out = display.data();
    if (slope != 0.0f)
    {
        for (std::size_t k = 1; k < bins; ++k) out[k] = quor::larger (lv[k] + slope * octaves[k], quor::kFloorDb);
    }
    else
    {
        for (std::size_t k = 1; k < bins; ++k) out[k] = quor::larger (lv[k], quor::kFloorDb);
    }

    switch (peakMode)
    {
        case QUOR_ANALYSER_PEAK_FALL:
            // The peak falls 0.25 dB per refresh, not per unit of time, so its speed follows how
            // often windows are computed. A peak at -10 dB over a quiet display reads -10.25 after
            // the next one.
            for (std::size_t k = 0; k < bins; ++k) peak[k] = quor::larger (quor::larger (peak[k] - 0.25f, display[k]), quor::kFloorDb);
            break;
        case QUOR_ANALYSER_PEAK_HOLD:
            for (std::size_t k = 0; k < bins; ++k) peak[k] = quor::larger (peak[k], display[k]);
            break;
        default:
            std::copy (display.begin(), display.end(), peak.begin());
            break;
    }
}

void QuorAnalyser::setDisplay (std::uint32_t mode, float newTilt, float newSmoothing)
{
    const std::uint32_t stored = (mode == QUOR_ANALYSER_PEAK_FALL || mode == QUOR_ANALYSER_PEAK_HOLD)
                                     ? mode
                                     : static_cast<std::uint32_t> (QUOR_ANALYSER_PEAK_FOLLOW);
    // A NaN would turn every displayed bin into NaN; it keeps the setting in force instead.
    const float nextTilt = std::isnan (newTilt) ? tilt : std::clamp (newTilt, -12.0f, 12.0f);
    const float nextSmoothing = std::isnan (newSmoothing) ? smoothing : std::clamp (newSmoothing, 0.0f, 1.0f);
    // The same settings again leave a waiting display waiting: it is still the one of the
    // settings in force, and a caller that reads only power never pays for it.
    if (stored == peakMode && nextTilt == tilt && nextSmoothing == smoothing) return;

    // A waiting display is the one of the settings it was computed under.
    settleDisplay();
    // Has to come after settleDisplay, which may write the peak itself. The new mode then starts
    // from the floor and shows no peak until the next refresh.
    if (stored != peakMode) std::fill (peak.begin(), peak.end(), quor::kFloorDb);
    peakMode = stored;
    if (nextTilt != tilt)
    {
        tilt = nextTilt;
        planTilt();
    }
    if (nextSmoothing != smoothing)
    {
        smoothing = nextSmoothing;
        planSmoothing();
    }
}

// Clears the measured data only; peak mode, tilt, smoothing and their tables stay in force. With
// history false the next window replaces the power instead of averaging with it.
void QuorAnalyser::reset()
{
    std::fill (power.begin(), power.end(), 0.0f);
    std::fill (shownPower.begin(), shownPower.end(), 0.0f);
    shownIsPower = true;
    std::fill (levels.begin(), levels.end(), quor::kFloorDb);
    std::fill (display.begin(), display.end(), quor::kFloorDb);
    std::fill (peak.begin(), peak.end(), quor::kFloorDb);
    displayWaiting = false;
    history = false;
}

extern "C" {

QuorAnalyser* quor_analyser_create (uint64_t size, float sample_rate) QUOR_NOEXCEPT
{
    return new QuorAnalyser (quor::analyserSizeFor (size), sample_rate);
}

void quor_analyser_destroy (QuorAnalyser* analyser) QUOR_NOEXCEPT
{
    delete analyser;
}

uint64_t quor_analyser_bins (const QuorAnalyser* analyser) QUOR_NOEXCEPT
{
    return analyser != nullptr ? analyser->bins : 0;
}

uint64_t quor_analyser_block (const QuorAnalyser* analyser) QUOR_NOEXCEPT
{
    return analyser != nullptr ? analyser->n : 0;
}

uint64_t quor_analyser_compute (QuorAnalyser* analyser, const QuorEngine* engine, uint32_t source, uint32_t channel,
                                uint32_t averaging) QUOR_NOEXCEPT
{
    if (analyser == nullptr || engine == nullptr) return 0;
    analyser->computeWindow (engine, quor_engine_scope_position (engine), 0, source, channel, averaging, true);
    return analyser->bins;
}

uint64_t quor_analyser_compute_span (QuorAnalyser* analyser, const QuorEngine* engine, uint32_t source,
                                     uint32_t channel, uint64_t span) QUOR_NOEXCEPT
{
    if (analyser == nullptr || engine == nullptr) return 0;
    const std::uint64_t n = analyser->n;
    const std::uint64_t hop = std::max<std::uint64_t> (n / 2, 1);
    const std::uint64_t limited = std::min (span, quor::kSpanLimit);
    // Windows overlap by half, and the count is rounded up, with at least one. For n = 4096 and a
    // span of 10000 within the limit, the hop is 2048 and the count 5, at offsets 8192, 6144,
    // 4096, 2048 and 0.
    const std::uint64_t count = std::max<std::uint64_t> ((limited + hop - 1) / hop, 1);
    // Read once, so that all windows are placed from the same point even if the engine goes on
    // writing.
    const std::uint64_t position = quor_engine_scope_position (engine);
    // Starts a new average; with the count j + 1 below, power ends up as the plain mean of the
    // span's windows.
    analyser->history = false;
    for (std::uint64_t j = 0; j < count; ++j)
    {
        // Oldest window first. The limit keeps offset + n within the ring, since going further
        // back would wrap round to newer frames.
        const std::uint64_t offset = std::min ((count - 1 - j) * hop, quor::kRingFrames - n);
        // In follow mode only the last window's display survives, so the earlier ones skip it.
        const bool last = j + 1 == count;
        analyser->computeWindow (engine, position, offset, source, channel, static_cast<std::uint32_t> (j + 1),
                                 last || analyser->peakMode != QUOR_ANALYSER_PEAK_FOLLOW);
    }
    return analyser->bins;
}

uint64_t quor_analyser_read (const QuorAnalyser* analyser, float* display, float* peak, uint64_t maximum) QUOR_NOEXCEPT
{
    if (analyser == nullptr) return 0;
    const std::size_t count = static_cast<std::size_t> (std::min<std::uint64_t> (maximum, analyser->bins));
    // With both destinations null the call only reports the count and leaves a waiting display
    // waiting.
    if (display != nullptr || peak != nullptr) analyser->settleDisplay();
    if (display != nullptr) std::copy_n (analyser->display.begin(), count, display);
    if (peak != nullptr) std::copy_n (analyser->peak.begin(), count, peak);
    return count;
}

uint64_t quor_analyser_read_power (const QuorAnalyser* analyser, float* display_power, uint64_t maximum) QUOR_NOEXCEPT
{
    if (analyser == nullptr) return 0;
    const std::size_t count = static_cast<std::size_t> (std::min<std::uint64_t> (maximum, analyser->bins));
    if (display_power == nullptr) return count;
    // The display's floor in power: -140 dB before the tilt and again after it.
    constexpr float kFloorPower = 1e-14f;
    // Without this branch the zero power would be floored and then tilted, so a gain of 2 would
    // report 2e-14 where the display shows the floor.
    if (! analyser->history)
    {
        // Fresh or reset: the display is the floor whatever the tilt.
        std::fill_n (display_power, count, kFloorPower);
        return count;
    }
    const float* shown = analyser->shown();
    if (analyser->tilt == 0.0f)
    {
        // Every gain is 1 without a tilt: the floor alone, without reading the gains.
        for (std::size_t k = 0; k < count; ++k) display_power[k] = shown[k] > kFloorPower ? shown[k] : kFloorPower;
        return count;
    }
    const float* gain = analyser->tiltGain.data();
    for (std::size_t k = 0; k < count; ++k)
    {
        // Same order as computeLevels: floor, tilt, floor. A power of 1e-16 with a gain of 2
        // becomes 1e-14, then 2e-14, about -137 dB, just as -140 + 3 does there.
        const float floored = shown[k] > kFloorPower ? shown[k] : kFloorPower;
        const float tilted = floored * gain[k];
        display_power[k] = tilted > kFloorPower ? tilted : kFloorPower;
    }
    return count;
}

void quor_analyser_reset (QuorAnalyser* analyser) QUOR_NOEXCEPT
{
    if (analyser != nullptr) analyser->reset();
}

void quor_analyser_reset_peak (QuorAnalyser* analyser) QUOR_NOEXCEPT
{
    if (analyser == nullptr) return;
    // Settled first, because a waiting display computed later would copy itself over the cleared
    // peak.
    analyser->settleDisplay();
    std::fill (analyser->peak.begin(), analyser->peak.end(), quor::kFloorDb);
}

void quor_analyser_set_display (QuorAnalyser* analyser, uint32_t peak_mode, float tilt, float smoothing) QUOR_NOEXCEPT
{
    if (analyser != nullptr) analyser->setDisplay (peak_mode, tilt, smoothing);
}

} // extern "C"
