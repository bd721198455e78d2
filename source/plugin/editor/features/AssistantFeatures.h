#pragma once

#include "assistant/AssistantSettings.h"
#include "assistant/CredentialStore.h"
#include "plugin/editor/EditorFeature.h"
#include <functional>
#include <memory>

namespace kestrine
{
class EditorState;

// What the assistant's settings use: the credential store and the files. The program's own are
// the platform's store, the global folder, the sibling's settings and this product's older
// "settings.json"; tests give their own.
struct AssistantLinks
{
    std::shared_ptr<quor::CredentialStore> store;
    quor::AssistantSettingsPlaces places;
    juce::File legacy;

    static AssistantLinks standard();
};

// kestrineSettings and quorChat.
std::unique_ptr<EditorFeature> makeAssistantFeature (EditorState&, AssistantLinks);

// The file dialog that asks where the set is saved. Destroying it closes the dialog.
class SetFileChooser
{
public:
    virtual ~SetFileChooser() = default;
    // Opens the dialog; chosen gets the file, or none when cancelled, on the message thread.
    virtual void open (std::function<void (const juce::File&)> chosen) = 0;
};

// What quorProject uses: the home folder whose Live logs are read, the global folder and the
// dialog. The program's own are the user's; tests give their own.
struct ProjectLinks
{
    juce::File home;
    std::function<juce::File()> globalFolder;
    std::function<std::unique_ptr<SetFileChooser>()> makeChooser;

    static ProjectLinks standard();
};

// quorProject.
std::unique_ptr<EditorFeature> makeProjectFeature (EditorState&, ProjectLinks);
} // namespace kestrine
