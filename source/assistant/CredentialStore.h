#pragma once

#include <juce_core/juce_core.h>
#include <memory>

namespace quor
{
// Where the assistant's account keys live: the platform's own store for secrets, never a
// plain file. An interface so each platform brings its own (the keychain on macOS, the
// Secret Service on Linux) and tests bring one they control.
//
// Calls may wait for the user (a locked keyring asks for its password): never call them on
// the message thread.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    struct Read
    {
        bool ok = false;    // false: the store could not be reached or refused
        juce::String value; // "" when there is no entry
    };

    virtual Read read (const juce::String& account) = 0;
    // Stores the secret under the account; an empty secret removes the entry. True when done.
    virtual bool write (const juce::String& account, const juce::String& secret) = 0;
};

// The platform's store. On Linux the Secret Service (libsecret): entries carry the attributes
// service = credentialServiceName and account = the account name.
std::unique_ptr<CredentialStore> makePlatformCredentialStore();

inline constexpr const char* credentialServiceName = "Kestrine";
} // namespace quor
