#include "plugin/editor/PluginEditor.h"
#include "plugin/editor/EditorBrowserOptions.h"
#include "plugin/editor/EditorOpenSize.h"

namespace
{
constexpr int tickHz = 30;
constexpr int maxWidth = 2400, maxHeight = 1800;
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
      browser (kestrine::makeEditorBrowserOptions (relays, core.functions(), &frameMailbox, &frameSocket), [this]
               { pageEvents.open(); }),
      attachments (relays, p.parameters)
{
    pageEvents.setForward ([this] (const juce::Identifier& eventId, const juce::var& payload)
                           { sendToPage (eventId, payload); },
                           [this] (const juce::Identifier& eventId, std::string_view json)
                           { sendFrameToPage (eventId, json); });
    pageEvents.setWillDeliver ([this] (const juce::Identifier& eventId)
                               {
                                   noteFetchedFrame (eventId);
                                   if (! browser.isVisible())
                                       return false;
                                   // A frame the page does not wait for yet would be replaced unseen.
                                   if (const auto waits = frameSocket.pageWaitsFor (eventId))
                                       return *waits;
                                   return framePacer.wouldAccept (eventId, clock.millisecondCounter()); });

    addAndMakeVisible (browser);
    browser.goToURL (juce::WebBrowserComponent::getResourceProviderRoot());

    // Opened no larger than the screen holds: a window taller than the screen puts its title bar,
    // and the standalone's audio Options with it, out of reach.
    const auto size = kestrine::editorOpenSize (kestrine::mainScreenWorkArea());
    setResizable (true, true);
    setResizeLimits (size.minWidth, size.minHeight, maxWidth, maxHeight);
    setSize (size.width, size.height);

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
    noteFetchedFrame (eventId);
    if (! browser.isVisible())
        return;
    if (const auto waits = frameSocket.pageWaitsFor (eventId))
    {
        // The page asks the socket for each frame in turn: it goes from there, with no event,
        // and only to an ask that waits, so that no frame is replaced on its way.
        if (*waits)
        {
            frameMailbox.post (eventId, json);
            frameSocket.framePosted();
        }
        return;
    }
    if (! framePacer.begin (eventId, clock.millisecondCounter()))
        return;

    // The frame waits in the mailbox; the event only tells the page which number to fetch.
    auto* ticket = new juce::DynamicObject();
    ticket->setProperty ("frame", static_cast<juce::int64> (frameMailbox.post (eventId, json)));
    browser.emitEventIfBrowserIsVisible (eventId, juce::var (ticket));
}

void KestrineAudioProcessorEditor::noteFetchedFrame (const juce::Identifier& eventId)
{
    // The page fetching a frame is the page taking it: the next may go.
    if (frameMailbox.takeTaken (eventId))
        framePacer.finished (eventId);
}

void KestrineAudioProcessorEditor::timerCallback()
{
    core.tick (browser.isShowing());
}
