/*
 * Computes a SHA-1 digest in one call: the input is copied and padded to whole 64-byte blocks,
 * each block is mixed into five running words, and those words are written out as 20 bytes.
 */
#include "plugin/editor/Sha1.h"

#include <vector>

namespace kestrine
{
namespace
{
// bits must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
std::uint32_t rotate (std::uint32_t v, int bits)
{
    return (v << bits) | (v >> (32 - bits));
}
} // namespace

std::array<std::uint8_t, 20> sha1 (std::string_view bytes)
{
    std::vector<std::uint8_t> message (bytes.begin(), bytes.end());
    const auto bitLength = static_cast<std::uint64_t> (bytes.size()) * 8;
    message.push_back (0x80);
    // Stops 8 bytes short of a block end to leave room for the length. A 3-byte input grows to 4,
    // 56 and then 64 bytes; a 56-byte input no longer fits one block and ends at 128.
    while (message.size() % 64 != 56)
        message.push_back (0);
    for (int shift = 56; shift >= 0; shift -= 8)
        message.push_back (static_cast<std::uint8_t> (bitLength >> shift));

    std::uint32_t h[5] = { 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0 };
    for (size_t block = 0; block < message.size(); block += 64)
    {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i)
        {
            const auto* p = &message[block + static_cast<size_t> (i) * 4];
            // Assembled highest byte first by hand, so the result does not depend on the machine's
            // byte order.
            w[i] = (std::uint32_t (p[0]) << 24) | (std::uint32_t (p[1]) << 16) | (std::uint32_t (p[2]) << 8) | p[3];
        }
        for (int i = 16; i < 80; ++i)
            w[i] = rotate (w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

        auto a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i)
        {
            std::uint32_t f, k;
            if (i < 20)
                f = (b & c) | (~b & d), k = 0x5A827999;
            else if (i < 40)
                f = b ^ c ^ d, k = 0x6ED9EBA1;
            else if (i < 60)
                f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
            else
                f = b ^ c ^ d, k = 0xCA62C1D6;
            const auto next = rotate (a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotate (b, 30);
            b = a;
            a = next;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }

    std::array<std::uint8_t, 20> digest {};
    // Highest byte first again: i = 5 takes h[1] >> 16, the second byte of the second word.
    for (int i = 0; i < 20; ++i)
        digest[static_cast<size_t> (i)] = static_cast<std::uint8_t> (h[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}
} // namespace kestrine
