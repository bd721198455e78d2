// The 35 parameters as the host, the editor and the engine see them: ids, names, ranges,
// defaults, labels, order, engine indices, display texts and typed texts.
#include "plugin/editor/EditorRelays.h"
#include "plugin/processor/Parameters.h"
#include "plugin/processor/PluginProcessor.h"
#include <gtest/gtest.h>
#include <cmath>
#include <map>
#include <set>

namespace
{
// Each kind stands for one JUCE parameter class: AudioParameterFloat, AudioParameterBool or
// AudioParameterChoice. GoldenTableInHostOrder checks the class by a cast, and the round-trip test
// uses the kind to pick out the ranges.
enum class Kind
{
    continuous,
    toggle,
    choice
};

// One expected parameter, written out as literals instead of being taken from
// kestrine::parameterTable, so that a changed id, name, range or default there fails here instead
// of changing both sides at once.
struct Golden
{
    const char* id;
    const char* name;
    Kind kind;
    float min, max; // continuous: range; choice: 0 and the last index
    // In real units, not normalised: Hz, dB or Q for a range, 0 or 1 for a toggle, the index for a
    // choice.
    float defaultValue;
    // Empty where there is no unit. The round-trip test also reads it to decide how coarse a
    // displayed text may be, so among the ranges an empty label is taken to mean Q.
    const char* label;
    // Separate from the host position: "trainer" is row 6 of this table but engine index 20.
    // Moving a row must leave this number alone.
    int engineIndex;
};

// Host order is the order of this table.
const Golden golden[] = {
    { "hp.freq", "High-pass", Kind::continuous, 10, 20000, 10, "Hz", 0 },
    { "lp.freq", "Low-pass", Kind::continuous, 100, 20000, 20000, "Hz", 1 },
    { "band.mode", "Band mode", Kind::choice, 0, 4, 0, "", 2 },
    { "band.freq", "Band frequency", Kind::continuous, 20, 20000, 1000, "Hz", 3 },
    { "band.q", "Band Q", Kind::continuous, 0.3f, 20, 2, "", 4 },
    { "band.gain", "Band gain", Kind::continuous, 0, 24, 9, "dB", 19 },
    { "trainer", "Pink noise trainer", Kind::toggle, 0, 1, 0, "", 20 },
    { "simulate", "Simulate", Kind::choice, 0, 10, 0, "", 34 },
    { "listen.sub", "Listen Sub", Kind::toggle, 0, 1, 0, "", 21 },
    { "listen.kickbass", "Listen Kick & Bass", Kind::toggle, 0, 1, 0, "", 22 },
    { "listen.lowmid", "Listen Low-mid", Kind::toggle, 0, 1, 0, "", 23 },
    { "listen.mid", "Listen Mid", Kind::toggle, 0, 1, 0, "", 24 },
    { "listen.presence", "Listen Presence", Kind::toggle, 0, 1, 0, "", 25 },
    { "listen.highs", "Listen Highs", Kind::toggle, 0, 1, 0, "", 26 },
    { "listen.air", "Listen Air", Kind::toggle, 0, 1, 0, "", 27 },
    { "trouble.100", "Trouble 100 Hz", Kind::toggle, 0, 1, 0, "", 28 },
    { "trouble.250", "Trouble 250 Hz", Kind::toggle, 0, 1, 0, "", 29 },
    { "trouble.500", "Trouble 500 Hz", Kind::toggle, 0, 1, 0, "", 30 },
    { "trouble.4k", "Trouble 4 kHz", Kind::toggle, 0, 1, 0, "", 31 },
    { "trouble.6k", "Trouble 6 kHz", Kind::toggle, 0, 1, 0, "", 32 },
    { "trouble.cut", "Trouble mode", Kind::choice, 0, 1, 0, "", 33 },
    { "xover.low", "Low crossover", Kind::continuous, 20, 2000, 300, "Hz", 9 },
    { "xover.high", "High crossover", Kind::continuous, 500, 20000, 4160, "Hz", 10 },
    { "xover.slope", "Crossover slope", Kind::choice, 0, 1, 0, "", 11 },
    { "xover.gain.low", "Low gain", Kind::continuous, -24, 24, 0, "dB", 12 },
    { "xover.gain.mid", "Mid gain", Kind::continuous, -24, 24, 0, "dB", 13 },
    { "xover.gain.high", "High gain", Kind::continuous, -24, 24, 0, "dB", 14 },
    { "xover.solo.low", "Solo low", Kind::toggle, 0, 1, 0, "", 15 },
    { "xover.solo.mid", "Solo mid", Kind::toggle, 0, 1, 0, "", 16 },
    { "xover.solo.high", "Solo high", Kind::toggle, 0, 1, 0, "", 17 },
    { "polarity.left", "Invert L", Kind::toggle, 0, 1, 0, "", 5 },
    { "polarity.right", "Invert R", Kind::toggle, 0, 1, 0, "", 6 },
    { "monitor", "Monitor", Kind::choice, 0, 3, 0, "", 7 },
    { "levelmatch", "Level match", Kind::toggle, 0, 1, 0, "", 18 },
    { "output.gain", "Output", Kind::continuous, -24, 24, 0, "dB", 8 },
};

// All tests of this suite share one processor, built once. They only convert values and texts and
// never set a parameter; a test that did would have to put the value back, because
// GoldenTableInHostOrder expects the current values to be the defaults.
class Parameters : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { processor = new KestrineAudioProcessor(); }
    static void TearDownTestSuite()
    {
        delete processor;
        processor = nullptr;
    }

