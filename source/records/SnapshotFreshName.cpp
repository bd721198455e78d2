#include "records/SnapshotStore.h"
#include "common/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <set>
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

// The folder's file names, read once, without opening a file. The store keeps a snapshot in its
// name's own file or, when that file held another snapshot, in "<the same stem> (n).json"; so a
// name whose own file is missing and whose stem has no numbered file holds no snapshot.
class FolderNames
{
public:
    explicit FolderNames (const juce::File& folder)
    {
        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*.json"))
            add (file.getFileName());
    }

    void add (const juce::String& fileName)
    {
        names.insert (fileName);
        const auto stem = fileName.dropLastCharacters (5); // ".json"
        const auto open = stem.lastIndexOf (" (");
        if (stem.endsWithChar (')') && open > 0)
        {
            const auto number = stem.substring (open + 2, stem.length() - 1);
            if (number.isNotEmpty() && number.containsOnly ("0123456789"))
                numberedStems.insert (stem.substring (0, open));
        }
    }

    // Whether a snapshot of this name may be stored already, judged by file names alone.
    bool mayHold (const juce::String& name, const juce::File& file) const
    {
        return names.count (file.getFileName()) > 0 || numberedStems.count (SnapshotStore::sanitise (name)) > 0;
    }

private:
    std::set<juce::String> names, numberedStems;
};
} // namespace

bool SnapshotStore::saveUnderFreshName (Snapshot& record, const juce::File& folder)
{
    if (SnapshotStore::fileFor (record.name, folder) == juce::File())
        return false;
    folder.createDirectory(); // a failure shows as a failed write

    // Each candidate name has exactly one file, the store's file for it, so a file that the
    // link finds taken means the name is taken: the name's uniqueness rests on the link alone.
    // The folder's names only let the search skip what is plainly taken; no file is read.
    FolderNames taken (folder);
    const auto base = record.name;
    for (int number = 1; number < 10000; ++number)
    {
        const auto name = numbered (base, number);
        const auto file = SnapshotStore::fileFor (name, folder);
        if (file == juce::File())
            return false;
        if (taken.mayHold (name, file))
            continue;

        auto named = record;
        named.name = name;
        const auto result = publishNewFile (file, named.toFileText());
        if (result == Publish::written)
        {
            record.name = name;
            return true;
        }
        if (result == Publish::taken)
            taken.add (file.getFileName());
        if (result == Publish::failed)
            return false;
    }
    return false;
}
} // namespace kestrine
