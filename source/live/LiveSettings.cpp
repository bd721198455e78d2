/*
 * Loads and stores the port and the script folder as a small JSON file. What is read passes
 * through clampPort and absoluteFolder, so a file edited by hand cannot bring in a port outside
 * 1024 to 65535 or a relative folder.
 */
#include "live/LiveSettings.h"
#include "common/AtomicFile.h"
#include "common/JsonText.h"
#include "common/OutsideText.h"

#include <cmath>

namespace kestrine::live
{
int clampPort (int port)
{
    return juce::jlimit (1024, 65535, port);
}

std::optional<juce::File> absoluteFolder (const juce::String& path)
{
    const auto trimmed = path.trim();
    // On POSIX systems JUCE counts a path with a leading "~" as absolute, so the tilde needs its
    // own test.
    if (trimmed.isEmpty() || trimmed.startsWithChar ('~') || ! juce::File::isAbsolutePath (trimmed))
        return std::nullopt;
    return juce::File (trimmed);
}

LiveSettings readLiveSettings (const juce::File& file, LiveSettings settings)
{
    // A port and a folder take a few hundred bytes.
    constexpr juce::int64 maxSettingsBytes = 64 * 1024;
    const auto parsed = kestrine::outside::readJsonFile (file, maxSettingsBytes);
    auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return settings;

    if (object->hasProperty ("port"))
    {
        // Converted the way a double is, so 1e9 or -5.5 still land inside the range.
        const auto port = (double) object->getProperty ("port");
        // Limited as a double first, because casting one outside int's range is undefined: 1e300
        // becomes 1e9 and then 65535, and a NaN becomes 0 and then 1024.
        settings.port = clampPort ((int) juce::jlimit (-1.0e9, 1.0e9, std::isfinite (port) ? port : 0.0));
    }

    // A folder that is present but unusable clears the override; the caller's value survives when
    // the key is absent.
    if (object->hasProperty ("scriptDir"))
        settings.scriptFolderOverride = absoluteFolder (object->getProperty ("scriptDir").toString())
                                            .value_or (juce::File());

    return settings;
}

juce::String liveSettingsText (const LiveSettings& settings)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("port", settings.port);
    object->setProperty ("scriptDir", settings.scriptFolderOverride == juce::File()
                                          ? juce::String()
                                          : settings.scriptFolderOverride.getFullPathName());
    return kestrine::formatJsonForFile (juce::var (object));
}

bool writeLiveSettings (const juce::File& file, const LiveSettings& settings)
{
    if (! file.getParentDirectory().createDirectory())
        return false;
    return kestrine::replaceFileAtomically (file, liveSettingsText (settings));
}
}
