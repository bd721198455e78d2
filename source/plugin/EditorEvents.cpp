/*
 * Queues events for the page until open is called, then replays them and hands later ones straight
 * on. The forward function must be set before open, since events are dropped while there is none.
 */
#include "EditorEvents.h"

#include <algorithm>

namespace kestrine
{
PageEventGate::PageEventGate (std::vector<juce::Identifier> newestOnlyIds) : newestOnly (std::move (newestOnlyIds))
{
}

void PageEventGate::setForward (Forward forwardTo)
{
    forward = std::move (forwardTo);
}

bool PageEventGate::isNewestOnly (const juce::Identifier& eventId) const
{
    return std::find (newestOnly.begin(), newestOnly.end(), eventId) != newestOnly.end();
}

void PageEventGate::emit (const juce::Identifier& eventId, const juce::var& payload)
{
    if (opened)
    {
        if (forward)
            forward (eventId, payload);
        return;
    }

    if (isNewestOnly (eventId))
    {
        // The newer event joins at the end, so it may now follow events that came after the one it
        // replaces.
        held.erase (std::remove_if (held.begin(), held.end(), [&] (const auto& e) { return e.first == eventId; }),
                    held.end());
    }
    else if (held.size() >= maxHeld)
    {
        // A page that never loads must not make the editor grow without end.
        auto oldest = std::find_if (held.begin(), held.end(), [this] (const auto& e) { return ! isNewestOnly (e.first); });
        if (oldest != held.end())
            held.erase (oldest);
    }
    held.emplace_back (eventId, payload);
}

void PageEventGate::open()
{
    if (opened)
        return;
    opened = true;

    // Moved out first, so a forward that calls back into the gate cannot change the queue being
    // walked.
    auto pending = std::move (held);
    held.clear();
    if (forward)
        for (const auto& [eventId, payload] : pending)
            forward (eventId, payload);
}
} // namespace kestrine
