/* Loudness of one stretch of an engine's output: integrated loudness, loudness range and the
   highest true peak of the frames written to the main ring from a chosen moment on, measured
   apart from the engine's own running statistics (which a statistics reset or earlier audio
   would colour). Fed from the ring by whoever holds it, on any thread but the audio thread,
   which never sees it. Plain C interface; every function tolerates null handles and pointers. */
#ifndef QUOR_STRETCH_LOUDNESS_H
#define QUOR_STRETCH_LOUDNESS_H

#include "quor_dsp.h" /* QuorEngine, QUOR_NOEXCEPT; its include guard stops the loop back here */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuorStretchLoudness QuorStretchLoudness;

typedef struct QuorStretchLoudnessReadings
{
    uint64_t frames;   /* frames measured */
    uint64_t skipped;  /* frames that were overwritten in the ring before they could be read */
    float lufsI;       /* integrated (BS.1770 gates), -100 = none */
    float lra;         /* loudness range (EBU Tech 3342), LU */
    float maxTruePeak; /* highest true peak, linear; 0 = none */
} QuorStretchLoudnessReadings;

/* Allocates the whole measure (about 100 kB); not on the audio thread. The stretch starts at the
   engine's newest frame. */
QuorStretchLoudness* quor_stretch_loudness_create (const QuorEngine* engine) QUOR_NOEXCEPT;
void quor_stretch_loudness_destroy (QuorStretchLoudness* measure) QUOR_NOEXCEPT;

/* Starts a new stretch at the engine's newest frame, at the engine's current rate. */
void quor_stretch_loudness_restart (QuorStretchLoudness* measure, const QuorEngine* engine) QUOR_NOEXCEPT;

/* Measures the frames written since the last call (since the start on the first call) and returns
   their number. Call it at least every QUOR_SCOPE_CAPACITY frames (5 s at 48 kHz): of a longer gap
   only the newest QUOR_SCOPE_CAPACITY frames are measured and the rest counts as skipped. A change
   of the engine's rate starts the stretch again. */
uint64_t quor_stretch_loudness_follow (QuorStretchLoudness* measure, const QuorEngine* engine) QUOR_NOEXCEPT;

void quor_stretch_loudness_read (const QuorStretchLoudness* measure, QuorStretchLoudnessReadings* out) QUOR_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* QUOR_STRETCH_LOUDNESS_H */
