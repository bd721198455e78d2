#include "plugin/processor/InstanceNaming.h"

namespace kestrine
{
bool isDefaultInstanceName (const juce::String& name)
{
    const auto trimmed = name.trim();
    const juce::String product (productName);
    if (trimmed.isEmpty() || trimmed == product)
        return true;

    const auto prefix = product + " ";
    if (! trimmed.startsWith (prefix))
        return false;
    const auto rest = trimmed.substring (prefix.length()).trim();
    return rest.isNotEmpty() && rest.containsOnly ("0123456789");
}

juce::String instanceNameFromState (const juce::String& stored)
{
    return stored.trim().substring (0, maxInstanceNameLength).trimEnd();
}
} // namespace kestrine
