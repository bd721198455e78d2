#include "records/SnapshotStore.h"

#include "common/AtomicFile.h"
#include "common/OutsideText.h"
#include "common/SafeChildPath.h"

#include <algorithm>
#include <cstring>

namespace kestrine
{
namespace
{
const juce::String fileEnding (".json");

// A snapshot file's JSON; void for a file that is missing, unreadable, not JSON, nested past
// the bound or far larger than a snapshot can be.
juce::var readSnapshotJson (const juce::File& file)
{
    return outside::readJsonFile (file, SnapshotStore::maxFileBytes);
}

// The name a snapshot file holds, read as Snapshot::fromVar reads it but without judging the
// rest of the file; false when the file cannot be read or is not a JSON object with a name.
bool readStoredName (const juce::File& file, juce::String& name)
{
    if (! file.existsAsFile())
        return false;

    name = Snapshot::nameIn (readSnapshotJson (file));
    return name.isNotEmpty();
}

// A file that can be read but holds no JSON document is nobody's snapshot: it is the file of
// the name it is named after, free to be written over. A file too large or too deeply nested
// to read is not known to hold nothing, so it is never free.
bool holdsNoJson (const juce::File& file)
{
    const auto text = outside::readFileText (file, SnapshotStore::maxFileBytes);
    if (! text.has_value() || ! outside::jsonNestingWithin (*text))
        return false;

    juce::var parsed; // stays void for a file of nothing but blanks
    return juce::JSON::parse (*text, parsed).failed() || parsed.isVoid();
}

bool holdsName (const juce::File& file, const juce::String& name)
{
    juce::String stored;
    return readStoredName (file, stored) && stored == name;
}

std::vector<juce::File> jsonFilesIn (const juce::File& folder)
{
    auto found = folder.findChildFiles (juce::File::findFiles, false, "*" + fileEnding);
    // A fixed order, so that locate picks the same file every time.
    std::sort (found.begin(), found.end(),
               [] (const juce::File& a, const juce::File& b)
               { return std::strcmp (a.getFileName().toRawUTF8(), b.getFileName().toRawUTF8()) < 0; });
    return { found.begin(), found.end() };
}

// Where a snapshot of this name is written. A file that holds another snapshot (any JSON
// that does not hold this name) is never chosen; one holding `replaceable` (the old name
// during a rename) may be, and so may a file that holds no JSON at all.
juce::File targetFor (const juce::String& name, const juce::File& folder, const juce::String& replaceable)
{
    const auto isFree = [&] (const juce::File& file)
    {
        if (file == juce::File())
            return false;
        if (! file.exists())
            return true;

        if (holdsNoJson (file))
            return true;

        juce::String stored;
        return readStoredName (file, stored) && (stored == name || (replaceable.isNotEmpty() && stored == replaceable));
    };

    const auto preferred = SnapshotStore::fileFor (name, folder);

    if (preferred == juce::File() || isFree (preferred))
        return preferred;

    const auto existing = SnapshotStore::locate (name, folder);

    if (existing.existsAsFile())
        return existing;

    const auto stem = SnapshotStore::sanitise (name);

    for (int n = 2; n < 1000; ++n)
    {
        const auto candidate = childInside (folder, stem + " (" + juce::String (n) + ")" + fileEnding);

        if (isFree (candidate))
            return candidate;
    }

    return {};
}

bool write (const Snapshot& record, const juce::File& file)
{
    return file != juce::File() && replaceFileAtomically (file, record.toFileText());
}
}

juce::File SnapshotStore::directory()
{
    return snapshotsFolder();
}

juce::String SnapshotStore::sanitise (const juce::String& name)
{
    return name.trim().removeCharacters ("\"#@,;:<>*^|?\\/").substring (0, 64);
}

juce::File SnapshotStore::fileFor (const juce::String& name, const juce::File& folder)
{
    const auto stem = sanitise (name);
    return stem.isEmpty() ? juce::File() : childInside (folder, stem + fileEnding);
}

juce::File SnapshotStore::locate (const juce::String& name, const juce::File& folder)
{
    const auto preferred = fileFor (name, folder);

    if (name.isEmpty())
        return {};

    if (holdsName (preferred, name))
        return preferred;

    for (const auto& file : jsonFilesIn (folder))
        if (file != preferred && holdsName (file, name))
            return file;

    return preferred.exists() ? juce::File() : preferred;
}

bool SnapshotStore::load (const juce::String& name, Snapshot& record, const juce::File& folder)
{
    const auto file = locate (name, folder);

    if (! file.existsAsFile())
        return false;

    return Snapshot::fromVar (readSnapshotJson (file), record);
}

bool SnapshotStore::save (const Snapshot& record, const juce::File& folder)
{
    if (fileFor (record.name, folder) == juce::File())
        return false;

    folder.createDirectory(); // a failure shows as a failed write
    return write (record, targetFor (record.name, folder, {}));
}

std::vector<Snapshot> SnapshotStore::list (const juce::File& folder)
{
    std::vector<Snapshot> records;

    for (const auto& file : jsonFilesIn (folder))
    {
        Snapshot record;

        if (Snapshot::fromVar (readSnapshotJson (file), record))
            records.push_back (std::move (record));
    }

    std::stable_sort (records.begin(), records.end(), [] (const Snapshot& a, const Snapshot& b)
                      { return std::strcmp (a.created.toRawUTF8(), b.created.toRawUTF8()) < 0; });
    return records;
}

bool SnapshotStore::rename (const juce::String& oldName, const juce::String& newName, const juce::File& folder)
{
    const auto name = newName.trim();

    if (fileFor (name, folder) == juce::File())
        return false;

    Snapshot record;

    if (! load (oldName, record, folder))
        return false;

    record.name = name;

    if (! write (record, targetFor (name, folder, oldName)))
        return false;

    // The new file now holds the new name, so this finds the old file only when the snapshot
    // was written elsewhere; when it went over the old file (same file name, or a name that
    // differs only in letter case on a case-insensitive disk) nothing is left to delete.
    if (oldName != name)
        if (const auto oldFile = locate (oldName, folder); oldFile.existsAsFile())
            oldFile.deleteFile();

    return true;
}

bool SnapshotStore::remove (const juce::String& name, const juce::File& folder)
{
    const auto file = locate (name, folder);
    return file.existsAsFile() && file.deleteFile();
}
}
