#pragma once

#include <juce_core/juce_core.h>

namespace kestrine::standalone
{
// The standalone program's settings file (its audio set-up and the saved plug-in state) is read
// by JUCE's standalone wrapper with recursive readers and decoded without checks: a negative
// length before the state's Base64 ends the program with bad_alloc, deeply nested elements with
// a stack overflow, every time it starts. The file is checked here before JUCE reads it.

// Larger than a settings file with a long chat in its state ever gets.
inline constexpr juce::int64 maxSettingsBytes = 256 * 1024 * 1024;

// Why the settings text cannot be used, or nothing when it can: the file is too large, its
// elements nest too deeply, it is not the settings document, or its saved state (the
// "filterState" value) has a length that is not a plain number within what its Base64 holds,
// or does not decode to a readable state of this program.
std::optional<juce::String> problemWithSettings (const juce::MemoryBlock& fileBytes);

// When the file exists, is not empty and has a problem, or when what is there is not a regular
// file (a named pipe would hold JUCE's reader up for good), moves it beside itself as
// "<name>.<date>-<time>.invalid" (so whatever it held can still be recovered) and returns where
// it went; File() when nothing was moved. Nothing is opened but a regular file, and never in a
// way that waits. A regular file this user cannot read, or one that cannot be moved, stays.
juce::File setAsideIfDamaged (const juce::File& settingsFile);

// The one sentence the program shows after it set the settings aside.
juce::String setAsideNotice (const juce::File& keptAs);
} // namespace kestrine::standalone
