#pragma once

#include <juce_core/juce_core.h>

namespace kestrine
{
// folder / name when that is a file directly inside the folder, else an empty File: an empty
// folder or name, a name with a separator, "." or "..". A name beginning with "~" is a plain
// file name here ("~abc" lies in the folder), never a path from a home folder. Every name
// that comes from outside (a request id, a snapshot name) reaches the disk only through this.
juce::File childInside (const juce::File& folder, const juce::String& name);
} // namespace kestrine
