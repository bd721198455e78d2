// The chain runs over a host block in slices of at most this many frames, so every
// working buffer has a fixed size and processing never allocates.
#pragma once

#include <cstddef>

namespace quor
{
constexpr std::size_t kSliceFrames = 256;
}
