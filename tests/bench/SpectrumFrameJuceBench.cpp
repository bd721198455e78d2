// What one kestrineSpectrum frame costs on the message thread: main and reference analysers,
// the four stereo-space analysers, the snapshot state, the frame's JSON text and the script
// that delivers it, with
// peer traces (on every second frame) for a number of peer instances. Run as the tick runs
// it: consecutive frames, so the time per iteration averages frames with and without peer
// traces; "peersMs" is the peer-trace step's own running average. The tick's p50 and p95 are
// given twice: by the wall clock, and by this thread's CPU clock ("cpuP95Ms"), which a busy
// machine disturbs far less.
#include "plugin/editor/EditorState.h"
#include "plugin/editor/EditorEvents.h"
#include "plugin/editor/FrameMailbox.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/editor/frames/SemitoneBands.h"
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <time.h>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

// Posts the frame to the mailbox and serialises its ticket, as the editor does.
struct ScriptEvents final : kestrine::EventSink
{
    void emit (const juce::Identifier&, const juce::var&) override {}
    void emitJson (const juce::Identifier& eventId, std::string_view json) override
    {
        auto* ticket = new juce::DynamicObject();
        ticket->setProperty ("frame", static_cast<juce::int64> (mailbox.post (eventId, json)));
        benchmark::DoNotOptimize (juce::JSON::toString (juce::var (ticket), true));
    }
    kestrine::FrameMailbox mailbox;
};

void feed (QuorEngine* engine, double hz)
{
    std::vector<float> l (512), r (512), refL (512), refR (512);
    for (int block = 0; block < 128; ++block) // 65536 frames
    {
        for (int i = 0; i < 512; ++i)
        {
            const auto t = (block * 512 + i) / sampleRate;
            l[(size_t) i] = (float) (0.3 * std::sin (6.283185307 * hz * t));
            r[(size_t) i] = (float) (0.3 * std::sin (6.283185307 * hz * 1.5 * t));
            refL[(size_t) i] = refR[(size_t) i] = (float) (0.2 * std::sin (6.283185307 * hz * 2.0 * t));
        }
        quor_engine_process_with_reference (engine, l.data(), r.data(), refL.data(), refR.data(), 512);
    }
}

std::unique_ptr<KestrineAudioProcessor> makeProcessor (double hz)
{
    auto p = std::make_unique<KestrineAudioProcessor>();
    p->setRateAndBufferSizeDetails (sampleRate, 512);
    p->prepareToPlay (sampleRate, 512);
    feed (p->engine(), hz);
    return p;
}

double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

void percentiles (benchmark::State& state, std::vector<double>& ms, const std::string& p50Name, const std::string& p95Name)
{
    std::sort (ms.begin(), ms.end());
    if (ms.empty())
        return;
    state.counters[p50Name] = ms[ms.size() / 2];
    state.counters[p95Name] = ms[std::min (ms.size() - 1, ms.size() * 95 / 100)];
}

// One timed frame, kept out of line so that callgrind can count the timed frames alone
// (--toggle-collect='*timedFrame*'), without the analysers made by the first frames.
__attribute__ ((noinline)) std::string_view timedFrame (kestrine::EditorState& analysis)
{
    return analysis.spectrum.emitSpectrum (true);
}

// Arguments: number of peers, block.
void SpectrumFrameCost (benchmark::State& state)
{
    const auto peerCount = (int) state.range (0);
    const auto block = (int) state.range (1);

    std::vector<std::unique_ptr<KestrineAudioProcessor>> peers;
    for (int i = 0; i < peerCount; ++i)
        peers.push_back (makeProcessor (100.0 * (i + 2)));
    auto own = makeProcessor (440.0);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kestrine-bench", {}, false);
    ScriptEvents events;
    kestrine::SystemEditorClock clock;
    {
        kestrine::EditorEnvironment environment;
        environment.snapshots = folder.getChildFile ("snapshots");
        environment.debug = folder.getChildFile ("debug");
        kestrine::EditorState analysis (*own, events, clock, environment);

        auto* settings = new juce::DynamicObject();
        settings->setProperty ("block", block);
        analysis.settings.apply ({ juce::var (settings) });

        for (int i = 0; i < 4; ++i) // analysers made, peers known
            analysis.spectrum.emitSpectrum (true);

        // Each tick's own time too: the p95 is what a tick with peer traces costs.
        std::vector<double> tickMs, tickCpuMs;
        for (auto _ : state)
        {
            const auto started = std::chrono::steady_clock::now();
            const auto startedCpu = threadCpuMs();
            benchmark::DoNotOptimize (timedFrame (analysis));
            tickCpuMs.push_back (threadCpuMs() - startedCpu);
            tickMs.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count());
        }

        state.counters["peersMs"] = analysis.costs.peersMs;
        percentiles (state, tickMs, "p50Ms", "p95Ms");
        percentiles (state, tickCpuMs, "cpuP50Ms", "cpuP95Ms");
    }
    folder.deleteRecursively();
}
// One fold of a bin spectrum into the 121 semitone bands; a peer trace takes three (of power,
// as the analysers keep it; FoldBands is the fold of a spectrum in dB, as snapshots keep it).
void FoldBandPowers (benchmark::State& state)
{
    const auto block = (int) state.range (0);
    std::vector<float> power ((size_t) block / 2 + 1);
    for (size_t i = 0; i < power.size(); ++i)
        power[i] = (float) std::pow (10.0, (-60.0 + 20.0 * std::sin ((double) i)) / 10.0);
    std::vector<float> bands (kestrine::semitoneBandCount);
    for (auto _ : state)
    {
        kestrine::foldBandPowers (power.data(), power.size(), sampleRate, block, bands.data());
        benchmark::DoNotOptimize (bands.data());
    }
}

void FoldBands (benchmark::State& state)
{
    const auto block = (int) state.range (0);
    std::vector<float> db ((size_t) block / 2 + 1);
    for (size_t i = 0; i < db.size(); ++i)
        db[i] = -60.0f + 20.0f * (float) std::sin ((double) i);
    std::vector<float> bands (kestrine::semitoneBandCount);
    for (auto _ : state)
    {
        kestrine::foldBands (db.data(), db.size(), sampleRate, block, bands.data());
        benchmark::DoNotOptimize (bands.data());
    }
}
} // namespace

BENCHMARK (FoldBands)->Arg (8192)->Arg (32768)->Unit (benchmark::kMicrosecond);
BENCHMARK (FoldBandPowers)->Arg (8192)->Arg (32768)->Unit (benchmark::kMicrosecond);
BENCHMARK (SpectrumFrameCost)
    ->ArgNames ({ "peers", "block" })
    ->Args ({ 0, 8192 })
    ->Args ({ 1, 8192 })
    ->Args ({ 2, 8192 })
    ->Args ({ 4, 8192 })
    ->Args ({ 8, 8192 })
    ->Args ({ 0, 1024 })
    ->Args ({ 0, 32768 })
    ->Args ({ 8, 32768 })
    ->Unit (benchmark::kMillisecond);
