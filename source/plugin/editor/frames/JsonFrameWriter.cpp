/*
 * Appends JSON tokens to one string buffer, with a single flag deciding where commas go. Each
 * value or key first calls separate, which writes a comma if something came before it at the same
 * level; opening a bracket or writing a key clears the flag, and closing a bracket sets it. No
 * stack of open brackets is kept, so a wrong nesting is not noticed. Strings and keys go through
 * one escaping routine, and float arrays are encoded in place in the buffer.
 */
#include "plugin/editor/frames/JsonFrameWriter.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace kestrine
{
namespace
{
constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char hexDigits[] = "0123456789abcdef";

// The two characters of every 12 bits: one look-up writes half of a group of four.
struct Base64Pairs
{
    char pair[4096][2] {};
};

// Filled at compile time. Entry 65, for example, splits into 1 and 1 and holds "BB".
constexpr Base64Pairs makeBase64Pairs()
{
    Base64Pairs table;
    for (int i = 0; i < 4096; ++i)
    {
        table.pair[i][0] = base64Alphabet[i >> 6];
        table.pair[i][1] = base64Alphabet[i & 63];
    }
    return table;
}

constexpr Base64Pairs base64Pairs = makeBase64Pairs();

// The two line separators JSON allows raw inside strings but older script engines do not.
bool isLineSeparatorAt (std::string_view s, size_t i) noexcept
{
    // The length test comes first, so a sequence cut off at the end of the text is not read past.
    // The bytes e2 80 a8 and e2 80 a9 are the UTF-8 forms of U+2028 and U+2029.
    return i + 2 < s.size() && static_cast<unsigned char> (s[i]) == 0xe2 && static_cast<unsigned char> (s[i + 1]) == 0x80
           && (static_cast<unsigned char> (s[i + 2]) == 0xa8 || static_cast<unsigned char> (s[i + 2]) == 0xa9);
}

template <typename Number>
void appendShortest (std::string& out, Number value)
{
    if (! std::isfinite (value))
    {
        out += "null";
        return;
    }
    // The shortest form of a double takes at most 24 characters, so to_chars cannot run out of
    // room and its error code is not looked at. It ignores the locale, so the decimal sign is a
    // point.
    char digits[40];
    const auto result = std::to_chars (digits, digits + sizeof digits, value);
    const std::string_view written (digits, static_cast<size_t> (result.ptr - digits));
    out += written;
    // 3 is written as "3" and becomes "3.0"; a form with an exponent, such as 1e+30, stays as it
    // is.
    if (written.find_first_of (".e") == std::string_view::npos)
        out += ".0";
}
} // namespace

JsonFrameWriter::JsonFrameWriter()
{
    buffer.reserve (64 * 1024);
}

void JsonFrameWriter::reset() noexcept
{
    buffer.clear();
    needsComma = false;
}

// Writes the comma owed by the previous item and then marks one as owed for the next, so it must
// run exactly once per item, before the item's text.
void JsonFrameWriter::separate()
{
    if (needsComma)
        buffer += ',';
    needsComma = true;
}

void JsonFrameWriter::open (char bracket)
{
    separate();
    buffer += bracket;
    // The first item inside the bracket gets no comma.
    needsComma = false;
}

void JsonFrameWriter::close (char bracket)
{
    buffer += bracket;
    // The closed object or array is itself an item, so whatever follows it at the outer level
    // needs a comma.
    needsComma = true;
}

void JsonFrameWriter::beginObject() { open ('{'); }
void JsonFrameWriter::endObject() { close ('}'); }
void JsonFrameWriter::beginArray() { open ('['); }
void JsonFrameWriter::endArray() { close (']'); }

void JsonFrameWriter::number (std::string_view name, float value)
{
    key (name);
    number (value);
}

void JsonFrameWriter::number (std::string_view name, double value)
{
    key (name);
    number (value);
}

void JsonFrameWriter::integer (std::string_view name, std::int64_t value)
{
    key (name);
    integer (value);
}

void JsonFrameWriter::boolean (std::string_view name, bool value)
{
    key (name);
    boolean (value);
}

void JsonFrameWriter::key (std::string_view name)
{
    separate();
    buffer += '"';
    appendEscaped (name);
    buffer += "\":";
    // The value after the colon belongs to this key, so its own call to separate must not write a
    // comma.
    needsComma = false;
}

void JsonFrameWriter::number (float value)
{
    separate();
    appendShortest (buffer, value);
}

void JsonFrameWriter::number (double value)
{
    separate();
    appendShortest (buffer, value);
}

void JsonFrameWriter::integer (std::int64_t value)
{
    separate();
    // The longest 64-bit integer takes 20 characters with its sign.
    char digits[24];
    const auto result = std::to_chars (digits, digits + sizeof digits, value);
    buffer.append (digits, static_cast<size_t> (result.ptr - digits));
}

void JsonFrameWriter::boolean (bool value)
{
    separate();
    buffer += value ? "true" : "false";
}

void JsonFrameWriter::null()
{
    separate();
    buffer += "null";
}

void JsonFrameWriter::string (std::string_view utf8)
{
    separate();
    buffer += '"';
    appendEscaped (utf8);
    buffer += '"';
}

void JsonFrameWriter::string (const juce::String& text)
{
    string (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

// Ordinary characters are not copied one at a time: plainFrom marks the start of a run still to be
// copied, and flush appends that run just before an escape and once more at the end. After each
// escape plainFrom must move past the replaced bytes, or they would appear again unescaped.
void JsonFrameWriter::appendEscaped (std::string_view s)
{
    size_t plainFrom = 0;
    const auto flush = [&] (size_t upTo)
    { buffer.append (s.data() + plainFrom, upTo - plainFrom); };

    for (size_t i = 0; i < s.size(); ++i)
    {
        // Read as unsigned, since the bytes of a multi-byte UTF-8 character could otherwise be
        // negative and pass for control characters.
        const auto c = static_cast<unsigned char> (s[i]);
        const char* shortForm = nullptr;
        switch (c)
        {
            case '"': shortForm = "\\\""; break;
            case '\\': shortForm = "\\\\"; break;
            case '\b': shortForm = "\\b"; break;
            case '\f': shortForm = "\\f"; break;
            case '\t': shortForm = "\\t"; break;
            case '\r': shortForm = "\\r"; break;
            case '\n': shortForm = "\\n"; break;
            default: break;
        }

        if (shortForm != nullptr)
        {
            flush (i);
            buffer += shortForm;
            plainFrom = i + 1;
        }
        else if (c < 0x20)
        {
            flush (i);
            const char escape[] = { '\\', 'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 15] };
            buffer.append (escape, sizeof escape);
            plainFrom = i + 1;
        }
        else if (isLineSeparatorAt (s, i))
        {
            flush (i);
            buffer += static_cast<unsigned char> (s[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
            // The separator is three bytes long; these two and the loop's own step pass over it.
            i += 2;
            plainFrom = i + 1;
        }
    }
    flush (s.size());
}

void JsonFrameWriter::base64Floats (std::string_view name, const float* values, size_t count)
{
    key (name);
    base64Floats (values, count);
}

void JsonFrameWriter::base64Floats (const float* values, size_t count)
{
    separate();
    buffer += '"';
    // A null pointer or a count of zero leaves just the two quotes, an empty string.
    if (values != nullptr && count > 0)
    {
        const size_t bytes = count * 4;
        const size_t at = buffer.size();
        // Four characters for each started group of three bytes: four floats are 16 bytes, six
        // groups, 24 characters. The pointer is taken after the resize, because growing may move
        // the buffer.
        buffer.resize (at + (bytes + 2) / 3 * 4);
        char* out = &buffer[at];

        // Takes byte i of the little-endian form by shifting the float's bits, so the result does
        // not depend on the host's byte order.
        const auto byteAt = [values] (size_t i) noexcept
        {
            std::uint32_t bits = 0;
            std::memcpy (&bits, values + i / 4, sizeof bits);
            return static_cast<std::uint32_t> ((bits >> (8 * (i % 4))) & 0xffu);
        };

        // Whole groups of three floats (twelve bytes, sixteen characters) straight from their bits.
        size_t i = 0;
        for (; i + 12 <= bytes; i += 12)
        {
            std::uint32_t w[3];
            std::memcpy (w, values + i / 4, sizeof w);
            const std::uint8_t b[12] = {
                (std::uint8_t) w[0], (std::uint8_t) (w[0] >> 8), (std::uint8_t) (w[0] >> 16), (std::uint8_t) (w[0] >> 24),
                (std::uint8_t) w[1], (std::uint8_t) (w[1] >> 8), (std::uint8_t) (w[1] >> 16), (std::uint8_t) (w[1] >> 24),
                (std::uint8_t) w[2], (std::uint8_t) (w[2] >> 8), (std::uint8_t) (w[2] >> 16), (std::uint8_t) (w[2] >> 24)
            };
            for (int g = 0; g < 12; g += 3)
            {
                // Three bytes make 24 bits, and each half of 12 bits picks two characters from the
                // table.
                const std::uint32_t triple = (std::uint32_t) b[g] << 16 | (std::uint32_t) b[g + 1] << 8 | b[g + 2];
                std::memcpy (out, base64Pairs.pair[triple >> 12], 2);
                std::memcpy (out + 2, base64Pairs.pair[triple & 4095], 2);
                out += 4;
            }
        }
        // The rest is 0, 4 or 8 bytes, as whole floats remain. With four floats, 4 bytes are left:
        // one full group, then a single byte that ends in "==".
        for (; i < bytes; i += 3)
        {
            const auto left = bytes - i;
            const std::uint32_t triple = byteAt (i) << 16 | (left > 1 ? byteAt (i + 1) << 8 : 0u)
                                         | (left > 2 ? byteAt (i + 2) : 0u);
            *out++ = base64Alphabet[(triple >> 18) & 63];
            *out++ = base64Alphabet[(triple >> 12) & 63];
            *out++ = left > 1 ? base64Alphabet[(triple >> 6) & 63] : '=';
            *out++ = left > 2 ? base64Alphabet[triple & 63] : '=';
        }
    }
    buffer += '"';
}

void JsonFrameWriter::floatArray (const float* values, size_t count)
{
    beginArray();
    // A null pointer gives an empty array, whatever the count.
    for (size_t i = 0; values != nullptr && i < count; ++i)
        number (values[i]);
    endArray();
}

// Walks the var recursively through the same writing calls, so commas and escaping work as for
// values written directly. Nested arrays and objects cost one call level each.
void JsonFrameWriter::value (const juce::var& v)
{
    if (v.isString())
        string (v.toString());
    else if (v.isBool())
        boolean (static_cast<bool> (v));
    else if (v.isInt() || v.isInt64())
        integer (static_cast<juce::int64> (v));
    else if (v.isDouble())
        number (static_cast<double> (v));
    else if (auto* array = v.getArray())
    {
        beginArray();
        for (const auto& item : *array)
            value (item);
        endArray();
    }
    else if (auto* object = v.getDynamicObject())
    {
        beginObject();
        for (const auto& property : object->getProperties())
        {
            const auto& name = property.name.toString();
            key (std::string_view (name.toRawUTF8(), name.getNumBytesAsUTF8()));
            value (property.value);
        }
        endObject();
    }
    else
        null(); // void, undefined, and what JSON has no form for
}

} // namespace kestrine
