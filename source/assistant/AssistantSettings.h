#pragma once

#include "assistant/CredentialStore.h"
#include <juce_core/juce_core.h>

namespace quor
{
// The folder every instance and every set shares: the user's application-data folder, then
// "Quorvell", then "global". Created whenever it is asked for.
juce::File globalDir();

// The files the assistant's settings are read from and written to.
struct AssistantSettingsPlaces
{
    juce::File settings; // "assistant.json" in the global folder
    juce::File sibling;  // the sibling product Veltrane's "settings.json", only ever read

    static AssistantSettingsPlaces standard();
};

// Reads, migrates on first use and, for a request whose "action" is "set", changes the
// assistant's settings; answers the settings object: apiKey, model, provider, openaiKey,
// openaiModel, keyFrom and path, "keyError" (a sentence) when the credential store could not
// be used, and "saveError" (a sentence) when a "set" could not be written: the values are then
// the ones still in force. legacyFile is this product's older settings file; it and the
// sibling's file are only read. A file written while their keys were still outside the store
// says so ("keysToMigrate"), and the keys keep moving at each call until the store takes them.
//
// Waits for the credential store: call it on a worker thread, never the message thread.
juce::var assistantSettings (const juce::var& request, const juce::File& legacyFile,
                             const AssistantSettingsPlaces& places, CredentialStore& store);
} // namespace quor
