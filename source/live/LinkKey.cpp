/*
 * Loads the shared hex key from its folder, or makes and stores a new one when no usable key is
 * there. A usable stored key has its file permissions narrowed and is returned; an unreadable
 * entry is first moved aside. Random bytes come from the system, and an empty string means that
 * none could be had.
 */
#include "live/LinkKey.h"
#include "common/AtomicFile.h"
#include "common/PlainFile.h"
#include "common/SetAside.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrine::live
{
namespace
{
constexpr size_t keyBytes = 32;

// A read may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes on
// until the buffer is full. End of file or another error gives false.
bool readUrandom (unsigned char* out, size_t size)
{
    const auto fd = ::open ("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;

    size_t done = 0;
    while (done < size)
    {
        const auto got = ::read (fd, out + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += (size_t) got;
    }
    ::close (fd);
    return done == size;
}

// lstat looks at the entry itself, so a link is left alone. Mode 0644 has group and other bits
// (0644 & 0077 = 0044) and becomes 0600; 0400 has none and stays.
void tightenToUser (const juce::File& file)
{
    struct stat info
    {};
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode)
        && (info.st_mode & 0077) != 0)
        ::chmod (file.getFullPathName().toRawUTF8(), 0600);
}
}

juce::String makeLinkKey()
{
    unsigned char bytes[keyBytes] {};
    // getentropy is asked only when the device read fails. A partly filled buffer is never turned
    // into a key.
    if (! readUrandom (bytes, sizeof (bytes)) && ::getentropy (bytes, sizeof (bytes)) != 0)
        return {};
    return juce::String::toHexString (bytes, (int) sizeof (bytes), 0).toLowerCase();
}

bool isUsableLinkKey (const juce::String& key)
{
    return key.length() >= 32 && key.containsOnly ("0123456789abcdefABCDEF");
}

bool writeLinkKey (const juce::File& folder, const juce::String& key)
{
    // Written private from the first byte; a link at the target is replaced, not followed.
    return isUsableLinkKey (key) && kestrine::replaceFileAtomically (folder.getChildFile (linkKeyFileName), key);
}

juce::String loadOrCreateLinkKey (const juce::File& folder, juce::String* note)
{
    const auto file = folder.getChildFile (linkKeyFileName);

    // A link is never followed: the key it led to is not ours to keep.
    kestrine::PlainFileBounds bounds;
    bounds.maxBytes = maxLinkKeyFileBytes;
    bounds.links = kestrine::LinkAtName::refuse;
    const auto read = kestrine::readPlainBytes (file, file.getFullPathName(), bounds);
    if (read.outcome == kestrine::PlainBytesRead::Outcome::bytes)
    {
        // Bytes that are not valid UTF-8 become an empty text, which fails the check below and
        // leads to a new key. Trimming lets a key with a trailing newline pass.
        const auto stored = kestrine::utf8Text (read.bytes.getData(), read.bytes.getSize()).value_or (juce::String()).trim();
        if (isUsableLinkKey (stored))
        {
            tightenToUser (file);
            return stored;
        }
    }
    else if (read.outcome == kestrine::PlainBytesRead::Outcome::failed && ! file.isSymbolicLink())
    {
        // Something that is no key file of ours (a pipe, a folder, a file too large or that this
        // user cannot read): kept beside, never written over.
        const auto aside = kestrine::setAsideBeside (file);
        if (note != nullptr)
            *note = read.error
                    + (aside == juce::File() ? " It could not be moved aside either, so this run uses a key of its own."
                                             : " It was kept as " + aside.getFullPathName() + " and a new key was made: install the Remote Script again to link with Live.");
        // Returns before the write below, which would replace the entry that could not be moved.
        if (aside == juce::File())
            return makeLinkKey();
    }

    const auto key = makeLinkKey();
    if (key.isNotEmpty() && folder.createDirectory())
        writeLinkKey (folder, key);
    return key;
}
}
