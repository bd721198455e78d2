#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrine
{
// Float arrays travel as standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) of
// their 32-bit floats in little-endian byte order. An empty array is "".
juce::String floatsToBase64 (const float* values, size_t count);
juce::String floatsToBase64 (const std::vector<float>& values);

// Strict decoding in groups of four: only alphabet characters, "=" only as the third or fourth
// character of a group, no blanks or line breaks, no partial group at the end. A group that
// ends in "=" may be followed by further groups. On any error returns false and leaves
// bytes empty; nothing half-decoded is kept.
bool decodeBase64Strict (const juce::String& text, std::vector<std::uint8_t>& bytes);
// The same over bytes that are not a string of their own (a NUL byte is an error here); bytes
// keeps its memory from call to call.
bool decodeBase64Strict (std::string_view text, std::vector<std::uint8_t>& bytes);
inline bool decodeBase64Strict (const char* text, std::vector<std::uint8_t>& bytes)
{
    return decodeBase64Strict (std::string_view (text), bytes);
}

// Decodes and reads consecutive little-endian floats; 1 to 3 trailing bytes are dropped.
// Any decoding error gives an empty array.
std::vector<float> base64ToFloats (const juce::String& text);
}
