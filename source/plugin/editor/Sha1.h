#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kestrine
{
// SHA-1 of some bytes. Only for the WebSocket opening handshake, whose answer the protocol fixes
// as a SHA-1; it protects nothing.
std::array<std::uint8_t, 20> sha1 (std::string_view bytes);
} // namespace kestrine
