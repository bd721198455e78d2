/*
 * Replaces a file by filling a temporary sibling and renaming it over the target. The text
 * overload passes its UTF-8 bytes to the raw one, which opens the sibling, writes, flushes, closes
 * and renames, each step counting only if those before it succeeded.
 */
#include "common/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrine
{
bool writeAll (int fd, const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto written = ::write (fd, bytes, size);

        if (written < 0)
        {
            // A signal came before any byte was written, so the same range is tried again.
            if (errno == EINTR)
                continue;
            return false;
        }

        // A write may take fewer bytes than asked; the loop goes on with the rest.
        bytes += written;
        size -= static_cast<size_t> (written);
    }

    return true;
}

int openPrivateTemporary (const juce::File& target, juce::String& path)
{
    juce::Random random;

    // The temporary name adds 22 bytes at most ("." + "." + 16 hex digits + ".tmp"); a long
    // target name is shortened in it, whole characters at a time, to stay within the 255 bytes
    // a file name may take.
    auto stem = target.getFileName();
    while (stem.getNumBytesAsUTF8() > 255 - 22)
        stem = stem.dropLastCharacters (1);

    for (int attempt = 0; attempt < 16; ++attempt)
    {
        path = target.getParentDirectory().getFullPathName() + "/." + stem + "."
               + juce::String::toHexString (random.nextInt64()) + ".tmp";

        const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);

        // Only a name already taken is worth another random number; other errors would repeat, so
        // they end the search at once.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }

    return -1;
}

bool replaceFileAtomically (const juce::File& target, const void* data, size_t size)
{
    // Null data with size 0 passes and gives an empty file.
    if (target == juce::File() || (data == nullptr && size > 0))
        return false;

    juce::String temporaryPath;
    const int fd = openPrivateTemporary (target, temporaryPath);

    if (fd < 0)
        return false;

    // Flushed before the rename, so the target's name does not come to stand for data still
    // unwritten.
    bool ok = writeAll (fd, data, size) && ::fsync (fd) == 0;
    // The close comes first in the expression so the descriptor is released even after a failed
    // write.
    ok = (::close (fd) == 0) && ok;
    ok = ok && std::rename (temporaryPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;

    if (! ok)
        ::unlink (temporaryPath.toRawUTF8());

    return ok;
}

bool replaceFileAtomically (const juce::File& target, const juce::String& utf8Text)
{
    const char* const bytes = utf8Text.toRawUTF8();
    return replaceFileAtomically (target, bytes, utf8Text.getNumBytesAsUTF8());
}
}
