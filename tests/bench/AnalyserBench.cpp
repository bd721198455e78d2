// Cost of the spectrum analyser against a bare FFT of the same size, of compute_span over one second,
// and of band dynamics over one second, all on an engine whose ring holds noise.
#include <benchmark/benchmark.h>

#include "fft.h"
#include "quor_dsp.h"

#include <cstdint>
#include <random>
#include <vector>

namespace
{

QuorEngine* noisyEngine()
{
    static QuorEngine* engine = []
    {
        QuorEngine* e = quor_engine_create (512, 48000.0f);
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        std::vector<float> l (4096), r (4096);
        for (int block = 0; block < 64; ++block)
        {
            for (size_t i = 0; i < l.size(); ++i)
            {
                l[i] = dist (rng);
                r[i] = dist (rng);
            }
            quor_engine_process_with_reference (e, l.data(), r.data(), nullptr, nullptr, l.size());
        }
        return e;
    }();
    return engine;
}

void BM_BareFft (benchmark::State& state)
{
    quor::RealFft fft (static_cast<std::size_t> (state.range (0)));
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x (static_cast<std::size_t> (state.range (0)));
    for (auto& v : x) v = dist (rng);
    for (auto _ : state)
    {
        std::copy (x.begin(), x.end(), fft.input()); // the plan may overwrite its input
        fft.forward();
        benchmark::DoNotOptimize (fft.output());
    }
}

// The editor's case: one compute of the newest window with averaging, a falling peak and a tilt.
void BM_AnalyserCompute (benchmark::State& state)
{
    QuorEngine* engine = noisyEngine();
    QuorAnalyser* a = quor_analyser_create (static_cast<uint64_t> (state.range (0)), 48000.0f);
    quor_analyser_set_display (a, QUOR_ANALYSER_PEAK_FALL, 3.0f, static_cast<float> (state.range (1)) / 10.0f);
    for (auto _ : state) benchmark::DoNotOptimize (quor_analyser_compute (a, engine, 0, QUOR_ANALYSER_CHANNEL_MID, 8));
    quor_analyser_destroy (a);
}

// The readings publisher's case: 8192 points over one second at 48 kHz, follow mode.
void BM_AnalyserComputeSpanOneSecond (benchmark::State& state)
{
    QuorEngine* engine = noisyEngine();
    QuorAnalyser* a = quor_analyser_create (8192, 48000.0f);
    for (auto _ : state) benchmark::DoNotOptimize (quor_analyser_compute_span (a, engine, 0, QUOR_ANALYSER_CHANNEL_MID, 48000));
    quor_analyser_destroy (a);
}

void BM_BandDynamicsOneSecond (benchmark::State& state)
{
    QuorEngine* engine = noisyEngine();
    QuorBandDynamics bands[7];
    for (auto _ : state) benchmark::DoNotOptimize (quor_engine_band_dynamics (engine, 48000, bands, 7));
}

void BM_AnalyserCreate (benchmark::State& state)
{
    for (auto _ : state) quor_analyser_destroy (quor_analyser_create (static_cast<uint64_t> (state.range (0)), 48000.0f));
}

} // namespace

BENCHMARK (BM_BareFft)->Arg (8192)->Arg (65536);
// Second argument: smoothing in tenths of an octave.
BENCHMARK (BM_AnalyserCompute)->Args ({ 8192, 0 })->Args ({ 8192, 3 })->Args ({ 65536, 0 })->Args ({ 65536, 3 });
BENCHMARK (BM_AnalyserComputeSpanOneSecond)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_BandDynamicsOneSecond)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_AnalyserCreate)->Arg (8192)->Arg (65536)->Unit (benchmark::kMicrosecond);
