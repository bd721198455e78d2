#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kestrine::standalone
{
// Where the standalone window goes so all of it is on the screen's work area: no larger than
// that area, and moved in from any edge it crosses, so its title bar (with the audio Options)
// is always in reach. A window that already fits stays where it is.
juce::Rectangle<int> placeOnScreen (juce::Rectangle<int> window, juce::Rectangle<int> workArea);
} // namespace kestrine::standalone
