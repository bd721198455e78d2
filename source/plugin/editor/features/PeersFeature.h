#pragma once

#include "plugin/editor/EditorFeature.h"

namespace kestrine
{
// Peers and references: kestrineGetPeers, kestrineSetReference and kestrineSetName, and the
// peer list brought up to date before every tick's frames.
class PeersFeature final : public EditorFeature
{
public:
    explicit PeersFeature (EditorState& s) : state (s) {}

    void defineFunctions (EditorFunctionTable&) override;
    void beforeFrames() override;

private:
    juce::var answer();
    juce::var setReference (const EditorFunctionTable::Arguments&);
    juce::var setName (const EditorFunctionTable::Arguments&);

    EditorState& state;
};
} // namespace kestrine
