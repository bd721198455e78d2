// Cost of the editor's meters event per tick: building the frame from the engine (scope copy,
// wave window, Base64) and turning it into the script the web view runs to deliver it.
// Goal: under 0.5 ms per tick at default settings.
#include "plugin/EditorCore.h"
#include "plugin/MetersFrame.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <vector>

namespace
{
void feedNoise (QuorEngine* engine, int frames, bool withReference)
{
    std::vector<float> l (512), r (512), rl (512), rr (512);
    juce::Random random (7);
    for (int done = 0; done < frames; done += 512)
    {
        for (size_t i = 0; i < 512; ++i)
        {
            l[i] = random.nextFloat() - 0.5f;
            r[i] = random.nextFloat() - 0.5f;
            rl[i] = random.nextFloat() - 0.5f;
            rr[i] = random.nextFloat() - 0.5f;
        }
        quor_engine_process_with_reference (engine, l.data(), r.data(), withReference ? rl.data() : nullptr,
                                            withReference ? rr.data() : nullptr, 512);
    }
}

// What the web view does with an event before handing it to its process: the object as compact
// JSON, escaped and quoted into a script (as JUCE's emitEvent does).
juce::String emitScript (const juce::var& frame)
{
    const auto json = juce::JSON::toString (frame, true);
    return "window.__JUCE__.backend.emitByBackend(\"kestrineMeters\", "
           + json.replace ("\\", "\\\\").replace ("'", "\\'").quoted ('\'') + ");";
}

kestrine::MetersFrameInputs defaultInputs (QuorEngine* engine)
{
    kestrine::MetersFrameInputs in;
    in.engine = engine;
    in.sampleRate = 48000.0;
    return in; // windowMs 100 with the transient trigger: a 4800-frame window in 600 columns
}

void SerialiseOnly (benchmark::State& state)
{
    auto* engine = quor_engine_create (512, 48000.0f);
    feedNoise (engine, 96000, false);
    kestrine::MetersFrameBuilder builder;
    QuorMeters meters {};
    const auto in = defaultInputs (engine);
    const auto frame = builder.build (meters, false, in);
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::JSON::toString (frame, true));
    quor_engine_destroy (engine);
}

void BuildFrame (benchmark::State& state)
{
    const bool reference = state.range (0) != 0;
    auto* engine = quor_engine_create (512, 48000.0f);
    feedNoise (engine, 96000, reference);
    kestrine::MetersFrameBuilder builder;
    QuorMeters meters {};
    quor_engine_get_meters (engine, &meters);
    const auto in = defaultInputs (engine);

    for (auto _ : state)
        benchmark::DoNotOptimize (builder.build (meters, reference, in));

    quor_engine_destroy (engine);
}

void BuildAndEmitFrame (benchmark::State& state)
{
    const bool reference = state.range (0) != 0;
    auto* engine = quor_engine_create (512, 48000.0f);
    feedNoise (engine, 96000, reference);
    kestrine::MetersFrameBuilder builder;
    QuorMeters meters {};
    quor_engine_get_meters (engine, &meters);
    const auto in = defaultInputs (engine);

    size_t bytes = 0;
    for (auto _ : state)
    {
        const auto script = emitScript (builder.build (meters, reference, in));
        bytes = script.getNumBytesAsUTF8();
        benchmark::DoNotOptimize (script);
    }
    state.counters["scriptBytes"] = (double) bytes;
    quor_engine_destroy (engine);
}

// The whole tick of an editor without its later features, on a real processor.
struct ScriptSink final : kestrine::EventSink
{
    void emit (const juce::Identifier&, const juce::var& payload) override { benchmark::DoNotOptimize (emitScript (payload)); }
};

void WholeTick (benchmark::State& state)
{
    KestrineAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    feedNoise (processor.engine, 96000, false);

    ScriptSink sink;
    kestrine::SystemEditorClock clock;
    kestrine::EditorCore core (processor, sink, clock,
                               [] (kestrine::EditorContext&) { return std::vector<std::unique_ptr<kestrine::EditorFeature>> {}; });

    for (auto _ : state)
        core.tick (true);
    state.counters["tickCostMs"] = core.context().costs.tickMs;
}
} // namespace

BENCHMARK (BuildFrame)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BuildAndEmitFrame)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (WholeTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (SerialiseOnly)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
