/*
 * Builds the editor's analysis parts in their order of declaration, which matters because the
 * spectrum frame is given the settings, peers and snapshots made before it.
 */
#include "plugin/editor/EditorAnalysis.h"

namespace kestrine
{
EditorAnalysis::EditorAnalysis (EditorContext& c, Places where, EditorTrace::WallClock wallClock)
    : context (c),
      places (std::move (where)),
      trace (std::move (wallClock)),
      settings (c.spectrumRefreshMs, c.resetPeakRequest),
      peers (c.processor),
      snapshots (c.processor, places.snapshots, c.referenceSnapshot),
      spectrum (c, settings, peers, snapshots, places.snapshots)
{
    // A loaded reference may be known under its old name, so a rename makes the spectrum frame
    // forget it.
    snapshots.referenceRenamed = [this] { spectrum.forgetLoadedReference(); };
}

juce::var EditorAnalysis::experimentState() const
{
    if (describeExperiment)
        return describeExperiment();

    // No experiment has been built into this editor: it is idle.
    auto* idle = new juce::DynamicObject();
    idle->setProperty ("phase", "idle");
    return juce::var (idle);
}
} // namespace kestrine
