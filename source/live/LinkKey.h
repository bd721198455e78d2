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

// The key stored in the folder, tightened to the user alone when its mode was wider; a missing
// or unusable file is replaced by a new key. When it cannot be stored the new key is still
// returned, good for this run.
juce::String loadOrCreateLinkKey (const juce::File& folder);

// Writes the key into the folder as "link.key", mode 0600.
bool writeLinkKey (const juce::File& folder, const juce::String& key);
}
