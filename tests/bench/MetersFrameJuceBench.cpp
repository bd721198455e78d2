// Cost of the editor's meters event per tick: building the frame from the engine (scope copy,
// wave window, Base64, all written as JSON text) and turning it into the script the web view
// runs to deliver it; and one whole editor tick with every feature.
// Goal: the whole tick at default settings under 0.4 ms at the 95th percentile.
#include "plugin/editor/EditorCore.h"
#include "plugin/editor/EditorEvents.h"
#include "plugin/editor/FrameMailbox.h"
#include "plugin/editor/frames/MetersFrame.h"
#include "plugin/processor/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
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

// What the editor does with a frame's text: it waits in the mailbox, and the event that goes to
// the web view carries only its number, serialised as the web view's emitter does.
juce::String postFrame (kestrine::FrameMailbox& mailbox, std::string_view json,
                        const juce::Identifier& eventId = kestrine::EditorCore::metersEventId)
{
    auto* ticket = new juce::DynamicObject();
    ticket->setProperty ("frame", static_cast<juce::int64> (mailbox.post (eventId, json)));
    return juce::JSON::toString (juce::var (ticket), true);
}

// The path frames took before: the var tree serialised by JUCE, escaped and quoted.
juce::String varScript (const juce::var& frame)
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

// An engine fed two seconds of noise (with a reference or without), its meters, and the frame
// builder with its default inputs: where every frame benchmark starts.
struct NoisyMeters
{
    explicit NoisyMeters (bool withReference) : reference (withReference)
    {
        feedNoise (engine, 96000, reference);
        quor_engine_get_meters (engine, &meters);
    }
    ~NoisyMeters() { quor_engine_destroy (engine); }
    NoisyMeters (const NoisyMeters&) = delete;
    NoisyMeters& operator= (const NoisyMeters&) = delete;

    std::string_view build() { return builder.build (meters, reference, in); }

    bool reference;
    QuorEngine* engine = quor_engine_create (512, 48000.0f);
    QuorMeters meters {};
    kestrine::MetersFrameBuilder builder;
    kestrine::MetersFrameInputs in = defaultInputs (engine);
};

