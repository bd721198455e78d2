/*
 * Wires the editor's shared parts together and takes the features down before them.
 */
#include "plugin/editor/EditorState.h"

namespace kestrine
{
EditorState::EditorState (KestrineAudioProcessor& p, EventSink& sink, EditorClock& c, EditorEnvironment where)
    : processor (p),
      events (sink),
      clock (c),
      environment (std::move (where)),
      trace (maxTraceLines, environment.wallClock),
      settings (spectrumRefreshMs, resetPeakRequest),
      peers (p),
      snapshots (p, environment.snapshots, referenceSnapshot, features),
      spectrum (*this)
{
    snapshots.referenceRenamed = [this]
    { spectrum.forgetLoadedReference(); };
}

EditorState::~EditorState()
{
    // Members go in reverse order of declaration, which would destroy spectrum, snapshots and
    // peers before the features.
    features.clear();
}
} // namespace kestrine
