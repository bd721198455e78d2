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

juce::String notAnswering (int port);
// Whatever answered sent bytes that never became a reply and cannot begin one.
juce::String notTheScript (int port);
}

// A reply larger than this is not waited for: no command's answer comes near it.
inline constexpr size_t maxReplyBytes = 16 * 1024 * 1024;
// Texts of the peer (an error's message, a version) are cut to this many characters before
// they become a sentence for the user or a trace line.
inline constexpr int maxPeerTextLength = 500;

// One request on one line: {"type", "params", "key"}. Params that are not an object go as {}.
// Non-ASCII characters are escaped so the bytes are plain ASCII.
juce::String requestText (const juce::String& type, const juce::var& params, const juce::String& linkKey);

// A reply can only be complete when its last non-blank byte closes an object or an array;
// only then is the buffer worth decoding and parsing.
bool mayBeCompleteReply (const ReplyBuffer& received);

struct ReplyRead
{
    enum class State
    {
        incomplete,
        complete,
        malformed
    };
    State state = State::incomplete;
    juce::var value; // the parsed reply once complete
};

// What the bytes received so far hold: a whole JSON object or array (complete), not enough yet
// (incomplete), or something no reply can become (malformed: larger than maxReplyBytes, or,
// once it may be complete, nested deeper than JUCE's reader may be given), which is never parsed.
ReplyRead readReply (const ReplyBuffer& received);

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
