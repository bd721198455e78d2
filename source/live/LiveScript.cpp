#include "live/LiveScript.h"
#include "live/LinkKey.h"
#include "common/AtomicFile.h"

#include <KestrineLiveScript.h>

namespace kestrine::live
{
juce::String versionInScript (const juce::String& scriptText)
{
    static const juce::String marker ("BRIDGE_VERSION = \"");
    const auto start = scriptText.indexOf (marker);
    if (start < 0)
        return {};
    const auto valueStart = start + marker.length();
    const auto end = scriptText.indexOfChar (valueStart, '"');
    if (end < 0)
        return {};
    return scriptText.substring (valueStart, end).trim();
}

juce::MemoryBlock bundledScript()
{
    int size = 0;
    const auto* data = KestrineLiveScript::getNamedResource ("__init___py", size);
    if (data == nullptr || size <= 0)
        return {};
    return juce::MemoryBlock (data, (size_t) size);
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
    const auto version = versionInScript (file.loadFileAsString());
    return version.isEmpty() ? juce::String ("unknown") : version;
}

juce::String installScript (const juce::File& remoteScriptsFolder, const juce::MemoryBlock& script,
                            const juce::String& linkKey)
{
    if (script.isEmpty())
        return "The bundled script is missing from this build.";

    const auto folder = remoteScriptsFolder.getChildFile (scriptFolderName);
    if (const auto created = folder.createDirectory(); created.failed())
        return "Could not create " + folder.getFullPathName() + ": " + created.getErrorMessage();

    // The key goes first: a script that finds no key refuses every request.
    const auto keyFile = folder.getChildFile (linkKeyFileName);
    if (! writeLinkKey (folder, linkKey))
        return "Could not write " + keyFile.getFullPathName();

    const auto file = folder.getChildFile (scriptFileName);
    if (! kestrine::replaceFileAtomically (file, script.getData(), script.getSize()))
        return "Could not write " + file.getFullPathName();

    // Live would otherwise run the old compiled copy. A symbolic link is removed, never followed.
    const auto cache = folder.getChildFile ("__pycache__");
    if (cache.exists() || cache.isSymbolicLink())
        cache.deleteRecursively (false);

    return {};
}
}