    // Throws on an unknown id, since a function that returns a reference cannot use the ASSERT
    // macros. GoogleTest reports the exception as a failure of the running test, and the message
    // names the id.
    static juce::RangedAudioParameter& param (const char* id)
    {
        auto* p = processor->parameters.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + id);
        return *p;
    }

    // Goes the way a host does: the real value is normalised first, then turned into text. For a
    // choice the value is the index, so "band.mode" at 3 becomes 0.75 and shows "Cut". The 0 means
    // no length limit.
    static juce::String text (const char* id, float value)
    {
        auto& p = param (id);
        return p.getText (p.convertTo0to1 (value), 0);
    }

    // The reverse of text(): the parameter parses the typed text to a normalised position, which
    // is then mapped back to real units. "Notch" gives position 1, so index 4 of "band.mode".
    static float valueForText (const char* id, const juce::String& typed)
    {
        auto& p = param (id);
        return p.convertFrom0to1 (p.getValueForText (typed));
    }

    static inline KestrineAudioProcessor* processor = nullptr;
};

TEST_F (Parameters, GoldenTableInHostOrder)
{
    const auto& list = processor->getParameters();
    // Both sizes are asserted before the loop, which indexes the host list, the golden table and
    // parameterTable with the same i.
    ASSERT_EQ (list.size(), 35);
    ASSERT_EQ (std::size (golden), 35u);

    for (int i = 0; i < 35; ++i)
    {
        const auto& g = golden[i];
        SCOPED_TRACE (g.id);
        // The host list holds plain AudioProcessorParameter pointers; the id, the range and the
        // conversions used below need the ranged class.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (list[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), g.id);
        // JUCE uses this hint when it orders Audio Unit parameters, so a different hint on one
        // parameter could move it in such hosts.
        EXPECT_EQ (ranged->getVersionHint(), 1);
        // The limit of 100 characters is longer than every name in the table, so nothing is cut
        // off before the comparison.
        EXPECT_EQ (ranged->getName (100), juce::String (g.name));
        EXPECT_EQ (ranged->getLabel(), juce::String (g.label));
        EXPECT_EQ (ranged->getParameterID(), juce::String (g.id));
        // parameterTable must have the same row order as the host list, because getParameterValue
        // below is called with the host position too.
        EXPECT_STREQ (kestrine::parameterTable[(size_t) i].id, g.id);
        EXPECT_EQ ((int) kestrine::parameterTable[(size_t) i].engineIndex, g.engineIndex);

        // Only the continuous kind has its range compared. For a choice the number of entries
        // follows from the last index: "monitor" has max 3, so 4 choices. For a toggle the class
        // alone is checked.
        switch (g.kind)
        {
            case Kind::continuous:
                ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
                EXPECT_FLOAT_EQ (ranged->getNormalisableRange().start, g.min);
                EXPECT_FLOAT_EQ (ranged->getNormalisableRange().end, g.max);
                break;
            case Kind::toggle:
                ASSERT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr);
                break;
            case Kind::choice:
                ASSERT_NE (dynamic_cast<juce::AudioParameterChoice*> (ranged), nullptr);
                EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (ranged)->choices.size(), (int) g.max + 1);
                break;
        }
        // getDefaultValue is normalised, so it is mapped back to real units before it is compared.
        // The tolerance allows for float rounding on the way there and back.
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getDefaultValue()), g.defaultValue, 1e-3f);
        // A processor that has just been built must also hold the defaults as its current values,
        // not merely declare them.
        EXPECT_NEAR (processor->getParameterValue ((size_t) i), g.defaultValue, 1e-3f);
    }
}

