/*
 * Keeps a log in memory, stamping each entry with the clock's time and dropping the oldest beyond
 * maxLines.
 */
#include "EditorTrace.h"

namespace kestrine
{
EditorTrace::EditorTrace (WallClock now) : clock (std::move (now))
{
}

void EditorTrace::add (const juce::String& text)
{
    entries.push_back (clock().formatted ("%H:%M:%S ") + text);
    while (entries.size() > maxLines)
        entries.pop_front();
}

void EditorTrace::addPageLine (const juce::String& text)
{
    // Each CR or LF becomes a space, so page text stays on one entry.
    auto oneLine = text.replaceCharacters ("\r\n", "  ");
    if (oneLine.length() > maxPageLineLength)
        oneLine = oneLine.substring (0, maxPageLineLength);
    add ("page    " + oneLine);
}

juce::StringArray EditorTrace::lines() const
{
    juce::StringArray out;
    for (const auto& line : entries)
        out.add (line);
    return out;
}
} // namespace kestrine
