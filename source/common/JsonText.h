#pragma once

#include <juce_core/juce_core.h>

namespace kestrine
{
// The form of every JSON file the program writes: JUCE's indented multi-line layout, keys in
// the objects' insertion order, every line break CR LF. UTF-8 text without a byte-order mark
// once written out with toRawUTF8.
juce::String formatJsonForFile (const juce::var& value);

// A JSON array of count numbers, each float widened to double, in order.
juce::var floatsToVar (const float* values, size_t count);
}
