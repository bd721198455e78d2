/*
 * Lets the page list peers, choose a reference and rename this instance. Both setters end in the
 * same answer as the plain query, so the page sees the list after its change in the same reply.
 * The processor is told the reference and the name; the peer list is kept in the shared editor
 * state.
 */
#include "plugin/editor/EditorFeatures.h"
#include "plugin/editor/EditorRequest.h"
#include "plugin/editor/EditorState.h"
#include "plugin/processor/PluginProcessor.h"

namespace kestrine
{
namespace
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

void PeersFeature::defineFunctions (EditorFunctionTable& table)
{
    table.defineAnswer ("kestrineGetPeers", [this] (const auto&)
                        { return answer(); });
    table.defineAnswer ("kestrineSetReference", [this] (const auto& args)
                        { return setReference (args); });
    table.defineAnswer ("kestrineSetName", [this] (const auto& args)
                        { return setName (args); });
}

void PeersFeature::beforeFrames()
{
    state.peers.refreshPeerList();
}

juce::var PeersFeature::answer()
{
    // Forced, because a setter may have changed the processor a moment ago and the reply should
    // not wait for the next tick's refresh.
    state.peers.forceRefresh();
    return state.peers.describePeers (true);
}

juce::var PeersFeature::setReference (const EditorFunctionTable::Arguments& arguments)
{
    auto& processor = state.processor;
    const auto r = request::objectFrom (arguments);
    // A snapshot wins when a request carries both keys. With neither, nothing is changed and the
    // list is still returned.
    if (request::has (r, "snapshot"))
    {
        processor.setReferenceSnapshot (r["snapshot"].toString());
    }
    else if (request::has (r, "peer"))
    {
        const auto peer = r["peer"].toString().trim();
        // A blank peer clears both kinds of reference: "  " is trimmed to "", and then both
        // setters receive an empty value. A real name goes to setReferencePeer alone.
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
} // namespace

std::unique_ptr<EditorFeature> makePeersFeature (EditorState& state)
{
    return std::make_unique<PeersFeature> (state);
}
} // namespace kestrine
