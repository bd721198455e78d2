#include "plugin/editor/EditorFeatures.h"
#include "plugin/editor/EditorRequest.h"
#include "plugin/editor/EditorState.h"

namespace kestrine
{
// The stored snapshots: kestrineSnapshots, kestrineSnapshotRename, kestrineSnapshotDelete and
// kestrineSimSnapshots, each answering with the snapshot state.
std::unique_ptr<EditorFeature> makeSnapshotsFeature (EditorState& state)
{
    return makeFunctionsFeature ([&state, &shelf = state.snapshots] (EditorFunctionTable& table)
    {
        table.defineAnswer ("kestrineSnapshots", [&shelf] (const auto&)
                            {
                                shelf.markDirty();
                                return shelf.describeSnapshots();
                            });
        table.defineAnswer ("kestrineSnapshotRename", [&shelf] (const auto& args)
                            {
                                const auto r = request::objectFrom (args);
                                shelf.rename (r["name"].toString(), r["newName"].toString());
                                shelf.markDirty();
                                return shelf.describeSnapshots();
                            });
        table.defineAnswer ("kestrineSnapshotDelete", [&shelf] (const auto& args)
                            {
                                shelf.remove (request::objectFrom (args)["name"].toString());
                                shelf.markDirty();
                                return shelf.describeSnapshots();
                            });
        table.defineAnswer ("kestrineSimSnapshots", [&state] (const auto&)
                            {
                                auto& s = state.snapshots;
                                const auto names = s.storeSimReferences (state.spectrum.analyserRate());
                                auto* reply = new juce::DynamicObject();
                                reply->setProperty ("names", juce::var (juce::Array<juce::var> (names.begin(), names.size())));
                                reply->setProperty ("snapshots", s.describeSnapshots());
                                return juce::var (reply);
                            });
    });
}
} // namespace kestrine
