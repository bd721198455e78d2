#include "common/PlainFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrine
{
namespace
{
juce::String reasonOf (int error)
{
    switch (error)
    {
        case EACCES:
        case EPERM: return "this user may not read it";
        case EISDIR: return "it is a folder";
        case ELOOP: return "it is a loop of links";
        default: break;
    }
    const auto text = juce::String::fromUTF8 (std::strerror (error));
    return text.substring (0, 1).toLowerCase() + text.substring (1);
}

juce::String couldNotRead (const juce::String& name, const juce::String& why)
{
    return "Could not read " + name + ": " + why + ".";
}

// The kind of what is there as a sentence when it is not a regular file.
juce::String notPlain (const juce::String& name, mode_t mode)
{
    if (S_ISDIR (mode))
        return couldNotRead (name, "it is a folder, not a file");
    return couldNotRead (name, "it is not a plain file (a pipe, device or socket is never opened)");
}

struct Opened
{
    int fd = -1;
    bool missing = false;
    juce::String error;
};

// Opens a regular file for reading. stat first, so nothing else is ever opened; the open never
// waits (a pipe swapped in after the stat would otherwise block it), and what was opened must be
// the very file that was looked at.
Opened openPlain (const juce::File& file, const juce::String& name)
{
    Opened result;
    const auto path = file.getFullPathName();
    struct stat before
    {};
    if (::stat (path.toRawUTF8(), &before) != 0)
    {
        if (errno == ENOENT || errno == ENOTDIR)
            result.missing = true;
        else
            result.error = couldNotRead (name, reasonOf (errno));
        return result;
    }
    if (! S_ISREG (before.st_mode))
    {
        result.error = notPlain (name, before.st_mode);
        return result;
    }

    int fd;
    do
        fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        if (errno == ENOENT)
            result.missing = true; // gone since the look: as if it had never been there
        else
            result.error = couldNotRead (name, reasonOf (errno));
        return result;
    }

    struct stat opened
    {};
    if (::fstat (fd, &opened) != 0 || ! S_ISREG (opened.st_mode) || opened.st_dev != before.st_dev || opened.st_ino != before.st_ino)
    {
        ::close (fd);
        result.error = S_ISREG (opened.st_mode) ? couldNotRead (name, "it was replaced while it was being opened")
                                                : notPlain (name, opened.st_mode);
        return result;
    }
    // Reads of a regular file never wait anyway; back to ordinary reads.
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    result.fd = fd;
    return result;
}
} // namespace

PlainFileRead readPlainFile (const juce::File& file, const juce::String& shownName)
{
    PlainFileRead read;
    const auto opened = openPlain (file, shownName);
    if (opened.fd < 0)
    {
        read.outcome = opened.missing ? PlainFileRead::Outcome::missing : PlainFileRead::Outcome::failed;
        read.error = opened.error;
        return read;
    }

    juce::MemoryBlock bytes;
    char buffer[65536];
    for (;;)
    {
        const auto n = ::read (opened.fd, buffer, sizeof buffer);
        if (n > 0)
        {
            bytes.append (buffer, (size_t) n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            read.outcome = PlainFileRead::Outcome::failed;
            read.error = couldNotRead (shownName, reasonOf (errno));
            ::close (opened.fd);
            return read;
        }
        break;
    }
    ::close (opened.fd);
    read.outcome = PlainFileRead::Outcome::text;
    read.text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
    return read;
}

juce::String whyUnreadable (const juce::File& file, const juce::String& shownName)
{
    const auto opened = openPlain (file, shownName);
    if (opened.fd >= 0)
        ::close (opened.fd);
    return opened.error;
}

bool isPlainFile (const juce::File& file)
{
    struct stat info
    {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}
} // namespace kestrine
