#pragma once

#include <juce_core/juce_core.h>

// The link key: a random secret shared with the Remote Script so that only this program can
// drive Live. It is kept in the file "link.key" (hex text, readable by the user alone) in the
// product folder and, once installed, beside the script. It never goes into traces or dumps.
namespace kestrine::live
{
inline constexpr const char* linkKeyFileName = "link.key";

// 256 random bits from the system's cryptographic source as 64 lower-case hex digits;
// "" when no such source answers.
juce::String makeLinkKey();

// At least 32 hex digits and nothing else.
bool isUsableLinkKey (const juce::String& key);

// A key file holds a few dozen bytes; anything larger is no key file.
inline constexpr juce::int64 maxLinkKeyFileBytes = 4096;

// The key stored in the folder, tightened to the user alone when its mode was wider; a missing
// file, a link or a small text that is no usable key is replaced by a new key. What cannot be
// read as a key file (a pipe, a folder, a file past maxLinkKeyFileBytes or one this user may not
// read) is never opened for long nor written over: it is set aside beside itself, a new key is
// made, and *note (when given) gets the sentence that says so. When the key cannot be stored
// the new key is still returned, good for this run.
juce::String loadOrCreateLinkKey (const juce::File& folder, juce::String* note = nullptr);

// Writes the key into the folder as "link.key", mode 0600.
bool writeLinkKey (const juce::File& folder, const juce::String& key);
}
