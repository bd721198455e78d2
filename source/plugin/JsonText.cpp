/*
 * Formats a var as multi-line JSON with CR LF line ends, through a memory stream.
 */
#include "plugin/JsonText.h"

namespace kestrine
{
juce::String formatJsonForFile (const juce::var& value)
{
    juce::MemoryOutputStream out;
    out.setNewLineString ("\r\n");
    juce::JSON::writeToStream (out, value, juce::JSON::FormatOptions{}.withSpacing (juce::JSON::Spacing::multiLine));
    return out.toUTF8();
}
}
