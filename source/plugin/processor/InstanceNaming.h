#pragma once

#include "common/ProductVersion.h"
#include <juce_core/juce_core.h>

namespace kestrine
{
// The most characters the page's name field takes; a name from a saved state is cut to it.
inline constexpr int maxInstanceNameLength = 24;

// A name as a saved state may give it: trimmed and cut to maxInstanceNameLength characters
// (whole characters: an emoji is one), trimmed again where the cut left a blank at the end.
juce::String instanceNameFromState (const juce::String& stored);

// True for a name the instance got by default rather than from the user: empty, the product
// name alone, or the product name, a blank and a number ("Kestrine 3"). A host's track name
// replaces only such names.
bool isDefaultInstanceName (const juce::String& name);
} // namespace kestrine
