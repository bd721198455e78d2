#pragma once

#include <juce_core/juce_core.h>
#include <vector>

// The Remote Script the program carries and its installed copy in Live's User Library.
namespace kestrine::live
{
inline constexpr const char* scriptFolderName = "KestrineLive";
// The package's entry: Live imports the folder through it, and its text holds the version.
inline constexpr const char* scriptFileName = "__init__.py";

// One file of the Remote Script's package.
struct ScriptFile
{
    juce::String fileName;
    juce::MemoryBlock data;
};

// The version a script text declares: the text after the first `BRIDGE_VERSION = "` up to the
// next double quote, trimmed; "" without the marker or its closing quote.
juce::String versionInScript (const juce::String& scriptText);

// The carried script: every file of its package, the entry (`scriptFileName`) last, so that an
// install writes it last. Empty when the build lacks it.
std::vector<ScriptFile> bundledScript();

// The version the carried entry declares.
juce::String bundledScriptVersion();

// Live's default Remote Scripts folder: the user's Music folder, "Ableton", "User Library",
// "Remote Scripts". Live runs only on macOS and Windows; elsewhere the macOS layout under the
// home folder stands in.
juce::File defaultRemoteScriptsFolder();

// "__init__.py" in the "KestrineLive" folder of a Remote Scripts folder.
juce::File installedScriptFile (const juce::File& remoteScriptsFolder);

// The installed script's marker lies within this many bytes of its start.
inline constexpr juce::int64 versionHeadBytes = 64 * 1024;

// The installed script's version: "" when no file is installed, "unknown" when the marker is
// not among its first versionHeadBytes or the file is not a regular file of UTF-8 text.
juce::String installedScriptVersion (const juce::File& remoteScriptsFolder);

// Installs the script's files and the link key into "KestrineLive" under the folder and removes
// the stale "__pycache__" there. The key goes first and the entry last: Live and the fake Live
// load the package once its entry is there. Returns "" on success, else a sentence for the user.
juce::String installScript (const juce::File& remoteScriptsFolder, const std::vector<ScriptFile>& script,
                            const juce::String& linkKey);
}
