#pragma once

#include "common/ProductVersion.h"
#include <juce_core/juce_core.h>

namespace kestrine
{
// Every name the instance keeps (its own, its reference peer's, its reference snapshot's) holds
// at most this many characters, whatever it came from: a saved state, the host's track name, the
// page, Live. Long enough for any real track or snapshot name; short enough that the frames and
// readings that carry these names on every tick stay small.
inline constexpr int maxStoredNameLength = 256;

// A name as it is kept: trimmed, cut to maxStoredNameLength whole characters (an emoji is one)
// and trimmed again where the cut left a blank at the end.
juce::String boundedName (const juce::String& name);

// True for a name the instance got by default rather than from the user: empty, the product
// name alone, or the product name, a blank and a number ("Kestrine 3"). A host's track name
// replaces only such names.
bool isDefaultInstanceName (const juce::String& name);
} // namespace kestrine
