#pragma once

#include "common/SafeChildPath.h"
#include <juce_core/juce_core.h>

namespace kestrine::requests
{
// Files of the "requests" folder older than this are deleted by every instance's scan when
// the protocol made them: unserved requests, answers nobody read, claims of dead instances,
// temporary files of writes that never finished.
constexpr juce::int64 staleAfterMs = 600000;
// Larger request files are never read; they stay until the sweep takes them.
constexpr juce::int64 maxRequestBytes = 65536;

using kestrine::childInside;

// A request: a name ending in ".json" but not in ".done.json" (letter case counts).
bool isRequestFileName (const juce::String& fileName);

// Lists the files directly in the folder, deletes those of the protocol's names
// (isProtocolFileName) whose age at nowMs exceeds staleAfterMs (a file whose time cannot be read
// counts as made in 1970) and returns the rest in listing order. `skip` (compared ignoring case)
// is neither deleted nor returned. A folder that is a link or lies outside its parent
// (whyFolderIsLeftAlone) is neither listed nor swept.
juce::Array<juce::File> sweepAndList (const juce::File& folder, juce::int64 nowMs, const juce::File& skip);

// The parsed request file; a void value when it is too large or cannot be read.
juce::var readRequest (const juce::File& file);

// Claims a request by renaming it to `claimedName` in the same folder. Only one of any number
// of instances racing for the same file succeeds; there is no copy fallback, and an existing
// file of the claimed name is never replaced. Returns the claimed file, or an empty File.
juce::File claim (const juce::File& request, const juce::String& claimedName);

// The answer object {"id", "ok", "snapshot", "error"}.
juce::var answer (const juce::String& id, bool ok, const juce::String& snapshot, const juce::String& error);
} // namespace kestrine::requests
