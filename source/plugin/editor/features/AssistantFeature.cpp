#include "common/ProductFolders.h"
#include "plugin/editor/EditorFeatures.h"
#include "plugin/editor/EditorRequest.h"
#include "plugin/editor/EditorState.h"
#include "plugin/editor/features/AssistantFeatures.h"
#include "common/SerialWorker.h"
#include "plugin/processor/PluginProcessor.h"

namespace kestrine
{
AssistantLinks AssistantLinks::standard()
{
    return { std::shared_ptr<quor::CredentialStore> (quor::makePlatformCredentialStore()),
             quor::AssistantSettingsPlaces::standard(),
             productFolder().getChildFile ("settings.json") };
}

namespace
{
const juce::Identifier chatProperty ("assistantChat");

// kestrineSettings: the assistant's settings, whose keys live in the credential store. The
// store may wait for the user (a locked keyring asks), so each call runs on the shared worker
// and is answered on the message thread, in call order; an editor that is gone gets nothing.
//
// quorChat: the chat transcript in the plug-in state, saved with the set.
class AssistantFeature final : public EditorFeature
{
public:
    AssistantFeature (EditorState& s, AssistantLinks l)
        : state (s), links (std::make_shared<AssistantLinks> (std::move (l)))
    {
    }

    void defineFunctions (EditorFunctionTable& table) override
    {
        table.define ("kestrineSettings", [this] (const auto& arguments, EditorFunctionTable::Completion complete)
                      { settings (arguments.isEmpty() ? juce::var() : arguments[0], std::move (complete)); });
        table.defineAnswer ("quorChat", [this] (const auto& arguments)
                            { return chat (request::objectFrom (arguments)); });
    }

private:
    void settings (const juce::var& argument, EditorFunctionTable::Completion complete)
    {
        // The page's object is copied whole, so the worker shares nothing with the page's call.
        const auto request = juce::JSON::parse (juce::JSON::toString (argument, true));
        worker->post ([request, complete = std::move (complete), links = links, weak = std::weak_ptr<bool> (alive)]
                      {
                          auto reply = quor::assistantSettings (request, links->legacy, links->places, *links->store);
                          juce::MessageManager::callAsync ([weak, complete, reply]
                                                           {
                                                               if (weak.lock() != nullptr)
                                                                   complete (reply);
                                                           }); });
    }

    juce::var chat (const juce::var& args)
    {
        auto tree = state.processor.parameters.state;
        if (args["action"].toString() != "set")
            return tree.getProperty (chatProperty).toString();

        const auto text = args["text"].toString();
        if (tree.getProperty (chatProperty).toString() != text)
        {
            tree.setProperty (chatProperty, text, nullptr);
            // The host marks the set as changed and saves the plug-in state with it.
            state.processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
        }
        return true;
    }

    EditorState& state;
    const std::shared_ptr<AssistantLinks> links;
    const std::shared_ptr<SerialWorker> worker = SerialWorker::shared (SerialWorker::Queue::keyring);
    const std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace

std::unique_ptr<EditorFeature> makeAssistantFeature (EditorState& state, AssistantLinks links)
{
    return std::make_unique<AssistantFeature> (state, std::move (links));
}

std::unique_ptr<EditorFeature> makeAssistantFeature (EditorState& state)
{
    return makeAssistantFeature (state, AssistantLinks::standard());
}
} // namespace kestrine
