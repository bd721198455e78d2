#include "plugin/editor/FrameSocket.h"
#include "plugin/editor/Sha1.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <sys/socket.h>

namespace kestrine
{
namespace
{
constexpr int maxRequestBytes = 8192;
// Long enough for a web view on a loaded machine; a caller silent for longer is dropped.
constexpr int handshakeMs = 10000;
// Every wait the thread makes checks for the editor closing at least this often.
constexpr int pollMs = 100;
// What the page asks: a kind's name and perhaps "?lean" or "?nowave".
constexpr int maxAskBytes = 64;

juce::String randomToken()
{
    std::random_device device; // the system's entropy source
    juce::String out;
    for (int i = 0; i < 4; ++i)
        out << juce::String::toHexString (static_cast<juce::int64> (device())).paddedLeft ('0', 8);
    return out;
}

// Compares without stopping at the first difference, so the time taken says nothing of the token.
bool sameToken (const juce::String& a, const juce::String& b)
{
    const auto x = a.toStdString();
    const auto y = b.toStdString();
    unsigned difference = x.size() == y.size() ? 0u : 1u;
    for (size_t i = 0; i < x.size(); ++i)
        difference |= static_cast<unsigned> (x[i] ^ (i < y.size() ? y[i] : 0));
    return difference == 0;
}

bool isAsk (const juce::String& ask)
{
    const auto name = ask.upToFirstOccurrenceOf ("?", false, false);
    const auto query = ask.fromFirstOccurrenceOf ("?", false, false);
    return name.isNotEmpty() && name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")
           && (query.isEmpty() || query == "lean" || query == "nowave");
}
} // namespace

FrameSocket::FrameSocket (FrameMailbox& mailboxToServe)
    : juce::Thread ("Kestrine frame socket"),
      mailbox (mailboxToServe),
      token (randomToken())
{
    if (listener.createListener (0, "127.0.0.1"))
    {
        url = "ws://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/frames?token=" + token;
        startThread();
    }
}

FrameSocket::~FrameSocket()
{
    signalThreadShouldExit();
    listener.close(); // wakes a waiting accept
    stopThread (20 * pollMs);
}

std::optional<juce::WebBrowserComponent::Resource> FrameSocket::address (const juce::String& path) const
{
    if (path != addressPath || url.isEmpty())
        return std::nullopt;
    auto* object = new juce::DynamicObject();
    object->setProperty ("url", url);
    const auto text = juce::JSON::toString (juce::var (object), true);
    const auto* utf8 = text.toRawUTF8();
    std::vector<std::byte> bytes (text.getNumBytesAsUTF8());
    std::memcpy (bytes.data(), utf8, bytes.size());
    return juce::WebBrowserComponent::Resource { std::move (bytes), "application/json" };
}

juce::String FrameSocket::acceptFor (const juce::String& key)
{
    const auto digest = sha1 ((key.trim() + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").toStdString());
    return juce::Base64::toBase64 (digest.data(), digest.size());
}

void FrameSocket::run()
{
    while (! threadShouldExit())
    {
        std::unique_ptr<juce::StreamingSocket> next (listener.waitForNextConnection());
        if (next == nullptr)
        {
            if (! listener.isConnected())
                return;
            continue;
        }
        if (threadShouldExit())
            return;
        if (openingHandshake (*next))
            serve (*next);
        next->close();
    }
}

bool FrameSocket::readExactly (juce::StreamingSocket& client, void* into, int bytes)
{
    auto* out = static_cast<char*> (into);
    while (bytes > 0)
    {
        if (threadShouldExit())
            return false;
        const auto ready = client.waitUntilReady (true, pollMs);
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;
        const auto got = client.read (out, bytes, false);
        if (got <= 0)
            return false;
        out += got;
        bytes -= got;
    }
    return true;
}

bool FrameSocket::writeAll (juce::StreamingSocket& client, const void* data, size_t bytes)
{
    // The socket reads without blocking, so writes may take part of what they are given; and a
    // page gone mid-write must end the connection, not raise SIGPIPE.
#ifdef MSG_NOSIGNAL
    constexpr int flags = MSG_NOSIGNAL;
#else
    constexpr int flags = 0;
    int on = 1;
    setsockopt (client.getRawSocketHandle(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof (on));
#endif
    const auto* from = static_cast<const char*> (data);
    while (bytes > 0)
    {
        if (threadShouldExit())
            return false;
        const auto sent = ::send (client.getRawSocketHandle(), from, bytes, flags);
        if (sent > 0)
        {
            from += sent;
            bytes -= static_cast<size_t> (sent);
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        {
            if (client.waitUntilReady (false, pollMs) < 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

bool FrameSocket::openingHandshake (juce::StreamingSocket& client)
{
    juce::MemoryBlock request;
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (handshakeMs);
    while (! threadShouldExit())
    {
        const auto text = request.toString();
        if (text.contains ("\r\n\r\n"))
            break;
        if (request.getSize() >= static_cast<size_t> (maxRequestBytes) || juce::Time::getMillisecondCounter() > deadline)
            return false;
        if (client.waitUntilReady (true, pollMs) != 1)
            continue;
        char buffer[1024];
        const auto got = client.read (buffer, sizeof (buffer), false);
        if (got <= 0)
            return false;
        request.append (buffer, static_cast<size_t> (got));
    }

    const auto lines = juce::StringArray::fromLines (request.toString().upToFirstOccurrenceOf ("\r\n\r\n", false, false));
    const auto target = lines[0].fromFirstOccurrenceOf ("GET ", false, false).upToFirstOccurrenceOf (" ", false, false);
    juce::String key, upgrade;
    for (const auto& line : lines)
    {
        const auto name = line.upToFirstOccurrenceOf (":", false, false).trim().toLowerCase();
        const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();
        if (name == "sec-websocket-key")
            key = value;
        else if (name == "upgrade")
            upgrade = value.toLowerCase();
    }
    const bool allowed = target.upToFirstOccurrenceOf ("?", false, false) == "/frames"
                         && target.fromFirstOccurrenceOf ("?", false, false).startsWith ("token=")
                         && sameToken (target.fromFirstOccurrenceOf ("token=", false, false), token);
    if (! allowed || key.isEmpty() || upgrade != "websocket")
    {
        const juce::String refusal = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        writeAll (client, refusal.toRawUTF8(), refusal.getNumBytesAsUTF8());
        return false;
    }
    const auto reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: "
                       + acceptFor (key) + "\r\n\r\n";
    return writeAll (client, reply.toRawUTF8(), reply.getNumBytesAsUTF8());
}

bool FrameSocket::sendFrame (juce::StreamingSocket& client, int opcode, const void* data, size_t bytes)
{
    std::uint8_t header[10];
    int headerBytes = 2;
    header[0] = static_cast<std::uint8_t> (0x80 | opcode);
    if (bytes < 126)
        header[1] = static_cast<std::uint8_t> (bytes);
    else if (bytes < 65536)
    {
        header[1] = 126;
        header[2] = static_cast<std::uint8_t> (bytes >> 8);
        header[3] = static_cast<std::uint8_t> (bytes);
        headerBytes = 4;
    }
    else
    {
        header[1] = 127;
        for (int i = 0; i < 8; ++i)
            header[2 + i] = static_cast<std::uint8_t> (static_cast<std::uint64_t> (bytes) >> (56 - 8 * i));
        headerBytes = 10;
    }
    return writeAll (client, header, static_cast<size_t> (headerBytes)) && (bytes == 0 || writeAll (client, data, bytes));
}

void FrameSocket::serve (juce::StreamingSocket& client)
{
    while (! threadShouldExit())
    {
        // A new page (the old one reloaded or went away) takes over from this one.
        if (listener.waitUntilReady (true, 0) == 1)
            return;
        const auto ready = client.waitUntilReady (true, pollMs);
        if (ready < 0)
            return;
        if (ready == 0)
            continue;

        std::uint8_t head[2];
        if (! readExactly (client, head, 2))
            return;
        const int opcode = head[0] & 0x0f;
        const bool whole = (head[0] & 0x80) != 0;
        const bool masked = (head[1] & 0x80) != 0;
        const int length = head[1] & 0x7f;
        // The page's messages are short, whole and masked; anything else ends the connection.
        if (! whole || ! masked || length > maxAskBytes)
            return;
        std::uint8_t mask[4];
        char payload[maxAskBytes];
        if (! readExactly (client, mask, 4) || ! readExactly (client, payload, length))
            return;
        for (int i = 0; i < length; ++i)
            payload[i] = static_cast<char> (payload[i] ^ mask[i % 4]);

        if (opcode == 0x8) // close: answered, then closed
        {
            sendFrame (client, 0x8, payload, static_cast<size_t> (std::min (length, 2)));
            return;
        }
        if (opcode == 0x9)
        {
            if (! sendFrame (client, 0xA, payload, static_cast<size_t> (length)))
                return;
            continue;
        }
        if (opcode == 0xA)
            continue;
        if (opcode != 0x1)
            return;
        const auto ask = juce::String::fromUTF8 (payload, length);
        if (! isAsk (ask))
            return;
        const auto frame = mailbox.fetch (juce::String (FrameMailbox::pathPrefix) + ask);
        const auto* data = frame ? frame->data.data() : nullptr;
        if (! sendFrame (client, 0x2, data, frame ? frame->data.size() : 0))
            return;
    }
}
} // namespace kestrine
