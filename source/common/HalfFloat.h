#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kestrine
{
// A float as an IEEE 754 half (binary16): rounded to the nearest, ties to even. Infinities and
// NaNs stay what they are; a finite value beyond the largest half (65504) becomes that largest
// half, so a value that was a number stays a number.
inline std::uint16_t halfOf (float value) noexcept
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof bits);
    const auto sign = static_cast<std::uint16_t> ((bits >> 16) & 0x8000u);
    const std::uint32_t magnitude = bits & 0x7fffffffu;

    if (magnitude > 0x7f800000u)
        return sign | 0x7e00u; // NaN
    if (magnitude == 0x7f800000u)
        return sign | 0x7c00u; // infinity
    if (magnitude >= 0x477fe000u)
        return sign | 0x7bffu; // 65504 and beyond
    if (magnitude >= 0x38800000u)
    {
        // A normal half: rebias the exponent, round the 13 dropped bits to even.
        const std::uint32_t rounded = magnitude + 0xfffu + ((magnitude >> 13) & 1u);
        return sign | static_cast<std::uint16_t> ((rounded - 0x38000000u) >> 13);
    }
    // Below the smallest normal half: multiples of 2^-24, the nearest (ties to even, as the
    // default rounding mode does); 1024 of them is the smallest normal half, which is also what
    // those bits read as.
    const float scaled = std::fabs (value) * 16777216.0f;
    return sign | static_cast<std::uint16_t> (std::nearbyint (scaled));
}
} // namespace kestrine
