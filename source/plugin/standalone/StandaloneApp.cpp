// The standalone program: JUCE's own standalone application, with one step before JUCE reads
// the settings file: a damaged file is set aside so the program can start (see
// SavedSettingsCheck.h).
#include <juce_core/system/juce_TargetPlatform.h>

#if JucePlugin_Build_Standalone && JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP

#include "plugin/standalone/SavedSettingsCheck.h"
#include "plugin/standalone/WindowPlacement.h"

#include <juce_audio_plugin_client/detail/juce_PluginUtilities.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace kestrine::standalone
{
namespace
{
class StandaloneApp final : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        // The same settings file as JUCE's standalone application uses.
        juce::PropertiesFile::Options options;
        options.applicationName = juce::CharPointer_UTF8 (JucePlugin_Name);
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#endif
        // Before anything reads the file: JUCE's reading of a damaged one would end the program.
        keptAs = setAsideIfDamaged (options.getDefaultFile());
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        if (! juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
                getApplicationName(),
                juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                createPluginHolder());
            keepOnScreen (*mainWindow);
            mainWindow->setVisible (true);
        }
        else
        {
            pluginHolder = createPluginHolder();
        }

        if (keptAs != juce::File())
        {
            const auto notice = setAsideNotice (keptAs);
            std::fprintf (stderr, "%s\n", notice.toRawUTF8());
            if (mainWindow != nullptr)
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, getApplicationName(), notice);
        }
    }

    void shutdown() override
    {
        pluginHolder = nullptr;
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (pluginHolder != nullptr)
            pluginHolder->savePluginState();
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
                                         {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit(); });
        }
        else
        {
            quit();
        }
    }

private:
    // JUCE centres the window on the screen whatever its size, so on a short screen its title
    // bar started above the top edge; a window remembered from a larger screen can be off it too.
    static void keepOnScreen (juce::DocumentWindow& window)
    {
        const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getBounds());
        if (display == nullptr)
            return;

        const auto area = display->userArea;
        const auto fitted = placeOnScreen (window.getBounds(), area);
        if (fitted.getWidth() < window.getWidth() || fitted.getHeight() < window.getHeight())
            window.setBounds (fitted); // the editor follows, within its own limits
        // Placed again with the size the editor took, so the title bar is on the screen.
        window.setTopLeftPosition (placeOnScreen (window.getBounds(), area).getPosition());
    }

    std::unique_ptr<juce::StandalonePluginHolder> createPluginHolder()
    {
        return std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false);
    }

    juce::File keptAs;
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
};
} // namespace
} // namespace kestrine::standalone

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new kestrine::standalone::StandaloneApp();
}

#endif
