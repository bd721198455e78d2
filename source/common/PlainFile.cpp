/*
 * Reads regular files under a byte bound and turns every failure into a sentence for the user.
 * openPlain looks at the path, opens it and compares the two; readPlainBytes then owns the
 * descriptor and reads up to the bound, closing it on each way out. readPlainFile adds the UTF-8
 * check of utf8Text on top, and whyUnreadable reduces that result to its error. Missing is kept
 * apart from failed throughout, because a caller may create a file that is absent but must not
 * write over one it could not see.
 */
#include "common/PlainFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrine
{
namespace
{
// The result is spliced into couldNotRead's sentence after a colon, so the system's text loses its
// leading capital, and couldNotRead adds the full stop.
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

// Outcome of openPlain, in one of three states: fd is 0 or more and the caller must close it,
// missing is true with error empty, or error holds the sentence. size means something only in the
// first.
struct Opened
{
    int fd = -1;
    bool missing = false;
    juce::String error;
    juce::int64 size = 0;
};

juce::String isALink (const juce::String& name)
{
    return couldNotRead (name, "it is a symbolic link, which is never followed here");
}

// Opens a regular file for reading. Looked at first, so nothing else is ever opened; the open
// never waits (a pipe swapped in after the look would otherwise block it), and what was opened
// must be the very file that was looked at.
Opened openPlain (const juce::File& file, const juce::String& name, LinkAtName links)
{
    Opened result;
    const auto path = file.getFullPathName();
    const bool follow = links == LinkAtName::follow;
    struct stat before
    {};
    // lstat describes the link itself, so the S_ISLNK test below can only hold when links are
    // refused. When they are followed, a link to nothing gives ENOENT and counts as missing.
    if ((follow ? ::stat (path.toRawUTF8(), &before) : ::lstat (path.toRawUTF8(), &before)) != 0)
    {
        // ENOTDIR means that a parent in the path is not a folder, so nothing of this name can
        // exist either.
        if (errno == ENOENT || errno == ENOTDIR)
            result.missing = true;
        else
            result.error = couldNotRead (name, reasonOf (errno));
        return result;
    }
    if (S_ISLNK (before.st_mode))
    {
        result.error = isALink (name);
        return result;
    }
    if (! S_ISREG (before.st_mode))
    {
        result.error = notPlain (name, before.st_mode);
        return result;
    }

    int fd;
    // O_NOFOLLOW covers a link put in place after lstat: the open then fails with ELOOP, which is
    // reported as a link below. O_CLOEXEC keeps the descriptor out of programs the process starts,
    // and O_NOCTTY keeps a terminal from becoming its controlling one.
    do
        fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        if (errno == ENOENT)
            result.missing = true; // gone since the look: as if it had never been there
        else
            result.error = ! follow && errno == ELOOP ? isALink (name) : couldNotRead (name, reasonOf (errno));
        return result;
    }

    struct stat opened
    {};
    // Device and inode together identify a file, so a different file moved to the same path
    // between the look and the open is caught even when it is a regular one.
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
    // Taken from the open descriptor, not from the earlier look, so it belongs to the file that
    // will be read. It is still only a hint, as the file may grow.
    result.size = (juce::int64) opened.st_size;
    return result;
}

// Decodes one UTF-8 sequence starting at p; its length, or 0 when it is not a valid one.
size_t sequenceLength (const unsigned char* p, const unsigned char* end)
{
    // p must lie before end, since the lead byte is read unchecked. For c3 a9 the lead gives 3,
    // the second byte adds 0x29, and the value 0xe9 is at least 0x80, so the length is 2.
    const auto lead = *p;
    if (lead < 0x80)
        return 1;

    size_t length;
    std::uint32_t value, least;
    // c0 and c1 are left out because they could only start overlong forms, and leads above f4
    // because they would pass U+10FFFF.
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2, value = lead & 0x1fu, least = 0x80;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3, value = lead & 0x0fu, least = 0x800;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4, value = lead & 0x07u, least = 0x10000;
    else
        return 0;

    if ((size_t) (end - p) < length)
        return 0;
    for (size_t i = 1; i < length; ++i)
    {
        if ((p[i] & 0xc0u) != 0x80u)
            return 0;
        value = (value << 6) | (p[i] & 0x3fu);
    }
    // Catches what the lead byte alone cannot: e0 80 80 decodes to 0, below 0x800; ed a0 80 is the
    // surrogate 0xd800; f4 90 80 80 is 0x110000.
    if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    return length;
}
} // namespace

std::optional<juce::String> utf8Text (const void* data, size_t size)
{
    // An empty file is valid text. Returning here also means data may be null when size is 0.
    if (size == 0)
        return juce::String();
    auto* p = static_cast<const unsigned char*> (data);
    const auto* end = p + size;
    // Needs its own test, as sequenceLength accepts a zero byte as a one-byte character.
    if (std::memchr (p, 0, size) != nullptr)
        return std::nullopt;
    for (auto* q = p; q < end;)
    {
        const auto length = sequenceLength (q, end);
        if (length == 0)
            return std::nullopt;
        q += length;
    }
    // Dropped after validation, so a file holding just the mark gives an empty string.
    if (size >= 3 && p[0] == 0xef && p[1] == 0xbb && p[2] == 0xbf)
        p += 3;
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (p), (int) (end - p));
}

