/*
 * Keeps the assistant's keys in the Secret Service through libsecret's blocking calls. Reading,
 * storing and removing all pass the same schema and the same service and account pair, so they
 * reach the same entry; changing either attribute would leave existing entries unfound. Success is
 * judged by the GError alone.
 */
#include "assistant/CredentialStore.h"

#include <libsecret/secret.h>

namespace quor
{
namespace
{
// Entries are matched by their attributes only, so an entry made by another tool with the
// same service and account (secret-tool) is the same entry.
const SecretSchema& keySchema()
{
    // Static, because the calls receive a pointer to it. The null name ends the attribute list.
    static const SecretSchema schema {
        "com.quorvell.Kestrine.AssistantKey",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr
    };
    return schema;
}

class SecretServiceStore final : public CredentialStore
{
public:
    Read read (const juce::String& account) override
    {
        GError* error = nullptr;
        // The attributes are variadic name and value pairs, so the closing nullptr is required.
        // The other nullptr is the cancellable: the call cannot be cancelled.
        gchar* secret = secret_password_lookup_sync (&keySchema(), nullptr, &error,
                                                     "service", credentialServiceName,
                                                     "account", account.toRawUTF8(), nullptr);
        Read result;
        // No error and no secret means there is no entry: ok is true and the value stays empty,
        // unlike a store that failed.
        result.ok = error == nullptr;
        if (error != nullptr)
            g_error_free (error);
        if (secret != nullptr)
        {
            result.value = juce::String::fromUTF8 (secret);
            // The text has been copied into the result by now; libsecret's memory has to go back
            // through its own free function.
            secret_password_free (secret);
        }
        return result;
    }

    bool write (const juce::String& account, const juce::String& secret) override
    {
        GError* error = nullptr;
        if (secret.isEmpty())
        {
            // Nothing to remove is not a failure.
            secret_password_clear_sync (&keySchema(), nullptr, &error,
                                        "service", credentialServiceName,
                                        "account", account.toRawUTF8(), nullptr);
        }
        else
        {
            const auto label = juce::String ("Kestrine assistant key (") + account + ")";
            // Storing under attributes that already exist in the collection updates that entry, so
            // a changed key leaves no duplicate.
            secret_password_store_sync (&keySchema(), SECRET_COLLECTION_DEFAULT, label.toRawUTF8(),
                                        secret.toRawUTF8(), nullptr, &error,
                                        "service", credentialServiceName,
                                        "account", account.toRawUTF8(), nullptr);
        }
        const bool ok = error == nullptr;
        if (error != nullptr)
            g_error_free (error);
        return ok;
    }
};
} // namespace

std::unique_ptr<CredentialStore> makePlatformCredentialStore()
{
    return std::make_unique<SecretServiceStore>();
}
} // namespace quor
