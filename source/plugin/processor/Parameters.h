#pragma once

#include "plugin/processor/ParamIDs.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>

namespace kestrine
{
// The parameters of the table, with ranges, defaults and texts, in the table's order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Display names of the listen and trouble switches, in the order of their id arrays.
extern const std::array<const char*, 7> listenNames;
extern const std::array<const char*, 5> troubleNames;

// Value to text. The length limit is ignored: the whole text is always returned.
juce::String hzToString (float value, int maximumLength = 0);
juce::String hpToString (float value, int maximumLength = 0); // "Off" at or below QUOR_HIGH_PASS_OFF_HZ
juce::String lpToString (float value, int maximumLength = 0); // "Off" at or above QUOR_LOW_PASS_OFF_HZ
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
