/*
 * Keeps a bounded, time-stamped log in memory, dropping the oldest entries first, and hands it out
 * as a copy.
 */
#include "plugin/editor/EditorTrace.h"

namespace kestrine
{
EditorTrace::EditorTrace (WallClock now) : clock (std::move (now))
{
}

void EditorTrace::add (const juce::String& text)
{
    // A carriage return and a line feed each become a space, so one entry stays one line.
    entries.push_back (clock().formatted ("%H:%M:%S ") + text.replaceCharacters ("\r\n", "  "));
    while (entries.size() > maxLines)
        entries.pop_front();
}

juce::String EditorTrace::fromPage (const juce::String& text)
{
    return text.length() > maxPageLineLength ? text.substring (0, maxPageLineLength) : text;
}

void EditorTrace::addPageLine (const juce::String& text)
{
    add ("page    " + fromPage (text));
}

juce::StringArray EditorTrace::lines() const
{
    juce::StringArray out;
    for (const auto& line : entries)
        out.add (line);
    return out;
}
} // namespace kestrine
