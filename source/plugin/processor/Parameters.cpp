#include "plugin/processor/Parameters.h"
#include <quor_dsp.h>
#include <cmath>
#include <map>

namespace kestrine
{
namespace
{
constexpr float hpOffAtOrBelow = 10.5f;
constexpr float lpOffAtOrAbove = 19990.0f;

// A logarithmic mapping between min and max with no quantisation step.
juce::NormalisableRange<float> logRange (float min, float max)
{
    return { min,
             max,
             [] (float start, float end, float position)
             { return start * std::pow (end / start, juce::jlimit (0.0f, 1.0f, position)); },
             [] (float start, float end, float value)
             { return std::log (juce::jlimit (start, end, value) / start) / std::log (end / start); },
             [] (float start, float end, float value) { return juce::jlimit (start, end, value); } };
}

juce::NormalisableRange<float> linearRange (float min, float max)
{
    return { min, max, 0.1f, 1.0f };
}

using TextFromValue = juce::String (*) (float, int);
using ValueFromText = float (*) (const juce::String&);

std::unique_ptr<juce::AudioParameterFloat> floatParam (const char* id, const char* name,
                                                       juce::NormalisableRange<float> range, float defaultValue,
                                                       const char* label, TextFromValue toText,
                                                       ValueFromText fromText)
{
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withLabel (label)
                          .withStringFromValueFunction (toText)
                          .withValueFromStringFunction (fromText);
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, std::move (range),
                                                        defaultValue, attributes);
}

std::unique_ptr<juce::AudioParameterFloat> hzParam (const char* id, const char* name, TextFromValue toText,
                                                    ValueFromText fromText, float min, float max,
                                                    float defaultValue)
{
    return floatParam (id, name, logRange (min, max), defaultValue, "Hz", toText, fromText);
}

std::unique_ptr<juce::AudioParameterFloat> dbParam (const char* id, const char* name)
{
    return floatParam (id, name, linearRange (-24.0f, 24.0f), 0.0f, "dB", dbToString, dbFromText);
}

std::unique_ptr<juce::AudioParameterBool> switchParam (const char* id, const char* name)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, false);
}

std::unique_ptr<juce::AudioParameterChoice> choiceParam (const char* id, const char* name,
                                                         const juce::StringArray& labels)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, labels, 0);
}

bool hasDigit (const juce::String& text)
{
    return text.containsAnyOf ("0123456789");
}

// The leading decimal number of the text, and whatever follows it.
float leadingNumber (const juce::String& text, juce::String* rest = nullptr)
{
    const auto trimmed = text.trimStart(); // must outlive the pointer into it
    auto p = trimmed.getCharPointer();
    const auto value = juce::CharacterFunctions::readDoubleValue (p);
    if (rest != nullptr)
        *rest = juce::String (p).trim();
    return (float) value;
}

juce::String fixed (float value, int decimals)
{
    return juce::String (value, decimals);
}
} // namespace

const std::array<const char*, 7> listenNames { "Listen Sub",     "Listen Kick & Bass", "Listen Low-mid", "Listen Mid",
                                               "Listen Presence", "Listen Highs",       "Listen Air" };

const std::array<const char*, 5> troubleNames { "Trouble 100 Hz", "Trouble 250 Hz", "Trouble 500 Hz",
                                                "Trouble 4 kHz", "Trouble 6 kHz" };

juce::String hzToString (float value, int)
{
    if (value >= 1000.0f)
        return fixed (value / 1000.0f, value < 10000.0f ? 2 : 1) + " kHz";
    return juce::String ((long long) std::nearbyint (value)) + " Hz";
}

juce::String hpToString (float value, int maximumLength)
{
    return value <= hpOffAtOrBelow ? juce::String ("Off") : hzToString (value, maximumLength);
}

juce::String lpToString (float value, int maximumLength)
{
    return value >= lpOffAtOrAbove ? juce::String ("Off") : hzToString (value, maximumLength);
}

juce::String dbToString (float value, int)
{
    return fixed (value, 1) + " dB";
}

juce::String qToString (float value, int)
{
    return fixed (value, 2);
}

