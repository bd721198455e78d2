/*
 * Appends reply bytes to one contiguous vector; doubling is capped at maxRoom, but a larger need
 * is still met.
 */
#include "live/ReplyBuffer.h"

#include <algorithm>

namespace kestrine::live
{
void ReplyBuffer::append (const char* newBytes, size_t count)
{
    const auto needed = bytes.size() + count;
    if (needed > bytes.capacity())
        bytes.reserve (std::max (needed, std::min (bytes.capacity() * 2, maxRoom)));
    bytes.insert (bytes.end(), newBytes, newBytes + count);
}
}
