#pragma once

#include <juce_core/juce_core.h>

namespace kestrine
{
// folder / name when that is a file directly inside the folder, else an empty File: an empty
// folder or name, a name with a separator, one beginning with "~" (JUCE reads that as a path
// from the home folder), "." or "..". Every name that comes from outside (a request id, a
// snapshot name) reaches the disk only through this.
juce::File childInside (const juce::File& folder, const juce::String& name);
} // namespace kestrine
