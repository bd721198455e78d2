#include "plugin/editor/PageValues.h"

namespace kestrine
{
juce::var floatsToVar (const float* values, size_t count)
{
    juce::Array<juce::var> list;
    list.ensureStorageAllocated (static_cast<int> (count));
    for (size_t i = 0; values != nullptr && i < count; ++i)
        list.add (static_cast<double> (values[i]));
    return list;
}

juce::String colourText (std::uint32_t argb)
{
    return "#" + juce::String::toHexString (static_cast<int> (argb & 0xffffffu)).paddedLeft ('0', 6).toUpperCase();
}
} // namespace kestrine
