#pragma once

#include "plugin/editor/FrameMailbox.h"

#include <juce_core/juce_core.h>
#include <optional>

namespace kestrine
{
// Frames for the page over a WebSocket on the loopback interface. A fetched resource costs the
// web view a request through its own host process and the page's every time; over one socket a
// frame is one message. The page asks for a kind in a text message ("meters", "spectrum?lean", "meters?nowave")
// and gets the mailbox's answer as one binary message (empty when there is none), in the order
// asked. The page learns where to connect from a resource only it can read, with a random token
// the socket requires; any other caller is refused. Without the socket the page fetches.
class FrameSocket : private juce::Thread
{
public:
    static constexpr const char* addressPath = "/frames/socket";

    explicit FrameSocket (FrameMailbox& mailbox);
    ~FrameSocket() override;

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
    bool sendFrame (juce::StreamingSocket& client, int opcode, const void* data, size_t bytes);
    bool writeAll (juce::StreamingSocket& client, const void* data, size_t bytes);

    FrameMailbox& mailbox;
    juce::StreamingSocket listener;
    juce::String token;
    juce::String url;
};
} // namespace kestrine
