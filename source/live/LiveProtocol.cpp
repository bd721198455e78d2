/*
 * Turns a command into one line of JSON and judges the bytes that come back. Received bytes belong
 * both in a ReplyBuffer and in a ReplyScan, fed alike and in the same order, because readReply
 * relies on the scan's verdict about the buffer. Once a reply is parsed, interpretReply splits it
 * into a result or an error sentence.
 */
#include "live/LiveProtocol.h"

#include "common/OutsideText.h"

namespace kestrine::live
{
namespace text
{
juce::String notAnswering (int port)
{
    return "Live is not answering on port " + juce::String (port)
           + ". Is Live open with KestrineLive selected as a Control Surface?";
}

juce::String notTheScript (int port)
{
    return "What answers on port " + juce::String (port)
           + " is not Live's KestrineLive script: it sent something that is not a reply.";
}

juce::String replyTooLarge (const juce::String& type, size_t maxBytes)
{
    // A limit of 4194304 bytes reads "4 MB"; 262144 is not a whole number of megabytes and reads
    // "256 KB".
    const auto size = maxBytes % (1024 * 1024) == 0 ? juce::String ((juce::int64) (maxBytes / (1024 * 1024))) + " MB"
                                                    : juce::String ((juce::int64) (maxBytes / 1024)) + " KB";
    return "Live's reply to " + outside::cutText (type, 100) + " was larger than " + size
           + ", far more than that request needs, so it was not read.";
}
}

size_t maxReplyBytesFor (const juce::String& type)
{
    // Every track with its devices: a set of a thousand tracks of thirty devices each stays
    // under this.
    if (type == "get_tracks" || type == "get_routing" || type == "get_eq_audit")
        return 4 * 1024 * 1024;
    // A list per track, per device or per parameter of one device.
    if (type == "get_all_meters" || type == "get_locators" || type == "get_device_parameters" || type == "load_device"
        || type == "move_device" || type == "delete_device" || type == "set_devices_enabled")
        return 1024 * 1024;
    // A command not named above gets this limit, so a new one with longer replies needs an entry
    // or readReply reports it as tooLarge.
    return 256 * 1024;
}

namespace
{
// Numbers go out with enough decimals to read back as the very same double: a parameter value
// read from Live and written back must land exactly where it was, and JUCE's default 15
// decimals round most raw values.
const auto oneLineAscii = juce::JSON::FormatOptions {}
                              .withSpacing (juce::JSON::Spacing::none)
                              .withEncoding (juce::JSON::Encoding::ascii)
                              .withMaxDecimalPlaces (24);

juce::var objectOrEmpty (const juce::var& params)
{
    if (params.getDynamicObject() != nullptr)
        return params;
    return juce::var (new juce::DynamicObject());
}

bool isBlank (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
}

juce::String requestText (const juce::String& type, const juce::var& params, const juce::String& linkKey)
{
    // The object is reference counted: the var built from it in the last line owns it and frees it
    // once the text is made.
    auto* request = new juce::DynamicObject();
    request->setProperty ("type", type);
    request->setProperty ("params", objectOrEmpty (params));
    request->setProperty ("key", linkKey);
    return juce::JSON::toString (juce::var (request), oneLineAscii);
}

// Shares its options and its {} substitute with requestText, so null params and an empty object
// compare equal. Properties keep their insertion order, so the same ones set in another order give
// a different text.
juce::String paramsText (const juce::var& params)
{
    return juce::JSON::toString (objectOrEmpty (params), oneLineAscii);
}

// The state lives in members, so a chunk may end inside a string or right after a backslash. For
// {"a":"}"} the depth goes to 1, the quoted brace is passed over, and the last brace brings it to
// 0 and closes the scan. Bytes after that are ignored.
void ReplyScan::add (const char* bytes, size_t count)
{
    for (size_t i = 0; i < count && ! hasClosed; ++i)
    {
        const auto c = bytes[i];
        if (escaped)
            escaped = false;
        else if (quote != 0)
        {
            if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '{' || c == '[')
            ++depth;
        else if ((c == '}' || c == ']') && depth > 0)
            hasClosed = --depth == 0;
    }
}

ReplyRead readReply (const ReplyBuffer& received, const ReplyScan& scan, size_t maxBytes)
{
    ReplyRead read;
    // Tested before the scan, so an oversized reply is given up while it is still arriving.
    // Exactly maxBytes is still accepted.
    if (received.size() > maxBytes)
    {
        read.state = ReplyRead::State::tooLarge;
        return read;
    }
    if (! scan.closed())
        return read;

    const auto* bytes = received.data();
    // JUCE's parser recurses for each level, so the depth is checked before it sees the text.
    if (! outside::jsonNestingWithin (bytes, received.size()))
    {
        read.state = ReplyRead::State::tooDeep;
        return read;
    }

    const auto text = juce::String::fromUTF8 (bytes, (int) received.size()).trimEnd();
    juce::var parsed;
    // An array passes here as complete; interpretReply then turns it down as not a reply object.
    if (juce::JSON::parse (text, parsed).failed() || ! (parsed.isObject() || parsed.isArray()))
    {
        read.state = ReplyRead::State::unreadable;
        return read;
    }

    read.state = ReplyRead::State::complete;
    read.value = parsed;
    return read;
}

// Blanks alone give false, so leading line breaks do not condemn a reply that is still to come,
// while "  [" gives true.
bool cannotBeginAReply (const ReplyBuffer& received)
{
    const auto* bytes = received.data();
    for (size_t i = 0; i < received.size(); ++i)
        if (! isBlank (bytes[i]))
            return bytes[i] != '{';
    return false;
}

ReplyMeaning interpretReply (const juce::var& reply)
{
    ReplyMeaning meaning;
    auto* object = reply.getDynamicObject();
    if (object == nullptr)
    {
        meaning.error = text::notAReplyObject;
        return meaning;
    }

    // A missing status reads as an empty string and so counts as an error.
    if (object->getProperty ("status").toString() != "success")
    {
        meaning.error = object->hasProperty ("message")
                            ? outside::cutText (object->getProperty ("message").toString(), maxPeerTextLength)
                            : juce::String (text::reportedError);
        return meaning;
    }

    meaning.ok = true;
    meaning.value = object->getProperty ("result");
    return meaning;
}

// The prefix decides: a command that changes Live must not have a name starting with "get_", or a
// queued one could answer for another.
bool isReadOnlyCommand (const juce::String& type)
{
    return type == "hello" || type == "ping" || type.startsWith ("get_");
}
}
