#include "records/SnapshotStore.h"
#include "common/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrine
{
namespace
{
enum class Publish
{
    written,
    taken,
    failed
};

// Writes the text to a private temporary file and links it in under the target's name, which
// succeeds only when no file of that name exists.
Publish publishNewFile (const juce::File& target, const juce::String& text)
{
    juce::String temporary;
    const auto fd = openPrivateTemporary (target, temporary);
    if (fd < 0)
        return Publish::failed;

    auto ok = writeAll (fd, text.toRawUTF8(), text.getNumBytesAsUTF8());
    ok = ::fsync (fd) == 0 && ok;
    ok = ::close (fd) == 0 && ok;

    auto result = Publish::failed;
    if (ok)
    {
        if (::link (temporary.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            result = Publish::written;
        else if (errno == EEXIST)
            result = Publish::taken;
    }
    ::unlink (temporary.toRawUTF8());
    return result;
}

// base + suffix, with base shortened until the suffix survives the store's sanitising (which
// keeps 64 characters), so that numbered names map to files of their own.
juce::String numbered (const juce::String& base, int number)
{
    if (number == 1)
        return base;
    const auto suffix = " (" + juce::String (number) + ")";
    auto stem = base;
    while (stem.isNotEmpty() && ! SnapshotStore::sanitise (stem + suffix).endsWith (suffix))
        stem = stem.dropLastCharacters (1);
    return stem + suffix;
}
} // namespace

bool SnapshotStore::saveUnderFreshName (Snapshot& record, const juce::File& folder)
{
    if (SnapshotStore::fileFor (record.name, folder) == juce::File())
        return false;
    folder.createDirectory(); // a failure shows as a failed write

    // Each candidate name has exactly one file, the store's file for it, so a file that the
    // link finds taken means the name is taken: the name's uniqueness rests on the link alone.
    const auto base = record.name;
    for (int number = 1; number < 10000; ++number)
    {
        const auto name = numbered (base, number);
        if (SnapshotStore::locate (name, folder).exists())
            continue;

        const auto file = SnapshotStore::fileFor (name, folder);
        if (file == juce::File())
            return false;
        if (file.exists())
            continue; // holds a name that sanitises alike

        auto named = record;
        named.name = name;
        const auto result = publishNewFile (file, named.toFileText());
        if (result == Publish::written)
        {
            record.name = name;
            return true;
        }
        if (result == Publish::failed)
            return false;
    }
    return false;
}
} // namespace kestrine
