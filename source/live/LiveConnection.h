#pragma once

#include "live/ReplyBuffer.h"

#include <juce_core/juce_core.h>
#include <memory>

namespace kestrine::live
{
// The bridge thread's one loopback connection to the Remote Script.
class LiveConnection
{
public:
    enum class Wait
    {
        readable,
        timedOut,
        failed
    };

    // Connects to 127.0.0.1 on the port; false when nothing answers within the time.
    bool open (int port, int timeoutMs);
    void close();

    bool isOpen() const;
    int port() const { return connectedPort; }

    // True when the peer has closed its end (or sent bytes nobody asked for): the connection
    // cannot carry another exchange. Checked without waiting.
    bool isStale() const;

    // Writes the whole text in one send; false when it did not all go out.
    bool send (const juce::String& text);

    Wait waitForReply (int timeoutMs);

    // Appends up to readChunkBytes bytes that are ready; returns how many (0 when the peer closed).
    int readAvailable (ReplyBuffer& buffer);

    static constexpr size_t readChunkBytes = 8192;

private:
    std::unique_ptr<juce::StreamingSocket> socket;
    int connectedPort = 0;
};

// A write to a connection the peer reset raises SIGPIPE, which would end the program.
void ignoreBrokenPipeSignal();
}
