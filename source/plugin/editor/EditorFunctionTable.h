#pragma once

#include <juce_gui_extra/juce_gui_extra.h>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kestrine
{
// The native functions the page calls, by name. Every name the page knows is registered from
// the start; until the feature that answers it defines it, a call answers that the function
// is not available, so the page always gets a reply. A feature defines its functions with
// define (answers later through the completion) or defineAnswer (answers before returning).
//
// Calls run on the message thread. After close() (the editor is going away) a call completes
// with nothing and reaches no feature.
class EditorFunctionTable
{
public:
    using Arguments = juce::Array<juce::var>;
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;
    using Handler = std::function<void (const Arguments&, Completion)>;
    using Answer = std::function<juce::var (const Arguments&)>;

    // The page's functions in registration order.
    static constexpr std::array<const char*, 20> pageFunctionNames {
        "kestrineGetInfo", "kestrineSetScope", "kestrineSetAnalyser", "kestrineGetPeers",
        "kestrineSetReference", "kestrineSnapshots", "kestrineSnapshotCapture", "kestrineSimSnapshots",
        "kestrineSnapshotDelete", "kestrineSnapshotRename", "kestrineSetName", "kestrineSettings",
        "quorProject", "kestrineFiles", "quorChat", "quorClaudeCode",
        "kestrineDebug", "kestrineLive", "kestrineResetStats", "kestrineKeyCapture"
    };

    EditorFunctionTable();

    // A name outside the page's list is added after them. Defining a name twice is a mistake.
    void define (const juce::String& name, Handler handler);
    void defineAnswer (const juce::String& name, Answer answer);

    bool isDefined (const juce::String& name) const;
    // Every registered name, in registration order.
    juce::StringArray names() const;

    // Registers every function with the web view's options, in order.
    juce::WebBrowserComponent::Options addTo (juce::WebBrowserComponent::Options options) const;

    // Runs a call as the web view would (tests, and the registered functions themselves).
    void call (const juce::String& name, const Arguments& arguments, Completion completion) const;

    void close();

    // What a function answers before its feature has defined it.
    static juce::var notAvailableReply();

private:
    struct Entry
    {
        juce::String name;
        Handler handler; // empty: not available yet
    };

    struct Shared
    {
        std::vector<Entry> entries;
        bool closed = false;
    };

    static Entry* find (Shared&, const juce::String& name);
    static void run (Shared&, const juce::String& name, const Arguments&, Completion);

    std::shared_ptr<Shared> shared;
};
} // namespace kestrine
