// Cost of quor_engine_process_with_reference at 48 kHz in 512-frame stereo blocks.
// Counters: ns_per_frame, and rt_percent = time per block / block duration x 100 (the
// share of one core's real-time budget).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "quor_dsp.h"

namespace
{

constexpr float kRate = 48000.0f;
constexpr std::size_t kBlock = 512;

// Each value selects a parameter set, a reference or none, and noise or silence as timed input;
// run() turns it into all three.
enum class Chain
{
    Default,
    DefaultWithReference,
    Worst,
    WorstInSilence,
    Scene
};

// One value per parameter index. Anything not assigned here stays 0, so the cases in run() only
// write what they change.
std::vector<float> defaults()
{
    std::vector<float> p (QUOR_PARAM_COUNT, 0.0f);
    p[QUOR_PARAM_HP_FREQ] = 10.0f;
    p[QUOR_PARAM_LP_FREQ] = 20000.0f;
    p[QUOR_PARAM_BAND_FREQ] = 1000.0f;
    p[QUOR_PARAM_BAND_Q] = 2.0f;
    p[QUOR_PARAM_OUTPUT_GAIN] = 1.0f;
    p[QUOR_PARAM_XOVER_LOW] = 300.0f;
    p[QUOR_PARAM_XOVER_HIGH] = 4160.0f;
    p[QUOR_PARAM_XOVER_GAIN_LOW] = p[QUOR_PARAM_XOVER_GAIN_MID] = p[QUOR_PARAM_XOVER_GAIN_HIGH] = 1.0f;
    p[QUOR_PARAM_BAND_GAIN] = 9.0f;
    return p;
}

// Times one block per iteration, summing the clock readings itself so that both counters come from
// the same total. Setup and warm-up fall outside that sum.
void run (benchmark::State& state, Chain chain)
{
    QuorEngine* engine = quor_engine_create (kBlock, kRate);
    std::vector<float> params = defaults();
    // The scene case also runs without a reference, so its figure compares with Default rather
    // than DefaultWithReference.
    const bool with_reference = chain != Chain::Default && chain != Chain::Scene;
    if (chain == Chain::Worst || chain == Chain::WorstInSilence)
    {
        params[QUOR_PARAM_HP_FREQ] = 40.0f;
        params[QUOR_PARAM_LP_FREQ] = 16000.0f;
        params[QUOR_PARAM_BAND_MODE] = 2.0f;
        for (int b = 0; b < 7; ++b) params[QUOR_PARAM_LISTEN_FIRST + b] = 1.0f;
        for (int b = 0; b < 5; ++b) params[QUOR_PARAM_TROUBLE_FIRST + b] = 1.0f;
        params[QUOR_PARAM_XOVER_SLOPE] = 1.0f;
        params[QUOR_PARAM_XOVER_SOLO_LOW] = params[QUOR_PARAM_XOVER_SOLO_MID] = 1.0f;
        params[QUOR_PARAM_XOVER_GAIN_MID] = 1.5f;
        params[QUOR_PARAM_TRAINER] = 1.0f;
        params[QUOR_PARAM_LEVEL_MATCH] = 1.0f;
        params[QUOR_PARAM_POLARITY_LEFT] = 1.0f;
        params[QUOR_PARAM_MONITOR] = 2.0f;
    }
    if (chain == Chain::Scene) params[QUOR_PARAM_SIMULATE] = 8.0f;

    // The fixed seed gives every case and every run the same samples.
    std::mt19937 gen (1);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    // source is planar: the first 512 samples are the left block, the next 512 the right.
    std::vector<float> source (kBlock * 2), ref_l (kBlock), ref_r (kBlock), left (kBlock), right (kBlock);
    for (float& v : source) v = dist (gen);
    if (chain == Chain::WorstInSilence)
    {
        // Music, then silence: the filters decay towards subnormal numbers.
        for (int block = 0; block < 200; ++block)
        {
            // The warm-up is 200 x 512 = 102400 frames, about 2.1 s, and uses the same parameters
            // as the timed loop, so the filters hold state from this chain when silence starts.
            std::copy_n (source.begin(), kBlock, left.begin());
            std::copy_n (source.begin() + kBlock, kBlock, right.begin());
            for (std::uint32_t i = 0; i < QUOR_PARAM_COUNT; ++i) quor_engine_set_parameter (engine, i, params[i]);
            quor_engine_process_with_reference (engine, left.data(), right.data(), nullptr, nullptr, kBlock);
        }
        // Cleared only after the warm-up. The reference below is still filled with noise, so only
        // the main input is silent.
        std::fill (source.begin(), source.end(), 0.0f);
    }
    for (std::size_t i = 0; i < kBlock; ++i)
    {
        ref_l[i] = dist (gen);
        ref_r[i] = dist (gen);
    }
    double busy_ns = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        // The engine writes its result into left and right, so they are refilled each time;
        // otherwise a block would process the previous output. This copy is part of the measured
        // time.
        std::copy_n (source.begin(), kBlock, left.begin());
        std::copy_n (source.begin() + kBlock, kBlock, right.begin());
        // Every parameter is set again before each block, so the counters include that cost as
        // well as the processing.
        for (std::uint32_t i = 0; i < QUOR_PARAM_COUNT; ++i) quor_engine_set_parameter (engine, i, params[i]);
        quor_engine_process_with_reference (engine, left.data(), right.data(), with_reference ? ref_l.data() : nullptr,
                                            with_reference ? ref_r.data() : nullptr, kBlock);
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
        busy_ns += std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
    }
    const double frames = static_cast<double> (state.iterations()) * static_cast<double> (kBlock);
    state.counters["ns_per_frame"] = busy_ns / frames;
    // frames / kRate is the audio duration in seconds. A 512-frame block lasts about 10.67 ms, so
    // spending 0.1067 ms on it gives 1 percent, or about 208 ns per frame.
    state.counters["rt_percent"] = 100.0 * (busy_ns * 1e-9) / (frames / kRate);
    quor_engine_destroy (engine);
}

void BM_DefaultChain (benchmark::State& s) { run (s, Chain::Default); }
void BM_DefaultChainWithReference (benchmark::State& s) { run (s, Chain::DefaultWithReference); }
void BM_WorstChain (benchmark::State& s) { run (s, Chain::Worst); }
void BM_WorstChainInSilence (benchmark::State& s) { run (s, Chain::WorstInSilence); }
void BM_SceneArpeggio (benchmark::State& s) { run (s, Chain::Scene); }

BENCHMARK (BM_DefaultChain);
BENCHMARK (BM_DefaultChainWithReference);
BENCHMARK (BM_WorstChain);
BENCHMARK (BM_WorstChainInSilence);
BENCHMARK (BM_SceneArpeggio);

} // namespace