PlainBytesRead readPlainBytes (const juce::File& file, const juce::String& shownName, const PlainFileBounds& bounds)
{
    PlainBytesRead read;
    const auto opened = openPlain (file, shownName, bounds.links);
    if (opened.fd < 0)
    {
        read.outcome = opened.missing ? PlainBytesRead::Outcome::missing : PlainBytesRead::Outcome::failed;
        read.error = opened.error;
        return read;
    }

    // A negative bound acts as 0. The largest int64 is kept as it is below, because adding the
    // extra byte would overflow.
    const auto maxBytes = std::max<juce::int64> (0, bounds.maxBytes);
    const auto tooLarge = [&]
    {
        ::close (opened.fd);
        read.outcome = PlainBytesRead::Outcome::failed;
        read.tooLarge = true;
        read.error = couldNotRead (shownName, "it is larger than any such file gets");
        read.bytes.reset();
        return read;
    };
    // Refuses by the reported size before any buffer is allocated; growth after this point is
    // caught by the count at the end.
    if (! bounds.headOnly && opened.size > maxBytes)
        return tooLarge();

    // One byte more than allowed tells a file that grew past the bound from one that did not.
    const auto wanted = bounds.headOnly || maxBytes == std::numeric_limits<juce::int64>::max() ? maxBytes : maxBytes + 1;
    // Room for the size fstat gave (and one byte more, to see the end), grown by doubling when
    // the file turns out longer.
    auto& out = read.bytes;
    // A file of 10000 bytes gets 10001, so the read that finds the end needs no growth; one of 100
    // bytes gets 4096, or less when wanted is smaller.
    out.setSize ((size_t) std::min (wanted, std::max<juce::int64> (opened.size + 1, 4096)));
    juce::int64 total = 0;
    while (total < wanted)
    {
        // The buffer is never empty inside the loop, so doubling always makes room, and the cap at
        // wanted keeps memory within the bound.
        if (total == (juce::int64) out.getSize())
            out.setSize ((size_t) std::min (wanted, total * 2));
        auto* at = static_cast<char*> (out.getData()) + total;
        // A read may return fewer bytes than asked for, so the loop goes on until a read returns 0
        // or wanted is reached. Each call asks for at most 1 MiB.
        const auto n = ::read (opened.fd, at, (size_t) std::min<juce::int64> ((juce::int64) out.getSize() - total, 1 << 20));
        if (n > 0)
        {
            total += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            // Saved before close, which may change errno.
            const auto error = errno;
            ::close (opened.fd);
            read.outcome = PlainBytesRead::Outcome::failed;
            read.error = couldNotRead (shownName, reasonOf (error));
            read.bytes.reset();
            return read;
        }
        break;
    }
    out.setSize ((size_t) total);
    // With maxBytes 10, wanted is 11; reaching a total of 11 proves that the file outgrew the
    // bound.
    if (! bounds.headOnly && total > maxBytes)
        return tooLarge();
    ::close (opened.fd);
    read.outcome = PlainBytesRead::Outcome::bytes;
    return read;
}

PlainFileRead readPlainFile (const juce::File& file, const juce::String& shownName, const PlainFileBounds& bounds)
{
    PlainFileRead read;
    const auto bytes = readPlainBytes (file, shownName, bounds);
    if (bytes.outcome != PlainBytesRead::Outcome::bytes)
    {
        read.outcome = bytes.outcome == PlainBytesRead::Outcome::missing ? PlainFileRead::Outcome::missing : PlainFileRead::Outcome::failed;
        read.error = bytes.error;
        read.tooLarge = bytes.tooLarge;
        return read;
    }

    auto text = utf8Text (bytes.bytes.getData(), bytes.bytes.getSize());
    if (! text.has_value())
    {
        read.outcome = PlainFileRead::Outcome::failed;
        // utf8Text does not say which rule failed, so the bytes are searched again to choose the
        // sentence. A file that breaks both rules is reported for its NUL.
        read.error = std::memchr (bytes.bytes.getData(), 0, bytes.bytes.getSize()) != nullptr
                         ? couldNotRead (shownName, "it holds a NUL character, so it is not plain text")
                         : couldNotRead (shownName, "it is not text in UTF-8");
        return read;
    }
    read.outcome = PlainFileRead::Outcome::text;
    read.text = std::move (*text);
    return read;
}

juce::String whyUnreadable (const juce::File& file, const juce::String& shownName, const PlainFileBounds& bounds)
{
    // Does the full read and decoding, so it costs as much as readPlainFile, and its answer holds
    // for that moment only.
    const auto read = readPlainFile (file, shownName, bounds);
    return read.outcome == PlainFileRead::Outcome::failed && ! read.tooLarge ? read.error : juce::String();
}

bool isPlainFile (const juce::File& file)
{
    struct stat info
    {};
    // A missing file, or one whose path cannot be examined, is false too. openPlain makes its own
    // checks, so a true here is not needed before a read.
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}
} // namespace kestrine
