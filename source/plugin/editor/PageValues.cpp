/*
 * Turns a colour number into page text: 0xff0000ff gives "#0000FF".
 */
#include "plugin/editor/PageValues.h"

namespace kestrine
{
juce::String colourText (std::uint32_t argb)
{
    return "#" + juce::String::toHexString (static_cast<int> (argb & 0xffffffu)).paddedLeft ('0', 6).toUpperCase();
}
} // namespace kestrine
