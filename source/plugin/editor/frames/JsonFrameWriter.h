#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrine
{
// Writes one compact JSON text straight into a buffer that is kept from frame to frame, so a
// frame sent thirty times a second costs its text and nothing else: no object tree, no second
// pass to serialise it. The caller keeps the shape valid (a key before each value inside an
// object); commas are placed by the writer.
//
// What it writes, and why:
// - floats with the fewest digits that read back as the same float, doubles likewise as the
//   same double; a whole number keeps a ".0" so JUCE's parser still reads it as a double;
// - non-finite numbers as null, as JUCE's own JSON writer does;
// - strings escaped for JSON, plus U+2028 and U+2029, so the text can sit inside a script's
//   string literal whatever a user named a track or a snapshot;
// - float arrays as Base64 of their little-endian bytes, encoded straight into the buffer.
class JsonFrameWriter
{
public:
    JsonFrameWriter();

    // Starts a new text; the buffer's memory stays.
    void reset() noexcept;

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // An object's key; keys are escaped like any string.
    void key (std::string_view name);

    void number (float value);
    void number (double value);
    void integer (std::int64_t value);
    void boolean (bool value);
    // A key and its value.
    void number (std::string_view key, float value);
    void number (std::string_view key, double value);
    void integer (std::string_view key, std::int64_t value);
    void boolean (std::string_view key, bool value);
    void null();
    void string (std::string_view utf8);
    void string (const juce::String& text);
    // Standard Base64 (RFC 4648, "=" padding) of the floats' little-endian bytes, quoted.
    void base64Floats (const float* values, size_t count);
    // A key and its floats in Base64.
    void base64Floats (std::string_view key, const float* values, size_t count);
    // A JSON array of floats.
    void floatArray (const float* values, size_t count);
    // A value built elsewhere as a var (small, cached parts of a frame): written as JUCE would,
    // with doubles at full precision.
    void value (const juce::var& v);

    std::string_view text() const noexcept { return buffer; }
    size_t capacity() const noexcept { return buffer.capacity(); }

private:
    void separate();
    void open (char bracket);
    void close (char bracket);
    void appendEscaped (std::string_view utf8);

    std::string buffer;
    bool needsComma = false;
};

} // namespace kestrine
