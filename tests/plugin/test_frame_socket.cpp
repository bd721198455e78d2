// The frame socket: the WebSocket opening handshake and messages as the standard fixes them, read
// by Python's socket, hashlib, base64 and struct; frames arrive byte for byte as the mailbox
// serves them, named by kind and number; an ask waits for a newer frame, and the editor sees it
// waiting; anyone without the page's token is refused.
#include "common/Base64Floats.h"
#include "plugin/editor/FrameSocket.h"
#include "plugin/editor/Sha1.h"
#include "PluginTestHelpers.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

namespace
{
juce::String hex (const std::array<std::uint8_t, 20>& digest)
{
    // The last argument is the group size: 0 gives 40 digits in one run, where the default would
    // put spaces between the bytes.
    return juce::String::toHexString (digest.data(), (int) digest.size(), 0);
}
} // namespace

// SHA-1 works on blocks of 64 bytes and its padding needs at least 9. So 55 bytes just fit one
// block, 56 spill into a second, and 64 fill one block and leave the padding a block of its own.
TEST (FrameSocket, Sha1MatchesPythonsHashlib)
{
    // Digests from Python's hashlib; lengths about a block's end test the padding.
    const struct
    {
        std::string text;
        const char* digest;
    } cases[] = {
        { "", "da39a3ee5e6b4b0d3255bfef95601890afd80709" },
        { "abc", "a9993e364706816aba3e25717850c26c9cd0d89d" },
        { std::string (1000, 'a'), "291e9a6c66994949b57ba5e650361e98fc36b1ba" },
        { "\xc3\xa9\xe6\x9d\xb1\xf0\x9f\x98\x80\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7", "a04f6033e8fa70db0c3f3732bb776d6d8d86ee41" },
        { std::string (55, 'x'), "cef734ba81a024479e09eb5a75b6ddae62e6abf1" },
        { std::string (56, 'x'), "901305367c259952f4e7af8323f480d59f81335b" },
        { std::string (64, 'x'), "bb2fa3ee7afb9f54c6dfb5d021f14b1ffe40c163" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (hex (kestrine::sha1 (c.text)), c.digest) << c.text.size() << " bytes";
    // The example of the WebSocket standard.
    EXPECT_EQ (kestrine::FrameSocket::acceptFor ("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

namespace
{
// A page's side of the conversation, written from the standard with Python's library: the
// handshake (its accept checked with hashlib), masked asks, the answers read with struct, a
// ping, a newer page taking over, a close; then callers with a wrong token or path.
// What every page below does: connect, send masked messages, read the answers.
constexpr const char* pageTools = R"(import base64, hashlib, json, os, socket, struct, sys

url = sys.argv[1]
where, path = url[len('ws://'):].split('/', 1)
port, path = int(where.split(':')[1]), '/' + path

def recv_exact(s, n):
    out = b''
    while len(out) < n:
        chunk = s.recv(n - len(out))
        if not chunk:
            raise EOFError('closed')
        out += chunk
    return out

def connect(target):
    # A small receive window: an answer bigger than the connection holds cannot go in one write.
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.settimeout(20)
    s.connect(('127.0.0.1', port))
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall(('GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
               'Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n' % (target, port, key)).encode())
    head = b''
    while b'\r\n\r\n' not in head:
        chunk = s.recv(1)
        if not chunk:
            break
        head += chunk
    head = head.decode('latin-1')
    accept = [l.split(':', 1)[1].strip() for l in head.split('\r\n') if l.lower().startswith('sec-websocket-accept:')]
    wanted = base64.b64encode(hashlib.sha1((key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').encode()).digest()).decode()
    return s, head.split('\r\n')[0], accept == [wanted]

def send(s, opcode, payload):
    mask = os.urandom(4)
    s.sendall(bytes([0x80 | opcode, 0x80 | len(payload)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

def read_answer(s):
    opcode, data = read_frame(s)
    if data[:4] != b'KFN1':
        raise ValueError('not an answer')
    number, = struct.unpack('<Q', data[4:12])
    n, = struct.unpack('<I', data[12:16])
    at = (16 + n + 3) & ~3
    return [opcode, data[16:16 + n].decode(), number, base64.b64encode(data[at:]).decode()]

def read_frame(s):
    b0, b1 = recv_exact(s, 2)
    n = b1 & 0x7f
    if n == 126:
        n = struct.unpack('>H', recv_exact(s, 2))[0]
    elif n == 127:
        n = struct.unpack('>Q', recv_exact(s, 8))[0]
    if b1 & 0x80 or not b0 & 0x80:
        raise ValueError('a masked or partial frame from the server')
    return b0 & 0x0f, recv_exact(s, n)
)";

// Runs after pageTools, whose names it uses. Each answer is kept as opcode, kind, number and
// base64 data; the data starts at the next multiple of four after the kind, so a 14-letter kind
// ends at 30 and its data begins at 32. The send helper writes the length in seven bits, so a
// message must stay below 126 bytes. Only one JSON object is printed, at the very end, which is
// what the test parses.
constexpr const char* pageSide = R"(
asks = sys.argv[2:]
out = {}
s, out['status'], out['accepted'] = connect(path)
out['answers'] = []
for ask in asks:
    send(s, 1, (ask + ' 0').encode())
    out['answers'].append(read_answer(s))
send(s, 9, b'hi')
opcode, data = read_frame(s)
out['pong'] = [opcode, data.decode()]

# Many large answers asked at once, each more than the connection holds: the editor's writes
# fill it and must wait for the page; every answer must still arrive whole.
for _ in range(100):
    send(s, 1, (asks[1] + ' 0').encode())
out['burst'] = sum(read_answer(s)[3] == out['answers'][1][3] for _ in range(100))

newer, out['newer'], _ = connect(path)
send(newer, 1, (asks[0] + ' 0').encode())
out['newerAnswer'] = read_answer(newer)[3]
try:
    out['olderClosed'] = s.recv(1) == b''
except OSError:
    out['olderClosed'] = True
send(newer, 8, struct.pack('>H', 1000))
out['closeAnswer'] = read_frame(newer)[0]

token = path.split('token=')[1]
wrong = token[:-1] + ('0' if token[-1] != '0' else '1')
out['refused'] = [connect(target)[1] for target in ['/frames?token=' + wrong, '/frames?token=', '/frames', '/other?token=' + token]]
print(json.dumps(out))
)";

// Turns the base64 text the Python side prints back into bytes, in the type the mailbox's data is
// compared with.
std::vector<std::byte> bytesOf (const juce::String& base64)
{
    juce::MemoryOutputStream out;
    juce::Base64::convertFromBase64 (out, base64);
    const auto* data = static_cast<const std::byte*> (out.getData());
    // Copies the range between the two pointers, since the stream's buffer goes when the function
    // returns.
    return { data, data + out.getDataSize() };
}
} // namespace

TEST (FrameSocket, ThePageGetsEachFrameAsTheMailboxServesItAndStrangersAreRefused)
{
    // A meters frame whose names cross every script, and a spectrum too long for a 16-bit length.
    const std::string meters = "{\"name\":\"\xc3\x89lodie \xf0\x9f\x8e\xa7 \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xe6\x9d\xb1\xe4\xba\xac\",\"lufsM\":-14.5,\"wave\":\""
                               + kestrine::floatsToBase64 (std::vector<float> { 0.5f, -0.5f }).toStdString() + "\"}";
    // 40000 floats of 4 bytes are 160000 bytes, above the 65535 a 16-bit length can tell, so the
    // answer has to use the 64-bit form.
    std::vector<float> bins (40000);
    for (size_t i = 0; i < bins.size(); ++i)
        bins[i] = -30.0f - 0.001f * (float) i;
    const std::string spectrum = "{\"bins\":40000,\"avg\":\"" + kestrine::floatsToBase64 (bins).toStdString() + "\"}";

    // Both boxes get the same posts. The socket serves one and the test fetches its expected bytes
    // from the other, so the test's own fetches cannot disturb what the page is served.
    kestrine::FrameMailbox mailbox, reference;
    for (auto* box : { &mailbox, &reference })
    {
        box->post ("kestrineMeters", meters);
        box->post ("kestrineSpectrum", spectrum);
    }
    // What follows the question mark picks a variant of the frame. The page gets these as
    // arguments and adds the number of the frame it has; 0 means none yet.
    const juce::StringArray asks { "kestrineMeters", "kestrineSpectrum", "kestrineSpectrum?lean", "kestrineMeters?nowave" };

    // Declared after the mailbox, so it is destroyed first and never outlives the frames it
    // serves.
    kestrine::FrameSocket socket (mailbox);
    const auto address = socket.address ("/frames/socket");
    ASSERT_TRUE (address.has_value()) << "no loopback port could be opened";
    // Only the socket's own path gets an address; the path of a frame is not answered here.
    EXPECT_FALSE (socket.address ("/frames/kestrineMeters").has_value());
    // The address comes as the bytes of a small JSON object, whose url also carries the token the
    // page must show.
    const auto url = juce::JSON::parse (juce::String::fromUTF8 ((const char*) address->data.data(), (int) address->data.size()))["url"].toString();
    ASSERT_TRUE (url.startsWith ("ws://127.0.0.1:")) << url;

    // With -c, Python sees the url as argv[1] and the asks from argv[2] on, which is how the
    // script reads them.
    juce::StringArray arguments { "python3", "-c", juce::String (pageTools) + pageSide, url };
    arguments.addArray (asks);
    juce::ChildProcess page;
    // Error output is taken too, so a Python traceback ends up in the failure message when the
    // JSON cannot be parsed.
    ASSERT_TRUE (page.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr)) << "python3 is needed";
    // Blocks until Python ends and pumps no messages meanwhile, so the socket has to serve the
    // page without help from this thread.
    const auto said = page.readAllProcessOutput();
    const auto result = juce::JSON::parse (said);
    ASSERT_TRUE (result.isObject()) << said;

    EXPECT_EQ (result["status"].toString(), "HTTP/1.1 101 Switching Protocols");
    EXPECT_TRUE ((bool) result["accepted"]);
    for (int i = 0; i < asks.size(); ++i)
    {
        const auto expected = reference.fetch (juce::String (kestrine::FrameMailbox::pathPrefix) + asks[i]);
        ASSERT_TRUE (expected.has_value());
        const auto& answer = result["answers"][i];
        EXPECT_EQ ((int) answer[0], 2) << asks[i] << ": a binary message";
        // The answer names the bare kind, so the variant after the question mark is cut off before
        // comparing.
        EXPECT_EQ (answer[1].toString(), asks[i].upToFirstOccurrenceOf ("?", false, false));
        // Numbers count within a kind: the spectrum was posted second but is still frame 1 of its
        // kind.
        EXPECT_EQ ((int) answer[2], 1) << asks[i];
        EXPECT_EQ (bytesOf (answer[3].toString()), expected->data) << asks[i];
    }
    EXPECT_GT (bytesOf (result["answers"][1][3].toString()).size(), 65535u);
    EXPECT_LT (bytesOf (result["answers"][3][3].toString()).size(), bytesOf (result["answers"][0][3].toString()).size())
        << "without the wave, its values are not carried";
    // The script counts the burst answers that equal the first spectrum answer, so one damaged or
    // swapped answer makes this less than 100.
    EXPECT_EQ ((int) result["burst"], 100);
    EXPECT_EQ ((int) result["pong"][0], 0xA);
    EXPECT_EQ (result["pong"][1].toString(), "hi");
    EXPECT_EQ (result["newer"].toString(), "HTTP/1.1 101 Switching Protocols");
    EXPECT_EQ (result["newerAnswer"].toString(), result["answers"][0][3].toString());
    EXPECT_TRUE ((bool) result["olderClosed"]) << "a newer page takes over from the older";
    EXPECT_EQ ((int) result["closeAnswer"], 0x8);
    // Checked first, since the loop below would pass on an empty list. The four are a token with
    // its last digit changed, an empty one, none at all, and the right token on a wrong path.
    ASSERT_EQ (result["refused"].size(), 4);
    for (const auto& refusal : *result["refused"].getArray())
        EXPECT_EQ (refusal.toString(), "HTTP/1.1 403 Forbidden");
}

namespace
{
// A page that asks for a kind the editor has not made yet and for a meters frame newer than the
// one there, says so, and prints the answer once it comes; then, once the other kind's answer
// comes too (the editor's side has looked by then), sends an ask without a number.
constexpr const char* waitingPage = R"(
s, _, _ = connect(path)
send(s, 1, b'kestrineNothing 0')
send(s, 1, b'kestrineMeters?nowave 1')
print('asked', flush=True)
print(json.dumps(read_answer(s)), flush=True)
read_answer(s)
send(s, 1, b'kestrineMeters')
try:
    closed = s.recv(1) == b''
except OSError:
    closed = True
print('closed' if closed else 'open', flush=True)
)";

// Reads one byte at a time so that nothing past the line's end is taken from the next call. It
// blocks until a line is complete; if the output ends first, it returns what came so far.
juce::String readLine (juce::ChildProcess& process)
{
    std::string line;
    char c = 0;
    while (process.readProcessOutput (&c, 1) == 1 && c != '\n')
        line += c;
    return juce::String::fromUTF8 (line.data(), (int) line.size());
}
} // namespace

TEST (FrameSocket, AnAskWaitsForANewerFrameAndTheEditorSeesItWaiting)
{
    kestrine::FrameMailbox mailbox, reference;
    mailbox.post ("kestrineMeters", "{\"lufsM\":-20}");
    kestrine::FrameSocket socket (mailbox);
    const auto address = socket.address ("/frames/socket");
    ASSERT_TRUE (address.has_value());
    const auto url = juce::JSON::parse (juce::String::fromUTF8 ((const char*) address->data.data(), (int) address->data.size()))["url"].toString();
    // The answer has three states: empty when there is no page or it never asked for the kind,
    // true while an ask has no newer frame, and false when there is no such ask left to serve.
    EXPECT_FALSE (socket.pageWaitsFor ("kestrineMeters").has_value()) << "no page yet: events tell of frames";

    juce::ChildProcess page;
    // Error output is left out here, because readLine expects the script's own lines and nothing
    // between them.
    ASSERT_TRUE (page.start (juce::StringArray { "python3", "-c", juce::String (pageTools) + waitingPage, url }, juce::ChildProcess::wantStdOut))
        << "python3 is needed";
    ASSERT_EQ (readLine (page), "asked");
    using Waits = std::optional<bool>;
    // "asked" only says that the messages were sent. The socket may not have read them yet, so
    // both asks are waited for before anything is posted.
    ASSERT_TRUE (kestrine::test::pumpUntil ([&]
                                            { return socket.pageWaitsFor ("kestrineMeters") == Waits (true)
                                                     && socket.pageWaitsFor ("kestrineNothing") == Waits (true); }));
    EXPECT_FALSE (socket.pageWaitsFor ("kestrineSpectrum").has_value()) << "a kind the page never asked for";

    // Frame 1 is not newer than the one the page has: only the next one answers.
    const std::string newer = "{\"name\":\"\xc3\x89lodie \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x8e\xa7 \xd9\x85\xd8\xb1\",\"lufsM\":-14,\"wave\":\""
                              + kestrine::floatsToBase64 (std::vector<float> { 0.25f, -0.25f }).toStdString() + "\"}";
    // The post returns the frame's number within its kind. The page said it has frame 1, so 2 is
    // the first that can answer it.
    EXPECT_EQ (mailbox.post ("kestrineMeters", newer), 2u);
    reference.post ("kestrineMeters", newer);
    // Checked before framePosted, so the state must follow from the mailbox itself and not from
    // the socket having been told.
    EXPECT_EQ (socket.pageWaitsFor ("kestrineMeters"), Waits (false)) << "a frame for the ask is in the mailbox: no other may replace it";
    EXPECT_EQ (socket.pageWaitsFor ("kestrineNothing"), Waits (true));
    socket.framePosted();
    const auto answer = juce::JSON::parse (readLine (page));
    ASSERT_TRUE (answer.isArray());
    EXPECT_EQ ((int) answer[0], 2);
    EXPECT_EQ (answer[1].toString(), "kestrineMeters");
    EXPECT_EQ ((int) answer[2], 2);
    // The reference box was given only this frame, so its own number is 1 there; the comparison is
    // of the data alone.
    EXPECT_EQ (bytesOf (answer[3].toString()), reference.fetch ("/frames/kestrineMeters?nowave")->data);
    EXPECT_EQ (socket.pageWaitsFor ("kestrineMeters"), Waits (false)) << "answered: the page has not asked again";

    // Answers the page's other ask, which its second read_answer is blocked on. Only after that
    // does the script send the ask without a number.
    mailbox.post ("kestrineNothing", "{}");
    socket.framePosted();
    EXPECT_EQ (readLine (page), "closed") << "an ask without a frame's number ends the connection";
    // The page can see the close before the socket has cleared its state, so the empty answer is
    // pumped for and not expected at once.
    EXPECT_TRUE (kestrine::test::pumpUntil ([&]
                                            { return ! socket.pageWaitsFor ("kestrineMeters").has_value(); }))
        << "the page gone, events tell the next one of each frame";
}

namespace
{
// A page that asks for many large frames and reads none of them: the editor's writes fill the
// connection and wait. Closing the editor must end the connection, not abandon a thread in a
// write that never returns.
constexpr const char* stalledPage = R"(import base64, os, select, socket, sys
url = sys.argv[1]
where, path = url[len('ws://'):].split('/', 1)
s = socket.create_connection(('127.0.0.1', int(where.split(':')[1])), timeout=20)
s.sendall(('GET /%s HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
           'Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n' % (path, base64.b64encode(os.urandom(16)).decode())).encode())
head = b''
while b'\r\n\r\n' not in head:
    head += s.recv(1)
for _ in range(400):
    mask = os.urandom(4)
    s.sendall(bytes([0x81, 0x80 | 18]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(b'kestrineSpectrum 0')))
print('asked', flush=True)
# Without reading a byte, waits until the editor ends the connection (a hang-up or a reset).
waiting = select.poll()
waiting.register(s, select.POLLRDHUP)
events = waiting.poll()
print('closed' if events and events[0][1] & (select.POLLRDHUP | select.POLLHUP | select.POLLERR) else 'open', flush=True)
)";
} // namespace

TEST (FrameSocket, APageThatStopsReadingDoesNotKeepTheEditorFromClosing)
{
    kestrine::FrameMailbox mailbox;
    // 60000 floats are 240000 bytes, and the page asks for them 400 times. That is some 96 million
    // bytes, far more than a connection's buffers take, so a write is bound to stall.
    std::vector<float> bins (60000, -40.0f);
    mailbox.post ("kestrineSpectrum", "{\"avg\":\"" + kestrine::floatsToBase64 (bins).toStdString() + "\"}");
    // Held by pointer so that the test can destroy it while the page is still connected.
    auto socket = std::make_unique<kestrine::FrameSocket> (mailbox);
    const auto address = socket->address ("/frames/socket");
    ASSERT_TRUE (address.has_value());
    const auto url = juce::JSON::parse (juce::String::fromUTF8 ((const char*) address->data.data(), (int) address->data.size()))["url"].toString();

    juce::ChildProcess page;
    ASSERT_TRUE (page.start (juce::StringArray { "python3", "-c", stalledPage, url }, juce::ChildProcess::wantStdOut)) << "python3 is needed";
    // Five letters and the zero that ends the text for the comparison below.
    char said[6] = {};
    int got = 0;
    while (got < 5)
    {
        // A read may return fewer bytes than asked for, so the loop goes on until all five are
        // there. The line feed after them is left unread.
        const auto n = page.readProcessOutput (said + got, 5 - got);
        ASSERT_GT (n, 0) << "the page's side ended early";
        got += n;
    }
    EXPECT_STREQ (said, "asked");
    // The destructor has to return although a write is stuck. If it waited for that write, the
    // test would hang here.
    socket.reset();
    // Waits for the script to end, which it does only once its poll sees the connection go. The
    // trim also removes the line feed left over from "asked".
    EXPECT_EQ (page.readAllProcessOutput().trim(), "closed");
}