TEST_F (Parameters, IdConstantsAndNameTables)
{
    EXPECT_STREQ (kestrine::ParamID::hpFreq, "hp.freq");
    EXPECT_STREQ (kestrine::ParamID::gainLow, "xover.gain.low");
    EXPECT_STREQ (kestrine::ParamID::levelMatch, "levelmatch");
    EXPECT_STREQ (kestrine::ParamID::outputGain, "output.gain");
    // listenIds and listenNames are parallel arrays, as are troubleIds and troubleNames.
    // Reordering just one of a pair would put the wrong name on a switch, which these two loops
    // catch.
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ (param (kestrine::ParamID::listenIds[i]).getName (100), kestrine::listenNames[i]);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (param (kestrine::ParamID::troubleIds[i]).getName (100), kestrine::troubleNames[i]);
}

// Sets drop duplicates, so 35 distinct engine indices mean that no two rows drive the same one.
// With the lowest at 0 and the highest at QUOR_PARAM_COUNT - 1, a count of 35 leaves no gap.
TEST_F (Parameters, TableReachesEveryEngineParameterOnceWithGainsAsFactors)
{
    std::set<juce::String> ids;
    std::set<int> engines;
    for (const auto& row : kestrine::parameterTable)
    {
        ids.insert (row.id);
        engines.insert ((int) row.engineIndex);
        // Index 8 is the output gain, and 12 to 14 are the three crossover gains. "band.gain" at
        // 19 is labelled dB as well, but its row must keep the flag off.
        const auto isGain = row.engineIndex == 8 || (row.engineIndex >= 12 && row.engineIndex <= 14);
        EXPECT_EQ (row.decibelsAsLinearGain, isGain) << row.id;
    }
    EXPECT_EQ (ids.size(), 35u);
    EXPECT_EQ (engines.size(), 35u);
    EXPECT_EQ (*engines.begin(), 0);
    EXPECT_EQ (*engines.rbegin(), QUOR_PARAM_COUNT - 1);
}

