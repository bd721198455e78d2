#pragma once

#include "plugin/editor/frames/FrameBytes.h"

#include <juce_gui_extra/juce_gui_extra.h>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrine
{
// The newest frame of each kind, waiting for the page to fetch it. An event that carries a
// frame's text costs the message thread that text once more in the web view's own messaging
// (it is escaped again, character by character, on its way to the page's process), while a
// resource reaches the page as plain bytes. So the event only says that a frame is ready, and
// the page fetches it from here, its float arrays as raw floats (FrameBytes).
class FrameMailbox
{
public:
    // Where the page fetches a kind: "frames/" and the event's name.
    static constexpr const char* pathPrefix = "/frames/";

    // Puts the newest frame of this kind, given as its JSON text; returns its number (counting
    // from 1).
    std::uint64_t post (const juce::Identifier& kind, std::string_view json);

    // The resource for a request path, when it names a kind that has a frame; the frame then
    // counts as taken. Any thread may ask. With the query "lean" the frame comes without its
    // floats, for a page that shows nothing drawn from them; with "nowave", without the values
    // of its wave arrays (they read as empty), for a page that shows no wave.
    std::optional<juce::WebBrowserComponent::Resource> fetch (const juce::String& path);

    // How much of a frame to take: all of it, its text alone ("lean"), or all but the values of
    // its wave arrays ("nowave").
    enum class Part
    {
        whole,
        lean,
        withoutWave
    };
    // A request's query ("lean", "nowave", several joined by "&") as a part.
    static Part partFor (const juce::String& query);

    struct Taken
    {
        std::uint64_t number = 0;
        std::vector<std::byte> bytes;
    };
    // The newest frame of this kind when its number is above `after`; it then counts as taken.
    std::optional<Taken> takeNewer (const juce::String& kind, Part part, std::uint64_t after);

    // The number of the newest frame of this kind (0 before any).
    std::uint64_t newestNumber (const juce::String& kind);

    // Whether the page took the frame of this kind posted last; asking clears the answer.
    bool takeTaken (const juce::Identifier& kind);

private:
    struct Slot
    {
        juce::String name;
        std::string text;
        std::string bytes;    // the text rewritten for the page, once fetched
        size_t textBytes = 0; // where the floats start
        bool rewritten = false;
        std::string bytesWithoutWave; // the same, its wave arrays empty, once fetched so
        bool rewrittenWithoutWave = false;
        std::uint64_t number = 0;
        bool taken = false;
    };
    Slot& slotFor (const juce::String& name);

    std::mutex lock;
    std::vector<Slot> slots;
    FrameBytes rewriter; // used under the lock
};
} // namespace kestrine
