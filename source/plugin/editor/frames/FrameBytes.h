#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrine
{
// A frame as the page receives it. Base64 text costs a third more bytes than the floats it holds
// and a decoding pass in the page, and every byte of a frame costs the web view's processes
// again on its way; the float arrays are most of a frame. So the frame the page receives carries
// them after its text, as 16-bit floats: the arrays are levels in dB and samples, which a plot
// draws to well under a pixel and a readout shows to a tenth of a dB, and half the bytes are
// half the cost of carrying them.
//
//   "KFB2", the text's length (32-bit little-endian), the text, zero bytes up to a multiple of
//   four, then the arrays' values as IEEE 754 halves, 16-bit little-endian, one after the other.
//
// In the text each array that was Base64 is {"f16":[first,count]}: where its values start among
// all of them, and how many there are. Only the values of the keys that hold float arrays are
// read as arrays; any other string (a track's name, say) stays as it was, and so does an array
// whose text is not plain Base64. Everything else in the text is copied unchanged.
class FrameBytes
{
public:
    static constexpr std::string_view magic { "KFB2" };

    // Rewrites a frame's JSON text; the memory stays from frame to frame. The arrays of the keys
    // in `emptied` come out as {"f16":[first,0]}, their values left out: the same frame for a
    // page that shows nothing drawn from them.
    void write (std::string_view json, const std::vector<std::string_view>& emptied = {});
    std::string_view bytes() const noexcept { return out; }
    // The bytes before the arrays: a frame whose arrays all read as empty.
    std::string_view textOnly() const noexcept { return std::string_view (out).substr (0, valuesAt); }

private:
    bool appendHalves (std::string_view base64);

    std::string out;
    size_t valuesAt = 0;
    std::string halves;
    std::vector<std::uint8_t> decoded;
    std::vector<char> nesting;
};
} // namespace kestrine
