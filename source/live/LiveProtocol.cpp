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
    auto* request = new juce::DynamicObject();
    request->setProperty ("type", type);
    request->setProperty ("params", objectOrEmpty (params));
    request->setProperty ("key", linkKey);
    return juce::JSON::toString (juce::var (request), oneLineAscii);
}

juce::String paramsText (const juce::var& params)
{
    return juce::JSON::toString (objectOrEmpty (params), oneLineAscii);
}

bool mayBeCompleteReply (const ReplyBuffer& received)
{
    const auto* bytes = received.data();
    for (auto i = received.size(); i > 0; --i)
    {
        const auto c = bytes[i - 1];
        if (! isBlank (c))
            return c == '}' || c == ']';
    }
    return false;
}

ReplyRead readReply (const ReplyBuffer& received)
{
    ReplyRead read;
    if (received.size() > maxReplyBytes)
    {
        read.state = ReplyRead::State::malformed;
        return read;
    }

    // Only a text that may be complete is looked at whole; one that cannot be is never parsed.
    if (! mayBeCompleteReply (received))
        return read;

    const auto* bytes = received.data();
    if (! outside::jsonNestingWithin (bytes, received.size()))
    {
        read.state = ReplyRead::State::malformed;
        return read;
    }

    const auto text = juce::String::fromUTF8 (bytes, (int) received.size()).trimEnd();
    juce::var parsed;
    if (juce::JSON::parse (text, parsed).failed() || ! (parsed.isObject() || parsed.isArray()))
        return read;

    read.state = ReplyRead::State::complete;
    read.value = parsed;
    return read;
}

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

bool isReadOnlyCommand (const juce::String& type)
{
    return type == "hello" || type == "ping" || type.startsWith ("get_");
}
}
