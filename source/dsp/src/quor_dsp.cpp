// The flat C interface: null-tolerant wrappers over QuorEngine.
#include <algorithm>
#include <limits>

#include "engine.h"
#include "quor_dsp.h"

extern "C" {

// The block size is ignored. The caller owns the returned engine and gives it back to
// quor_engine_destroy().
QuorEngine* quor_engine_create (uint64_t /*max_block_frames*/, float sample_rate) noexcept
{
    return new QuorEngine (sample_rate); // out of memory ends the process (noexcept)
}

void quor_engine_destroy (QuorEngine* engine) noexcept { delete engine; }

void quor_engine_prepare (QuorEngine* engine, uint64_t /*max_block_frames*/, float sample_rate) noexcept
{
    if (engine != nullptr) engine->prepare (sample_rate);
}

void quor_engine_reset (QuorEngine* engine) noexcept
{
    if (engine != nullptr) engine->reset();
}

void quor_engine_set_parameter (QuorEngine* engine, uint32_t index, float value) noexcept
{
    if (engine != nullptr) engine->set_parameter (index, value);
}

void quor_engine_process_with_reference (QuorEngine* engine, float* left, float* right, const float* reference_left,
                                         const float* reference_right, uint64_t frames) noexcept
{
    if (engine != nullptr) engine->process (left, right, reference_left, reference_right, static_cast<std::size_t> (frames));
}

void quor_engine_get_meters (const QuorEngine* engine, QuorMeters* out) noexcept
{
    if (engine != nullptr && out != nullptr) engine->read_meters (*out);
}

void quor_engine_reset_stats (QuorEngine* engine) noexcept
{
    if (engine != nullptr) engine->request_stats_reset();
}

float quor_engine_sample_rate (const QuorEngine* engine) noexcept
{
    // Without an engine the answer is 48000, the same rate sanitise_rate() falls back to, so a
    // caller can still divide by it.
    return engine != nullptr ? engine->sample_rate() : 48000.0f;
}

uint64_t quor_engine_scope_capacity (void) noexcept { return quor::Scope::kCapacity; }

uint64_t quor_engine_scope_position (const QuorEngine* engine) noexcept
{
    return engine != nullptr ? engine->scope_position() : 0;
}

uint64_t quor_engine_copy_scope (const QuorEngine* engine, float* destination, uint64_t frames) noexcept
{
    if (engine == nullptr || destination == nullptr || frames == 0) return 0;
    // The limit is the whole ring, not the shorter kCapacity; destination needs room for 2 * count
    // floats.
    const uint64_t count = std::min<uint64_t> (frames, quor::Scope::kFrames);
    const uint64_t position = engine->scope_position();
    // Adding kFrames first keeps the unsigned start from going below zero when position is smaller
    // than count: position 100 and count 256 give 524132, so the copy takes the ring's last 156
    // frames and then its first 100.
    engine->main_ring().copy_raw (destination, position + quor::Scope::kFrames - count, count);
    return count;
}

namespace
{

uint64_t copy_window (const QuorEngine& engine, float* destination, float* reference_destination, uint64_t points,
                      uint64_t window_frames, uint64_t start)
{
    // Two floats per point; a count whose double would overflow is capped at the largest even
    // value instead of wrapping round to a small one.
    const uint64_t floats = points > std::numeric_limits<uint64_t>::max() / 2 ? std::numeric_limits<uint64_t>::max() - 1
                                                                              : 2 * points;
    // Both rings get the same size, window and start, so the main ring's count holds for the
    // reference too.
    const uint64_t written = engine.main_ring().copy_window_from (destination, floats, window_frames, start);
    if (reference_destination != nullptr)
        engine.reference_ring().copy_window_from (reference_destination, floats, window_frames, start);
    return written;
}

} // namespace

uint64_t quor_engine_copy_scope_window (const QuorEngine* engine, float* destination, float* reference_destination,
                                        uint64_t points, uint64_t window_frames, bool trigger) noexcept
{
    // One point is refused because a min/max column takes two.
    if (engine == nullptr || destination == nullptr || points < 2) return 0;
    const uint64_t position = engine->scope_position();
    // The start comes from the main ring alone and serves both copies, which keeps the reference
    // lined up. limit_window() holds the length to at most half the ring, so the subtraction stays
    // positive.
    const uint64_t start = trigger ? quor::triggered_start (engine->main_ring(), position, window_frames)
                                   : position + quor::Scope::kFrames - quor::limit_window (window_frames);
    return copy_window (*engine, destination, reference_destination, points, window_frames, start);
}

uint64_t quor_engine_copy_scope_window_at (const QuorEngine* engine, float* destination, float* reference_destination,
                                           uint64_t points, uint64_t window_frames, uint64_t start_frame) noexcept
{
    if (engine == nullptr || destination == nullptr || points < 2) return 0;
    // start_frame needs no range test: the ring copy masks it, so 524288 means frame 0.
    return copy_window (*engine, destination, reference_destination, points, window_frames, start_frame);
}

} // extern "C"
