#include "plugin/editor/PluginEditor.h"
#include "plugin/editor/EditorBrowserOptions.h"

namespace
{
constexpr int tickHz = 30;
constexpr int minWidth = 900, maxWidth = 2400, minHeight = 700, maxHeight = 1800;
constexpr int openWidth = 1180, openHeight = 980;
} // namespace

//==============================================================================
KestrineAudioProcessorEditor::Browser::Browser (const Options& options, std::function<void()> pageHasLoaded)
    : juce::WebBrowserComponent (options),
      timing (juce::Time::getMillisecondCounter()),
      onPageLoaded (std::move (pageHasLoaded))
{
    scheduleShow();
}

KestrineAudioProcessorEditor::Browser::~Browser()
{
    stopTimer();
}

bool KestrineAudioProcessorEditor::Browser::pageAboutToLoad (const juce::String& url)
{
    // Links in the page can never take the web view away from it.
    return url == getResourceProviderRoot();
}

void KestrineAudioProcessorEditor::Browser::pageFinishedLoading (const juce::String& url)
{
    // The web view first finishes a blank page of its own; only loads of our page count, both
    // for letting events through and for the wait before showing.
    if (! url.startsWith (getResourceProviderRoot()))
        return;

    if (! std::exchange (pageLoaded, true) && onPageLoaded != nullptr)
        onPageLoaded();

    if (loaded)
        return;
    timing.loadFinished (juce::Time::getMillisecondCounter());
    scheduleShow();
}

void KestrineAudioProcessorEditor::Browser::newWindowAttemptingToLoad (const juce::String&)
{
    // New windows are never opened.
}

void KestrineAudioProcessorEditor::Browser::scheduleShow()
{
    startTimer (std::max (1, (int) timing.msUntilShow (juce::Time::getMillisecondCounter())));
}

void KestrineAudioProcessorEditor::Browser::timerCallback()
{
    if (! timing.showIfDue (juce::Time::getMillisecondCounter()))
    {
        scheduleShow();
        return;
    }

    stopTimer();
    loaded = true;
    if (auto* parent = getParentComponent())
        parent->resized();
}

//==============================================================================
KestrineAudioProcessorEditor::KestrineAudioProcessorEditor (KestrineAudioProcessor& p)
    : AudioProcessorEditor (p),
      kestrineProcessor (p),
      core (p, pageEvents, clock),
      browser (kestrine::makeEditorBrowserOptions (relays, core.functions()), [this] { pageEvents.open(); }),
      attachments (relays, p.parameters)
{
    pageEvents.setForward ([this] (const juce::Identifier& eventId, const juce::var& payload) { sendToPage (eventId, payload); },
                           [this] (const juce::Identifier& eventId, std::string_view json) { sendFrameToPage (eventId, json); });
    pageEvents.setWillDeliver ([this] (const juce::Identifier& eventId)
                               { return browser.isVisible() && framePacer.wouldAccept (eventId, clock.millisecondCounter()); });

    addAndMakeVisible (browser);
    browser.goToURL (juce::WebBrowserComponent::getResourceProviderRoot());

    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    setSize (openWidth, openHeight);

    startTimerHz (tickHz);
}

KestrineAudioProcessorEditor::~KestrineAudioProcessorEditor()
{
    stopTimer();
    // Analysers and child processes go before the web view.
    core.shutdown();
}

void KestrineAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The colour the page's document paints before its styles load.
    g.fillAll (juce::Colour (backgroundColour));
}

void KestrineAudioProcessorEditor::resized()
{
    browser.setBounds (browser.isLoaded() ? getLocalBounds() : juce::Rectangle<int> (0, 0, 1, 1));
}

void KestrineAudioProcessorEditor::sendToPage (const juce::Identifier& eventId, const juce::var& payload)
{
    if (! pageEvents.isFrame (eventId))
    {
        browser.emitEventIfBrowserIsVisible (eventId, payload);
        return;
    }
    // A frame that still comes as a var takes the same road as the written ones.
    const auto json = juce::JSON::toString (payload, true);
    sendFrameToPage (eventId, std::string_view (json.toRawUTF8(), json.getNumBytesAsUTF8()));
}

void KestrineAudioProcessorEditor::sendFrameToPage (const juce::Identifier& eventId, std::string_view json)
{
    if (! pageEvents.isFrame (eventId))
    {
        browser.emitEventIfBrowserIsVisible (eventId, juce::JSON::parse (juce::String::fromUTF8 (json.data(), (int) json.size())));
        return;
    }
    if (! browser.isVisible() || ! framePacer.begin (eventId, clock.millisecondCounter()))
        return;

    // The same call the web view's own event emitter makes, with an answer that tells us the
    // page has taken the frame.
    kestrine::buildEmitScript (frameScript, eventId, json);
    browser.evaluateJavascript (juce::String::fromUTF8 (frameScript.data(), (int) frameScript.size()),
                                [safe = juce::Component::SafePointer<KestrineAudioProcessorEditor> (this), eventId] (auto)
                                {
                                    if (safe != nullptr)
                                        safe->framePacer.finished (eventId);
                                });
}

void KestrineAudioProcessorEditor::timerCallback()
{
    core.tick (browser.isShowing());
}
