/*
 * Keeps the other instances as a list of values ready for the page and rebuilds it only when the
 * registry's generation has changed. refreshPeerList copies the peers under the registry's lock
 * and builds the list after releasing it; describePeers wraps the stored list with the reference
 * peer's name and, on request, this instance, without refreshing anything first.
 */
#include "plugin/editor/PeerList.h"
#include "plugin/processor/InstanceRegistry.h"
#include "plugin/editor/PageValues.h"
#include "plugin/processor/PluginProcessor.h"

namespace kestrine
{
namespace
{
constexpr std::uint32_t noSlotColour = 0xff808080;
}

PeerList::PeerList (KestrineAudioProcessor& p) : processor (p), registry (InstanceRegistry::get())
{
}

void PeerList::refreshPeerList()
{
    // Read before the peers are collected, so a generation change during the collecting is noticed
    // by the next call.
    const auto generation = registry.getGeneration();
    if (generation == generationSeen)
        return;
    generationSeen = generation;

    processor.resolveReferencePeerIfRegistryChanged();

    std::vector<InstanceRegistry::Peer> collected;
    {
        const juce::ScopedLock sl (registry.getLock());
        collected = registry.collectPeers (processor.slot());
    }

    juce::Array<juce::var> peers;
    for (const auto& peer : collected)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("id", peer.id);
        entry->setProperty ("name", peer.name);
        entry->setProperty ("colour", colourText (peer.colour));
        peers.add (juce::var (entry));
    }
    list = peers;
}

void PeerList::forceRefresh()
{
    generationSeen = 0;
    refreshPeerList();
}

juce::var PeerList::describePeers (bool withSelf) const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("peers", list);
    object->setProperty ("refPeer", processor.getReferencePeerName());

    if (withSelf)
    {
        const auto slot = processor.slot();
        // An instance without a slot still describes itself, with id 0 and the colour "#808080".
        auto colour = noSlotColour;
        if (slot >= 0)
        {
            const juce::ScopedLock sl (registry.getLock());
            colour = registry.colourOf (slot);
        }

        auto* self = new juce::DynamicObject();
        self->setProperty ("id", slot >= 0 ? registry.idOf (slot) : 0);
        self->setProperty ("name", processor.getInstanceName());
        self->setProperty ("colour", colourText (colour));
        object->setProperty ("self", juce::var (self));
    }
    return juce::var (object);
}
} // namespace kestrine
