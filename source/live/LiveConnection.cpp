/*
 * Keeps one loopback TCP stream and carries text out and reply bytes in. An exchange is a send,
 * then waitForReply and readAvailable in turn, with the bytes gathered in the caller's
 * ReplyBuffer. Failures come back as return values; a failed send or read leaves the socket in
 * place until close or the next open.
 */
#include "live/LiveConnection.h"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>

namespace kestrine::live
{
bool LiveConnection::open (int port, int timeoutMs)
{
    close();
    socket = std::make_unique<juce::StreamingSocket>();
    if (! socket->connect ("127.0.0.1", port, timeoutMs))
    {
        close();
        return false;
    }
    connectedPort = port;
    return true;
}

void LiveConnection::close()
{
    socket.reset();
    connectedPort = 0;
}

bool LiveConnection::isOpen() const
{
    return socket != nullptr && socket->isConnected();
}

bool LiveConnection::isStale() const
{
    if (! isOpen())
        return true;

    const auto fd = socket->getRawSocketHandle();
    pollfd check { fd, POLLIN, 0 };
    // The zero timeout makes poll return at once. A result of 0 means nothing is pending, the
    // normal state between exchanges.
    const auto ready = ::poll (&check, 1, 0);
    if (ready == 0)
        return false;
    if (ready < 0 || (check.revents & (POLLERR | POLLNVAL)) != 0)
        return true;

    char byte = 0;
    // MSG_PEEK leaves the byte in the stream and MSG_DONTWAIT keeps the call from blocking.
    const auto peeked = ::recv (fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked < 0)
        return ! (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    // 0: the peer closed. More: bytes no request asked for, so the stream is out of step.
    return true;
}

bool LiveConnection::send (const juce::String& text)
{
    if (! isOpen())
        return false;
    // Counted in UTF-8 bytes, not characters: one "é" is 2.
    const auto size = (int) text.getNumBytesAsUTF8();
    return socket->write (text.toRawUTF8(), size) == size;
}

LiveConnection::Wait LiveConnection::waitForReply (int timeoutMs)
{
    if (! isOpen())
        return Wait::failed;
    const auto ready = socket->waitUntilReady (true, timeoutMs);
    if (ready < 0)
        return Wait::failed;
    return ready == 0 ? Wait::timedOut : Wait::readable;
}

int LiveConnection::readAvailable (ReplyBuffer& buffer)
{
    if (! isOpen())
        return 0;
    char chunk[readChunkBytes];
    // The false makes read take what is there instead of blocking until the chunk is full.
    const auto got = socket->read (chunk, (int) sizeof (chunk), false);
    if (got <= 0)
        return 0;
    buffer.append (chunk, (size_t) got);
    return got;
}

void ignoreBrokenPipeSignal()
{
    static std::once_flag once;
    std::call_once (once, []
                    { std::signal (SIGPIPE, SIG_IGN); });
}
}