// Each relay is of the kind its parameter needs: a slider for a range, a toggle for a switch,
// a combo box for a choice; every parameter has one, switches of the listen and trouble banks
// last.
TEST_F (Parameters, RelaysFollowTheTable)
{
    const auto& relays = kestrine::EditorRelays::table();
    std::set<juce::String> seen;
    bool inBanks = false;
    for (const auto& entry : relays)
    {
        seen.insert (entry.id);
        // An entry whose id is no parameter makes param() throw, so a misspelt id fails here,
        // before any kind is compared.
        auto& p = param (entry.id);
        using Kind = kestrine::RelayKind;
        // Kind is RelayKind inside this loop and hides the enum at the top. The slider is what
        // remains once the parameter is neither a bool nor a choice.
        const auto expected = dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr     ? Kind::toggle
                              : dynamic_cast<juce::AudioParameterChoice*> (&p) != nullptr ? Kind::combo
                                                                                          : Kind::slider;
        EXPECT_EQ (entry.kind, expected) << entry.id;
        // "trouble.cut" shares the prefix but is a choice, not one of the bank's switches, so it
        // has to be excluded by name.
        const auto bank = juce::String (entry.id).startsWith ("listen.")
                          || (juce::String (entry.id).startsWith ("trouble.") && juce::String (entry.id) != "trouble.cut");
        EXPECT_TRUE (bank || ! inBanks) << entry.id << " comes after the switch banks";
        // Stays true from the first bank switch onwards, so a later entry from outside the banks
        // fails the check above.
        inBanks = inBanks || bank;
    }
    EXPECT_EQ (seen.size(), 35u);
}

// The value of a choice is its index, so the order of the labels matters as much as their wording:
// swapping two would give an existing value another meaning.
TEST_F (Parameters, ChoiceLabels)
{
    const std::pair<const char*, juce::StringArray> cases[] = {
        { "band.mode", { "Off", "Solo", "Boost", "Cut", "Notch" } },
        { "simulate",
          { "Off", "Kick and bass adding", "Kick and bass cancelling", "Clash in the low-mids", "Out of phase stereo",
            "Too hot", "Far back and dull", "Presence bump", "A minor arpeggio", "Harsh transients",
            "Quiet, not thin" } },
        { "trouble.cut", { "Boost", "Cut" } },
        { "xover.slope", { "24 dB", "48 dB" } },
        { "monitor", { "Stereo", "Mono", "Mid", "Side" } },
    };
    for (const auto& [id, labels] : cases)
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&param (id));
        ASSERT_NE (choice, nullptr);
        EXPECT_EQ (choice->choices, labels) << id;
        EXPECT_EQ (text (id, 0), labels[0]) << id;
    }
}

// Calls the text functions directly, without a processor. The unit and the number of decimals are
// chosen before rounding: 999.6 stays in Hz and shows "1000 Hz", and 9999 keeps two decimals as
// "10.00 kHz". Halves of a hertz go to the even number, so 12.5 shows 12 and 13.5 shows 14. "Off"
// covers a small zone at the end of the range: up to 10.5 for the high-pass, from 19990 for the
// low-pass.
TEST (ParameterTexts, TextFunctions)
{
    using kestrine::dbToString, kestrine::hpToString, kestrine::hzToString, kestrine::lpToString,
        kestrine::qToString;
    const struct
    {
        juce::String (*toText) (float, int);
        float value;
        const char* shown;
    } cases[] = {
        { hpToString, 10.0f, "Off" },
        { hpToString, 10.5f, "Off" },
        { hpToString, 10.6f, "11 Hz" },
        { hpToString, 80.0f, "80 Hz" },
        { lpToString, 20000.0f, "Off" },
        { lpToString, 19990.0f, "Off" },
        { lpToString, 19989.0f, "20.0 kHz" },
        { lpToString, 100.0f, "100 Hz" },
        { hzToString, 999.4f, "999 Hz" },
        { hzToString, 999.6f, "1000 Hz" },
        { hzToString, 1000.0f, "1.00 kHz" },
        { hzToString, 4160.0f, "4.16 kHz" },
        { hzToString, 9999.0f, "10.00 kHz" },
        { hzToString, 10000.0f, "10.0 kHz" },
        { hzToString, 12345.0f, "12.3 kHz" },
        { hzToString, 20.0f, "20 Hz" },
        { hzToString, 12.5f, "12 Hz" },
        { hzToString, 13.5f, "14 Hz" },
        { dbToString, 0.0f, "0.0 dB" },
        { dbToString, -24.0f, "-24.0 dB" },
        { dbToString, 3.5f, "3.5 dB" },
        { dbToString, 9.0f, "9.0 dB" },
        { qToString, 2.0f, "2.00" },
        { qToString, 0.3f, "0.30" },
        { qToString, 12.345f, "12.35" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.toText (c.value, 0), juce::String (c.shown)) << c.value;
        EXPECT_EQ (c.toText (c.value, 2), juce::String (c.shown)) << "the length limit is ignored";
    }
}

