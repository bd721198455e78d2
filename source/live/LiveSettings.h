#pragma once

#include <juce_core/juce_core.h>
#include <optional>

// "live-bridge.json": the port the Remote Script listens on and the Remote Scripts folder
// chosen by the user ("" for Live's default).
namespace kestrine::live
{
inline constexpr int defaultPort = 9878;
inline constexpr const char* settingsFileName = "live-bridge.json";

struct LiveSettings
{
    int port = defaultPort;
    juce::File scriptFolderOverride; // juce::File() when none
};

int clampPort (int port);

// Only an absolute path without a leading "~" names a folder; anything else gives nothing.
std::optional<juce::File> absoluteFolder (const juce::String& path);

// Applies the settings file over the given values; a missing, unreadable or malformed file,
// or a key it lacks, leaves the given values alone.
LiveSettings readLiveSettings (const juce::File& file, LiveSettings settings);

// The file's text: indented JSON with CR LF line ends.
juce::String liveSettingsText (const LiveSettings& settings);

// Creates the folder if needed and replaces the file whole; false when that fails.
bool writeLiveSettings (const juce::File& file, const LiveSettings& settings);
}
