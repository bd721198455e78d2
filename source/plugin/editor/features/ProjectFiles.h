#pragma once

#include <juce_core/juce_core.h>

// quorProject's file work inside one notes folder (the set's ".quorvell" or the global folder).
namespace kestrine::projectfiles
{
// One scoped action ("list", "read", "write", any other) on the file named name inside dir:
// {ok: true, dir, ...} or {ok: false, dir, error}. A file that is there but cannot be read is a
// failure, never an empty text, and is never written over.
juce::var answer (const juce::String& action, const juce::File& dir, const juce::String& name, const juce::String& text);
} // namespace kestrine::projectfiles