// Each parameter shows its value with its own text function.
TEST_F (Parameters, DisplayTexts)
{
    const struct
    {
        const char* id;
        float value;
        const char* shown;
    } cases[] = {
        { "hp.freq", 10.0f, "Off" },
        { "hp.freq", 80.0f, "80 Hz" },
        { "lp.freq", 20000.0f, "Off" },
        { "lp.freq", 5000.0f, "5.00 kHz" },
        { "band.freq", 1000.0f, "1.00 kHz" },
        { "xover.high", 4160.0f, "4.16 kHz" },
        { "xover.low", 300.0f, "300 Hz" },
        { "band.q", 2.0f, "2.00" },
        { "band.gain", 9.0f, "9.0 dB" },
        { "output.gain", 0.0f, "0.0 dB" },
        { "output.gain", -24.0f, "-24.0 dB" },
        { "xover.gain.mid", 3.5f, "3.5 dB" },
        { "trainer", 1.0f, "On" },
        { "trainer", 0.0f, "Off" },
        { "band.mode", 3.0f, "Cut" },
        { "monitor", 3.0f, "Side" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (text (c.id, c.value), juce::String (c.shown)) << c.id << " at " << c.value;
}

// A k after the number multiplies by 1000 in either letter case, and spaces around the text are
// ignored. "Off" means the end of the range where the filter is off: 10 for the high-pass, 20000
// for the low-pass. Values beyond the range are clamped, as "-40 dB" to -24, and text without a
// number ends at the bottom of "band.freq".
TEST_F (Parameters, TypedTexts)
{
    const struct
    {
        const char* id;
        const char* typed;
        float expected;
    } cases[] = {
        { "band.freq", "1.5 kHz", 1500.0f },
        { "band.freq", "1.5k", 1500.0f },
        { "band.freq", "1.5KHZ", 1500.0f },
        { "band.freq", "250 Hz", 250.0f },
        { "band.freq", "250", 250.0f },
        { "band.freq", " 10.0 kHz ", 10000.0f },
        { "band.freq", "nonsense", 20.0f },
        { "band.freq", "90 kHz", 20000.0f },
        { "hp.freq", "Off", 10.0f },
        { "hp.freq", "off", 10.0f },
        { "hp.freq", "11 Hz", 11.0f },
        { "lp.freq", "Off", 20000.0f },
        { "lp.freq", "5.00 kHz", 5000.0f },
        { "xover.high", "4.16 kHz", 4160.0f },
        { "output.gain", "-3.0 dB", -3.0f },
        { "output.gain", "+6 dB", 6.0f },
        { "output.gain", "-40 dB", -24.0f },
        { "band.gain", "12.5 dB", 12.5f },
        { "band.q", "2.00", 2.0f },
        { "band.q", "0.71", 0.71f },
        { "band.mode", "Notch", 4.0f },
        { "simulate", "Too hot", 5.0f },
        { "trainer", "On", 1.0f },
        { "trainer", "Off", 0.0f },
    };
    // The tolerance grows with the value because the text passes through a normalised float: about
    // 2 Hz at 20000, but only 0.001 at 0.
    for (const auto& c : cases)
        EXPECT_NEAR (valueForText (c.id, c.typed), c.expected, std::abs (c.expected) * 1e-4f + 1e-3f) << c.id << " '" << c.typed << "'";
}

// Typing what a parameter shows gives back the value it showed, to the text's own precision.
TEST_F (Parameters, DisplayedTextTypesBackToTheSameValue)
{
    // The step between two neighbouring texts at this value. It has to match the decimals the text
    // functions print: 12345 Hz shows "12.3 kHz", so texts there are 100 Hz apart.
    const auto resolution = [] (const juce::String& label, float value)
    {
        if (label == "dB")
            return 0.1f;
        if (label.isEmpty())
            return 0.01f; // Q
        return value >= 10000.0f ? 100.0f : value >= 1000.0f ? 10.0f
                                                             : 1.0f;
    };

    for (const auto& g : golden)
    {
        if (g.kind != Kind::continuous)
            continue;
        auto& p = param (g.id);
        // 201 evenly spaced positions, both ends included, so the "Off" zones and the range limits
        // are covered.
        for (int step = 0; step <= 200; ++step)
        {
            const auto position = (float) step / 200.0f;
            const auto value = p.convertFrom0to1 (position);
            const auto shown = p.getText (position, 0);
            const auto back = p.convertFrom0to1 (p.getValueForText (shown));
            // "Off" stands for a whole zone, so the exact value cannot come back: 10.4 Hz would
            // return as 10. It is enough that the returned value shows "Off" again.
            if (shown == "Off")
            {
                EXPECT_EQ (p.getText (p.convertTo0to1 (back), 0), "Off") << g.id;
                continue;
            }
            // Rounding to the nearest text moves a value by at most half a step. 12345 Hz comes
            // back as 12300, 45 Hz away where 50 are allowed; the last term leaves room for float
            // error.
            EXPECT_LE (std::abs (back - value), resolution (g.label, value) * 0.5f + value * 1e-5f)
                << g.id << ": " << value << " shows '" << shown << "', typed back gives " << back;
        }
    }
}

TEST_F (Parameters, MappingEnds)
{
    auto& hp = param ("hp.freq");
    EXPECT_FLOAT_EQ (hp.convertFrom0to1 (0.0f), 10.0f);
    EXPECT_FLOAT_EQ (hp.convertFrom0to1 (1.0f), 20000.0f);
    // Halfway along the control lies the geometric mean, about 447 Hz, and not the arithmetic mean
    // near 10005: the mapping is logarithmic.
    EXPECT_NEAR (hp.convertFrom0to1 (0.5f), std::sqrt (10.0f * 20000.0f), 0.05f);
    EXPECT_FLOAT_EQ (hp.convertTo0to1 (5.0f), 0.0f);
    EXPECT_FLOAT_EQ (hp.convertTo0to1 (30000.0f), 1.0f);

    // Asks the range object itself, not the parameter, so positions outside 0 to 1 must be clamped
    // by the range's own mapping.
    const auto& q = param ("band.q").getNormalisableRange();
    EXPECT_FLOAT_EQ (q.convertFrom0to1 (-0.5f), 0.3f);
    EXPECT_FLOAT_EQ (q.convertFrom0to1 (1.5f), 20.0f);

    // Linear gains snap to tenths from the bottom of their range.
    auto& gain = param ("output.gain");
    // 1.23 lies 252.3 tenths above -24. It snaps to 252 tenths, which is 1.2.
    EXPECT_NEAR (gain.convertFrom0to1 (gain.convertTo0to1 (1.23f)), 1.2f, 1e-4f);
}

// The factor is 10 to the power dB / 20, so -24 gives about 0.063 and 24 about 15.85. At -100 the
// result is exactly 0, a true silence, while -99.9 still gives a small positive factor.
TEST (EngineGain, DecibelsToLinearFactor)
{
    EXPECT_NEAR (kestrine::decibelsToEngineGain (-24.0f), 0.0630957f, 1e-6f);
    EXPECT_FLOAT_EQ (kestrine::decibelsToEngineGain (0.0f), 1.0f);
    EXPECT_NEAR (kestrine::decibelsToEngineGain (24.0f), 15.848932f, 1e-4f);
    EXPECT_EQ (kestrine::decibelsToEngineGain (-100.0f), 0.0f);
    EXPECT_GT (kestrine::decibelsToEngineGain (-99.9f), 0.0f);
}
} // namespace
