#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>

namespace kestrine::requests
{
// What the scan of the requests folder already judged about each request file, so that a file
// left unchanged is not read and parsed again on every scan (thousands of requests meant for
// other instances would otherwise be read twice a second). A file counts as unchanged while its
// name, size, modification time and identity on disk stay the same.
class RequestMemory
{
public:
    // A file's state on disk when it is about to be judged; taken before the file is read, so
    // a change made while it is read shows as a change at the next scan.
    struct Mark
    {
        bool known = false; // false when the file's state could not be read
        std::int64_t size = 0, modifiedNs = 0;
        std::uint64_t device = 0, inode = 0;
        bool operator== (const Mark& other) const;
    };

    // Targets longer than this cannot be any instance's name; such a request is remembered as
    // meant for no instance, so no long text is kept.
    static constexpr int longestTarget = 1024;

    static Mark markOf (const juce::File& file);

    // True when the file, unchanged since it was judged, holds no usable request or a request
    // whose target is another instance's name (letter case aside).
    bool isKnownNotFor (const juce::File& file, const Mark& mark, const juce::String& instanceName) const;

    // The file under its mark holds no usable request.
    void rememberUnusable (const juce::File& file, const Mark& mark);
    // The file under its mark holds a request for this target (not empty).
    void rememberTarget (const juce::File& file, const Mark& mark, const juce::String& target);

    // Forgets every file not among those listed by this scan.
    void keepOnly (const juce::Array<juce::File>& listed);

    size_t size() const noexcept { return judged.size(); }

private:
    struct Judgement
    {
        Mark mark;
        bool usable = false;
        juce::String target; // empty for a target no instance can bear
    };
    std::map<juce::String, Judgement> judged; // by file name
};
} // namespace kestrine::requests
