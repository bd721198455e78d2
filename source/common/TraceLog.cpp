/*
 * Keeps the newest lines of a trace in a deque under one lock, each with its time in milliseconds.
 * Page text is cut first and then takes the same path as other lines; readers get copies, which
 * merge() can join without a lock.
 */
#include "common/TraceLog.h"

namespace kestrine
{
TraceLog::TraceLog (size_t most, WallClock now) : maxLines (most), clock (std::move (now))
{
}

void TraceLog::add (const juce::String& text)
{
    const auto time = clock();
    // Each \r and each \n becomes its own blank, so a "\r\n" pair leaves two.
    Entry entry { time.toMilliseconds(), time.formatted ("%H:%M:%S ") + text.replaceCharacters ("\r\n", "  ") };
    const juce::ScopedLock held (lock);
    written.push_back (std::move (entry));
    while (written.size() > maxLines)
        written.pop_front();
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
    for (const auto& entry : written)
        out.add (entry.line);
    return out;
}

std::vector<TraceLog::Entry> TraceLog::entries() const
{
    const juce::ScopedLock held (lock);
    return { written.begin(), written.end() };
}

juce::StringArray TraceLog::merge (const std::vector<Entry>& first, const juce::String& firstPrefix,
                                   const std::vector<Entry>& second, const juce::String& secondPrefix)
{
    juce::StringArray out;
    size_t i = 0, j = 0;
    while (i < first.size() || j < second.size())
    {
        // With first at 10 and 30 ms and second at 10 and 20 ms, the order is first 10, second 10,
        // second 20, first 30.
        if (j == second.size() || (i < first.size() && first[i].writtenMs <= second[j].writtenMs))
            out.add (firstPrefix + first[i++].line);
        else
            out.add (secondPrefix + second[j++].line);
    }
    return out;
}
} // namespace kestrine
