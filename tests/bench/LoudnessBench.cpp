// The meter path (engine meters + loudness + true peak) per 512-frame stereo block at 48 kHz,
// against libebur128 measuring the same audio in modes M|S|I|LRA|TRUE_PEAK.
#include <benchmark/benchmark.h>

#include <ebur128.h>

#include <algorithm>
#include <vector>

#include "../dsp/helpers/loudness_signals.h"
#include "loudness.h"
#include "quor_dsp.h"

namespace
{

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 512;

// 20 s of the programme material, a whole number of blocks, cycled through.
const loudness_signals::Stereo& material()
{
    static const loudness_signals::Stereo s = []
    {
        loudness_signals::Stereo all = loudness_signals::programme (kRate);
        const std::size_t frames = (20 * static_cast<std::size_t> (kRate) / kBlock) * kBlock;
        all.left.resize (frames);
        all.right.resize (frames);
        return all;
    }();
    return s;
}

// One iteration is one block; frames per second is reported beside the time per block.
void finish (benchmark::State& state) { state.SetItemsProcessed (state.iterations() * static_cast<std::int64_t> (kBlock)); }

// Loudness, true peak and clips alone.
void BM_QuorLoudness (benchmark::State& state)
{
    const loudness_signals::Stereo& s = material();
    quor::Loudness meter;
    std::size_t at = 0;
    for (auto _ : state)
    {
        meter.process (s.left.data() + at, s.right.data() + at, static_cast<int> (kBlock));
        at = (at + kBlock) % s.frames();
        benchmark::DoNotOptimize (meter.readings());
    }
    finish (state);
}
BENCHMARK (BM_QuorLoudness);

// True peak and clips alone (part of the above).
void BM_QuorTruePeak (benchmark::State& state)
{
    const loudness_signals::Stereo& s = material();
    quor::TruePeak tp;
    std::size_t at = 0;
    for (auto _ : state)
    {
        tp.process (s.left.data() + at, s.right.data() + at, static_cast<int> (kBlock));
        at = (at + kBlock) % s.frames();
        benchmark::DoNotOptimize (tp.maximum());
    }
    finish (state);
}
BENCHMARK (BM_QuorTruePeak);

// The whole engine block at its default parameters (listening chain off): level, correlation
// and harshness meters, loudness, true peak, clips and the scope ring.
void BM_QuorEngineMeterPath (benchmark::State& state)
{
    const loudness_signals::Stereo& s = material();
    QuorEngine* engine = quor_engine_create (kBlock, static_cast<float> (kRate));
    std::vector<float> left (kBlock), right (kBlock);
    QuorMeters meters {};
    std::size_t at = 0;
    for (auto _ : state)
    {
        // The engine works in place; copying the block in (4 KiB) is timed too, a negligible part.
        std::copy (s.left.begin() + static_cast<long> (at), s.left.begin() + static_cast<long> (at + kBlock), left.begin());
        std::copy (s.right.begin() + static_cast<long> (at), s.right.begin() + static_cast<long> (at + kBlock), right.begin());
        quor_engine_process_with_reference (engine, left.data(), right.data(), nullptr, nullptr, kBlock);
        quor_engine_get_meters (engine, &meters);
        benchmark::DoNotOptimize (meters);
        at = (at + kBlock) % s.frames();
    }
    quor_engine_destroy (engine);
    finish (state);
}
BENCHMARK (BM_QuorEngineMeterPath);

void BM_Libebur128 (benchmark::State& state)
{
    const loudness_signals::Stereo& s = material();
    std::vector<float> interleaved (2 * s.frames());
    for (std::size_t i = 0; i < s.frames(); ++i)
    {
        interleaved[2 * i] = s.left[i];
        interleaved[2 * i + 1] = s.right[i];
    }
    ebur128_state* st = ebur128_init (2, static_cast<unsigned long> (kRate),
                                      EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    std::size_t at = 0;
    double m = 0.0;
    for (auto _ : state)
    {
        ebur128_add_frames_float (st, interleaved.data() + 2 * at, kBlock);
        ebur128_loudness_momentary (st, &m); // a meter reads its values every block
        benchmark::DoNotOptimize (m);
        at = (at + kBlock) % s.frames();
    }
    ebur128_destroy (&st);
    finish (state);
}
BENCHMARK (BM_Libebur128);

} // namespace
