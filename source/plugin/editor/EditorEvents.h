#pragma once

#include <juce_core/juce_core.h>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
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

    // An event whose payload is already JSON text (the frames, written once by their builders).
    // The text is only valid during the call. A sink that wants the payload as a var gets it
    // parsed, so sinks that only know emit keep seeing every event.
    virtual void emitJson (const juce::Identifier& eventId, std::string_view json);

    // Whether a frame of this kind emitted now would reach the page rather than be dropped on
    // the way. What a frame carries only once (traces the page keeps) waits for a frame that
    // will arrive.
    virtual bool frameWillReachPage (const juce::Identifier& eventId) const;
};

// Passes events on to the page once its first load has finished. Before that the page's
// bridge does not exist yet and an event would be lost (and trips an assertion in the web
// view), so events are held: of the frame events only the newest of each kind, of every
// other event each one, in order, up to a bound.
class PageEventGate final : public EventSink
{
public:
    using Forward = std::function<void (const juce::Identifier&, const juce::var&)>;
    using ForwardJson = std::function<void (const juce::Identifier&, std::string_view)>;

    static constexpr size_t maxHeld = 1024;

    // Events of which only the newest matters while the page loads.
    explicit PageEventGate (std::vector<juce::Identifier> newestOnly = { "kestrineMeters", "kestrineSpectrum" });

    using WillDeliver = std::function<bool (const juce::Identifier&)>;

    // Events given as text go to forwardJson when there is one, else parsed to forwardTo.
    void setForward (Forward forwardTo, ForwardJson forwardJson = {});
    // Asked once the page is ready: whether the forward would pass a frame of this kind now.
    void setWillDeliver (WillDeliver willDeliver);
    void emit (const juce::Identifier& eventId, const juce::var& payload) override;
    void emitJson (const juce::Identifier& eventId, std::string_view json) override;
    // Before the page is ready a held frame may still be replaced by a newer one, so none counts
    // as reaching it.
    bool frameWillReachPage (const juce::Identifier& eventId) const override;

    // The page is ready: the held events go out in order, later ones straight away.
    void open();
    bool isOpen() const noexcept { return opened; }
    // Frames: events of which only the newest matters.
    bool isFrame (const juce::Identifier& eventId) const { return isNewestOnly (eventId); }
    size_t heldCount() const noexcept { return held.size(); }

private:
    struct Held
    {
        juce::Identifier eventId;
        juce::var payload;
        std::string json;
        bool isJson = false;
    };

    bool isNewestOnly (const juce::Identifier& eventId) const;
    void hold (Held event);
    void pass (const Held& event) const;
    void passJson (const juce::Identifier& eventId, std::string_view json) const;

    std::vector<juce::Identifier> newestOnly;
    Forward forward;
    ForwardJson forwardJson;
    WillDeliver willDeliver;
    bool opened = false;
    std::deque<Held> held;
};
} // namespace kestrine
