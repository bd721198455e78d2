#include "common/TraceLog.h"

namespace kestrine
{
TraceLog::TraceLog (size_t most, WallClock now) : maxLines (most), clock (std::move (now))
{
}

void TraceLog::add (const juce::String& text)
{
    auto line = clock().formatted ("%H:%M:%S ") + text.replaceCharacters ("\r\n", "  ");
    const juce::ScopedLock held (lock);
    entries.push_back (std::move (line));
    while (entries.size() > maxLines)
        entries.pop_front();
}

juce::String TraceLog::fromPage (const juce::String& text)
{
    return text.length() > maxPageLineLength ? text.substring (0, maxPageLineLength) : text;
}

void TraceLog::addPageLine (const juce::String& text)
{
    add ("page    " + fromPage (text));
}

juce::StringArray TraceLog::lines() const
{
    juce::StringArray out;
    const juce::ScopedLock held (lock);
    for (const auto& line : entries)
        out.add (line);
    return out;
}
} // namespace kestrine