float hzFromText (const juce::String& text)
{
    if (! hasDigit (text))
        return 0.0f; // not a frequency: the parameter clamps it to the bottom of its range
    juce::String unit;
    const auto number = leadingNumber (text, &unit);
    return unit.startsWithIgnoreCase ("k") ? number * 1000.0f : number;
}

float hpFromText (const juce::String& text)
{
    return text.trim().equalsIgnoreCase ("off") ? 10.0f : hzFromText (text);
}

float lpFromText (const juce::String& text)
{
    return text.trim().equalsIgnoreCase ("off") ? 20000.0f : hzFromText (text);
}

float dbFromText (const juce::String& text)
{
    return leadingNumber (text);
}

float qFromText (const juce::String& text)
{
    return leadingNumber (text);
}

float decibelsToEngineGain (float decibels) noexcept
{
    return decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}

namespace
{
constexpr auto slider = RelayKind::slider, toggle = RelayKind::toggle, combo = RelayKind::combo;
}

const std::array<ParameterRow, ParamID::count> parameterTable { {
    { ParamID::hpFreq, QUOR_PARAM_HP_FREQ, slider, false },
    { ParamID::lpFreq, QUOR_PARAM_LP_FREQ, slider, false },
    { ParamID::bandMode, QUOR_PARAM_BAND_MODE, combo, false },
    { ParamID::bandFreq, QUOR_PARAM_BAND_FREQ, slider, false },
    { ParamID::bandQ, QUOR_PARAM_BAND_Q, slider, false },
    { ParamID::bandGain, QUOR_PARAM_BAND_GAIN, slider, false },
    { ParamID::trainer, QUOR_PARAM_TRAINER, toggle, false },
    { ParamID::simulate, QUOR_PARAM_SIMULATE, combo, false },
    { ParamID::listenIds[0], QUOR_PARAM_LISTEN_FIRST + 0, toggle, false },
    { ParamID::listenIds[1], QUOR_PARAM_LISTEN_FIRST + 1, toggle, false },
    { ParamID::listenIds[2], QUOR_PARAM_LISTEN_FIRST + 2, toggle, false },
    { ParamID::listenIds[3], QUOR_PARAM_LISTEN_FIRST + 3, toggle, false },
    { ParamID::listenIds[4], QUOR_PARAM_LISTEN_FIRST + 4, toggle, false },
    { ParamID::listenIds[5], QUOR_PARAM_LISTEN_FIRST + 5, toggle, false },
    { ParamID::listenIds[6], QUOR_PARAM_LISTEN_FIRST + 6, toggle, false },
    { ParamID::troubleIds[0], QUOR_PARAM_TROUBLE_FIRST + 0, toggle, false },
    { ParamID::troubleIds[1], QUOR_PARAM_TROUBLE_FIRST + 1, toggle, false },
    { ParamID::troubleIds[2], QUOR_PARAM_TROUBLE_FIRST + 2, toggle, false },
    { ParamID::troubleIds[3], QUOR_PARAM_TROUBLE_FIRST + 3, toggle, false },
    { ParamID::troubleIds[4], QUOR_PARAM_TROUBLE_FIRST + 4, toggle, false },
    { ParamID::troubleCut, QUOR_PARAM_TROUBLE_CUT, combo, false },
    { ParamID::xoverLow, QUOR_PARAM_XOVER_LOW, slider, false },
    { ParamID::xoverHigh, QUOR_PARAM_XOVER_HIGH, slider, false },
    { ParamID::xoverSlope, QUOR_PARAM_XOVER_SLOPE, combo, false },
    { ParamID::gainLow, QUOR_PARAM_XOVER_GAIN_LOW, slider, true },
    { ParamID::gainMid, QUOR_PARAM_XOVER_GAIN_MID, slider, true },
    { ParamID::gainHigh, QUOR_PARAM_XOVER_GAIN_HIGH, slider, true },
    { ParamID::soloLow, QUOR_PARAM_XOVER_SOLO_LOW, toggle, false },
    { ParamID::soloMid, QUOR_PARAM_XOVER_SOLO_MID, toggle, false },
    { ParamID::soloHigh, QUOR_PARAM_XOVER_SOLO_HIGH, toggle, false },
    { ParamID::polarityLeft, QUOR_PARAM_POLARITY_LEFT, toggle, false },
    { ParamID::polarityRight, QUOR_PARAM_POLARITY_RIGHT, toggle, false },
    { ParamID::monitor, QUOR_PARAM_MONITOR, combo, false },
    { ParamID::levelMatch, QUOR_PARAM_LEVEL_MATCH, toggle, false },
    { ParamID::outputGain, QUOR_PARAM_OUTPUT_GAIN, slider, true },
} };

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    // Each parameter's range and texts; the table gives their order.
    std::map<juce::String, std::unique_ptr<juce::RangedAudioParameter>> made;
    struct Maker
    {
        std::map<juce::String, std::unique_ptr<juce::RangedAudioParameter>>& into;
        void add (std::unique_ptr<juce::RangedAudioParameter> p) { into[p->getParameterID()] = std::move (p); }
    } layout { made };

    layout.add (hzParam (ParamID::hpFreq, "High-pass", hpToString, hpFromText, 10.0f, 20000.0f, 10.0f));
    layout.add (hzParam (ParamID::lpFreq, "Low-pass", lpToString, lpFromText, 100.0f, 20000.0f, 20000.0f));
    layout.add (choiceParam (ParamID::bandMode, "Band mode", { "Off", "Solo", "Boost", "Cut", "Notch" }));
    layout.add (hzParam (ParamID::bandFreq, "Band frequency", hzToString, hzFromText, 20.0f, 20000.0f, 1000.0f));
    layout.add (floatParam (ParamID::bandQ, "Band Q", logRange (0.3f, 20.0f), 2.0f, "", qToString, qFromText));
    layout.add (floatParam (ParamID::bandGain, "Band gain", linearRange (0.0f, 24.0f), 9.0f, "dB", dbToString,
                            dbFromText));
    layout.add (switchParam (ParamID::trainer, "Pink noise trainer"));
    layout.add (choiceParam (ParamID::simulate, "Simulate",
                             { "Off", "Kick and bass adding", "Kick and bass cancelling", "Clash in the low-mids",
                               "Out of phase stereo", "Too hot", "Far back and dull", "Presence bump",
                               "A minor arpeggio", "Harsh transients", "Quiet, not thin" }));

    for (size_t i = 0; i < listenNames.size(); ++i)
        layout.add (switchParam (ParamID::listenIds[i], listenNames[i]));
    for (size_t i = 0; i < troubleNames.size(); ++i)
        layout.add (switchParam (ParamID::troubleIds[i], troubleNames[i]));

    layout.add (choiceParam (ParamID::troubleCut, "Trouble mode", { "Boost", "Cut" }));
    layout.add (hzParam (ParamID::xoverLow, "Low crossover", hzToString, hzFromText, 20.0f, 2000.0f, 300.0f));
    layout.add (hzParam (ParamID::xoverHigh, "High crossover", hzToString, hzFromText, 500.0f, 20000.0f, 4160.0f));
    layout.add (choiceParam (ParamID::xoverSlope, "Crossover slope", { "24 dB", "48 dB" }));
    layout.add (dbParam (ParamID::gainLow, "Low gain"));
    layout.add (dbParam (ParamID::gainMid, "Mid gain"));
    layout.add (dbParam (ParamID::gainHigh, "High gain"));
    layout.add (switchParam (ParamID::soloLow, "Solo low"));
    layout.add (switchParam (ParamID::soloMid, "Solo mid"));
    layout.add (switchParam (ParamID::soloHigh, "Solo high"));
    layout.add (switchParam (ParamID::polarityLeft, "Invert L"));
    layout.add (switchParam (ParamID::polarityRight, "Invert R"));
    layout.add (choiceParam (ParamID::monitor, "Monitor", { "Stereo", "Mono", "Mid", "Side" }));
    layout.add (switchParam (ParamID::levelMatch, "Level match"));
    layout.add (dbParam (ParamID::outputGain, "Output"));

    juce::AudioProcessorValueTreeState::ParameterLayout ordered;
    for (const auto& row : parameterTable)
    {
        auto found = made.find (row.id);
        jassert (found != made.end()); // a row of the table without its range and texts
        if (found != made.end())
            ordered.add (std::move (found->second));
    }
    jassert (made.size() == parameterTable.size()); // a parameter outside the table
    return ordered;
}
} // namespace kestrine
