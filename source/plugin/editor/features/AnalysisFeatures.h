#pragma once

#include "plugin/editor/EditorAnalysis.h"
#include "plugin/editor/EditorFeature.h"
#include "common/FolderOpener.h"
#include <memory>
#include <vector>

namespace kestrine
{
// Adds the features built on EditorAnalysis to the editor's feature list, in tick order:
// peers and references (kestrineGetPeers, kestrineSetReference, kestrineSetName, and the
// peer-list refresh that starts every tick), snapshots (kestrineSnapshots,
// kestrineSnapshotDelete, kestrineSnapshotRename, kestrineSimSnapshots), the spectrum frame
// with kestrineSetAnalyser and kestrineKeyCapture, and kestrineDebug. Answers the shared
// state so later features (the snapshot capture, the Live experiments) can take part in it.
std::shared_ptr<EditorAnalysis> addAnalysisFeatures (EditorContext&, std::vector<std::unique_ptr<EditorFeature>>&);

// The same with other folders, clock and folder opener (tests).
std::shared_ptr<EditorAnalysis> addAnalysisFeatures (EditorContext&, std::vector<std::unique_ptr<EditorFeature>>&,
                                                     EditorAnalysis::Places, EditorTrace::WallClock,
                                                     std::unique_ptr<FolderOpener>);
} // namespace kestrine
