#pragma once

#include "common/ProductVersion.h"
#include <juce_core/juce_core.h>

namespace kestrine
{
// True for a name the instance got by default rather than from the user: empty, the product
// name alone, or the product name, a blank and a number ("Kestrine 3"). A host's track name
// replaces only such names.
bool isDefaultInstanceName (const juce::String& name);
} // namespace kestrine
