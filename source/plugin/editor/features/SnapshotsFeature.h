#pragma once

#include "plugin/editor/EditorFeature.h"

namespace kestrine
{
// The stored snapshots: kestrineSnapshots, kestrineSnapshotRename, kestrineSnapshotDelete and
// kestrineSimSnapshots, each answering with the snapshot state.
class SnapshotsFeature final : public EditorFeature
{
public:
    explicit SnapshotsFeature (EditorState& s) : state (s) {}

    void defineFunctions (EditorFunctionTable&) override;

private:
    EditorState& state;
};
} // namespace kestrine
