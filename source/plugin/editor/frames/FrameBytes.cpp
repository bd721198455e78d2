/*
 * Copies a frame's JSON in one pass and moves the Base64 float arrays out of it into a block of
 * 16-bit floats behind the text. The pass is no full parser: it tracks only the open brackets,
 * whether the next string is a key, and the last key seen. Text and values grow in two separate
 * buffers and are joined at the end, when the text's length and padding are known. The views
 * handed out point into the output buffer, so they hold only until the next write.
 */
#include "plugin/editor/frames/FrameBytes.h"
#include "common/Base64Floats.h"
#include "common/HalfFloat.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <iterator>

namespace kestrine
{
namespace
{
// The keys whose values the frames write as Base64 floats.
constexpr std::string_view floatArrayKeys[] = { "avg", "peak", "ref", "scope", "wave", "waveRef", "spaceL",
                                                "spaceR", "spaceRefL", "spaceRefR", "bands", "bandsL", "bandsR" };

bool holdsFloats (std::string_view key)
{
    return std::find (std::begin (floatArrayKeys), std::end (floatArrayKeys), key) != std::end (floatArrayKeys);
}

// Where the string whose opening quote is at `from` ends: the index of its closing quote.
size_t closingQuote (std::string_view s, size_t from)
{
    for (size_t i = from + 1; i < s.size(); ++i)
    {
        // An escaped character is skipped whole, so the quote in \" does not end the string.
        if (s[i] == '\\')
            ++i;
        else if (s[i] == '"')
            return i;
    }
    return std::string_view::npos;
}

void appendUint32 (std::string& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char> ((v >> shift) & 0xffu);
}
} // namespace

// The decoded bytes go to a scratch buffer first, so when this returns false nothing has been
// added to the halves.
bool FrameBytes::appendHalves (std::string_view text)
{
    if (! decodeBase64Strict (text, decoded))
        return false;
    // Whole floats only: one to three bytes past the last are dropped, as the page always did.
    // Text without a whole float stays text, read by the page as before.
    const size_t count = decoded.size() / 4;
    for (size_t i = 0; i < count; ++i)
    {
        const auto* b = decoded.data() + 4 * i;
        // The bytes are put together by shifts, which reads little-endian data the same on any
        // host. The top byte is made unsigned first so that its shift cannot reach a sign bit.
        const std::uint32_t bits = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t> (b[3]) << 24);
        float value = 0.0f;
        std::memcpy (&value, &bits, sizeof value);
        const auto half = halfOf (value);
        halves += static_cast<char> (half & 0xffu);
        halves += static_cast<char> (half >> 8);
    }
    return count > 0;
}

void FrameBytes::write (std::string_view json, const std::vector<std::string_view>& emptied)
{
    out.assign (magic);
    appendUint32 (out, 0); // the text's length, once known
    halves.clear();
    nesting.clear();

    bool keyNext = false;
    std::string_view lastKey;
    for (size_t i = 0; i < json.size();)
    {
        const char c = json[i];
        if (c == '"')
        {
            const auto end = closingQuote (json, i);
            // An unterminated string has no end to continue from, so the rest is copied as it is
            // and the pass stops.
            if (end == std::string_view::npos)
            {
                out.append (json.substr (i));
                break;
            }
            const auto inner = json.substr (i + 1, end - i - 1);
            const bool inObject = ! nesting.empty() && nesting.back() == '{';
            if (inObject && keyNext)
            {
                lastKey = inner;
                keyNext = false;
            }
            else if (inObject && holdsFloats (lastKey))
            {
                // A half takes two bytes, so this is the number of values already stored.
                const auto first = halves.size() / 2;
                const bool leftOut = std::find (emptied.begin(), emptied.end(), lastKey) != emptied.end();
                if (appendHalves (inner))
                {
                    // The values are decoded and then cut off again, so the next array starts at
                    // the same place. Five values after ten others give [10,5], or [10,0] when
                    // emptied.
                    if (leftOut)
                        halves.resize (2 * first);
                    out += "{\"f16\":[";
                    out += std::to_string (first);
                    out += ',';
                    out += std::to_string (halves.size() / 2 - first);
                    out += "]}";
                    i = end + 1;
                    continue;
                }
            }
            out.append (json.substr (i, end + 1 - i));
            i = end + 1;
            continue;
        }
        if (c == '{' || c == '[')
            nesting.push_back (c);
        else if ((c == '}' || c == ']') && ! nesting.empty())
            nesting.pop_back();
        // Blanks and the characters of numbers and literals leave it as it was.
        if (c == '{' || c == '[' || c == '}' || c == ']' || c == ',' || c == ':')
            keyNext = (c == '{' || c == ',') && ! nesting.empty() && nesting.back() == '{';
        out += c;
        ++i;
    }

    // The length leaves out the magic and its own four bytes, and is taken before the padding is
    // added.
    const auto textLength = static_cast<std::uint32_t> (out.size() - magic.size() - 4);
    for (size_t k = 0; k < 4; ++k)
        out[magic.size() + k] = static_cast<char> ((textLength >> (8 * k)) & 0xffu);
    // A text of 5 bytes makes 13 with the header, so three zeros bring it to 16; a multiple of
    // four gets none.
    out.append ((4 - out.size() % 4) % 4, '\0');
    valuesAt = out.size();
    out += halves;
}
} // namespace kestrine
