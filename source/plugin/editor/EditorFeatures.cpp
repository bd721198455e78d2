#include "plugin/editor/EditorFeatures.h"
#include "plugin/editor/features/AnalysisFeatures.h"
#include "plugin/editor/features/EditorBasicFunctions.h"

namespace kestrine
{
std::vector<std::unique_ptr<EditorFeature>> createEditorFeatures (EditorContext& context)
{
    std::vector<std::unique_ptr<EditorFeature>> features;

    // Info, scope and statistics reset.
    features.push_back (std::make_unique<EditorBasicFunctions> (context));

    // Peers and references, snapshots, the spectrum frame with its settings, debug dumps.
    addAnalysisFeatures (context, features);

    // A new feature goes here: one line making it. Order matters only for the tick steps
    // (peer list, Find my track, experiment, spectrum frame run feature by feature in this
    // order).

    return features;
}
} // namespace kestrine
