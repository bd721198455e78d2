#pragma once

#include <juce_core/juce_core.h>

// A file of the program's own name that it cannot use (damaged, or not a regular file at all)
// is never deleted or written over: it is renamed beside itself, so whatever it held can still
// be recovered, and the program starts anew with its defaults.
namespace kestrine
{
// Renames what is at `file` (a file, a pipe, a folder, a link: never followed) to
// "<name>.<date>-<time>.invalid" in the same folder, "-2", "-3"... added when that is taken.
// Returns the new place, or File() when nothing was there or it could not be renamed.
juce::File setAsideBeside (const juce::File& file);
} // namespace kestrine
