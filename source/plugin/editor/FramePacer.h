#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>
#include <vector>

namespace kestrine
{
// Keeps at most one frame of each kind on its way into the page. The web view runs scripts in
// its own process and queues every one; a page that draws slower than the frames arrive would
// otherwise build an ever longer backlog, with the display falling behind and the page's own
// calls waiting behind it. A frame that finds the previous one of its kind still unread is
// dropped: the page only ever shows the newest anyway. An answer that never comes (a page
// reloading) holds nothing up for longer than the stale limit.
class FramePacer
{
public:
    static constexpr std::uint32_t staleAfterMs = 1000;

    // True when a frame of this kind may go now; it then counts as on its way.
    bool begin (const juce::Identifier& kind, std::uint32_t nowMs);
    // What begin would answer now, without counting anything.
    bool wouldAccept (const juce::Identifier& kind, std::uint32_t nowMs) const;
    // The page has taken the frame of this kind.
    void finished (const juce::Identifier& kind);
    int dropped() const noexcept { return droppedCount; }

private:
    struct InFlight
    {
        juce::Identifier kind;
        std::uint32_t sentAt;
    };
    std::vector<InFlight> inFlight;
    int droppedCount = 0;
};
} // namespace kestrine
