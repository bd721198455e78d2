/*
 * Builds the readings object from one set of inputs. The spectra arrive already averaged to dB by
 * averageSpectrum(), and build() sums their bins into named bands, third octaves and trouble spots
 * through bandLevel(), then adds transport, meters, capture state and the key estimate. The
 * spectra are borrowed pointers that may be null and need to live only for the call. Levels share
 * a floor of -140 dB, and ticks, the number of analyses averaged, applies to all four spectra.
 */
#include "assistant/ReadingsDocument.h"
#include "common/MeterFields.h"

#include <algorithm>
#include <cmath>

namespace kestrine::readings
{
// Each upper edge is the next band's lower edge, and bandLevel() leaves the upper edge out, so a
// bin at exactly 60 Hz counts in "kick-bass" only. The order must match the dynamics array, which
// build() pairs with it by index.
const std::array<Band, 7> bands { { { "sub", 20.0, 60.0 },
                                    { "kick-bass", 60.0, 150.0 },
                                    { "low-mid", 150.0, 400.0 },
                                    { "mid", 400.0, 1500.0 },
                                    { "presence", 1500.0, 5000.0 },
                                    { "highs", 5000.0, 10000.0 },
                                    { "air", 10000.0, 20000.0 } } };

// Rounded centres, so neighbouring bands do not meet exactly: 20 Hz reaches up to about 22.45 and
// 25 Hz starts at about 22.27, and a bin between them counts in both.
const std::array<double, 31> thirdCentres { 20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200,
                                            250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500,
                                            3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000 };

const std::array<double, 5> troubleHz { 100, 250, 500, 4000, 6000 };

namespace
{
const char* const names[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

double finiteOr (double value, double fallback)
{
    return std::isfinite (value) ? value : fallback;
}

// JSON has no NaN or infinity; a loudness value that is not finite reads as silence.
double loudness (float value, double fallback = floorDb)
{
    return finiteOr (value, fallback);
}

// Half of a third octave, applied on either side of a centre: 1000 Hz covers about 891 to 1122 Hz.
const double sixthOctave = std::pow (2.0, 1.0 / 6.0);

float thirdLevel (const std::vector<float>* spectrum, double rate, double hz, int ticks)
{
    static const std::vector<float> none;
    return bandLevel (spectrum != nullptr ? *spectrum : none, rate, hz / sixthOctave, hz * sixthOctave, ticks);
}

const std::vector<float>& orEmpty (const std::vector<float>* spectrum)
{
    // Static, because the returned reference has to outlive the call.
    static const std::vector<float> none;
    return spectrum != nullptr ? *spectrum : none;
}
} // namespace

double levelDb (double linear)
{
    // 0.5 gives about -6.02 dB. Zero is raised to 1e-9, which gives -180 and then ends at the
    // floor; NaN takes the same path, since std::max keeps its first argument when the comparison
    // fails.
    const auto db = 20.0 * std::log10 (std::max (1e-9, linear));
    return std::isfinite (db) ? std::max ((double) floorDb, db) : floorDb;
}

void averageSpectrum (const std::vector<double>& powerSums, int ticks, std::vector<float>& averagedDb)
{
    averagedDb.resize (powerSums.size());
    for (size_t i = 0; i < powerSums.size(); ++i)
    {
        // The mean is taken over power, not over dB. The added 1e-14 keeps the logarithm finite
        // for an empty bin and puts it at -140, the floor.
        const auto db = ticks > 0 ? 10.0 * std::log10 (powerSums[i] / ticks + 1e-14) : (double) floorDb;
        averagedDb[i] = std::isfinite (db) ? (float) db : floorDb;
    }
}

float bandLevel (const std::vector<float>& averagedDb, double rate, double lo, double hi, int ticks)
{
    // Written as a negated comparison so that a NaN rate is caught too.
    if (ticks == 0 || averagedDb.empty() || ! (rate > 0.0))
        return floorDb;

    double sum = 0.0;
    for (size_t k = 0; k < averagedDb.size(); ++k)
    {
        // Bin k lies at k * rate / 8192. At 48000 Hz the bins are about 5.86 Hz apart, so 20 to 60
        // Hz takes bins 4 to 10.
        const auto hz = (double) k * rate / analyserSize;
        if (hz >= lo && hz < hi)
            sum += std::pow (10.0, averagedDb[k] / 10.0);
    }

    // The sum stays zero when no bin falls inside the limits, which can happen in a band narrower
    // than the bin spacing.
    if (! (sum > 0.0) || ! std::isfinite (sum))
        return floorDb;
    // Two bins at -20 dB add up to 0.02, about -17 dB. Bins at the floor add up as well: seven of
    // them read about -131.5.
    return (float) std::max ((double) floorDb, 10.0 * std::log10 (sum));
}

std::uint64_t spanSince (std::int64_t lastPosition, std::uint64_t position, double rate)
{
    // A quarter of a second in frames: 12000 at 48000 Hz.
    const auto quarter = (std::uint64_t) (rate * 250.0 / 1000.0);
    // A negative position means there was no earlier tick to measure from.
    if (lastPosition < 0)
        return quarter;

    // Positions run over the whole ring, twice the longest span anyone may ask for.
    constexpr std::uint64_t ring = QUOR_SCOPE_RING_FRAMES;
    // Adding the ring before subtracting keeps the unsigned result from wrapping below zero: from
    // 100 frames before the ring's end to frame 50 is 150. An unchanged position gives 0.
    const auto elapsed = (position % ring + ring - (std::uint64_t) lastPosition % ring) % ring;
    return elapsed <= (std::uint64_t) (2.0 * rate) ? elapsed : quarter;
}

juce::var transportObject (const Transport& t)
{
    const auto num = std::max (1, t.sigNum);
    const auto den = std::max (1, t.sigDen);
    const auto ppq = finiteOr (t.ppq, 0.0);
    const auto barLength = std::max (0.001, num * 4.0 / den);
    // Bars count from 1: in 4/4, ppq 9 gives floor (2.25) + 1 = 3, and a position just before the
    // song start gives bar 0. The limits keep the conversion to a 64-bit integer defined.
    const auto bar = std::clamp (std::floor (ppq / barLength) + 1.0, -1.0e15, 1.0e15);

    auto* object = new juce::DynamicObject();
    object->setProperty ("playing", t.playing);
    object->setProperty ("bpm", finiteOr (t.bpm, 0.0));
    object->setProperty ("ppq", ppq);
    object->setProperty ("bar", (juce::int64) bar);
    object->setProperty ("sigNum", num);
    object->setProperty ("sigDen", den);
    return object;
}

// The meter record in the readings' groups and names, levels in dB.
juce::var metersObject (const QuorMeters& m)
{
    const auto read = [] (ReadingAs as, float value) -> double
    {
        switch (as)
        {
            case ReadingAs::levelDb: return levelDb (value);
            case ReadingAs::finiteOrZero: return finiteOr (value, 0.0);
            case ReadingAs::finiteOrFloor: return finiteOr (value, floorDb);
            case ReadingAs::loudness: return loudness (value);
            case ReadingAs::loudnessOrZero: return loudness (value, 0.0);
        }
        return 0.0;
    };

    auto* object = new juce::DynamicObject();
    for (const juce::String group : readingsGroups)
    {
        // The crest factor is computed here rather than read from a single meter field, so it
        // bypasses the field table.
        if (group == "crestDb")
        {
            // The louder channel is chosen separately for peak and for RMS, so the two may come
            // from different channels. A peak of 0.5 over an RMS of 0.125 gives about 12 dB; near
            // silence gives 0 instead of a division by zero.
            const auto peak = (double) std::max (m.peakL, m.peakR);
            const auto rms = (double) std::max (m.rmsL, m.rmsR);
            const auto crest = peak > 1e-9 && rms > 1e-9 ? 20.0 * std::log10 (peak / rms) : 0.0;
            object->setProperty (group, finiteOr (crest, 0.0));
            continue;
        }

        // Created only when a field brings a key, so a group without keyed values never gets an
        // empty object.
        juce::DynamicObject::Ptr members;
        for (const auto& field : meterFields)
        {
            if (field.readingsGroup == nullptr || group != field.readingsGroup)
                continue;
            for (int i = 0; i < field.count; ++i)
            {
                const auto value = read (field.readingAs, field.in (m)[i]);
                // A value without a key is the group's own value: the group becomes a plain number
                // instead of an object.
                if (field.readingsKeys[(size_t) i] == nullptr)
                {
                    object->setProperty (group, value);
                    continue;
                }
                if (members == nullptr)
                    members = new juce::DynamicObject();
                members->setProperty (field.readingsKeys[(size_t) i], value);
            }
        }
        if (members != nullptr)
            object->setProperty (group, juce::var (members.get()));
    }
    return object;
}

juce::var keyObject (const std::array<float, 12>& chromaSmoothed, double heardSeconds)
{
    float sum = 0.0f;
    for (auto v : chromaSmoothed)
        sum += v;

    // Scaled so that the twelve values add up to 1. With next to no energy, or a NaN sum, they
    // stay zero.
    std::array<float, 12> chroma {};
    if (sum > 1e-9f)
        for (size_t i = 0; i < chroma.size(); ++i)
            chroma[i] = chromaSmoothed[i] / sum;

    auto* object = new juce::DynamicObject();
    // Below two seconds or without energy the key fields are left out altogether, so a reader has
    // to check that "key" is present; "heardSeconds" and "chroma" are written either way.
    if (sum > 1e-6f && heardSeconds >= 2.0)
    {
        float correlation = 0.0f, margin = 0.0f;
        std::uint32_t runnerUp = 0;
        const auto key = quor_key_estimate (chroma.data(), &correlation, &margin, &runnerUp);
        // Keys from 12 up are minor and the remainder is the root: 21 gives 9, "A minor".
        const auto minor = key >= 12;
        object->setProperty ("key", (int) (key % 12));
        object->setProperty ("minor", minor);
        object->setProperty ("name", juce::String (names[key % 12]) + (minor ? " minor" : " major"));
        object->setProperty ("runnerUp", juce::String (names[runnerUp % 12]) + (runnerUp >= 12 ? " minor" : " major"));
        object->setProperty ("correlation", finiteOr (correlation, 0.0));
        object->setProperty ("margin", finiteOr (margin, 0.0));
    }

    object->setProperty ("heardSeconds", heardSeconds);
    juce::Array<juce::var> values;
    for (auto v : chroma)
        values.add (finiteOr (v, 0.0));
    object->setProperty ("chroma", values);
    return object;
}

juce::var build (const Inputs& in)
{
    auto* root = new juce::DynamicObject();
    // The var holds the reference that keeps root alive; the raw pointer is only used to fill it.
    juce::var document (root);

    root->setProperty ("format", 1);
    root->setProperty ("version", productVersion);
    root->setProperty ("id", in.id);
    root->setProperty ("instance", in.instance);
    root->setProperty ("updated", in.updatedMs);
    root->setProperty ("sampleRate", in.sampleRate);
    root->setProperty ("transport", transportObject (in.transport));
    root->setProperty ("meters", metersObject (in.meters));

    const auto rate = in.sampleRate;
    juce::Array<juce::var> bandList, thirdList, troubleList, dynamicsList;

    for (const auto& band : bands)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", band.name);
        entry->setProperty ("lo", band.lo);
        entry->setProperty ("hi", band.hi);
        entry->setProperty ("db", bandLevel (orEmpty (in.mid), rate, band.lo, band.hi, in.ticks));
        bandList.add (entry);
    }

