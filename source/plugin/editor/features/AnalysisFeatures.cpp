/*
 * Puts the page's peer, snapshot, spectrum and debug functions on top of one shared
 * EditorAnalysis. Each feature registers handlers that compute their answer within the call,
 * reading or changing the shared state through its own shared pointer. Besides that, the peer and
 * spectrum features override hooks through which the editor refreshes the peer list and sends
 * spectrum frames. addAnalysisFeatures creates the shared state, appends the features and returns
 * the state to its caller.
 */
#include "plugin/editor/features/AnalysisFeatures.h"
#include "plugin/editor/features/DebugDump.h"
#include "plugin/editor/EditorRequest.h"
#include "plugin/processor/PluginProcessor.h"

namespace kestrine
{
namespace
{
using Arguments = juce::Array<juce::var>;

// All three functions end in answer(), so the page gets the current peer list back even when its
// request changed nothing.
class PeerFunctions final : public EditorFeature
{
public:
    explicit PeerFunctions (std::shared_ptr<EditorAnalysis> a) : analysis (std::move (a)) {}

    void defineFunctions (EditorFunctionTable& table) override
    {
        table.defineAnswer ("kestrineGetPeers", [this] (const Arguments&) { return answer(); });
        table.defineAnswer ("kestrineSetReference", [this] (const Arguments& args) { return setReference (args); });
        table.defineAnswer ("kestrineSetName", [this] (const Arguments& args) { return setName (args); });
    }

    void refreshPeerList() override { analysis->peers.refreshPeerList(); }

private:
    // The forced refresh comes first so that the description includes a reference or name set just
    // before in the same call.
    juce::var answer()
    {
        analysis->peers.forceRefresh();
        return analysis->peers.describePeers (true);
    }

    juce::var setReference (const Arguments& arguments)
    {
        auto& processor = analysis->context.processor;
        const auto r = request::objectFrom (arguments);
        // A snapshot takes precedence: when the request has both keys, "peer" is ignored. With
        // neither key, no reference changes.
        if (request::has (r, "snapshot"))
        {
            processor.setReferenceSnapshot (r["snapshot"].toString());
        }
        else if (request::has (r, "peer"))
        {
            const auto peer = r["peer"].toString().trim();
            // A blank peer passes an empty name to both setters: "  " trims to "", so the snapshot
            // reference is emptied along with the peer. A real peer name goes to setReferencePeer
            // alone.
            if (peer.isEmpty())
                processor.setReferenceSnapshot ({});
            processor.setReferencePeer (peer);
        }
        return answer();
    }

    juce::var setName (const Arguments& arguments)
    {
        const auto r = request::objectFrom (arguments);
        // Without a "name" key the instance keeps its name, whereas an empty "name" is passed on
        // as given.
        if (request::has (r, "name"))
        {
            const auto name = r["name"].toString();
            analysis->context.processor.setInstanceName (name);
            analysis->trace.add ("name -> " + EditorTrace::fromPage (name));
        }
        return answer();
    }

    std::shared_ptr<EditorAnalysis> analysis;
};

class SnapshotFunctions final : public EditorFeature
{
public:
    explicit SnapshotFunctions (std::shared_ptr<EditorAnalysis> a) : analysis (std::move (a)) {}

