/*
 * Builds JSON text and JSON number arrays in the forms the program's files use.
 */
#include "common/JsonText.h"

namespace kestrine
{
juce::String formatJsonForFile (const juce::var& value)
{
    juce::MemoryOutputStream out;
    out.setNewLineString ("\r\n");
    juce::JSON::writeToStream (out, value, juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::multiLine));
    return out.toUTF8();
}

juce::var floatsToVar (const float* values, size_t count)
{
    juce::Array<juce::var> list;
    list.ensureStorageAllocated (static_cast<int> (count));
    // A null pointer gives an empty array whatever the count; widening to double keeps each
    // float's exact value.
    for (size_t i = 0; values != nullptr && i < count; ++i)
        list.add (static_cast<double> (values[i]));
    return list;
}
}
