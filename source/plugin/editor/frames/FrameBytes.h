#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrine
{
// A frame as the page fetches it. The web view hands a resource to the page in pieces of 8 KB,
// each its own message between processes, and the page then decodes Base64 text into yet more
// memory: the float arrays, most of a frame, cost a third more bytes than they hold and three
// copies in the page. So the fetched frame carries them as raw floats after its text:
//
//   "KFB1", the text's length (32-bit little-endian), the text, zero bytes up to a multiple of
//   four, then the arrays' floats, 32-bit little-endian, one after the other.
//
// In the text each array that was Base64 is {"f32":[first,count]}: where its floats start among
// all of them, and how many there are. Only the values of the keys that hold float arrays are
// read as arrays; any other string (a track's name, say) stays as it was, and so does an array
// whose text is not plain Base64. Everything else in the text is copied unchanged.
class FrameBytes
{
public:
    static constexpr std::string_view magic { "KFB1" };

    // Rewrites a frame's JSON text; the memory stays from frame to frame.
    void write (std::string_view json);
    std::string_view bytes() const noexcept { return out; }
    // The bytes before the floats: a frame whose arrays all read as empty.
    std::string_view textOnly() const noexcept { return std::string_view (out).substr (0, floatsAt); }

private:
    bool appendFloats (std::string_view base64);

    std::string out;
    size_t floatsAt = 0;
    std::string floats;
    std::vector<std::uint8_t> decoded;
    std::vector<char> nesting;
};
} // namespace kestrine