    void defineFunctions (EditorFunctionTable& table) override
    {
        // The handlers hold a plain reference into the analysis, which this feature's shared
        // pointer keeps alive.
        auto& shelf = analysis->snapshots;
        table.defineAnswer ("kestrineSnapshots", [&shelf] (const Arguments&)
                            {
                                // Marking the list dirty makes describeSnapshots start a new read
                                // of the folder. The reply still carries the list as last read, so
                                // a file added since then shows up only in a later description.
                                shelf.markDirty();
                                return shelf.describeSnapshots();
                            });
        table.defineAnswer ("kestrineSnapshotRename", [&shelf] (const Arguments& args)
                            {
                                const auto r = request::objectFrom (args);
                                shelf.rename (r["name"].toString(), r["newName"].toString());
                                shelf.markDirty();
                                return shelf.describeSnapshots();
                            });
        table.defineAnswer ("kestrineSnapshotDelete", [&shelf] (const Arguments& args)
                            {
                                shelf.remove (request::objectFrom (args)["name"].toString());
                                shelf.markDirty();
                                return shelf.describeSnapshots();
                            });
        table.defineAnswer ("kestrineSimSnapshots", [this] (const Arguments&)
                            {
                                auto& s = analysis->snapshots;
                                const auto names = s.storeSimReferences (analysis->spectrum.analyserRate());
                                // The juce::var made from this pointer on return takes shared
                                // ownership of the object, so it isn't deleted here.
                                auto* reply = new juce::DynamicObject();
                                reply->setProperty ("names", juce::var (juce::Array<juce::var> (names.begin(), names.size())));
                                reply->setProperty ("snapshots", s.describeSnapshots());
                                return juce::var (reply);
                            });
    }

private:
    std::shared_ptr<EditorAnalysis> analysis;
};

class SpectrumFunctions final : public EditorFeature
{
public:
    explicit SpectrumFunctions (std::shared_ptr<EditorAnalysis> a) : analysis (std::move (a)) {}

    void defineFunctions (EditorFunctionTable& table) override
    {
        auto& settings = analysis->settings;
        table.defineAnswer ("kestrineSetAnalyser", [&settings] (const Arguments& args) { return settings.apply (args); });
        table.defineAnswer ("kestrineKeyCapture", [&settings] (const Arguments& args)
                            {
                                settings.requestKeyCapture (args);
                                // True only says that the request was passed on, not that a
                                // capture has happened.
                                return juce::var (true);
                            });
    }

    // Frames go out when the editor calls this hook, not in reply to a page function.
    void spectrumFrame (bool referenceActive) override { analysis->spectrum.emitSpectrum (referenceActive); }

private:
    std::shared_ptr<EditorAnalysis> analysis;
};

class DebugFunction final : public EditorFeature
{
public:
    // Both pointers must be non-null, because dump is built from the objects they point to.
    DebugFunction (std::shared_ptr<EditorAnalysis> a, std::unique_ptr<FolderOpener> o)
        : analysis (std::move (a)), opener (std::move (o)), dump (*analysis, *opener)
    {
    }

    void defineFunctions (EditorFunctionTable& table) override
    {
        table.defineAnswer ("kestrineDebug", [this] (const Arguments& args) { return dump.handle (args); });
    }

private:
    std::shared_ptr<EditorAnalysis> analysis;
    std::unique_ptr<FolderOpener> opener;
    // Must stay declared after analysis and opener: members are initialised in declaration order
    // and destroyed in reverse, so dump is built once both exist and goes before either of them.
    DebugDump dump;
};
} // namespace

std::shared_ptr<EditorAnalysis> addAnalysisFeatures (EditorContext& context, std::vector<std::unique_ptr<EditorFeature>>& features)
{
    // The program's own setup: default places, the system clock and the desktop's folder opener.
    return addAnalysisFeatures (context, features, {}, [] { return juce::Time::getCurrentTime(); },
                                std::make_unique<DesktopFolderOpener>());
}

std::shared_ptr<EditorAnalysis> addAnalysisFeatures (EditorContext& context, std::vector<std::unique_ptr<EditorFeature>>& features,
                                                     EditorAnalysis::Places places, EditorTrace::WallClock wallClock,
                                                     std::unique_ptr<FolderOpener> opener)
{
    auto analysis = std::make_shared<EditorAnalysis> (context, std::move (places), std::move (wallClock));
    // The order of these calls is the tick order, so a new feature's position matters. Each
    // feature takes its own copy of the pointer, and the analysis lives until the last feature and
    // the caller have let go of it.
    features.push_back (std::make_unique<PeerFunctions> (analysis));
    features.push_back (std::make_unique<SnapshotFunctions> (analysis));
    features.push_back (std::make_unique<SpectrumFunctions> (analysis));
    features.push_back (std::make_unique<DebugFunction> (analysis, std::move (opener)));
    return analysis;
}
} // namespace kestrine
