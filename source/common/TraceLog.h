#pragma once

#include <juce_core/juce_core.h>
#include <deque>
#include <functional>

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

    explicit TraceLog (size_t maxLines, WallClock now = [] { return juce::Time::getCurrentTime(); });

    // A line is always one line: line breaks in the text become blanks, so no writer (the
    // page, Live, a file name) can forge further lines of a dump.
    void add (const juce::String& text);
    // "page    " and the page's text, cut to its first maxPageLineLength characters so the
    // page cannot flood a dump.
    void addPageLine (const juce::String& text);
    // Text from the page as it goes into any trace line: cut to maxPageLineLength characters.
    static juce::String fromPage (const juce::String& text);

    juce::StringArray lines() const;
    juce::Time now() const { return clock(); }

private:
    const size_t maxLines;
    const WallClock clock;
    juce::CriticalSection lock;
    std::deque<juce::String> entries;
};
} // namespace kestrine
