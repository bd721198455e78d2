#pragma once

#include <quor_dsp.h>
#include <array>
#include <cstddef>
#include <cstdint>

// The 35 automatable parameters, one row each: everything the host, the engine, the editor's
// relays and the page know of a parameter is written here and only here. The id constants,
// the parameter layout and the relays are made from these rows; the checks at the end hold
// them together when the program is compiled, and a test holds the page's own list to them.
namespace kestrine
{
// How the page binds a parameter: the web relay made for it and the control the page shows.
// It is also the parameter's kind: a range, a switch or a choice.
enum class RelayKind
{
    slider,
    toggle,
    combo
};

// How a range maps its value to the normalised 0..1 position.
enum class Mapping
{
    none,        // a switch or a choice
    logarithmic, // no quantisation step
    linear       // steps of 0.1 from the start of the range
};

// How a range shows its value and reads a typed one; switches and choices use the framework's.
enum class TextForm
{
    framework,
    hertz,
    highPass,
    lowPass,
    decibels,
    q
};

struct ChoiceLabels
{
    const char* const* labels = nullptr;
    int count = 0;
};

struct ParameterRow
{
    const char* id;   // the host's id, the relay's name and the page's key
    const char* name; // the host's display name
    RelayKind relay;
    Mapping mapping;
    float min, max;     // a range's ends; 0 and 1 for a switch; 0 and the last index for a choice
    float defaultValue; // a switch is off and a choice at its first label
    const char* label;  // the unit the host shows beside the value
    TextForm text;
    ChoiceLabels choices;
    std::uint32_t engineIndex; // the engine's parameter index, 0 to 34
    bool decibelsAsLinearGain; // the four gains travel to the engine as a linear factor
};

namespace parameterChoices
{
inline constexpr const char* bandModes[] = { "Off", "Solo", "Boost", "Cut", "Notch" };
inline constexpr const char* scenarios[] = { "Off",
                                             "Kick and bass adding",
                                             "Kick and bass cancelling",
                                             "Clash in the low-mids",
                                             "Out of phase stereo",
                                             "Too hot",
                                             "Far back and dull",
                                             "Presence bump",
                                             "A minor arpeggio",
                                             "Harsh transients",
                                             "Quiet, not thin" };
inline constexpr const char* troubleModes[] = { "Boost", "Cut" };
inline constexpr const char* slopes[] = { "24 dB", "48 dB" };
inline constexpr const char* monitors[] = { "Stereo", "Mono", "Mid", "Side" };
} // namespace parameterChoices

namespace parameterRows
{
template <std::size_t n>
constexpr ParameterRow choice (const char* id, const char* name, const char* const (&labels)[n], std::uint32_t engine)
{
    return { id, name, RelayKind::combo, Mapping::none, 0.0f, (float) (n - 1), 0.0f, "", TextForm::framework, { labels, (int) n }, engine, false };
}

constexpr ParameterRow toggle (const char* id, const char* name, std::uint32_t engine)
{
    return { id, name, RelayKind::toggle, Mapping::none, 0.0f, 1.0f, 0.0f, "", TextForm::framework, {}, engine, false };
}

constexpr ParameterRow logRange (const char* id, const char* name, float min, float max, float defaultValue,
                                 const char* label, TextForm text, std::uint32_t engine)
{
    return { id, name, RelayKind::slider, Mapping::logarithmic, min, max, defaultValue, label, text, {}, engine, false };
}

constexpr ParameterRow linearRange (const char* id, const char* name, float min, float max, float defaultValue,
                                    std::uint32_t engine, bool asLinearGain)
{
    return { id, name, RelayKind::slider, Mapping::linear, min, max, defaultValue, "dB", TextForm::decibels, {}, engine, asLinearGain };
}
} // namespace parameterRows

// In host order: the order of creation, of the host's list and of the saved state.
inline constexpr std::array<ParameterRow, 35> parameterTable = []
{
    using namespace parameterRows;
    namespace labels = parameterChoices;
    constexpr auto hertz = TextForm::hertz;
    constexpr bool asGain = true, asIs = false;
    return std::array<ParameterRow, 35> { {
        logRange ("hp.freq", "High-pass", 10, 20000, 10, "Hz", TextForm::highPass, QUOR_PARAM_HP_FREQ),
        logRange ("lp.freq", "Low-pass", 100, 20000, 20000, "Hz", TextForm::lowPass, QUOR_PARAM_LP_FREQ),
        choice ("band.mode", "Band mode", labels::bandModes, QUOR_PARAM_BAND_MODE),
        logRange ("band.freq", "Band frequency", 20, 20000, 1000, "Hz", hertz, QUOR_PARAM_BAND_FREQ),
        logRange ("band.q", "Band Q", 0.3f, 20, 2, "", TextForm::q, QUOR_PARAM_BAND_Q),
        linearRange ("band.gain", "Band gain", 0, 24, 9, QUOR_PARAM_BAND_GAIN, asIs),
        toggle ("trainer", "Pink noise trainer", QUOR_PARAM_TRAINER),
        choice ("simulate", "Simulate", labels::scenarios, QUOR_PARAM_SIMULATE),
        toggle ("listen.sub", "Listen Sub", QUOR_PARAM_LISTEN_FIRST + 0),
        toggle ("listen.kickbass", "Listen Kick & Bass", QUOR_PARAM_LISTEN_FIRST + 1),
        toggle ("listen.lowmid", "Listen Low-mid", QUOR_PARAM_LISTEN_FIRST + 2),
        toggle ("listen.mid", "Listen Mid", QUOR_PARAM_LISTEN_FIRST + 3),
        toggle ("listen.presence", "Listen Presence", QUOR_PARAM_LISTEN_FIRST + 4),
        toggle ("listen.highs", "Listen Highs", QUOR_PARAM_LISTEN_FIRST + 5),
        toggle ("listen.air", "Listen Air", QUOR_PARAM_LISTEN_FIRST + 6),
        toggle ("trouble.100", "Trouble 100 Hz", QUOR_PARAM_TROUBLE_FIRST + 0),
        toggle ("trouble.250", "Trouble 250 Hz", QUOR_PARAM_TROUBLE_FIRST + 1),
        toggle ("trouble.500", "Trouble 500 Hz", QUOR_PARAM_TROUBLE_FIRST + 2),
        toggle ("trouble.4k", "Trouble 4 kHz", QUOR_PARAM_TROUBLE_FIRST + 3),
        toggle ("trouble.6k", "Trouble 6 kHz", QUOR_PARAM_TROUBLE_FIRST + 4),
        choice ("trouble.cut", "Trouble mode", labels::troubleModes, QUOR_PARAM_TROUBLE_CUT),
        logRange ("xover.low", "Low crossover", 20, 2000, 300, "Hz", hertz, QUOR_PARAM_XOVER_LOW),
        logRange ("xover.high", "High crossover", 500, 20000, 4160, "Hz", hertz, QUOR_PARAM_XOVER_HIGH),
        choice ("xover.slope", "Crossover slope", labels::slopes, QUOR_PARAM_XOVER_SLOPE),
        linearRange ("xover.gain.low", "Low gain", -24, 24, 0, QUOR_PARAM_XOVER_GAIN_LOW, asGain),
        linearRange ("xover.gain.mid", "Mid gain", -24, 24, 0, QUOR_PARAM_XOVER_GAIN_MID, asGain),
        linearRange ("xover.gain.high", "High gain", -24, 24, 0, QUOR_PARAM_XOVER_GAIN_HIGH, asGain),
        toggle ("xover.solo.low", "Solo low", QUOR_PARAM_XOVER_SOLO_LOW),
        toggle ("xover.solo.mid", "Solo mid", QUOR_PARAM_XOVER_SOLO_MID),
        toggle ("xover.solo.high", "Solo high", QUOR_PARAM_XOVER_SOLO_HIGH),
        toggle ("polarity.left", "Invert L", QUOR_PARAM_POLARITY_LEFT),
        toggle ("polarity.right", "Invert R", QUOR_PARAM_POLARITY_RIGHT),
        choice ("monitor", "Monitor", labels::monitors, QUOR_PARAM_MONITOR),
        toggle ("levelmatch", "Level match", QUOR_PARAM_LEVEL_MATCH),
        linearRange ("output.gain", "Output", -24, 24, 0, QUOR_PARAM_OUTPUT_GAIN, asGain),
    } };
}();

namespace parameterChecks
{
constexpr bool sameText (const char* a, const char* b)
{
    while (*a != 0 && *a == *b)
        ++a, ++b;
    return *a == *b;
}

// Exact equality, for the whole numbers a switch's or a choice's row holds.
constexpr bool exactly (float a, float b)
{
    return a <= b && b <= a;
}

constexpr bool idsAreUnique()
{
    for (std::size_t i = 0; i < parameterTable.size(); ++i)
        for (std::size_t j = i + 1; j < parameterTable.size(); ++j)
            if (sameText (parameterTable[i].id, parameterTable[j].id))
                return false;
    return true;
}

// Every engine parameter is reached by exactly one row.
constexpr bool engineIndicesAreEachUsedOnce()
{
    for (std::uint32_t index = 0; index < QUOR_PARAM_COUNT; ++index)
    {
        int rows = 0;
        for (const auto& row : parameterTable)
            rows += row.engineIndex == index ? 1 : 0;
        if (rows != 1)
            return false;
    }
    return true;
}

constexpr bool rowIsWhole (const ParameterRow& row)
{
    switch (row.relay)
    {
        case RelayKind::slider:
            return row.mapping != Mapping::none && row.text != TextForm::framework && row.min < row.max
                   && row.min <= row.defaultValue && row.defaultValue <= row.max && row.choices.count == 0
                   && (row.min > 0.0f || row.mapping == Mapping::linear);
        case RelayKind::toggle:
            return row.mapping == Mapping::none && row.text == TextForm::framework && row.choices.count == 0
                   && exactly (row.defaultValue, 0.0f) && ! row.decibelsAsLinearGain;
        case RelayKind::combo:
            return row.mapping == Mapping::none && row.text == TextForm::framework && row.choices.count > 1
                   && exactly (row.max, (float) (row.choices.count - 1)) && exactly (row.defaultValue, 0.0f)
                   && ! row.decibelsAsLinearGain;
    }
    return false;
}

constexpr bool everyRowIsWhole()
{
    for (const auto& row : parameterTable)
        if (! rowIsWhole (row))
            return false;
    return true;
}

static_assert (parameterTable.size() == QUOR_PARAM_COUNT, "one row per engine parameter");
static_assert (idsAreUnique(), "two rows share an id");
static_assert (engineIndicesAreEachUsedOnce(), "an engine parameter is reached by no row or by two");
static_assert (everyRowIsWhole(), "a row's kind, range, default, texts or choices do not fit together");
} // namespace parameterChecks
} // namespace kestrine
