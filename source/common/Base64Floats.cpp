/*
 * Turns float arrays into Base64 text and back through an intermediate byte vector. Encoding
 * splits each float's bits into four bytes, lowest first, and leaves the text to JUCE. Decoding
 * looks characters up in a table built at compile time, rebuilds the bytes group by group, then
 * joins every four into a float.
 */
#include "common/Base64Floats.h"

#include <cstring>

namespace kestrine
{
namespace
{
// One past the largest sextet, 63, so it cannot be mistaken for data and still fits an int8_t.
constexpr int padding = 64;
constexpr int invalid = -1;

// Each byte's sextet, padding or invalid: blanks, line breaks and every byte of a non-ASCII
// character are invalid.
struct SextetTable
{
    std::int8_t of[256];

    constexpr SextetTable() : of()
    {
        for (auto& v : of)
            v = invalid;
        for (int i = 0; i < 26; ++i)
        {
            of['A' + i] = static_cast<std::int8_t> (i);
            of['a' + i] = static_cast<std::int8_t> (26 + i);
        }
        for (int i = 0; i < 10; ++i)
            of['0' + i] = static_cast<std::int8_t> (52 + i);
        of[static_cast<unsigned char> ('+')] = 62;
        of[static_cast<unsigned char> ('/')] = 63;
        of[static_cast<unsigned char> ('=')] = padding;
    }
};

constexpr SextetTable sextets;

int sextetOf (char c)
{
    // Plain char may be signed; without the cast a byte from 0x80 up could index before the table.
    return sextets.of[static_cast<unsigned char> (c)];
}
} // namespace

juce::String floatsToBase64 (const float* values, size_t count)
{
    if (values == nullptr || count == 0)
        return {};

    std::vector<std::uint8_t> bytes (count * 4);

    for (size_t i = 0; i < count; ++i)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, values + i, sizeof bits);

        // Shifting fixes the byte order whatever the host's: 1.0f is 0x3f800000, stored as 00 00
        // 80 3f, which encodes to "AACAPw==".
        for (size_t b = 0; b < 4; ++b)
            bytes[i * 4 + b] = static_cast<std::uint8_t> (bits >> (8 * b));
    }

    return juce::Base64::toBase64 (bytes.data(), bytes.size());
}

juce::String floatsToBase64 (const std::vector<float>& values)
{
    return floatsToBase64 (values.data(), values.size());
}

bool decodeBase64Strict (const juce::String& text, std::vector<std::uint8_t>& bytes)
{
    const char* const utf8 = text.toRawUTF8();
    return decodeBase64Strict (std::string_view (utf8, std::strlen (utf8)), bytes);
}

bool decodeBase64Strict (std::string_view text, std::vector<std::uint8_t>& bytes)
{
    const size_t length = text.size();
    bytes.clear();
    if (length % 4 != 0)
        return false;
    // Room for three bytes per group, the most there can be; the unused end is cut off after the
    // loop.
    bytes.resize (length / 4 * 3);

    size_t written = 0;
    for (size_t at = 0; at < length; at += 4)
    {
        const int a = sextetOf (text[at]);
        const int b = sextetOf (text[at + 1]);
        const int c = sextetOf (text[at + 2]);
        const int d = sextetOf (text[at + 3]);

        // Padding is refused in the first two places because even one byte needs two sextets.
        if (a < 0 || a == padding || b < 0 || b == padding || c < 0 || d < 0)
        {
            bytes.clear();
            return false;
        }

        // In "Pw==", P is 15 and w is 48, so 15 * 4 + 48 / 16 = 63, the single byte 0x3f.
        bytes[written++] = static_cast<std::uint8_t> (a * 4 + b / 16);

        if (c != padding)
            bytes[written++] = static_cast<std::uint8_t> ((b % 16) * 16 + c / 4);

        if (c != padding && d != padding)
            bytes[written++] = static_cast<std::uint8_t> ((c % 4) * 64 + d);
    }

    bytes.resize (written);
    return true;
}

std::vector<float> base64ToFloats (const juce::String& text)
{
    std::vector<std::uint8_t> bytes;

    if (! decodeBase64Strict (text, bytes))
        return {};

    // Whole division leaves out an incomplete last float: 10 bytes give 2 values.
    std::vector<float> values (bytes.size() / 4);

    for (size_t i = 0; i < values.size(); ++i)
    {
        std::uint32_t bits = 0;

        for (size_t b = 0; b < 4; ++b)
            bits |= static_cast<std::uint32_t> (bytes[i * 4 + b]) << (8 * b);

        std::memcpy (&values[i], &bits, sizeof bits);
    }

    return values;
}
}
