#pragma once

#include <juce_core/juce_core.h>

namespace kestrine
{
// Writes the whole content to a private temporary file beside the target (readable by the
// user alone, hidden, ending in ".tmp" so folder scans for "*.json" never see it), flushes it
// to disk and renames it over the target in one step. Readers see either the old file or the
// new one, never a part; on failure the target is left as it was and the temporary file is
// removed. The folder must exist.
bool replaceFileAtomically (const juce::File& target, const void* data, size_t size);
bool replaceFileAtomically (const juce::File& target, const juce::String& utf8Text);

// Writes every byte to the file descriptor, going on after interruptions; false on any error.
bool writeAll (int fd, const void* data, size_t size);

// Opens a new file beside the target that nobody else can have opened (O_EXCL) and only this
// user can read, named "." + the target's name + a random part + ".tmp"; sets path to it.
// Returns the descriptor, or -1 when none could be made.
int openPrivateTemporary (const juce::File& target, juce::String& path);
}
