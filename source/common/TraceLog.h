#pragma once

#include <juce_core/juce_core.h>
#include <deque>
#include <functional>
#include <vector>

namespace kestrine
{
// A short record of notable events for debug dumps: at most maxLines lines, newest last, each
// starting with the local time of day ("14:03:59 "). Safe from any thread; a reader gets a
// copy.
class TraceLog
{
public:
    using WallClock = std::function<juce::Time()>;

    // A line from the page is cut to this many characters and kept on one line.
    static constexpr int maxPageLineLength = 1000;

    explicit TraceLog (
        size_t maxLines, WallClock now = []
                         { return juce::Time::getCurrentTime(); });

    // A line is always one line: line breaks in the text become blanks, so no writer (the
    // page, Live, a file name) can forge further lines of a dump.
    void add (const juce::String& text);
    // "page    " and the page's text, cut to its first maxPageLineLength characters so the
    // page cannot flood a dump.
    void addPageLine (const juce::String& text);
    // Text from the page as it goes into any trace line: cut to maxPageLineLength characters.
    static juce::String fromPage (const juce::String& text);

    // A line with the moment it was written, kept whole so that traces can be merged by time
    // across midnight and within a second.
    struct Entry
    {
        juce::int64 writtenMs = 0;
        juce::String line;
    };

    juce::StringArray lines() const;
    std::vector<Entry> entries() const;

    // Two traces as one, each line with its prefix, by the time it was written; each trace
    // keeps its own order, and at equal times the first trace's line comes first.
    static juce::StringArray merge (const std::vector<Entry>& first, const juce::String& firstPrefix,
                                    const std::vector<Entry>& second, const juce::String& secondPrefix);
    juce::Time now() const { return clock(); }

private:
    const size_t maxLines;
    const WallClock clock;
    juce::CriticalSection lock;
    std::deque<Entry> written;
};
} // namespace kestrine
