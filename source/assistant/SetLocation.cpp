/*
 * Finds the Live set an instance belongs to and works out file paths beside it. locateSet prefers
 * the remembered path and falls back to the newest set named in Live's logs that still exists. The
 * other functions check a remembered path, derive a project folder from it and limit which names
 * may be opened below a folder. Nothing here creates or changes a file.
 */
#include "assistant/SetLocation.h"

#include "common/PlainFile.h"
#include "common/SafeChildPath.h"

namespace quor
{
juce::var SetLocation::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("name", name);
    o->setProperty ("project", project);
    o->setProperty ("als", als == juce::File() ? juce::String() : als.getFullPathName());
    // Given only while the set is still on disk; "als" keeps the path even after the file has
    // gone.
    o->setProperty ("folder", als.existsAsFile() ? als.getParentDirectory().getFullPathName() : juce::String());
    o->setProperty ("how", how);
    o->setProperty ("unsaved", unsaved);
    return juce::var (o);
}

bool isSetFile (const juce::String& path)
{
    // The path must start at the root or the home folder before a File is made of it, since a
    // relative one has no fixed meaning here.
    if (! (path.startsWithChar ('/') || path.startsWithChar ('~')) || ! path.endsWithIgnoreCase (".als"))
        return false;
    return juce::File (path).existsAsFile();
}

namespace
{
// Live's log line by line. A log cut short by a crash may hold NUL bytes or a broken character:
// only the lines that are whole UTF-8 text are taken, the rest of the log still counts.
juce::StringArray logLines (const juce::File& log)
{
    juce::StringArray lines;
    const auto read = kestrine::readPlainBytes (log, log.getFileName());
    const auto* bytes = static_cast<const char*> (read.bytes.getData());
    const auto size = read.bytes.getSize();
    size_t start = 0;
    // Runs one step past the end, so a last line without a line break counts too. "ab\r\ncd" gives
    // "ab" and "cd"; the empty piece between the two breaks is dropped.
    for (size_t i = 0; i <= size; ++i)
    {
        if (i < size && bytes[i] != '\n' && bytes[i] != '\r' && bytes[i] != '\0')
            continue;
        if (i > start)
            if (const auto line = kestrine::utf8Text (bytes + start, i - start))
                lines.add (*line);
        start = i + 1;
    }
    return lines;
}
} // namespace

juce::Array<juce::File> setsFromLogs (const juce::File& home)
{
    juce::Array<juce::File> logs;
    const auto ableton = home.getChildFile ("Library/Preferences/Ableton");
    for (const auto& entry : juce::RangedDirectoryIterator (ableton, false, "Live *", juce::File::findDirectories))
        for (auto* relative : { "Preferences/Log.txt", "Log.txt" })
            if (const auto log = entry.getFile().getChildFile (relative); kestrine::isPlainFile (log))
                logs.add (log);

    // Newest log first, so the sets of the Live version used last lead the result. Logs of equal
    // time keep their listing order.
    std::stable_sort (logs.begin(), logs.end(), [] (const juce::File& a, const juce::File& b)
                      { return a.getLastModificationTime() > b.getLastModificationTime(); });

    juce::Array<juce::File> sets;
    juce::StringArray seen;
    const juce::String marker = "Loading document \"";
    for (const auto& log : logs)
    {
        const auto lines = logLines (log);
        // Read from the end, because a log grows downwards and its last loaded set should come
        // first.
        for (int i = lines.size(); --i >= 0;)
        {
            const auto& line = lines.getReference (i);
            const int at = line.indexOf (marker);
            if (at < 0)
                continue;
            // The marker includes the opening quote, so the rest starts with the path: from
            // Loading document "/Music/Song.als" the cut at the next quote leaves /Music/Song.als.
            const auto rest = line.substring (at + marker.length());
            const int end = rest.indexOfChar ('"');
            if (end < 0)
                continue;
            const auto path = rest.substring (0, end);
            // The three words exclude a path wherever they occur in it, folder names included. A
            // set loaded repeatedly is kept only at its most recent place, letter case aside.
            if (! path.endsWithIgnoreCase (".als") || path.containsIgnoreCase ("Templates")
                || path.containsIgnoreCase ("Preferences") || path.containsIgnoreCase ("Defaults")
                || ! path.startsWithChar ('/') || seen.contains (path, true))
                continue;
            const juce::File set (path);
            if (! set.existsAsFile())
                continue;
            seen.add (path);
            sets.add (set);
        }
    }
    return sets;
}

SetLocation locateSet (const juce::String& title, const juce::String& remembered, const juce::File& home)
{
    juce::ignoreUnused (title); // Live's window title is not available here
    SetLocation location;
    // A remembered path counts only while its file exists; once the set is moved or deleted, the
    // logs decide. If they name none either, the location keeps its default values.
    if (isSetFile (remembered))
    {
        location.als = juce::File (remembered);
        location.how = "remembered";
    }
    else if (const auto sets = setsFromLogs (home); ! sets.isEmpty())
    {
        location.als = sets.getFirst();
        location.how = "log";
    }
    if (location.als != juce::File())
    {
        location.name = location.als.getFileNameWithoutExtension();
        location.unsaved = false;
    }
    return location;
}

// For "/Music/Song.als" this is "/Music/.quorvell", so sets in the same folder share it. The
// folder itself need not exist; an empty File means there is no usable set.
juce::File projectFolderOf (const juce::String& remembered)
{
    if (! isSetFile (remembered))
        return {};
    return juce::File (remembered).getParentDirectory().getChildFile (".quorvell");
}

// Accepts a file name or one subfolder and a name, such as "a/b.json"; "a/b/c" is refused. Any
// doubtful part gives an empty File, which callers must check for.
juce::File safeChild (const juce::File& folder, const juce::String& name)
{
    if (name.length() > 200)
        return {};
    const auto parts = juce::StringArray::fromTokens (name, "/", "");
    if (parts.size() < 1 || parts.size() > 2)
        return {};
    auto file = folder;
    for (const auto& part : parts)
    {
        // Refusing a leading dot rules out "." and ".." as well as hidden files, so no part can
        // stand for the folder itself or climb out of it.
        if (part.isEmpty() || part.startsWithChar ('.') || part.startsWithChar ('~') || part.contains ("..")
            || part.containsAnyOf ("\\:*?\"<>|"))
            return {};
        file = kestrine::childInside (file, part);
        if (file == juce::File())
            return {};
    }
    // Each step above was checked against its own parent only; this checks the finished path
    // against the folder given.
    return file.isAChildOf (folder) ? file : juce::File();
}
} // namespace quor
