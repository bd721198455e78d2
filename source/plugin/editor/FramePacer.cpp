/*
 * Lets one frame of each kind be in flight: begin records the send, finished removes the record,
 * and a record staleAfterMs old no longer blocks but starts afresh.
 */
#include "plugin/editor/FramePacer.h"

#include <algorithm>

namespace kestrine
{
bool FramePacer::begin (const juce::Identifier& kind, std::uint32_t nowMs)
{
    auto it = std::find_if (inFlight.begin(), inFlight.end(), [&] (const InFlight& f)
                            { return f.kind == kind; });
    if (it == inFlight.end())
    {
        inFlight.push_back ({ kind, nowMs });
        return true;
    }
    // Unsigned subtraction keeps the age right when the millisecond counter wraps: sent at
    // 4294967000 and asked at 500, the age is 796, still below the limit.
    if (nowMs - it->sentAt >= staleAfterMs)
    {
        it->sentAt = nowMs;
        return true;
    }
    ++droppedCount;
    return false;
}

bool FramePacer::wouldAccept (const juce::Identifier& kind, std::uint32_t nowMs) const
{
    auto it = std::find_if (inFlight.begin(), inFlight.end(), [&] (const InFlight& f)
                            { return f.kind == kind; });
    return it == inFlight.end() || nowMs - it->sentAt >= staleAfterMs;
}

void FramePacer::finished (const juce::Identifier& kind)
{
    inFlight.erase (std::remove_if (inFlight.begin(), inFlight.end(), [&] (const InFlight& f)
                                    { return f.kind == kind; }),
                    inFlight.end());
}
} // namespace kestrine
