/*
 * Installs the Remote Script embedded in the program into Live's folder and tells which version
 * stands there. bundledScript gathers the embedded files, installScript writes them in the order
 * it is given, and versionInScript reads the version from the embedded entry and from the
 * installed one alike, so the two can be compared. Nothing is cached: each call goes back to the
 * resources or the disk.
 */
#include "live/LiveScript.h"
#include "live/LinkKey.h"
#include "common/AtomicFile.h"
#include "common/OutsideText.h"
#include "common/SafeChildPath.h"

#include <KestrineLiveScript.h>
#include <optional>

namespace kestrine::live
{
juce::String versionInScript (const juce::String& scriptText)
{
    static const juce::String marker ("BRIDGE_VERSION = \"");
    const auto start = scriptText.indexOf (marker);
    if (start < 0)
        return {};
    // In a text that begins BRIDGE_VERSION = "1.4" the marker takes 18 characters, so the value
    // starts at 18, the closing quote is found at 21 and the result is 1.4.
    const auto valueStart = start + marker.length();
    const auto end = scriptText.indexOfChar (valueStart, '"');
    if (end < 0)
        return {};
    return scriptText.substring (valueStart, end).trim();
}

std::vector<ScriptFile> bundledScript()
{
    std::vector<ScriptFile> files;
    // The entry may turn up anywhere in the resource list, so it is set aside here and appended
    // after the loop.
    std::optional<ScriptFile> entry;
    for (int i = 0; i < KestrineLiveScript::namedResourceListSize; ++i)
    {
        const auto* resource = KestrineLiveScript::namedResourceList[i];
        int size = 0;
        const auto* data = KestrineLiveScript::getNamedResource (resource, size);
        // An empty resource is left out, and an empty entry therefore makes the whole result
        // empty.
        if (data == nullptr || size <= 0)
            continue;
        ScriptFile file { KestrineLiveScript::getNamedResourceOriginalFilename (resource),
                          juce::MemoryBlock (data, (size_t) size) };
        if (file.fileName == scriptFileName)
            entry = std::move (file);
        else
            files.push_back (std::move (file));
    }
    // Without its entry the package cannot load: nothing is carried then.
    if (! entry)
        return {};
    files.push_back (std::move (*entry));
    return files;
}

juce::String bundledScriptVersion()
{
    const auto files = bundledScript();
    // back() is the entry because bundledScript puts it last; another order would read the version
    // from the wrong file.
    return files.empty() ? juce::String() : versionInScript (files.back().data.toString());
}

juce::File defaultRemoteScriptsFolder()
{
#if JUCE_MAC
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
#else
    const auto music = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Music");
#endif
    return music.getChildFile ("Ableton").getChildFile ("User Library").getChildFile ("Remote Scripts");
}

juce::File installedScriptFile (const juce::File& remoteScriptsFolder)
{
    return remoteScriptsFolder.getChildFile (scriptFolderName).getChildFile (scriptFileName);
}

juce::String installedScriptVersion (const juce::File& remoteScriptsFolder)
{
    const auto file = installedScriptFile (remoteScriptsFolder);
    if (! file.existsAsFile())
        return {};
    // Only the head, where the marker stands: the status asks every few seconds, and whatever
    // is there (a huge file, a pipe) must not hold it up. What cannot be read has no version.
    const auto head = kestrine::outside::readFileHead (file, versionHeadBytes);
    const auto version = head.has_value() ? versionInScript (*head) : juce::String();
    return version.isEmpty() ? juce::String ("unknown") : version;
}

juce::String installScript (const juce::File& remoteScriptsFolder, const std::vector<ScriptFile>& script,
                            const juce::String& linkKey)
{
    if (script.empty())
        return "The bundled script is missing from this build.";

    const auto folder = remoteScriptsFolder.getChildFile (scriptFolderName);
    // createDirectory also makes missing parents and succeeds when the folder is already there, so
    // installing over an earlier copy works.
    if (const auto created = folder.createDirectory(); created.failed())
        return "Could not create " + folder.getFullPathName() + ": " + created.getErrorMessage();

    // The key goes first: a script that finds no key refuses every request.
    const auto keyFile = folder.getChildFile (linkKeyFileName);
    if (! writeLinkKey (folder, linkKey))
        return "Could not write " + keyFile.getFullPathName();

    for (const auto& part : script)
    {
        // An empty File from childInside ends the install just as a failed write does. Parts
        // already replaced stay replaced, but with the entry last in the list the earlier entry is
        // then still in place.
        const auto file = kestrine::childInside (folder, part.fileName);
        if (file == juce::File() || ! kestrine::replaceFileAtomically (file, part.data.getData(), part.data.getSize()))
            return "Could not write " + folder.getChildFile (part.fileName).getFullPathName();
    }

    // Live would otherwise run the old compiled copy. A symbolic link is removed, never followed.
    const auto cache = folder.getChildFile ("__pycache__");
    // exists() follows a link and is false for one whose target is gone, so links need the second
    // test.
    if (cache.exists() || cache.isSymbolicLink())
        cache.deleteRecursively (false);

    return {};
}
}
