#pragma once

#include "live/ReplyBuffer.h"

#include <juce_core/juce_core.h>
#include <optional>

// The wire side of the Live link: what one request looks like, when a reply is complete,
// and what a reply means. The socket work lives in LiveBridge.
namespace kestrine::live
{
namespace text
{
inline constexpr const char* bridgeClosed = "Bridge closed";
inline constexpr const char* sendFailed = "Could not send to Live; the connection was lost.";
inline constexpr const char* timedOut =
    "Live did not answer in time. A dialog open in Live blocks its scripts; close it and try again.";
inline constexpr const char* connectionLost = "The connection to Live was lost.";
inline constexpr const char* peerClosed = "Live closed the connection.";
inline constexpr const char* notAReplyObject = "Live sent something that is not a reply object.";
inline constexpr const char* reportedError = "Live reported an error.";
inline constexpr const char* busy =
    "Live is busy: too many requests are already waiting for it. Try again in a moment.";
// The script answers this (word for word) when every one of its keyed seats is taken.
inline constexpr const char* noFreeConnection =
    "Live's script has no free connection: another program on this computer holds it.";
inline constexpr const char* unreadableReply = "Live's reply could not be read: it is not valid JSON.";

juce::String notAnswering (int port);
// Whatever answered sent bytes that never became a reply and cannot begin one.
juce::String notTheScript (int port);
juce::String replyTooLarge (const juce::String& type, size_t maxBytes);
}

// The largest reply the bridge reads for a command; a larger one is not waited for. Replies
// that describe every track of the set are the largest real ones.
size_t maxReplyBytesFor (const juce::String& type);
// Texts of the peer (an error's message, a version) are cut to this many characters before
// they become a sentence for the user or a trace line.
inline constexpr int maxPeerTextLength = 500;

// One request on one line: {"type", "params", "key"}. Params that are not an object go as {}.
// Non-ASCII characters are escaped so the bytes are plain ASCII.
juce::String requestText (const juce::String& type, const juce::var& params, const juce::String& linkKey);

// Follows the strings and brackets of a reply as its bytes arrive, each byte once, to tell
// when its outer object or array has closed without parsing it. Strings in single quotes
// count as JUCE's reader counts them.
class ReplyScan
{
public:
    void add (const char* bytes, size_t count);
    bool closed() const { return hasClosed; }

private:
    int depth = 0;
    char quote = 0;
    bool escaped = false;
    bool hasClosed = false;
};

struct ReplyRead
{
    enum class State
    {
        incomplete,
        complete,
        tooLarge,   // more bytes than the command's reply may have
        tooDeep,    // closed, but nested deeper than JUCE's reader may be given
        unreadable, // closed, but not JSON (a NaN, say)
    };
    State state = State::incomplete;
    juce::var value; // the parsed reply once complete
};

// What the bytes received so far hold. Only once the scan has seen the outer value close is
// the text parsed, so a reply arriving in many pieces is parsed once.
ReplyRead readReply (const ReplyBuffer& received, const ReplyScan& scan, size_t maxBytes);

// True when the bytes cannot be the start of a reply object: their first non-blank byte is not
// "{". Nothing received yet is not such bytes.
bool cannotBeginAReply (const ReplyBuffer& received);

struct ReplyMeaning
{
    bool ok = false;
    juce::var value;
    juce::String error;
};

// What a parsed reply says: its "result" on success, else the sentence to show (the peer's
// message cut to maxPeerTextLength characters).
ReplyMeaning interpretReply (const juce::var& reply);

// Commands that only read Live: an identical one already waiting can answer for both.
bool isReadOnlyCommand (const juce::String& type);

// Params as the request sends them, for comparing queued jobs.
juce::String paramsText (const juce::var& params);
}
