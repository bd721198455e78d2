#pragma once

#include "common/PlainFile.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

// Bounds on text that comes from outside the program: files other programs (or other
// instances, or a damaged disk) wrote, and replies of whatever answers on the Live port.
// JUCE's JSON and XML readers recurse once per level of nesting without a limit, so a small
// file of nested brackets would overflow the stack; every such text is checked here first.
namespace kestrine::outside
{
// Deeper than any document the program or its peers write (a handful of levels).
inline constexpr int maxNesting = 64;

// True when no JSON array or object in the text lies more than maxDepth levels deep. Strings
// in double or single quotes (JUCE reads both) are skipped with their escapes, so brackets
// inside them do not count. Says nothing about whether the text is valid JSON.
bool jsonNestingWithin (const char* utf8, size_t size, int maxDepth = maxNesting);
bool jsonNestingWithin (const juce::String& text, int maxDepth = maxNesting);

// The same for XML elements. Comments, processing instructions, CDATA sections and
// declarations are skipped, as are quoted attribute values inside tags.
bool xmlNestingWithin (const char* utf8, size_t size, int maxDepth = maxNesting);

// JSON text parsed only when it is at most maxBytes long (as UTF-8) and nests within
// maxNesting; void for anything else, as for text that is not JSON.
juce::var parseJson (const juce::String& text, size_t maxBytes);

// A file's text when the file is a regular one of at most maxBytes holding UTF-8 text without
// NUL. Nothing when it is missing, is not a regular file (it is opened without waiting, so a
// named pipe never holds the caller up), cannot be read, is larger or is not such text; a
// larger file is never read whole, even one that grows while it is read. With
// LinkAtName::refuse a symbolic link at the file's name counts as unreadable.
std::optional<juce::String> readFileText (const juce::File& file, juce::int64 maxBytes, LinkAtName links = LinkAtName::follow);

// The whole lines among the first maxBytes of a file of any size, read as readFileText reads;
// the whole text when the file is shorter.
std::optional<juce::String> readFileHead (const juce::File& file, juce::int64 maxBytes);

// readFileText, then parseJson: void for a missing, oversized, too deeply nested or
// unparsable file.
juce::var readJsonFile (const juce::File& file, juce::int64 maxBytes);

// A peer's text as a sentence or a trace line may show it: at most maxCharacters characters,
// cut between characters (never inside one) and ending in "…" when it was cut.
juce::String cutText (const juce::String& text, int maxCharacters);
} // namespace kestrine::outside
