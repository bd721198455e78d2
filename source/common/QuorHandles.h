#pragma once

#include <quor_dsp.h>
#include <memory>

namespace kestrine
{
// Owners of the engine's handles: each handle is destroyed exactly once, by the one deleter.
struct QuorDeleter
{
    void operator() (QuorEngine* engine) const noexcept { quor_engine_destroy (engine); }
    void operator() (QuorAnalyser* analyser) const noexcept { quor_analyser_destroy (analyser); }
    void operator() (QuorStretchLoudness* measure) const noexcept { quor_stretch_loudness_destroy (measure); }
};

using EnginePtr = std::unique_ptr<QuorEngine, QuorDeleter>;
using AnalyserPtr = std::unique_ptr<QuorAnalyser, QuorDeleter>;
using StretchLoudnessPtr = std::unique_ptr<QuorStretchLoudness, QuorDeleter>;
} // namespace kestrine
