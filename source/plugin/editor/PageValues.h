#pragma once

#include "common/JsonText.h"
#include <juce_core/juce_core.h>
#include <cstdint>

namespace kestrine
{
// Small values as the page receives them.

// "#" and the red, green and blue bytes of an ARGB colour as six upper-case hexadecimal
// digits; alpha is dropped (ff4fd1c5 gives "#4FD1C5").
juce::String colourText (std::uint32_t argb);
} // namespace kestrine
