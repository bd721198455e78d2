#pragma once

#include <juce_core/juce_core.h>

namespace kestrine
{
// Writes a JSON value in the program's file form (indented, CR LF) over the target through a
// private temporary file ending in ".tmp" and one rename, so a reader of the folder sees the
// old document or the new one, never a missing or partial file, and a scan for "*.json"
// never meets the temporary file. Creates the parent folder when missing. False when anything
// failed; the previous file then stays.
bool writeAtomically (const juce::File& target, const juce::var& value);
} // namespace kestrine
