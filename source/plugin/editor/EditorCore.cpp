#include "plugin/editor/EditorCore.h"
#include "plugin/editor/EditorFeatures.h"
#include "plugin/processor/PluginProcessor.h"

#include <algorithm>

namespace kestrine
{
namespace
{
void average (double& value, double sample, double weight) noexcept
{
    value += (sample - value) * weight;
}
} // namespace

EditorCore::EditorCore (KestrineAudioProcessor& processor, EventSink& events, EditorClock& clock)
    : EditorCore (processor, events, clock, createEditorFeatures)
{
}

EditorCore::EditorCore (KestrineAudioProcessor& processor, EventSink& events, EditorClock& clock,
                        const FeatureFactory& makeFeatures)
    : state (processor, events, clock),
      features (makeFeatures (state))
{
    for (auto& feature : features)
        feature->defineFunctions (table);
}

EditorCore::~EditorCore()
{
    shutdown();
}

void EditorCore::shutdown()
{
    table.close();
    // Last made, first gone: a feature may use what an earlier one set up.
    while (! features.empty())
        features.pop_back();
}

MetersFrameInputs EditorCore::metersInputs() const
{
    const auto& p = state.processor;
    MetersFrameInputs in;
    in.engine = p.engine;
    in.sampleRate = p.getSampleRate();
    in.transport.playing = p.hostPlaying.load (std::memory_order_relaxed);
    in.transport.bpm = p.hostBpm.load (std::memory_order_relaxed);
    in.transport.ppq = p.hostPpq.load (std::memory_order_relaxed);
    in.transport.barStartPpq = p.hostBarStartPpq.load (std::memory_order_relaxed);
    in.transport.numerator = p.timeSigNumerator.load (std::memory_order_relaxed);
    in.transport.denominator = p.timeSigDenominator.load (std::memory_order_relaxed);
    in.beatMarks = &p.beatMarks;
    in.referenceSource = p.referenceSource.load (std::memory_order_relaxed);
    in.referencePeerName = p.referencePeerName;
    in.referenceSnapshot = state.referenceSnapshot;
    in.costs = state.costs;
    in.scope = state.scope.load();
    return in;
}

void EditorCore::emitMeters (const QuorMeters& meters, bool referenceActive)
{
    state.events.emitJson (metersEventId, metersFrame.build (meters, referenceActive, metersInputs()));
}

void EditorCore::tick (bool pageShowing)
{
    if (! pageShowing)
        return;

    auto& clock = state.clock;
    auto& costs = state.costs;
    const auto t0 = clock.highResolutionMs();

    for (auto& feature : features)
        feature->refreshPeerList();

    QuorMeters meters {};
    quor_engine_get_meters (state.processor.engine, &meters);
    const bool referenceActive = meters.refActive > 0.5f;

    emitMeters (meters, referenceActive);
    average (costs.metersMs, clock.highResolutionMs() - t0, 0.1);

    for (auto& feature : features)
        feature->findMyTrackStep (meters);
    for (auto& feature : features)
        feature->experimentStep (meters);

    const auto now = clock.millisecondCounter();
    const auto interval = static_cast<std::uint32_t> (std::max (0, state.spectrumRefreshMs.load()));
    if (static_cast<std::uint32_t> (now - lastSpectrumMs) >= interval)
    {
        lastSpectrumMs = now;
        const auto t1 = clock.highResolutionMs();
        for (auto& feature : features)
            feature->spectrumFrame (referenceActive);
        average (costs.spectrumMs, clock.highResolutionMs() - t1, 0.2);
    }

    average (costs.tickMs, clock.highResolutionMs() - t0, 0.1);
}
} // namespace kestrine
