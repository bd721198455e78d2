#pragma once

#include <juce_core/juce_core.h>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace kestrine
{
// Where the editor's events to the page go.
class EventSink
{
public:
    virtual ~EventSink() = default;
    virtual void emit (const juce::Identifier& eventId, const juce::var& payload) = 0;
};

// Passes events on to the page once its first load has finished. Before that the page's
// bridge does not exist yet and an event would be lost (and trips an assertion in the web
// view), so events are held: of the frame events only the newest of each kind, of every
// other event each one, in order, up to a bound.
class PageEventGate final : public EventSink
{
public:
    using Forward = std::function<void (const juce::Identifier&, const juce::var&)>;

    static constexpr size_t maxHeld = 1024;

    // Events of which only the newest matters while the page loads.
    explicit PageEventGate (std::vector<juce::Identifier> newestOnly = { "kestrineMeters", "kestrineSpectrum" });

    void setForward (Forward forwardTo);
    void emit (const juce::Identifier& eventId, const juce::var& payload) override;

    // The page is ready: the held events go out in order, later ones straight away.
    void open();
    bool isOpen() const noexcept { return opened; }
    // Frames: events of which only the newest matters.
    bool isFrame (const juce::Identifier& eventId) const { return isNewestOnly (eventId); }
    size_t heldCount() const noexcept { return held.size(); }

private:
    bool isNewestOnly (const juce::Identifier& eventId) const;

    std::vector<juce::Identifier> newestOnly;
    Forward forward;
    bool opened = false;
    std::deque<std::pair<juce::Identifier, juce::var>> held;
};
} // namespace kestrine
