/*
 * Turns the rows of the parameter table into the framework's parameters and converts their values
 * to and from text. createParameterLayout walks the rows in order, and makeParameter chooses a
 * float, bool or choice parameter by the row's kind. For a range it also picks the mapping and a
 * matching pair of text functions. decibelsToEngineGain stands apart from the layout: the
 * processor uses it when it sends the gains to the engine.
 */
#include "plugin/processor/Parameters.h"
#include <quor_dsp.h>
#include <cmath>
#include <cstring>

namespace kestrine
{
namespace
{
// A logarithmic mapping between min and max with no quantisation step.
juce::NormalisableRange<float> logRange (float min, float max)
{
    // Position p gives start * (end / start)^p, so 20 to 20000 at 0.5 gives about 632. The start
    // must be above zero, which the table's checks demand of each logarithmic row. Clamping the
    // value before the logarithm keeps a typed 0 from reaching log(0).
    return { min,
             max,
             [] (float start, float end, float position)
             { return start * std::pow (end / start, juce::jlimit (0.0f, 1.0f, position)); },
             [] (float start, float end, float value)
             { return std::log (juce::jlimit (start, end, value) / start) / std::log (end / start); },
             [] (float start, float end, float value)
             { return juce::jlimit (start, end, value); } };
}

juce::NormalisableRange<float> linearRange (float min, float max)
{
    // A skew of 1 keeps position proportional to value: in -24 to 24, 0 dB sits at 0.5.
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
    // The 1 is the framework's version hint for the parameter, separate from the id.
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, std::move (range),
                                                        defaultValue, attributes);
}

std::unique_ptr<juce::AudioParameterBool> switchParam (const char* id, const char* name)
{
    // The default is fixed here and not taken from the row; the table's checks hold a switch's
    // default to 0, so the two agree.
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, false);
}

std::unique_ptr<juce::AudioParameterChoice> choiceParam (const char* id, const char* name,
                                                         const juce::StringArray& labels)
{
    // Index 0 is the first label, which the table's checks also require as a choice's default.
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
    // Reading moves p past the number, so what is left is the unit: "1.5 kHz" gives 1.5 and "kHz".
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

juce::String hzToString (float value, int)
{
    // Two decimals below 10 kHz and one from there up: 1500 reads "1.50 kHz" and 12000 reads "12.0
    // kHz".
    if (value >= 1000.0f)
        return fixed (value / 1000.0f, value < 10000.0f ? 2 : 1) + " kHz";
    return juce::String ((long long) std::nearbyint (value)) + " Hz";
}

juce::String hpToString (float value, int maximumLength)
{
    // The engine library's own constant decides when the filter reads as off, so the text follows
    // the engine.
    return value <= QUOR_HIGH_PASS_OFF_HZ ? juce::String ("Off") : hzToString (value, maximumLength);
}

juce::String lpToString (float value, int maximumLength)
{
    return value >= QUOR_LOW_PASS_OFF_HZ ? juce::String ("Off") : hzToString (value, maximumLength);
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
    // Only the first letter of the unit counts, so "2k" and "2 kHz" both give 2000, while "440"
    // and "440 Hz" give 440.
    return unit.startsWithIgnoreCase ("k") ? number * 1000.0f : number;
}

float hpFromText (const juce::String& text)
{
    // 10 is the bottom of the high-pass row's range and its default; keep it equal to the row.
    return text.trim().equalsIgnoreCase ("off") ? 10.0f : hzFromText (text);
}

float lpFromText (const juce::String& text)
{
    // 20000 is the top of the low-pass row's range and its default; keep it equal to the row.
    return text.trim().equalsIgnoreCase ("off") ? 20000.0f : hzFromText (text);
}

float dbFromText (const juce::String& text)
{
    return leadingNumber (text);
}

float qFromText (const juce::String& text)
{
    // Text without a number gives 0, which the range then raises to its lowest Q, 0.3.
    return leadingNumber (text);
}

float decibelsToEngineGain (float decibels) noexcept
{
    // Multiplying by 0.05 divides by 20: 0 dB gives 1, -6 dB about 0.501 and 24 dB about 15.85.
    return decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}

namespace
{
struct TextFunctions
{
    TextFromValue toText;
    ValueFromText fromText;
};

TextFunctions textFunctions (TextForm form)
{
    switch (form)
    {
        case TextForm::hertz: return { hzToString, hzFromText };
        case TextForm::highPass: return { hpToString, hpFromText };
        case TextForm::lowPass: return { lpToString, lpFromText };
        case TextForm::decibels: return { dbToString, dbFromText };
        case TextForm::q: return { qToString, qFromText };
        case TextForm::framework: break;
    }
    // No range row gets here, because the table's checks refuse a slider that uses the framework's
    // text.
    return { nullptr, nullptr };
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterRow& row)
{
    switch (row.relay)
    {
        case RelayKind::slider:
        {
            const auto texts = textFunctions (row.text);
            return floatParam (row.id, row.name,
                               row.mapping == Mapping::logarithmic ? logRange (row.min, row.max)
                                                                   : linearRange (row.min, row.max),
                               row.defaultValue, row.label, texts.toText, texts.fromText);
        }
        case RelayKind::toggle: return switchParam (row.id, row.name);
        case RelayKind::combo:
        {
            juce::StringArray labels;
            // Labels are added in table order, since a label's position is the value that the
            // parameter stores and the engine receives.
            for (int i = 0; i < row.choices.count; ++i)
                labels.add (juce::String::fromUTF8 (row.choices.labels[i]));
            return choiceParam (row.id, row.name, labels);
        }
    }
    return nullptr;
}

template <size_t n>
std::array<const char*, n> namesOf (const char* const (&ids)[n])
{
    // Names start as null, and an id that matches no row leaves its entry null. The pointers refer
    // to the table's string literals, so they stay valid for the whole run.
    std::array<const char*, n> names {};
    for (size_t i = 0; i < n; ++i)
        for (const auto& row : parameterTable)
            if (std::strcmp (row.id, ids[i]) == 0)
                names[i] = row.name;
    return names;
}
} // namespace

// Filled during static initialisation, so a static initialiser in another source file must not
// rely on these two arrays.
const std::array<const char*, 7> listenNames = namesOf (ParamID::listenIds);
const std::array<const char*, 5> troubleNames = namesOf (ParamID::troubleIds);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& row : parameterTable)
        layout.add (makeParameter (row));
    return layout;
}
} // namespace kestrine
