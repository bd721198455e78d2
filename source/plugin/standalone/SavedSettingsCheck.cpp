#include "plugin/standalone/SavedSettingsCheck.h"

#include "common/OutsideText.h"
#include "common/PlainFile.h"
#include "common/SetAside.h"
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
    PlainFileBounds bounds;
    bounds.maxBytes = maxSettingsBytes;
    const auto read = readPlainBytes (settingsFile, settingsFile.getFileName(), bounds);
    switch (read.outcome)
    {
        case PlainBytesRead::Outcome::missing: return {};
        case PlainBytesRead::Outcome::bytes:
            if (read.bytes.getSize() == 0 || ! problemWithSettings (read.bytes).has_value())
                return {};
            break;
        case PlainBytesRead::Outcome::failed:
            // A file past the bound is damaged without being read; what is not a regular file
            // (a pipe JUCE would wait on for good, a folder) is no settings file. A regular file
            // this user may not read stays where it is.
            if (! read.tooLarge && isPlainFile (settingsFile))
                return {};
            break;
    }
    return setAsideBeside (settingsFile);
}

juce::String setAsideNotice (const juce::File& keptAs)
{
    return "Kestrine could not read its saved settings, so it started with its defaults. "
           "The old settings were kept as "
           + keptAs.getFullPathName() + ".";
}
} // namespace kestrine::standalone
