// Per-band transient, stereo correlation and mid/side levels of a stretch of stereo audio.
#pragma once

#include "quor_analyser.h"

#include <cstddef>

namespace quor
{

// Lower and upper edge in Hz of each of the seven bands, in output order.
extern const float kDynamicsBands[QUOR_BAND_DYNAMICS_BANDS][2];

// Analyses `frames` interleaved stereo frames (the first ones only settle the filters) into seven records.
void analyseBandDynamics (const float* stereo, std::size_t frames, float rate, QuorBandDynamics* out);

} // namespace quor
