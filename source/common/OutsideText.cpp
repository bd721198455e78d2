/*
 * Measures how deeply JSON and XML text nests and reads outside files as checked text. The two
 * nesting scanners walk the raw bytes with a depth counter instead of recursion, so hostile
 * nesting costs them no stack. The file readers take bytes from readPlainBytes and pass them
 * through utf8Text; the JSON paths then check nesting before juce::JSON::parse runs. Failure comes
 * back as an empty optional or a void var, without the reason, so a caller that needs the sentence
 * has to use readPlainFile.
 */
#include "common/OutsideText.h"
#include "common/PlainFile.h"

#include <cstring>

namespace kestrine::outside
{
namespace
{
const char* findText (const char* from, const char* end, const char* what)
{
    const auto length = std::strlen (what);
    for (auto* p = from; p + length <= end; ++p)
        if (std::memcmp (p, what, length) == 0)
            return p;
    return nullptr;
}

const char* findByte (const char* from, const char* end, char c)
{
    return static_cast<const char*> (std::memchr (from, c, (size_t) (end - from)));
}
} // namespace

bool jsonNestingWithin (const char* utf8, size_t size, int maxDepth)
{
    // No text has no nesting, so null passes whatever the size says.
    if (utf8 == nullptr)
        return true;

    const auto* end = utf8 + size;
    int depth = 0;
    char quote = 0;

    for (const auto* p = utf8; p < end; ++p)
    {
        const auto c = *p;
        if (quote != 0)
        {
            if (c == '\\')
                ++p; // the escaped character, whatever it is
            else if (c == quote)
                quote = 0;
            continue;
        }

        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
        {
            // The limit itself is allowed: with maxDepth 1, "[1]" reaches depth 1 and passes,
            // while "[[1]]" fails at its second bracket. A stray closer at depth 0 is ignored, so
            // leading closers cannot buy extra levels.
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return true;
}

bool jsonNestingWithin (const juce::String& text, int maxDepth)
{
    return jsonNestingWithin (text.toRawUTF8(), text.getNumBytesAsUTF8(), maxDepth);
}

bool xmlNestingWithin (const char* utf8, size_t size, int maxDepth)
{
    if (utf8 == nullptr)
        return true;

    const auto* end = utf8 + size;
    int depth = 0;

    for (const auto* p = findByte (utf8, end, '<'); p != nullptr && p < end; p = findByte (p, end, '<'))
    {
        const auto* next = p + 1;
        if (next >= end)
            break;

        if (*next == '?' || *next == '!')
        {
            const char* close = nullptr;
            // The length tests come first so that memcmp stays inside the buffer. Comments and
            // CDATA need their own terminators because both may hold a plain '>' or whole tags
            // that must not count.
            if (end - next >= 3 && std::memcmp (next, "!--", 3) == 0)
                close = findText (next + 3, end, "-->");
            else if (end - next >= 8 && std::memcmp (next, "![CDATA[", 8) == 0)
                close = findText (next + 8, end, "]]>");
            else
                close = findByte (next, end, '>');
            if (close == nullptr)
                break;
            p = close + 1;
            continue;
        }

        if (*next == '/')
        {
            // Names are not matched against start tags; an end tag just takes one level off, never
            // below zero.
            if (depth > 0)
                --depth;
            const auto* close = findByte (next, end, '>');
            if (close == nullptr)
                break;
            p = close + 1;
            continue;
        }

        // A start tag: find its end outside quoted attribute values, and whether it closes itself.
        char quote = 0;
        const char* close = nullptr;
        for (const auto* q = next; q < end; ++q)
        {
            if (quote != 0)
            {
                if (*q == quote)
                    quote = 0;
            }
            else if (*q == '"' || *q == '\'')
                quote = *q;
            else if (*q == '>')
            {
                close = q;
                break;
            }
        }

        // In <a/> the byte before '>' is a slash, so depth stays put; in <a b="/"> that byte is
        // the closing quote, so the tag opens a level.
        const bool selfClosing = close != nullptr && close > next && close[-1] == '/';
        // Counted before the test for a missing '>', so an unfinished start tag at the end of the
        // text still uses up a level.
        if (! selfClosing && ++depth > maxDepth)
            return false;
        if (close == nullptr)
            break;
        p = close + 1;
    }
    return true;
}

juce::var parseJson (const juce::String& text, size_t maxBytes)
{
    const auto size = text.getNumBytesAsUTF8();
    // Size is compared first, so oversized text is turned down without being scanned.
    if (size > maxBytes || ! jsonNestingWithin (text.toRawUTF8(), size))
        return {};
    return juce::JSON::parse (text);
}

std::optional<juce::String> readFileText (const juce::File& file, juce::int64 maxBytes, LinkAtName links)
{
    PlainFileBounds bounds;
    bounds.maxBytes = maxBytes;
    bounds.links = links;
    const auto read = readPlainBytes (file, file.getFileName(), bounds);
    if (read.outcome != PlainBytesRead::Outcome::bytes)
        return std::nullopt;
    return utf8Text (read.bytes.getData(), read.bytes.getSize());
}

std::optional<juce::String> readFileHead (const juce::File& file, juce::int64 maxBytes)
{
    PlainFileBounds bounds;
    bounds.maxBytes = maxBytes;
    bounds.headOnly = true;
    const auto read = readPlainBytes (file, file.getFileName(), bounds);
    if (read.outcome != PlainBytesRead::Outcome::bytes)
        return std::nullopt;

    // A head cut at the bound ends in the middle of a line, maybe of a character: whole lines only.
    auto size = read.bytes.getSize();
    if ((juce::int64) size >= maxBytes)
    {
        const auto* bytes = static_cast<const char*> (read.bytes.getData());
        // With maxBytes 10, the bytes "abc\ndefghi" shrink to "abc\n". If the head has no line
        // feed the result is an empty string, not nullopt. The cut has to come before utf8Text,
        // which would reject the whole head over one split character.
        while (size > 0 && bytes[size - 1] != '\n')
            --size;
    }
    return utf8Text (read.bytes.getData(), size);
}

juce::var readJsonFile (const juce::File& file, juce::int64 maxBytes)
{
    const auto text = readFileText (file, maxBytes);
    if (! text.has_value())
        return {};
    // The size was bounded as the file was read; only the nesting is left to check.
    return jsonNestingWithin (*text) ? juce::JSON::parse (*text) : juce::var();
}

juce::String cutText (const juce::String& text, int maxCharacters)
{
    if (maxCharacters < 1)
        return {};
    if (text.length() <= maxCharacters)
        return text;
    // One character is given up for the ellipsis, so the result stays within the limit: "abcdef"
    // cut to 4 becomes "abc…", and a limit of 1 leaves the ellipsis alone.
    return text.substring (0, maxCharacters - 1) + juce::String::fromUTF8 ("\xe2\x80\xa6");
}
} // namespace kestrine::outside
