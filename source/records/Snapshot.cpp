/*
 * Converts a snapshot to a JSON object and back, and maps spectra from one FFT grid to another.
 * Reading goes through small helpers that settle what a missing or unusual value becomes, so
 * fromVar can fill the record in one pass and judge it at the end. Writing mirrors this: toVar
 * uses the same keys and swaps out non-finite numbers, and toFileText formats its result. Spectra
 * travel inside the JSON as Base64 text. resample stands apart from the file format and works on
 * plain vectors.
 */
#include "records/Snapshot.h"

#include "common/Base64Floats.h"
#include "common/JsonText.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace kestrine
{
namespace
{
namespace Key
{
// Reading and writing share these keys, so a change here affects both at once, and files stored
// under the old key then read as lacking that field.
const juce::Identifier name ("name");
const juce::Identifier created ("created");
const juce::Identifier sampleRate ("sampleRate");
const juce::Identifier block ("block");
const juce::Identifier spectrum ("spectrum");
const juce::Identifier spaceL ("spaceL");
const juce::Identifier spaceR ("spaceR");
const juce::Identifier lufsI ("lufsI");
const juce::Identifier lufsS ("lufsS");
const juce::Identifier lra ("lra");
const juce::Identifier truePeak ("truePeak");
const juce::Identifier rms ("rms");
const juce::Identifier peak ("peak");
const juce::Identifier correlation ("correlation");
const juce::Identifier source ("source");
}

// JSON written by other tools may hold a field as another kind of value ("44100" for a rate,
// 7 for a name). Such values are read as juce::var converts them, so the file loads as its
// writer meant it. Null, arrays and objects carry no value for a field: they count as missing.
bool isScalar (const juce::var& v)
{
    // A key the object lacks comes back as a void var, which is none of these kinds, so it takes
    // the same path to the fallback as an explicit null.
    return v.isString() || v.isInt() || v.isInt64() || v.isDouble() || v.isBool();
}

// A finite number as var converts it, or nothing.
bool readNumber (const juce::var& v, double& out)
{
    if (! isScalar (v))
        return false;

    const auto d = static_cast<double> (v);

    // NaN has to stop here: it compares false with both bounds, so the clamps in floatOr and intOr
    // would let it through to their casts.
    if (! std::isfinite (d))
        return false;

    out = d;
    return true;
}

double doubleOr (const juce::var& v, double fallback)
{
    double d = fallback;
    return readNumber (v, d) ? d : fallback;
}

// Clamped first: converting an out-of-range double is undefined behaviour.
float floatOr (const juce::var& v, float fallback)
{
    // A finite value too large for a float keeps its sign and becomes the nearest limit, not the
    // fallback: 1e300 gives FLT_MAX.
    double d = 0.0;
    return readNumber (v, d) ? static_cast<float> (std::clamp (d, -(double) FLT_MAX, (double) FLT_MAX)) : fallback;
}

// Text is read as var reads an integer from text (its leading digits: "4096.5" is 4096), but
// through 64 bits and clamped, so a long run of digits cannot wrap into a small number.
int intOr (const juce::var& v, int fallback)
{
    if (v.isString())
        return static_cast<int> (std::clamp (v.toString().getLargeIntValue(), (juce::int64) INT_MIN, (juce::int64) INT_MAX));

    // A double holds each int exactly, so the bounds are exact too. The cast drops the fraction:
    // 8192.9 gives 8192, and 1e12 gives INT_MAX.
    double d = 0.0;
    return readNumber (v, d) ? static_cast<int> (std::clamp (d, (double) INT_MIN, (double) INT_MAX)) : fallback;
}

juce::String textOf (const juce::var& v)
{
    return isScalar (v) ? v.toString() : juce::String();
}

std::vector<float> floatsOf (const juce::var& v)
{
    return base64ToFloats (textOf (v));
}

juce::var finiteOr (double value, double none)
{
    return std::isfinite (value) ? value : none;
}
}

// Uses the same textOf as fromVar, so both agree on a file's name, but decodes no spectrum on the
// way.
juce::String Snapshot::nameIn (const juce::var& value)
{
    auto* object = value.getDynamicObject();
    return object != nullptr ? textOf (object->getProperty (Key::name)) : juce::String();
}

bool Snapshot::fromVar (const juce::var& value, Snapshot& record)
{
    auto* object = value.getDynamicObject();

    if (object == nullptr)
        return false;

    const auto get = [object] (const juce::Identifier& key)
    { return object->getProperty (key); };

    record.name = textOf (get (Key::name));
    record.created = textOf (get (Key::created));
    record.sampleRate = doubleOr (get (Key::sampleRate), 48000.0);
    record.block = intOr (get (Key::block), 8192);
    record.spectrum = floatsOf (get (Key::spectrum));
    record.spaceL = floatsOf (get (Key::spaceL));
    record.spaceR = floatsOf (get (Key::spaceR));
    record.lufsI = floatOr (get (Key::lufsI), noLoudness);
    record.lufsS = floatOr (get (Key::lufsS), noLoudness);
    record.lra = floatOr (get (Key::lra), 0.0f);
    record.truePeak = floatOr (get (Key::truePeak), 0.0f);
    record.rms = floatOr (get (Key::rms), 0.0f);
    record.peak = floatOr (get (Key::peak), 0.0f);
    record.correlation = floatOr (get (Key::correlation), 0.0f);
    record.source = textOf (get (Key::source));

    // A missing block has become 8192 by now and passes, while the text "abc" has become 0 and
    // fails. spaceL and spaceR are not tested, so a usable record may hold them at other sizes
    // than spectrum.
    return record.name.isNotEmpty() && record.spectrum.size() >= 3 && record.block > 0 && record.sampleRate > 0.0;
}

juce::var Snapshot::toVar() const
{
    // The Ptr owns the object while it is filled; the returned var takes its own reference, which
    // keeps the object alive after the Ptr is gone.
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty (Key::name, name);
    object->setProperty (Key::created, created);
    // A non-finite rate is written as 0, which fromVar then refuses, so such a record does not
    // load as usable.
    object->setProperty (Key::sampleRate, finiteOr (sampleRate, 0.0));
    object->setProperty (Key::block, block);
    object->setProperty (Key::spectrum, floatsToBase64 (spectrum));
    object->setProperty (Key::spaceL, floatsToBase64 (spaceL));
    object->setProperty (Key::spaceR, floatsToBase64 (spaceR));
    object->setProperty (Key::lufsI, finiteOr (lufsI, noLoudness));
    object->setProperty (Key::lufsS, finiteOr (lufsS, noLoudness));
    object->setProperty (Key::lra, finiteOr (lra, 0.0));
    object->setProperty (Key::truePeak, finiteOr (truePeak, 0.0));
    object->setProperty (Key::rms, finiteOr (rms, 0.0));
    object->setProperty (Key::peak, finiteOr (peak, 0.0));
    object->setProperty (Key::correlation, finiteOr (correlation, 0.0));
    object->setProperty (Key::source, source);
    return juce::var (object.get());
}

juce::String Snapshot::toFileText() const
{
    return formatJsonForFile (toVar());
}

juce::String Snapshot::currentTimeText()
{
    return juce::Time::getCurrentTime().toISO8601 (true);
}

void Snapshot::resample (const std::vector<float>& source, double sourceRate, int sourceBlock,
                         std::vector<float>& destination, int destinationBins,
                         double destinationRate, int destinationBlock, float tiltDbPerOctave)
{
    // Filling comes first, so each early return below still leaves the promised size and floor. It
    // also overwrites destination, so source must be a different vector.
    destination.assign (static_cast<size_t> (std::max (destinationBins, 0)), -140.0f);

    // Written as "not greater than zero" so that a NaN rate is refused along with zero and
    // negative ones.
    if (destinationBlock < 1 || ! (destinationRate > 0.0) || sourceBlock < 1 || ! (sourceRate > 0.0)
        || source.size() < 2 || destination.empty())
        return;

    const double sourceHz = sourceRate / sourceBlock;
    const double destinationHz = destinationRate / destinationBlock;
    const double last = static_cast<double> (source.size() - 1);

    for (size_t i = 0; i < destination.size(); ++i)
    {
        const double hz = static_cast<double> (i) * destinationHz;
        // Position in source bins. From 48000 Hz to 44100 Hz with equal blocks, bin 10 lands at 10
        // * 44100 / 48000 = 9.1875, so k is 9 and frac 0.1875.
        const double pos = std::clamp (hz / sourceHz, 0.0, last);
        const auto k = static_cast<size_t> (std::floor (pos));
        // At the last source bin there is no neighbour above; k1 then equals k and the
        // interpolation gives that bin's own value.
        const auto k1 = std::min (k + 1, source.size() - 1);
        const auto frac = static_cast<float> (pos - static_cast<double> (k));
        float value = source[k] + (source[k1] - source[k]) * frac;

        // log2 of 0 is minus infinity, so bin 0 must be skipped. With a tilt of 4.5, a bin at 4000
        // Hz gains 9 dB and one at 500 Hz loses 4.5 dB.
        if (hz > 1.0)
            value += tiltDbPerOctave * static_cast<float> (std::log2 (hz / 1000.0));

        destination[i] = value;
    }
}
}
