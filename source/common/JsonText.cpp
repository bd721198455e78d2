#include "common/JsonText.h"

namespace kestrine
{
juce::String formatJsonForFile (const juce::var& value)
{
    juce::MemoryOutputStream out;
    out.setNewLineString ("\r\n");
    juce::JSON::writeToStream (out, value, juce::JSON::FormatOptions{}.withSpacing (juce::JSON::Spacing::multiLine));
    return out.toUTF8();
}

juce::var floatArray (std::initializer_list<float> values)
{
    juce::Array<juce::var> list;
    for (auto v : values)
        list.add (static_cast<double> (v));
    return list;
}
}
