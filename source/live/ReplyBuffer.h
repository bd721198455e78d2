#pragma once

#include <cstddef>
#include <vector>

namespace kestrine::live
{
// The bytes of one reply as they arrive in chunks. Its room doubles as it fills, so a reply of
// many chunks is copied a few times rather than once per chunk; the room never grows past
// maxRoom, where the reply is already larger than any the bridge waits for.
class ReplyBuffer
{
public:
    explicit ReplyBuffer (size_t maxRoomToUse) : maxRoom (maxRoomToUse) {}

    void append (const char* bytes, size_t count);

    const char* data() const { return bytes.data(); }
    size_t size() const { return bytes.size(); }

private:
    std::vector<char> bytes;
    size_t maxRoom;
};
}
