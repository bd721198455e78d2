/*
 * Handles the files through which outside tools ask for captures and get their answers. A scan
 * lists the folder and sweeps stale files, reads a request, claims it by renaming, and later
 * writes the answer object beside it. Nothing is remembered here: names and modification times
 * alone tell how far a request has come.
 */
#include "assistant/RequestFolder.h"

#include "assistant/RequestFolderSafety.h"
#include "common/OutsideText.h"

#include <cstdio>

namespace kestrine::requests
{
bool isRequestFileName (const juce::String& fileName)
{
    return fileName.endsWith (".json") && ! fileName.endsWith (".done.json");
}

juce::Array<juce::File> sweepAndList (const juce::File& folder, juce::int64 nowMs, const juce::File& skip)
{
    juce::Array<juce::File> kept;
    if (! folder.isDirectory() || whyFolderIsLeftAlone (folder).isNotEmpty())
        return kept;

    const auto skipPath = skip.getFullPathName();
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        if (skip != juce::File() && file.getFullPathName().equalsIgnoreCase (skipPath))
            continue;

        // Only what the protocol makes is ever swept; anything else there is someone's file.
        const auto age = nowMs - file.getLastModificationTime().toMilliseconds();
        // A file exactly 600000 ms old stays and one of 600001 ms goes; a time in the future gives
        // a negative age and stays too.
        if (age > staleAfterMs && isProtocolFileName (file.getFileName()))
        {
            file.deleteFile();
            continue;
        }
        kept.add (file);
    }
    return kept;
}

juce::var readRequest (const juce::File& file)
{
    return outside::readJsonFile (file, maxRequestBytes);
}

juce::File claim (const juce::File& request, const juce::String& claimedName)
{
    const auto claimed = childInside (request.getParentDirectory(), claimedName);
    // The check for an existing file is needed because rename would silently replace it.
    if (claimed == juce::File() || claimed.exists())
        return {};

    // A plain rename: atomic, and it fails for every instance but the first.
    if (std::rename (request.getFullPathName().toRawUTF8(), claimed.getFullPathName().toRawUTF8()) != 0)
        return {};
    return claimed;
}

juce::var answer (const juce::String& id, bool ok, const juce::String& snapshot, const juce::String& error)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", id);
    object->setProperty ("ok", ok);
    // A success carries no error and a failure no snapshot name, whatever the caller passed.
    object->setProperty ("snapshot", ok ? snapshot : juce::String());
    object->setProperty ("error", ok ? juce::String() : error);
    return object;
}
} // namespace kestrine::requests
