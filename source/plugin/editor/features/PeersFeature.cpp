#include "plugin/editor/features/PeersFeature.h"
#include "plugin/editor/EditorRequest.h"
#include "plugin/editor/EditorState.h"
#include "plugin/processor/PluginProcessor.h"

namespace kestrine
{
void PeersFeature::defineFunctions (EditorFunctionTable& table)
{
    table.defineAnswer ("kestrineGetPeers", [this] (const auto&) { return answer(); });
    table.defineAnswer ("kestrineSetReference", [this] (const auto& args) { return setReference (args); });
    table.defineAnswer ("kestrineSetName", [this] (const auto& args) { return setName (args); });
}

void PeersFeature::beforeFrames()
{
    state.peers.refreshPeerList();
}

juce::var PeersFeature::answer()
{
    state.peers.forceRefresh();
    return state.peers.describePeers (true);
}

juce::var PeersFeature::setReference (const EditorFunctionTable::Arguments& arguments)
{
    auto& processor = state.processor;
    const auto r = request::objectFrom (arguments);
    if (request::has (r, "snapshot"))
    {
        processor.setReferenceSnapshot (r["snapshot"].toString());
    }
    else if (request::has (r, "peer"))
    {
        const auto peer = r["peer"].toString().trim();
        if (peer.isEmpty())
            processor.setReferenceSnapshot ({});
        processor.setReferencePeer (peer);
    }
    return answer();
}

juce::var PeersFeature::setName (const EditorFunctionTable::Arguments& arguments)
{
    const auto r = request::objectFrom (arguments);
    if (request::has (r, "name"))
    {
        const auto name = r["name"].toString();
        state.processor.setInstanceName (name);
        state.trace.add ("name -> " + TraceLog::fromPage (name));
    }
    return answer();
}
} // namespace kestrine
