#pragma once

#include <juce_core/juce_core.h>

namespace kestrine
{
// The form of every JSON file the program writes: JUCE's indented multi-line layout, keys in
// the objects' insertion order, every line break CR LF. UTF-8 text without a byte-order mark
// once written out with toRawUTF8.
juce::String formatJsonForFile (const juce::var& value);

// A JSON array of a few floats, as the meter record's grouped fields are sent.
juce::var floatArray (std::initializer_list<float> values);
}
