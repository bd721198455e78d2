/*
 * Registers four functions in the editor's function table, all working on the one snapshot shelf
 * held in EditorState. Each call runs the same way: the arguments are unpacked, the shelf starts
 * the work and gets a callback, and that callback completes the call with a description taken only
 * then. The handlers keep references to the state and the shelf, so the EditorState must outlive
 * the table's entries.
 */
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
        using Completion = EditorFunctionTable::Completion;
        // Each answers once its file work is done and the list read again, on the message
        // thread; the shelf answers nothing once the editor is gone.
        table.define ("kestrineSnapshots", [&shelf] (const auto&, Completion complete)
                      { shelf.reread ([&shelf, complete] { complete (shelf.describeSnapshots()); }); });
        table.define ("kestrineSnapshotRename", [&shelf] (const auto& args, Completion complete)
                      {
                          // The bool the shelf hands back is dropped, so the page gets the
                          // snapshot state in the same form whichever value it carries.
                          const auto r = request::objectFrom (args);
                          shelf.rename (r["name"].toString(), r["newName"].toString(),
                                        [&shelf, complete] (bool) { complete (shelf.describeSnapshots()); });
                      });
        table.define ("kestrineSnapshotDelete", [&shelf] (const auto& args, Completion complete)
                      {
                          shelf.remove (request::objectFrom (args)["name"].toString(),
                                        [&shelf, complete] { complete (shelf.describeSnapshots()); });
                      });
        table.define ("kestrineSimSnapshots", [&state, &shelf] (const auto&, Completion complete)
                      {
                          // The analyser rate is read when the call arrives, not when the callback
                          // runs.
                          shelf.storeSimReferences (state.spectrum.analyserRate(), [&shelf, complete] (juce::StringArray names)
                                                    {
                                                        // The var built from this pointer at the end takes
                                                        // shared ownership, so the object needs no delete.
                                                        auto* reply = new juce::DynamicObject();
                                                        // A var holds an array only as vars, so the strings
                                                        // are converted one by one, in their order.
                                                        reply->setProperty ("names", juce::var (juce::Array<juce::var> (names.begin(), names.size())));
                                                        reply->setProperty ("snapshots", shelf.describeSnapshots());
                                                        complete (juce::var (reply));
                                                    });
                      }); });
}
} // namespace kestrine
