/*
 * Carries editor events to the page as values or JSON text, and holds them until the page is
 * ready. While the gate is closed, emit() and emitJson() queue their events, and a new frame
 * replaces the held one of its kind. open() replays the queue through the forwards that later
 * events use directly. Set the forwards before open(), since an event that finds none is dropped.
 */
#include "plugin/editor/EditorEvents.h"

#include <algorithm>

namespace kestrine
{
void EventSink::emitJson (const juce::Identifier& eventId, std::string_view json)
{
    // The length is passed along because a string_view need not end in a zero.
    emit (eventId, juce::JSON::parse (juce::String::fromUTF8 (json.data(), static_cast<int> (json.size()))));
}

bool EventSink::frameWillReachPage (const juce::Identifier&) const
{
    return true;
}

PageEventGate::PageEventGate (std::vector<juce::Identifier> newestOnlyIds) : newestOnly (std::move (newestOnlyIds))
{
}

void PageEventGate::setForward (Forward forwardTo, ForwardJson forwardJsonTo)
{
    forward = std::move (forwardTo);
    forwardJson = std::move (forwardJsonTo);
}

void PageEventGate::setWillDeliver (WillDeliver willDeliverTo)
{
    willDeliver = std::move (willDeliverTo);
}

bool PageEventGate::frameWillReachPage (const juce::Identifier& eventId) const
{
    // With no willDeliver installed, an open gate counts as delivering.
    return opened && (willDeliver == nullptr || willDeliver (eventId));
}

bool PageEventGate::isNewestOnly (const juce::Identifier& eventId) const
{
    return std::find (newestOnly.begin(), newestOnly.end(), eventId) != newestOnly.end();
}

void PageEventGate::passJson (const juce::Identifier& eventId, std::string_view json) const
{
    // The direct text route spares parsing the JSON.
    if (forwardJson)
        forwardJson (eventId, json);
    else if (forward)
        forward (eventId, juce::JSON::parse (juce::String::fromUTF8 (json.data(), static_cast<int> (json.size()))));
}

void PageEventGate::pass (const Held& event) const
{
    if (event.isJson)
        passJson (event.eventId, event.json);
    else if (forward)
        forward (event.eventId, event.payload);
}

void PageEventGate::emit (const juce::Identifier& eventId, const juce::var& payload)
{
    if (opened)
    {
        if (forward)
            forward (eventId, payload);
        return;
    }
    hold ({ eventId, payload, {}, false });
}

void PageEventGate::emitJson (const juce::Identifier& eventId, std::string_view json)
{
    if (opened)
    {
        passJson (eventId, json);
        return;
    }
    // The text belongs to its writer and changes with the next frame: the held one is a copy.
    hold ({ eventId, {}, std::string (json), true });
}

void PageEventGate::hold (Held event)
{
    if (isNewestOnly (event.eventId))
    {
        // The new frame goes to the back, not into the old one's place: meters A, event X, meters
        // B are held as X, B.
        held.erase (std::remove_if (held.begin(), held.end(), [&] (const Held& e)
                                    { return e.eventId == event.eventId; }),
                    held.end());
    }
    else if (held.size() >= maxHeld)
    {
        // A page that never loads must not make the editor grow without end.
        auto oldest = std::find_if (held.begin(), held.end(), [this] (const Held& e)
                                    { return ! isNewestOnly (e.eventId); });
        // One event leaves for the one that comes, so the queue stops growing. Frames skip this
        // bound, but add at most one entry per kind.
        if (oldest != held.end())
            held.erase (oldest);
    }
    held.push_back (std::move (event));
}

void PageEventGate::open()
{
    if (opened)
        return;
    // Set before the replay, so an event emitted by a forward goes straight out, ahead of those
    // still pending.
    opened = true;

    // Replayed from a local queue, so the loop does not depend on the member. A moved-from deque
    // has no specified content, hence the clear.
    auto pending = std::move (held);
    held.clear();
    for (const auto& event : pending)
        pass (event);
}
} // namespace kestrine
