/*
 * Turns a saved state blob into an XML element in three stages: check the wrapper and the nesting
 * depth, cut the chosen root attributes out of the text, then let JUCE parse the shortened text
 * and set the decoded values on the result. An attribute the decoder refuses stays in the text, so
 * JUCE's parser still handles it. The scan works on raw bytes and keeps offsets, and the text is
 * changed only once the whole start tag has been accepted.
 */
#include "plugin/processor/StateXml.h"

#include "common/OutsideText.h"

#include <cstring>
#include <string>
#include <vector>

namespace kestrine
{
namespace
{
constexpr juce::uint32 xmlStateMagic = 0x21324356;

bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Only the input is lowered, so word must be given in lower case. The length test comes first so
// that the loop never reads past end.
bool startsWithIgnoringCase (const char* p, const char* end, const char* word)
{
    const auto length = std::strlen (word);
    if ((size_t) (end - p) < length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) p[i]) != (juce::juce_wchar) word[i])
            return false;
    return true;
}

// The write moves the pointer past the encoded bytes, so its distance from the buffer's start is
// the encoded length: U+00E9 appends two bytes.
void appendUtf8 (std::string& out, juce::juce_wchar c)
{
    char bytes[8] {};
    juce::CharPointer_UTF8 writer (bytes);
    writer.write (c);
    out.append (bytes, (size_t) (writer.getAddress() - bytes));
}

struct LiftedAttribute
{
    juce::String name;
    juce::String value;
};

// Finds the root element's start tag and cuts the named attributes out of the text, decoded.
// Leaves the text alone and lifts nothing when the tag is not plainly formed.
std::vector<LiftedAttribute> liftRootAttributes (std::string& text, const juce::StringArray& names)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;

    // Skip the declaration, comments and anything else before the first element.
    for (;;)
    {
        p = static_cast<const char*> (std::memchr (p, '<', (size_t) (end - p)));
        // A '<' as the last byte is refused here, because the next test reads p[1].
        if (p == nullptr || p + 1 >= end)
            return {};
        if (p[1] != '?' && p[1] != '!')
            break;
        const char* close = static_cast<const char*> (std::memchr (p, '>', (size_t) (end - p)));
        if (close == nullptr)
            return {};
        p = close + 1;
    }

    ++p;
    while (p < end && ! isSpace (*p) && *p != '>' && *p != '/')
        ++p;

    struct Cut
    {
        // Offsets into the text, from inclusive and to exclusive. They stay meaningful while the
        // text is being cut, where pointers could not be relied on.
        size_t from, to;
        LiftedAttribute attribute;
    };
    std::vector<Cut> cuts;

    for (;;)
    {
        // Taken before the white space is skipped, so a cut removes the gap in front of the
        // attribute too: cutting b from <a b="1" c="2"> leaves <a c="2">.
        const char* attributeStart = p;
        while (p < end && isSpace (*p))
            ++p;
        if (p >= end)
            return {};
        if (*p == '>' || *p == '/')
            break;

        const char* nameStart = p;
        while (p < end && ! isSpace (*p) && *p != '=' && *p != '>' && *p != '/')
            ++p;
        const char* nameEnd = p;
        while (p < end && isSpace (*p))
            ++p;
        // Giving up here also drops the cuts collected so far; nothing has been erased yet, so
        // JUCE gets the full text.
        if (p >= end || *p != '=' || nameEnd == nameStart)
            return {};
        ++p;
        while (p < end && isSpace (*p))
            ++p;
        if (p >= end || (*p != '"' && *p != '\''))
            return {};
        const char quote = *p++;
        const char* valueStart = p;
        // The value ends at the same kind of quote that opened it, so the other kind, '>' and '/'
        // may appear inside it.
        const char* valueEnd = static_cast<const char*> (std::memchr (p, quote, (size_t) (end - p)));
        if (valueEnd == nullptr)
            return {};
        p = valueEnd + 1;

        const auto name = juce::String::fromUTF8 (nameStart, (int) (nameEnd - nameStart));
        if (! names.contains (name))
            continue;
        auto value = decodeXmlText (valueStart, valueEnd);
        if (! value.has_value())
            continue; // JUCE reads what this does not understand
        cuts.push_back ({ (size_t) (attributeStart - begin), (size_t) (p - begin), { name, std::move (*value) } });
    }

    std::vector<LiftedAttribute> lifted;
    // Erasing from the last cut to the first keeps the earlier offsets valid. Inserting at the
    // front puts the attributes back in document order.
    for (auto cut = cuts.rbegin(); cut != cuts.rend(); ++cut)
    {
        text.erase (cut->from, cut->to - cut->from);
        lifted.insert (lifted.begin(), std::move (cut->attribute));
    }
    return lifted;
}
} // namespace

std::optional<juce::String> decodeXmlText (const char* begin, const char* end)
{
    std::string out;
    out.reserve ((size_t) (end - begin));

    const char* p = begin;
    while (p < end)
    {
        const char* amp = static_cast<const char*> (std::memchr (p, '&', (size_t) (end - p)));
        if (amp == nullptr)
        {
            out.append (p, end);
            break;
        }
        // Copies the plain run before the ampersand in one go, then steps past it, so p is at the
        // entity's name or '#'.
        out.append (p, amp);
        p = amp + 1;

        static constexpr struct
        {
            const char* name;
            char character;
        } named[] {
            { "amp;", '&' }, { "quot;", '"' }, { "apos;", '\'' }, { "lt;", '<' }, { "gt;", '>' }
        };
        bool done = false;
        for (const auto& entity : named)
        {
            if (startsWithIgnoringCase (p, end, entity.name))
            {
                out.push_back (entity.character);
                p += std::strlen (entity.name);
                done = true;
                break;
            }
        }
        if (done)
            continue;

        if (p >= end || *p != '#')
            return std::nullopt;
        ++p;
        const bool hex = p < end && (*p == 'x' || *p == 'X');
        if (hex)
            ++p;
        juce::int64 code = 0;
        int digits = 0;
        while (p < end && *p != ';')
        {
            const int digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p)
                                  : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
            // Eight digits at most, leading zeros included, keeps code well inside 64 bits before
            // the range test below.
            if (digit < 0 || ++digits > 8)
                return std::nullopt;
            // For "&#x41;" the digits 4 and 1 give 4 * 16 + 1 = 65, the letter A.
            code = code * (hex ? 16 : 10) + digit;
            ++p;
        }
        // Refuses a missing semicolon, an empty number, zero, values past the last Unicode code
        // point and the surrogate range, which stands for no character by itself.
        if (p >= end || digits == 0 || code <= 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return std::nullopt;
        ++p;
        appendUtf8 (out, (juce::juce_wchar) code);
    }

    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes, const juce::StringArray& longAttributes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != xmlStateMagic)
        return {};
    // A stored length above the int range turns negative in the cast and is refused with zero.
    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return {};

    const auto* bytes = static_cast<const char*> (data) + 8;
    // The smaller of the stored length and the bytes present is used, so a truncated blob is not
    // read past its end.
    std::string text (bytes, (size_t) juce::jmin (sizeInBytes - 8, length));
    // The wrapper ends in a zero byte; JUCE's reading stops there too.
    text.resize (std::strlen (text.c_str()));

    // JUCE's reader recurses once per level of elements; a damaged state must not reach it.
    if (! outside::xmlNestingWithin (text.data(), text.size()))
        return {};

    const auto lifted = liftRootAttributes (text, longAttributes);
    auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    if (xml != nullptr)
        for (const auto& attribute : lifted)
            xml->setAttribute (attribute.name, attribute.value);
    return xml;
}
} // namespace kestrine
