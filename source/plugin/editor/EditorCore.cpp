/*
 * Runs the editor's state, features and tick without needing a web view. Construction builds the
 * features and then lets them fill the function table. While the page shows, a tick runs the
 * features' first step, emits the meters frame, emits the spectrum frame when it is due and runs
 * the features' last step. The measured costs are averaged in the shared state and travel with a
 * later meters frame.
 */
#include "plugin/editor/EditorCore.h"
#include "plugin/editor/EditorFeatures.h"
#include "plugin/processor/PluginProcessor.h"

#include <algorithm>

namespace kestrine
{
namespace
{
// Moving average: from 2 ms, a sample of 4 ms with weight 0.1 gives 2.2 ms.
void average (double& value, double sample, double weight) noexcept
{
    value += (sample - value) * weight;
}
} // namespace

EditorCore::EditorCore (KestrineAudioProcessor& processor, EventSink& events, EditorClock& clock,
                        EditorEnvironment environment, const FeatureFactory& makeFeatures)
    : editorState (processor, events, clock, std::move (environment))
{
    // An empty factory compares equal to nullptr, so the default argument selects
    // createEditorFeatures.
    for (auto& feature : (makeFeatures != nullptr ? makeFeatures : createEditorFeatures) (editorState))
        editorState.features.add (std::move (feature));
    editorState.features.defineFunctions (table);
}

EditorCore::~EditorCore()
{
    shutdown();
}

void EditorCore::shutdown()
{
    // The table closes first, so that no native function reaches a feature already destroyed. The
    // destructor repeats this after an explicit call.
    table.close();
    editorState.features.clear();
}

MetersFrameInputs EditorCore::metersInputs() const
{
    const auto& p = editorState.processor;
    MetersFrameInputs in;
    in.engine = p.engine();
    in.sampleRate = p.getSampleRate();
    in.transport = p.getTransport();
    in.beatMarks = &p.getBeatMarks();
    in.referenceSource = p.getReferenceSource();
    in.referencePeerName = p.getReferencePeerName();
    in.referenceSnapshot = editorState.referenceSnapshot;
    in.costs = editorState.costs;
    in.scope = editorState.scope.load();
    return in;
}

void EditorCore::emitMeters (const QuorMeters& meters, bool referenceActive)
{
    editorState.events.emitJson (metersEventId, metersFrame.build (meters, referenceActive, metersInputs()));
}

void EditorCore::tick (bool pageShowing)
{
    if (! pageShowing)
        return;

    auto& state = editorState;
    auto& clock = state.clock;
    auto& costs = state.costs;
    // Taken before the features' first step, so metersMs includes that step too.
    const auto t0 = clock.highResolutionMs();

    state.features.beforeFrames();

    QuorMeters meters {};
    quor_engine_get_meters (state.processor.engine(), &meters);
    const bool referenceActive = meters.refActive > 0.5f;

    emitMeters (meters, referenceActive);
    average (costs.metersMs, clock.highResolutionMs() - t0, 0.1);

    const auto now = clock.millisecondCounter();
    // A negative interval would become a huge unsigned one and stop the spectrum frames, hence the
    // floor of 0.
    const auto interval = static_cast<std::uint32_t> (std::max (0, state.spectrumRefreshMs.load()));
    // The unsigned difference survives the counter's wrap: from 0xFFFFFFF0 to 0x20 is 48 ms, not
    // yet due at an interval of 60.
    const bool spectrumDue = static_cast<std::uint32_t> (now - lastSpectrumMs) >= interval;
    if (spectrumDue)
    {
        lastSpectrumMs = now;
        const auto t1 = clock.highResolutionMs();
        state.spectrum.emitSpectrum (referenceActive);
        average (costs.spectrumMs, clock.highResolutionMs() - t1, 0.2);
    }

    state.features.afterFrames ({ meters, referenceActive, spectrumDue });

    average (costs.tickMs, clock.highResolutionMs() - t0, 0.1);
}
} // namespace kestrine
