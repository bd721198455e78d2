#include "plugin/editor/EditorFeatures.h"
#include "plugin/editor/features/AnalyserSettingsFeature.h"
#include "plugin/editor/features/BasicFeature.h"
#include "plugin/editor/features/DebugFeature.h"
#include "plugin/editor/features/PeersFeature.h"
#include "plugin/editor/features/SnapshotsFeature.h"

namespace kestrine
{
std::vector<std::unique_ptr<EditorFeature>> createEditorFeatures (EditorState& state)
{
    std::vector<std::unique_ptr<EditorFeature>> features;

    // A new feature is one line here, and its file under features/. Order matters only where
    // hooks of two features depend on each other: they run in this order.
    features.push_back (std::make_unique<BasicFeature> (state));
    features.push_back (std::make_unique<PeersFeature> (state));
    features.push_back (std::make_unique<SnapshotsFeature> (state));
    features.push_back (std::make_unique<AnalyserSettingsFeature> (state));
    features.push_back (std::make_unique<DebugFeature> (state));

    return features;
}
} // namespace kestrine
