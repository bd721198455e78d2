/*
 * Classifies and shortens instance names, working on the trimmed text in both cases, so
 * surrounding blanks neither make a name look chosen nor use up its length.
 */
#include "plugin/processor/InstanceNaming.h"

namespace kestrine
{
bool isDefaultInstanceName (const juce::String& name)
{
    const auto trimmed = name.trim();
    const juce::String product (productName);
    if (trimmed.isEmpty() || trimmed == product)
        return true;

    // The blank belongs to the prefix, so "Kestrine3" counts as a chosen name.
    const auto prefix = product + " ";
    if (! trimmed.startsWith (prefix))
        return false;
    const auto rest = trimmed.substring (prefix.length()).trim();
    return rest.isNotEmpty() && rest.containsOnly ("0123456789");
}

juce::String boundedName (const juce::String& name)
{
    const auto trimmed = name.trim();
    return trimmed.length() <= maxStoredNameLength ? trimmed : trimmed.substring (0, maxStoredNameLength).trimEnd();
}
} // namespace kestrine
