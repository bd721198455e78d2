#include "plugin/standalone/SavedSettingsCheck.h"

#include "common/OutsideText.h"
#include "plugin/processor/StateXml.h"

namespace kestrine::standalone
{
namespace
{
// The length JUCE's MemoryBlock::toBase64Encoding writes before the dot: decimal digits only.
std::optional<juce::int64> plainLength (const juce::String& text)
{
    if (text.isEmpty() || text.length() > 12 || ! text.containsOnly ("0123456789"))
        return std::nullopt;
    return text.getLargeIntValue();
}

std::optional<juce::String> problemWithState (const juce::String& encoded)
{
    const auto dot = encoded.indexOfChar ('.');
    if (dot < 0)
        return juce::String ("its saved state has no length");

    const auto length = plainLength (encoded.substring (0, dot));
    // Every Base64 character carries 6 bits; a length beyond what the text holds would only
    // make JUCE allocate for nothing (or fail to).
    const auto carried = (juce::int64) (encoded.getNumBytesAsUTF8() - (size_t) dot - 1) * 6 / 8;
    if (! length.has_value() || *length <= 0 || *length > carried)
        return juce::String ("its saved state has an impossible length");

    juce::MemoryBlock state;
    if (! state.fromBase64Encoding (encoded))
        return juce::String ("its saved state is not Base64");

    const auto xml = readStateXml (state.getData(), (int) state.getSize(), { "assistantChat" });
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("KestrineState"))
        return juce::String ("its saved state cannot be read");
    return std::nullopt;
}
} // namespace

std::optional<juce::String> problemWithSettings (const juce::MemoryBlock& fileBytes)
{
    if ((juce::int64) fileBytes.getSize() > maxSettingsBytes)
        return juce::String ("the file is too large");

    const auto* bytes = static_cast<const char*> (fileBytes.getData());
    if (! outside::xmlNestingWithin (bytes, fileBytes.getSize()))
        return juce::String ("its elements nest too deeply");

    const auto document = juce::parseXML (juce::String::createStringFromData (bytes, (int) fileBytes.getSize()));
    if (document == nullptr || ! document->hasTagName ("PROPERTIES"))
        return juce::String ("it is not a settings document");

    for (const auto* value : document->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "filterState")
            return problemWithState (value->getStringAttribute ("val"));
    return std::nullopt;
}

juce::File setAsideIfDamaged (const juce::File& settingsFile)
{
    if (! settingsFile.existsAsFile() || settingsFile.getSize() == 0)
        return {};

    // A file past the bound is damaged without being read.
    juce::MemoryBlock bytes;
    if (settingsFile.getSize() <= maxSettingsBytes && ! settingsFile.loadFileAsData (bytes))
        return {};
    if (settingsFile.getSize() <= maxSettingsBytes && ! problemWithSettings (bytes).has_value())
        return {};

    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    auto aside = settingsFile.getSiblingFile (settingsFile.getFileName() + "." + stamp + ".invalid");
    for (int n = 2; aside.exists(); ++n)
        aside = settingsFile.getSiblingFile (settingsFile.getFileName() + "." + stamp + "-" + juce::String (n) + ".invalid");
    return settingsFile.moveFileTo (aside) ? aside : juce::File();
}

juce::String setAsideNotice (const juce::File& keptAs)
{
    return "Kestrine could not read its saved settings, so it started with its defaults. "
           "The old settings were kept as "
           + keptAs.getFullPathName() + ".";
}
} // namespace kestrine::standalone
