#pragma once

#include "plugin/editor/FrameMailbox.h"

#include <juce_core/juce_core.h>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrine
{
// Frames for the page over a WebSocket on the loopback interface. A fetched resource costs the
// web view a request through its own host process and the page's every time, and an event to say
// a frame is ready costs it a script; over one socket a frame is one message. The page asks for
// the next frame of a kind in a text message: the kind, perhaps "?lean" or "?nowave", a space and
// the number of the last frame of that kind it has ("kestrineMeters?nowave 41"; 0 for any). The
// ask waits until the mailbox holds a newer frame; the answer is one binary message (see
// `answerHeader`). One ask per kind waits at a time, a newer replacing it, so no more than one
// frame of a kind is ever on its way. The page learns where to connect from a resource only it
// can read, with a random token the socket requires; any other caller is refused. Without the
// socket the page fetches, told of each frame by an event.
class FrameSocket : private juce::Thread
{
public:
    static constexpr const char* addressPath = "/frames/socket";
    // An answer: "KFN1", the frame's number (64-bit little-endian), the kind's length in bytes
    // (32-bit little-endian), the kind, zero bytes up to a multiple of four, then the frame as the
    // mailbox serves it.
    static std::vector<std::uint8_t> answerHeader (const juce::String& kind, std::uint64_t number);

    explicit FrameSocket (FrameMailbox& mailbox);
    ~FrameSocket() override;

    // Whether the page takes frames of this kind over the socket now: nullopt when it does not
    // (an event must tell it of each one), else whether its ask for the next one waits with no
    // newer frame in the mailbox for it yet (a frame posted now goes at once; one posted while
    // the last is still on its way would replace it unseen). Any thread may ask.
    std::optional<bool> pageWaitsFor (const juce::Identifier& kind) const;
    // Tells the socket a frame was posted to the mailbox. Never blocks.
    void framePosted();

    // The resource at `addressPath`: {"url": "ws://127.0.0.1:<port>/frames?token=<token>"}, or
    // nothing when no port could be opened. Any thread may ask.
    std::optional<juce::WebBrowserComponent::Resource> address (const juce::String& path) const;

    // The accept answer for a client's key (RFC 6455, 4.2.2).
    static juce::String acceptFor (const juce::String& key);

private:
    void run() override;
    bool openingHandshake (juce::StreamingSocket& client);
    void serve (juce::StreamingSocket& client);
    bool readExactly (juce::StreamingSocket& client, void* into, int bytes);
    bool sendFrame (juce::StreamingSocket& client, int opcode, const void* data, size_t bytes,
                    const void* more = nullptr, size_t moreBytes = 0);
    bool writeAll (juce::StreamingSocket& client, const void* data, size_t bytes);
    // Waits up to `pollMs` for the page to send or a frame to be posted: 1 when the page sent,
    // 0 otherwise, -1 when the connection failed.
    int waitForPageOrFrame (juce::StreamingSocket& client);
    bool hold (const juce::String& ask);
    bool answerWaitingAsks (juce::StreamingSocket& client);
    void forgetPage();

    struct Ask
    {
        juce::String kind;
        FrameMailbox::Part part;
        std::uint64_t after;
    };

    FrameMailbox& mailbox;
    juce::StreamingSocket listener;
    juce::String token;
    juce::String url;
    int wakeRead = -1, wakeWrite = -1;

    mutable std::mutex asksLock;
    std::vector<Ask> waiting;           // the page's asks not yet answered
    std::vector<juce::String> streamed; // the kinds the connected page has asked for
};
} // namespace kestrine
