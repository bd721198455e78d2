/*
 * A signal handler sets an atomic flag, and a timer polls it every 100 ms and passes the quit
 * request to the running application.
 */
#include "plugin/processor/TerminateWatcher.h"

#include <juce_events/juce_events.h>
#include <atomic>
#include <csignal>

namespace kestrine
{
namespace
{
std::atomic<bool> terminateRequested { false };

extern "C" void onTerminateSignal (int)
{
    terminateRequested.store (true);
}

// Signal handlers may not touch the message loop, so a timer looks at the flag instead.
class TerminateWatcher final : private juce::Timer,
                               public juce::DeletedAtShutdown
{
public:
    TerminateWatcher() { startTimer (100); }

private:
    void timerCallback() override
    {
        // The exchange clears the flag as it reads it, so signals arriving between two ticks lead
        // to one quit request.
        if (! terminateRequested.exchange (false))
            return;
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }
};
}

void quitCleanlyOnTerminateSignal()
{
    static bool installed = false;
    if (installed || ! juce::JUCEApplicationBase::isStandaloneApp())
        return;
    installed = true;

    struct sigaction action
    {};
    action.sa_handler = onTerminateSignal;
    sigemptyset (&action.sa_mask);
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);
    // Not leaked: JUCE deletes DeletedAtShutdown objects when it shuts down.
    new TerminateWatcher();
}
}