    for (auto hz : troubleHz)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("hz", hz);
        entry->setProperty ("db", thirdLevel (in.mid, rate, hz, in.ticks));
        troubleList.add (entry);
    }

    for (auto hz : thirdCentres)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("hz", hz);
        entry->setProperty ("db", thirdLevel (in.mid, rate, hz, in.ticks));
        entry->setProperty ("l", thirdLevel (in.left, rate, hz, in.ticks));
        entry->setProperty ("r", thirdLevel (in.right, rate, hz, in.ticks));
        entry->setProperty ("s", thirdLevel (in.side, rate, hz, in.ticks));
        thirdList.add (entry);
    }

    // Without dynamics the list is still written, but empty.
    if (in.hasDynamics)
    {
        for (size_t k = 0; k < bands.size(); ++k)
        {
            const auto& d = in.dynamics[k];
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("name", bands[k].name);
            entry->setProperty ("transientDb", finiteOr (d.transientDb, 0.0));
            entry->setProperty ("correlation", finiteOr (d.correlation, 1.0));
            entry->setProperty ("midDb", finiteOr (d.midDb, floorDb));
            entry->setProperty ("sideDb", finiteOr (d.sideDb, floorDb));
            dynamicsList.add (entry);
        }
    }

    root->setProperty ("bands", bandList);
    root->setProperty ("thirds", thirdList);
    root->setProperty ("trouble", troubleList);
    root->setProperty ("dynamics", dynamicsList);

    static const char* const stateNames[3] = { "idle", "waiting", "capturing" };
    // Limited first, because it indexes stateNames.
    const auto state = std::clamp (in.capture.state, 0, 2);
    auto* capture = new juce::DynamicObject();
    capture->setProperty ("state", stateNames[state]);
    capture->setProperty ("name", state != 0 ? in.capture.name : juce::String());
    // Waiting reports a name but no progress yet.
    capture->setProperty ("progress", state == 2 ? std::clamp (finiteOr (in.capture.progress, 0.0), 0.0, 1.0) : 0.0);
    root->setProperty ("capture", capture);

    root->setProperty ("key", keyObject (in.chromaSmoothed, in.heardSeconds));
    return document;
}
} // namespace kestrine::readings
