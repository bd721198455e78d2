#include "common/Base64Floats.h"

#include <cstring>

namespace kestrine
{
namespace
{
constexpr int padding = 64;
constexpr int invalid = -1;

int sextetOf (char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return padding;
    return invalid; // blanks, line breaks and every byte of a non-ASCII character
}
}

juce::String floatsToBase64 (const float* values, size_t count)
{
    if (values == nullptr || count == 0)
        return {};

    std::vector<std::uint8_t> bytes (count * 4);

    for (size_t i = 0; i < count; ++i)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, values + i, sizeof bits);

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
    bytes.clear();

    const char* const utf8 = text.toRawUTF8();
    const size_t length = std::strlen (utf8);
    std::vector<std::uint8_t> out;
    out.reserve (length / 4 * 3);

    for (size_t at = 0; at < length; at += 4)
    {
        if (length - at < 4)
            return false;

        const int a = sextetOf (utf8[at]);
        const int b = sextetOf (utf8[at + 1]);
        const int c = sextetOf (utf8[at + 2]);
        const int d = sextetOf (utf8[at + 3]);

        if (a < 0 || a == padding || b < 0 || b == padding || c < 0 || d < 0)
            return false;

        out.push_back (static_cast<std::uint8_t> (a * 4 + b / 16));

        if (c != padding)
            out.push_back (static_cast<std::uint8_t> ((b % 16) * 16 + c / 4));

        if (c != padding && d != padding)
            out.push_back (static_cast<std::uint8_t> ((c % 4) * 64 + d));
    }

    bytes.swap (out);
    return true;
}

std::vector<float> base64ToFloats (const juce::String& text)
{
    std::vector<std::uint8_t> bytes;

    if (! decodeBase64Strict (text, bytes))
        return {};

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