// For comparison: the same frame as a var tree, serialised the way it was before.
void VarTreeSerialiseAndScript (benchmark::State& state)
{
    auto* engine = quor_engine_create (512, 48000.0f);
    feedNoise (engine, 96000, false);
    kestrine::MetersFrameBuilder builder;
    QuorMeters meters {};
    const auto in = defaultInputs (engine);
    const auto json = builder.build (meters, false, in);
    const auto frame = juce::JSON::parse (juce::String::fromUTF8 (json.data(), (int) json.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize (varScript (frame));
    quor_engine_destroy (engine);
}

void BuildFrame (benchmark::State& state)
{
    NoisyMeters noisy (state.range (0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize (noisy.build());
}

void BuildAndEmitFrame (benchmark::State& state)
{
    NoisyMeters noisy (state.range (0) != 0);
    size_t bytes = 0;
    kestrine::FrameMailbox mailbox;
    for (auto _ : state)
    {
        const auto json = noisy.build();
        bytes = json.size();
        benchmark::DoNotOptimize (postFrame (mailbox, json));
    }
    state.counters["frameBytes"] = (double) bytes;
}

// What the page fetches of a meters frame: all of it (0), without the wave (1, for a tab that
// shows the goniometer but no wave), or without any array (2). pageBytes is what crosses to the
// web view per frame.
void FetchFrame (benchmark::State& state)
{
    const char* paths[] = { "/frames/kestrineMeters", "/frames/kestrineMeters?nowave", "/frames/kestrineMeters?lean" };
    const auto* path = paths[state.range (1)];
    NoisyMeters noisy (state.range (0) != 0);
    size_t bytes = 0;
    kestrine::FrameMailbox mailbox;
    for (auto _ : state)
    {
        mailbox.post (kestrine::EditorCore::metersEventId, noisy.build());
        const auto resource = mailbox.fetch (path);
        bytes = resource ? resource->data.size() : 0;
        benchmark::DoNotOptimize (bytes);
    }
    state.counters["pageBytes"] = (double) bytes;
}

// What the editor does with every event: frames wait in the mailbox behind a small ticket, other events
// are serialised as the web view's emitter does.
struct ScriptSink final : kestrine::EventSink
{
    void emit (const juce::Identifier&, const juce::var& payload) override
    {
        benchmark::DoNotOptimize (juce::JSON::toString (payload, true));
    }
    void emitJson (const juce::Identifier& eventId, std::string_view json) override
    {
        benchmark::DoNotOptimize (postFrame (mailbox, json, eventId));
    }
    kestrine::FrameMailbox mailbox;
};

// Ticks 33 ms apart as the 30 Hz timer makes them, timed by the real clock.
struct TickClock final : kestrine::EditorClock
{
    std::uint32_t ms = 100000;
    std::uint32_t millisecondCounter() override { return ms; }
    double highResolutionMs() override { return juce::Time::getMillisecondCounterHiRes(); }
};

void reportPercentiles (benchmark::State& state, std::vector<double>& ms, const char* prefix)
{
    if (ms.empty())
        return;
    std::sort (ms.begin(), ms.end());
    const auto at = [&ms] (double q)
    { return ms[std::min (ms.size() - 1, (size_t) (q * (double) (ms.size() - 1) + 0.5))]; };
    state.counters[std::string (prefix) + "p50Ms"] = at (0.50);
    state.counters[std::string (prefix) + "p95Ms"] = at (0.95);
}

// The whole tick of an editor without its later features, on a real processor.
void MetersOnlyTick (benchmark::State& state)
{
    KestrineAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    feedNoise (processor.engine(), 96000, false);

    ScriptSink sink;
    kestrine::SystemEditorClock clock;
    kestrine::EditorCore core (processor, sink, clock, {},
                               [] (kestrine::EditorState&)
                               { return std::vector<std::unique_ptr<kestrine::EditorFeature>> {}; });
    // The spectrum frame once, here, and never again in the loop.
    core.state().spectrumRefreshMs = std::numeric_limits<int>::max();
    core.tick (true);

    for (auto _ : state)
        core.tick (true);
    state.counters["tickCostMs"] = core.state().costs.tickMs;
}

// One whole tick of the editor as it opens: every feature, default settings, the spectrum
// frame whenever its interval has passed (every second tick at 30 Hz). Each tick is timed on
// its own: p95 over all ticks, and over the ticks with and without a spectrum frame.
void WholeTickDefault (benchmark::State& state)
{
    KestrineAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    feedNoise (processor.engine(), 96000, false);

    ScriptSink sink;
    TickClock clock;
    std::vector<double> all, withSpectrum, metersOnly;
    {
        kestrine::EditorCore core (processor, sink, clock);
        for (int i = 0; i < 8; ++i, clock.ms += 33) // analysers made, lists read
            core.tick (true);

        for (auto _ : state)
        {
            const auto spectrumBefore = core.state().costs.spectrumMs;
            const auto t0 = std::chrono::steady_clock::now();
            core.tick (true);
            const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
            clock.ms += 33;
            all.push_back (ms);
            (! juce::exactlyEqual (core.state().costs.spectrumMs, spectrumBefore) ? withSpectrum : metersOnly).push_back (ms);
        }
    }
    reportPercentiles (state, all, "");
    reportPercentiles (state, metersOnly, "metersTick_");
    reportPercentiles (state, withSpectrum, "spectrumTick_");
}
} // namespace

BENCHMARK (BuildFrame)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BuildAndEmitFrame)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (FetchFrame)->ArgsProduct ({ { 0, 1 }, { 0, 1, 2 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (MetersOnlyTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (WholeTickDefault)->Unit (benchmark::kMicrosecond)->Iterations (3000);
BENCHMARK (VarTreeSerialiseAndScript)->Unit (benchmark::kMicrosecond);
