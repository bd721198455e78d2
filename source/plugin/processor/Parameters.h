#pragma once

#include "plugin/processor/ParamIDs.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <cstdint>

namespace kestrine
{
// How the page binds a parameter: the web relay made for it and the control the page shows.
enum class RelayKind { slider, toggle, combo };

// One parameter: what every side needs to know of it besides its range and texts.
struct ParameterRow
{
    const char* id;               // the host's id, the relay's name and the page's key
    std::uint32_t engineIndex;    // the engine's parameter index, 0 to 34
    RelayKind relay;
    bool decibelsAsLinearGain;    // the four gains travel to the engine as a linear factor
};

// The 35 parameters, one row each, in host order (the order of creation and of the host's
// list). The audio callback sends them to the engine in this order, the editor makes its
// relays from it, and a test holds the page's own list to it.
extern const std::array<ParameterRow, ParamID::count> parameterTable;

// The parameters of the table, with ranges, defaults and texts, in the table's order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Display names of the listen and trouble switches, in the order of their id arrays.
extern const std::array<const char*, 7> listenNames;
extern const std::array<const char*, 5> troubleNames;

// Value to text. The length limit is ignored: the whole text is always returned.
juce::String hzToString (float value, int maximumLength = 0);
juce::String hpToString (float value, int maximumLength = 0); // "Off" at or below 10.5 Hz
juce::String lpToString (float value, int maximumLength = 0); // "Off" at or above 19990 Hz
juce::String dbToString (float value, int maximumLength = 0);
juce::String qToString (float value, int maximumLength = 0);

// Text to value, each the inverse of the display text above: "1.5 kHz" is 1500 Hz, "Off" is
// the filter's off end, "-3.0 dB" is -3. A bare number is taken in the parameter's own unit.
float hzFromText (const juce::String& text);
float hpFromText (const juce::String& text);
float lpFromText (const juce::String& text);
float dbFromText (const juce::String& text);
float qFromText (const juce::String& text);

// 10^(dB / 20) in 32-bit float, or 0 at -100 dB and below.
float decibelsToEngineGain (float decibels) noexcept;
} // namespace kestrine
