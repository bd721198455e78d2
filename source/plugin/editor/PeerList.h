#pragma once

#include <juce_core/juce_core.h>

class KestrineAudioProcessor;

namespace kestrine
{
class InstanceRegistry;

// The other instances of this process as the page sees them, rebuilt when the registry has
// changed. Message thread only.
class PeerList
{
public:
    explicit PeerList (KestrineAudioProcessor&);

    // Rebuilds the list when the registry's generation moved since the last build, and then
    // has the processor follow its reference peer again.
    void refreshPeerList();
    // Rebuilds whatever the generation (the peer functions call this).
    void forceRefresh();

    // {"peers": [{"id", "name", "colour"}...], "refPeer"} and, when asked, "self" with this
    // instance's id, name and colour ({0, "", "#808080"} without a registry slot).
    juce::var describePeers (bool withSelf) const;

    const juce::var& peers() const noexcept { return list; }

private:
    KestrineAudioProcessor& processor;
    InstanceRegistry& registry;
    juce::var list { juce::Array<juce::var>() };
    int generationSeen = 0;
};
} // namespace kestrine
