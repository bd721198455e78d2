/*
 * Serves the mailbox's frames to one page at a time over a loopback WebSocket, with the connection
 * handled on a thread of its own. run accepts a caller, openingHandshake checks it, and serve
 * loops: it answers asks whose frame has come, waits for the page or the wake pipe, then reads one
 * message and lets hold store the ask. Other threads use framePosted, which ends that wait, and
 * pageWaitsFor, which reads the asks under asksLock. A frame must be in the mailbox before
 * framePosted is called, or the wake-up finds nothing to send.
 */
#include "plugin/editor/FrameSocket.h"
#include "plugin/editor/Sha1.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrine
{
namespace
{
constexpr int maxRequestBytes = 8192;
// Long enough for a web view on a loaded machine; a caller silent for longer is dropped.
constexpr int handshakeMs = 10000;
// Every wait the thread makes checks for the editor closing at least this often.
constexpr int pollMs = 100;
// What the page asks: a kind's name, perhaps "?lean" or "?nowave", and a frame's number.
constexpr int maxAskBytes = 64;
// More kinds than the page has; a page asking for more is not the page.
constexpr size_t maxKinds = 8;

juce::String randomToken()
{
    std::random_device device; // the system's entropy source
    juce::String out;
    // Four 32-bit values at eight digits each give 32 digits; the padding keeps the length fixed,
    // turning 1f into 0000001f.
    for (int i = 0; i < 4; ++i)
        out << juce::String::toHexString (static_cast<juce::int64> (device())).paddedLeft ('0', 8);
    return out;
}

// Compares without stopping at the first difference, so the time taken says nothing of the token.
bool sameToken (const juce::String& a, const juce::String& b)
{
    const auto x = a.toStdString();
    const auto y = b.toStdString();
    // A difference in length counts from the start. The loop covers only a's bytes, so without
    // this "ab" would match "abc".
    unsigned difference = x.size() == y.size() ? 0u : 1u;
    for (size_t i = 0; i < x.size(); ++i)
        difference |= static_cast<unsigned> (x[i] ^ (i < y.size() ? y[i] : 0));
    return difference == 0;
}

bool isKindAndPart (const juce::String& ask)
{
    const auto name = ask.upToFirstOccurrenceOf ("?", false, false);
    const auto query = ask.fromFirstOccurrenceOf ("?", false, false);
    // A single option is accepted here: "lean&nowave" is refused, although partFor could read it.
    return name.isNotEmpty() && name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")
           && (query.isEmpty() || query == "lean" || query == "nowave");
}

// A pipe whose ends neither block nor pass to child processes.
bool openWakePipe (int& readEnd, int& writeEnd)
{
    int ends[2];
    if (::pipe (ends) != 0)
        return false;
    // The write end must not block so that framePosted returns at once on a full pipe; the read
    // end must not block so that the draining loop in waitForPageOrFrame stops when the pipe is
    // empty.
    for (const auto end : ends)
    {
        ::fcntl (end, F_SETFL, ::fcntl (end, F_GETFL) | O_NONBLOCK);
        ::fcntl (end, F_SETFD, FD_CLOEXEC);
    }
    readEnd = ends[0];
    writeEnd = ends[1];
    return true;
}
} // namespace

FrameSocket::FrameSocket (FrameMailbox& mailboxToServe)
    : juce::Thread ("Kestrine frame socket"),
      mailbox (mailboxToServe),
      token (randomToken())
{
    // Without a way to wake the thread when a frame comes, the page keeps to events and fetches.
    if (openWakePipe (wakeRead, wakeWrite) && listener.createListener (0, "127.0.0.1"))
    {
        // Port 0 lets the system choose a free port, so the address can only be built once the
        // listener is bound. It is written before the thread starts and not changed afterwards,
        // which is why address reads it without a lock.
        url = "ws://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/frames?token=" + token;
        startThread();
    }
}

FrameSocket::~FrameSocket()
{
    // The exit flag goes up first, so a thread woken by the next two calls finds it set. The pipe
    // is closed last because the thread polls and drains it until it ends; it is given 20 * 100 =
    // 2000 ms for that.
    signalThreadShouldExit();
    listener.close(); // wakes a waiting accept
    framePosted();    // and a wait for the page
    stopThread (20 * pollMs);
    for (const auto end : { wakeRead, wakeWrite })
        if (end >= 0)
            ::close (end);
}

std::vector<std::uint8_t> FrameSocket::answerHeader (const juce::String& kind, std::uint64_t number)
{
    const auto* name = kind.toRawUTF8();
    const auto nameBytes = kind.getNumBytesAsUTF8();
    std::vector<std::uint8_t> header { 'K', 'F', 'N', '1' };
    // Low byte first: number 258 is sent as 2, 1 and six zero bytes.
    for (int i = 0; i < 8; ++i)
        header.push_back (static_cast<std::uint8_t> (number >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        header.push_back (static_cast<std::uint8_t> (static_cast<std::uint32_t> (nameBytes) >> (8 * i)));
    header.insert (header.end(), name, name + nameBytes);
    // The fixed fields take 16 bytes, so the 14 bytes of "kestrineMeters" make 30, and (30 + 3) &
    // ~3 gives 32: two zero bytes are added and the frame starts on a four-byte boundary.
    header.resize ((header.size() + 3) & ~size_t (3), 0);
    return header;
}

std::optional<bool> FrameSocket::pageWaitsFor (const juce::Identifier& kind) const
{
    const auto name = kind.toString();
    // newestNumber takes the mailbox's lock while this one is held. The mailbox's methods don't
    // take asksLock, so the two cannot deadlock; keep that order.
    const std::lock_guard<std::mutex> held (asksLock);
    if (std::find (streamed.begin(), streamed.end(), name) == streamed.end())
        return std::nullopt;
    const auto ask = std::find_if (waiting.begin(), waiting.end(), [&] (const Ask& a)
                                   { return a.kind == name; });
    // With an ask after 41, a newest number of 41 gives true, while 42 gives false, because 42 has
    // still to be sent. A kind whose ask was just answered gives false too.
    return ask != waiting.end() && mailbox.newestNumber (name) <= ask->after;
}

void FrameSocket::framePosted()
{
    if (wakeWrite < 0)
        return;
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const auto written = ::write (wakeWrite, &byte, 1);
}

std::optional<juce::WebBrowserComponent::Resource> FrameSocket::address (const juce::String& path) const
{
    // url stays empty when the pipe or the listener could not be opened, and the page then gets no
    // address.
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
    // The key is hashed as the text it came in, not decoded first, with the protocol's fixed GUID
    // appended. The 20 digest bytes become 28 base64 characters.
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
            // No connection while the listener is still open is a failed accept and is tried
            // again; a closed listener ends the thread.
            if (! listener.isConnected())
                return;
            continue;
        }
        if (threadShouldExit())
            return;
        // The next caller is accepted only after serve returns, which is why serve keeps an eye on
        // the listener.
        if (openingHandshake (*next))
            serve (*next);
        next->close();
    }
}

bool FrameSocket::readExactly (juce::StreamingSocket& client, void* into, int bytes)
{
    auto* out = static_cast<char*> (into);
    // A message may arrive in pieces, which are put together here. With bytes at 0, as for an
    // empty payload, the read succeeds at once.
    while (bytes > 0)
    {
        if (threadShouldExit())
            return false;
        // The short wait lets the loop see the exit flag even when the rest of a message does not
        // come.
        const auto ready = client.waitUntilReady (true, pollMs);
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;
        // Ready for reading and yet without bytes means that the page has closed its end or the
        // connection failed.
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
    // Where send has no such flag, this option does the same for the whole socket.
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
        // A full send buffer or an interrupted call is no failure: the loop waits for room and
        // goes on from the same byte.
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
    // The limit covers the whole request and not each read, as no other page is accepted while
    // this caller is still sending.
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (handshakeMs);
    while (! threadShouldExit())
    {
        const auto text = request.toString();
        if (text.contains ("\r\n\r\n"))
            break;
        // Checked before each read of up to 1024 bytes, so a request grows to 8191 + 1024 = 9215
        // bytes at most.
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

    // The loop also ends when the editor closes, with the request perhaps incomplete. lines[0] is
    // then at worst an empty string, and writeAll sends nothing once the exit flag is set.
    const auto lines = juce::StringArray::fromLines (request.toString().upToFirstOccurrenceOf ("\r\n\r\n", false, false));
    const auto target = lines[0].fromFirstOccurrenceOf ("GET ", false, false).upToFirstOccurrenceOf (" ", false, false);
    juce::String key, upgrade;
    for (const auto& line : lines)
    {
        // HTTP ignores the case of header names, hence the lower case. The request line passes
        // through here too and matches neither name.
        const auto name = line.upToFirstOccurrenceOf (":", false, false).trim().toLowerCase();
        const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();
        if (name == "sec-websocket-key")
            key = value;
        else if (name == "upgrade")
            upgrade = value.toLowerCase();
    }
    // Everything after "token=" is compared, so a further parameter such as "&x=1" makes the token
    // wrong.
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

bool FrameSocket::sendFrame (juce::StreamingSocket& client, int opcode, const void* data, size_t dataBytes,
                             const void* more, size_t moreBytes)
{
    const auto bytes = dataBytes + moreBytes;
    std::uint8_t header[10];
    int headerBytes = 2;
    // 0x80 marks the message as complete in one frame. A server's frames are not masked, so the
    // top bit of the second byte stays clear.
    header[0] = static_cast<std::uint8_t> (0x80 | opcode);
    // The length takes the shortest form, high byte first: 100 fits the second byte, 300 becomes
    // 126, 1, 44, and 70000 becomes 127 and eight bytes.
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
    // The length covers both parts, so the page receives one message without data and more being
    // joined in a buffer. A failure may leave a message half sent, so the callers in serve must
    // end the connection.
    return writeAll (client, header, static_cast<size_t> (headerBytes)) && (dataBytes == 0 || writeAll (client, data, dataBytes))
           && (moreBytes == 0 || writeAll (client, more, moreBytes));
}

int FrameSocket::waitForPageOrFrame (juce::StreamingSocket& client)
{
    pollfd watched[2] = { { client.getRawSocketHandle(), POLLIN, 0 }, { wakeRead, POLLIN, 0 } };
    const auto ready = ::poll (watched, 2, pollMs);
    // An interrupted poll counts as nothing happened, and serve simply comes round again.
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    if ((watched[1].revents & POLLIN) != 0)
    {
        char drained[64];
        // Emptied completely, since one pass over the asks covers any number of posts, and a byte
        // left behind would end the next wait at once.
        while (::read (wakeRead, drained, sizeof (drained)) > 0)
        {
        }
    }
    // A hang-up or an error shows when the page's message is read.
    return (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 ? 1 : 0;
}

bool FrameSocket::hold (const juce::String& ask)
{
    const auto request = ask.upToFirstOccurrenceOf (" ", false, false);
    const auto after = ask.fromFirstOccurrenceOf (" ", false, false);
    // Up to 18 digits stay below 10^18 and so fit a signed 64-bit number. "kestrineMeters?nowave
    // 41" passes and becomes that kind, Part::withoutWave and 41.
    if (! isKindAndPart (request) || after.isEmpty() || after.length() > 18 || ! after.containsOnly ("0123456789"))
        return false;
    const auto kind = request.upToFirstOccurrenceOf ("?", false, false);
    const Ask next { kind, FrameMailbox::partFor (request.fromFirstOccurrenceOf ("?", false, false)),
                     static_cast<std::uint64_t> (after.getLargeIntValue()) };

    const std::lock_guard<std::mutex> held (asksLock);
    if (std::find (streamed.begin(), streamed.end(), kind) == streamed.end())
    {
        if (streamed.size() >= maxKinds)
            return false;
        // The kind stays here after its ask is answered, so between two asks pageWaitsFor says
        // false and not nullopt.
        streamed.push_back (kind);
    }
    auto same = std::find_if (waiting.begin(), waiting.end(), [&] (const Ask& a)
                              { return a.kind == kind; });
    if (same != waiting.end())
        *same = next;
    else
        waiting.push_back (next);
    return true;
}

bool FrameSocket::answerWaitingAsks (juce::StreamingSocket& client)
{
    // Works on a copy so that asksLock is free while a frame is rewritten and sent; a slow page
    // would otherwise hold up callers of pageWaitsFor.
    std::vector<Ask> asks;
    {
        const std::lock_guard<std::mutex> held (asksLock);
        asks = waiting;
    }
    for (const auto& ask : asks)
    {
        auto frame = mailbox.takeNewer (ask.kind, ask.part, ask.after);
        // Without a newer frame the ask stays in waiting for a later pass.
        if (! frame)
            continue;
        {
            // Answered before it is sent: the page's next ask cannot come before this answer.
            const std::lock_guard<std::mutex> held (asksLock);
            waiting.erase (std::remove_if (waiting.begin(), waiting.end(), [&] (const Ask& a)
                                           { return a.kind == ask.kind; }),
                           waiting.end());
        }
        const auto header = answerHeader (ask.kind, frame->number);
        if (! sendFrame (client, 0x2, header.data(), header.size(), frame->bytes.data(), frame->bytes.size()))
            return false;
    }
    return true;
}

void FrameSocket::forgetPage()
{
    const std::lock_guard<std::mutex> held (asksLock);
    waiting.clear();
    streamed.clear();
}

void FrameSocket::serve (juce::StreamingSocket& client)
{
    // Once this page is gone, events tell the next one of each frame until it asks here.
    struct Forget
    {
        // Done in a destructor because serve returns from many places.
        FrameSocket& socket;
        ~Forget() { socket.forgetPage(); }
    } forget { *this };

    while (! threadShouldExit())
    {
        // A new page (the old one reloaded or went away) takes over from this one.
        if (listener.waitUntilReady (true, 0) == 1)
            return;
        // Comes before the wait, so an ask just stored is answered at once if its frame is already
        // there. A frame posted between this call and the wait leaves its byte in the pipe, which
        // ends the wait immediately.
        if (! answerWaitingAsks (client))
            return;
        const auto ready = waitForPageOrFrame (client);
        if (ready < 0)
            return;
        if (ready == 0)
            continue;

        // The first byte holds the final bit and the opcode, the second the mask bit and the
        // length: 0x81 0x98 is a whole, masked text message of 24 bytes, as "kestrineMeters?nowave
        // 41" is.
        std::uint8_t head[2];
        if (! readExactly (client, head, 2))
            return;
        const int opcode = head[0] & 0x0f;
        const bool whole = (head[0] & 0x80) != 0;
        const bool masked = (head[1] & 0x80) != 0;
        // 126 and 127 announce a longer length field. Both exceed maxAskBytes, so the check below
        // refuses them and payload is large enough for what is read.
        const int length = head[1] & 0x7f;
        // The page's messages are short, whole and masked; anything else ends the connection.
        if (! whole || ! masked || length > maxAskBytes)
            return;
        std::uint8_t mask[4];
        char payload[maxAskBytes];
        if (! readExactly (client, mask, 4) || ! readExactly (client, payload, length))
            return;
        // The four mask bytes repeat over the payload, so byte 5 is undone with mask[1].
        for (int i = 0; i < length; ++i)
            payload[i] = static_cast<char> (payload[i] ^ mask[i % 4]);

        if (opcode == 0x8) // close: answered, then closed
        {
            // A close message's payload starts with a two-byte status code; only that is sent
            // back, or nothing when the payload is empty.
            sendFrame (client, 0x8, payload, static_cast<size_t> (std::min (length, 2)));
            return;
        }
        // A ping gets a pong with the same payload, while a pong from the page needs no answer.
        if (opcode == 0x9)
        {
            if (! sendFrame (client, 0xA, payload, static_cast<size_t> (length)))
                return;
            continue;
        }
        if (opcode == 0xA)
            continue;
        // Asks are text messages; another opcode, or an ask that hold refuses, ends the
        // connection.
        if (opcode != 0x1 || ! hold (juce::String::fromUTF8 (payload, length)))
            return;
    }
}
} // namespace kestrine
