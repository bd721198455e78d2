#pragma once

#include "plugin/editor/EditorClock.h"
#include "plugin/editor/EditorCore.h"
#include "plugin/editor/EditorEvents.h"
#include "plugin/editor/EditorRelays.h"
#include "plugin/editor/EditorShowTiming.h"
#include "plugin/editor/FrameMailbox.h"
#include "plugin/editor/FrameSocket.h"
#include "plugin/editor/FramePacer.h"
#include "plugin/processor/PluginProcessor.h"
#include <juce_gui_extra/juce_gui_extra.h>
#include <functional>
#include <string>
#include <string_view>

// The plug-in's editor: one web view showing the page carried in the program, bound to the
// processor through parameter relays, native functions and events. What it does besides
// hosting the page lives in kestrine::EditorCore, which this window drives at 30 Hz.
class KestrineAudioProcessorEditor final : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit KestrineAudioProcessorEditor (KestrineAudioProcessor&);
    ~KestrineAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The web view. It stays 1 by 1 pixel, behind the editor's navy fill, until the page has
    // settled after loading or 2.5 s have passed, then fills the editor for good.
    class Browser final : public juce::WebBrowserComponent, private juce::Timer
    {
    public:
        // pageHasLoaded runs once, when the first load of the page itself has finished.
        Browser (const Options&, std::function<void()> pageHasLoaded);
        ~Browser() override;

        bool isLoaded() const noexcept { return loaded; }

        bool pageAboutToLoad (const juce::String& url) override;
        void pageFinishedLoading (const juce::String& url) override;
        void newWindowAttemptingToLoad (const juce::String& url) override;

    private:
        void timerCallback() override;
        void scheduleShow();

        bool loaded = false;
        bool pageLoaded = false;
        kestrine::EditorShowTiming timing;
        std::function<void()> onPageLoaded;
    };

    Browser& getBrowser() noexcept { return browser; }
    kestrine::EditorCore& getCore() noexcept { return core; }

    static constexpr juce::uint32 backgroundColour = 0xff0b1033;

private:
    void timerCallback() override;
    void sendToPage (const juce::Identifier& eventId, const juce::var& payload);
    void noteFetchedFrame (const juce::Identifier& eventId);
    void sendFrameToPage (const juce::Identifier& eventId, std::string_view json);

    KestrineAudioProcessor& kestrineProcessor;
    // The Live link handle is taken here, before the state members.
    kestrine::SystemEditorClock clock;
    kestrine::PageEventGate pageEvents;
    kestrine::FramePacer framePacer;
    // Made before the web view, whose resource provider reads it, and gone after it.
    kestrine::FrameMailbox frameMailbox;
    kestrine::FrameSocket frameSocket { frameMailbox };
    kestrine::EditorCore core;
    kestrine::EditorRelays relays;
    Browser browser;
    kestrine::EditorParameterAttachments attachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrineAudioProcessorEditor)
};
