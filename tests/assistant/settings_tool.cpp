// Not a test by itself: runs the assistant's settings as the editor would, for
// test_assistant_settings.py.
//   settings_tool call <legacy file> <request JSON>   one call with the platform's credential
//                                                      store; prints the reply as JSON
//   settings_tool churn <legacy file> <name> <count>  count "set" calls of model and provider,
//                                                      keys kept in memory
#include "assistant/AssistantSettings.h"

#include <iostream>
#include <map>

namespace
{
class MemoryStore final : public quor::CredentialStore
{
public:
    Read read (const juce::String& account) override { return { true, keys[account] }; }
    bool write (const juce::String& account, const juce::String& secret) override
    {
        keys[account] = secret;
        return true;
    }

private:
    std::map<juce::String, juce::String> keys;
};
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const juce::String mode (argv[1]);
    const juce::File legacy (juce::String::fromUTF8 (argv[2]));
    const auto places = quor::AssistantSettingsPlaces::standard();

    if (mode == "call")
    {
        auto store = quor::makePlatformCredentialStore();
        const auto request = juce::JSON::parse (juce::String::fromUTF8 (argv[3]));
        std::cout << juce::JSON::toString (quor::assistantSettings (request, legacy, places, *store), true) << std::endl;
        return 0;
    }
    if (mode == "churn" && argc >= 5)
    {
        MemoryStore store;
        const juce::String name (argv[3]);
        const int count = juce::String (argv[4]).getIntValue();
        for (int i = 0; i < count; ++i)
        {
            auto* request = new juce::DynamicObject();
            request->setProperty ("action", "set");
            request->setProperty ("provider", name);
            request->setProperty ("model", name + "-" + juce::String (i));
            quor::assistantSettings (juce::var (request), legacy, places, store);
        }
        return 0;
    }
    return 2;
}
