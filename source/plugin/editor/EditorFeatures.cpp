#include "plugin/editor/EditorFeatures.h"

namespace kestrine
{
std::vector<std::unique_ptr<EditorFeature>> createEditorFeatures (EditorState& state)
{
    std::vector<std::unique_ptr<EditorFeature>> features;

    // A new feature is its file under features/, its make function in EditorFeatures.h and one
    // line here. Order matters only where hooks of two features depend on each other: they run
    // in this order.
    features.push_back (makeBasicFeature (state));
    features.push_back (makePeersFeature (state));
    features.push_back (makeSnapshotsFeature (state));
    features.push_back (makeSnapshotCaptureFeature (state));
    features.push_back (makeAnalyserSettingsFeature (state));
    features.push_back (makeDebugFeature (state));
    features.push_back (makeLiveFeature (state));
    features.push_back (makeAssistantFeature (state));
    features.push_back (makeProjectFeature (state));
    features.push_back (makeClaudeCodeFeature (state));
    features.push_back (makeFilesFeature (state));

    return features;
}
} // namespace kestrine
