/*
 * quor_dsp: Kestrine's signal-processing engine behind a flat C interface.
 *
 * One QuorEngine per plug-in instance: the stereo listening chain, the simulation
 * scenes, every meter and the loudness measurement, and two scope rings.
 *
 * Threads: the audio thread calls quor_engine_set_parameter and
 * quor_engine_process_with_reference. Any other thread may, at the same time, call
 * quor_engine_get_meters, quor_engine_sample_rate, quor_engine_scope_position, the
 * scope copies and quor_engine_reset_stats; they never block the audio thread.
 * create, prepare, reset and destroy must not overlap processing of the same engine.
 *
 * Every function accepts a null handle and then does nothing or returns 0
 * (48000 for the sample rate). No exception leaves the library.
 */
#ifndef QUOR_DSP_H
#define QUOR_DSP_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
#define QUOR_NOEXCEPT noexcept
extern "C" {
#else
#define QUOR_NOEXCEPT
#endif

typedef struct QuorEngine QuorEngine;

/* Engine parameter indices, sent every block by the audio callback. */
enum QuorParam
{
    QUOR_PARAM_HP_FREQ = 0,         /* Hz, [10, 0.49 * rate] */
    QUOR_PARAM_LP_FREQ = 1,         /* Hz, [10, max(0.49 * rate, 20000)] */
    QUOR_PARAM_BAND_MODE = 2,       /* 0 off, 1 solo, 2 boost, 3 cut, 4 notch */
    QUOR_PARAM_BAND_FREQ = 3,       /* Hz, [10, 0.49 * rate] */
    QUOR_PARAM_BAND_Q = 4,          /* [0.1, 40] */
    QUOR_PARAM_POLARITY_LEFT = 5,   /* flag */
    QUOR_PARAM_POLARITY_RIGHT = 6,  /* flag */
    QUOR_PARAM_MONITOR = 7,         /* 0 stereo, 1 mono, 2 mid, 3 side */
    QUOR_PARAM_OUTPUT_GAIN = 8,     /* linear, [0, 16] */
    QUOR_PARAM_XOVER_LOW = 9,       /* Hz, [20, 0.49 * rate] */
    QUOR_PARAM_XOVER_HIGH = 10,     /* Hz, [20, 0.49 * rate] */
    QUOR_PARAM_XOVER_SLOPE = 11,    /* flag: 48 dB/octave when set, else 24 */
    QUOR_PARAM_XOVER_GAIN_LOW = 12, /* linear, [0, 16] */
    QUOR_PARAM_XOVER_GAIN_MID = 13,
    QUOR_PARAM_XOVER_GAIN_HIGH = 14,
    QUOR_PARAM_XOVER_SOLO_LOW = 15, /* flag */
    QUOR_PARAM_XOVER_SOLO_MID = 16,
    QUOR_PARAM_XOVER_SOLO_HIGH = 17,
    QUOR_PARAM_LEVEL_MATCH = 18,   /* flag */
    QUOR_PARAM_BAND_GAIN = 19,     /* dB, [0, 24]: band-tool and trouble-bell depth */
    QUOR_PARAM_TRAINER = 20,       /* flag */
    QUOR_PARAM_LISTEN_FIRST = 21,  /* 21..27: listen mask bits, Sub .. Air */
    QUOR_PARAM_TROUBLE_FIRST = 28, /* 28..32: trouble bells 100, 250, 500, 4k, 6k */
    QUOR_PARAM_TROUBLE_CUT = 33,   /* flag: bells cut, else boost */
    QUOR_PARAM_SIMULATE = 34,      /* scene 0 (off) .. 10 */
    QUOR_PARAM_COUNT = 35
};

/* The high-pass filter is off at or below this frequency and the low-pass filter at or above
 * this one; the plug-in shows those ends as "Off". */
#define QUOR_HIGH_PASS_OFF_HZ 10.5f
#define QUOR_LOW_PASS_OFF_HZ 19990.0f

/* The published meter record: 32 consecutive 32-bit floats in this order. */
typedef struct QuorMeters
{
    float rmsL;               /*  0 */
    float rmsR;               /*  1 */
    float peakL;              /*  2  sample peak, 1 s fall */
    float peakR;              /*  3 */
    float corr;               /*  4  left-right correlation */
    float refRms;             /*  5  RMS of the reference mid */
    float refPeak;            /*  6 */
    float refCorr;            /*  7  output mid against reference mid */
    float refActive;          /*  8  1 when the last block had a reference */
    float refLowCorr;         /*  9  below 150 Hz */
    float refLowSum;          /* 10  dB, -60 .. +6 */
    float refLowBandSum[3];   /* 11-13  around 40, 70, 120 Hz, dB */
    float refLowBandLevel[3]; /* 14-16  output mid in those bands, dB power */
    float harshCrest[2];      /* 17-18  3 kHz, 7 kHz, dB */
    float harshLevel[2];      /* 19-20  dB power */
    float matchGain;          /* 21  linear */
    float truePeakL;          /* 22  linear, 0.2 s fall */
    float truePeakR;          /* 23 */
    float maxTruePeak;        /* 24  since the last statistics reset */
    float clips;              /* 25  clipped frames since the last statistics reset */
    float lufsM;              /* 26  -100 = none */
    float lufsS;              /* 27 */
    float lufsI;              /* 28 */
    float lra;                /* 29  LU */
    float maxM;               /* 30 */
    float maxS;               /* 31 */
} QuorMeters;

#define QUOR_METER_COUNT 32

/* Lifecycle. The block-size hint is ignored; a rate that is not finite and above 1000
 * becomes 48000. create never returns null. */
QuorEngine* quor_engine_create (uint64_t max_block_frames, float sample_rate) QUOR_NOEXCEPT;
void quor_engine_destroy (QuorEngine* engine) QUOR_NOEXCEPT;
void quor_engine_prepare (QuorEngine* engine, uint64_t max_block_frames, float sample_rate) QUOR_NOEXCEPT;
void quor_engine_reset (QuorEngine* engine) QUOR_NOEXCEPT;

/* Audio thread. Non-finite values and indices above 34 are ignored. */
void quor_engine_set_parameter (QuorEngine* engine, uint32_t index, float value) QUOR_NOEXCEPT;

/* Processes left and right in place. A reference exists only when both reference
 * pointers are non-null; reference buffers are never modified. */
void quor_engine_process_with_reference (QuorEngine* engine, float* left, float* right,
                                         const float* reference_left, const float* reference_right,
                                         uint64_t frames) QUOR_NOEXCEPT;

/* Any thread. */
void quor_engine_get_meters (const QuorEngine* engine, QuorMeters* out) QUOR_NOEXCEPT;
void quor_engine_reset_stats (QuorEngine* engine) QUOR_NOEXCEPT;
float quor_engine_sample_rate (const QuorEngine* engine) QUOR_NOEXCEPT;

/* Scope rings: 524288 stereo frames each (main = processed output, reference);
 * positions run 0 .. 524287 and differences are taken modulo 524288. */
#define QUOR_SCOPE_RING_FRAMES 524288u
#define QUOR_SCOPE_CAPACITY 262144u

uint64_t quor_engine_scope_capacity (void) QUOR_NOEXCEPT;
uint64_t quor_engine_scope_position (const QuorEngine* engine) QUOR_NOEXCEPT;

/* Newest min(frames, 524288) frames of the main ring, oldest first, interleaved into
 * destination (2 * frames floats). Returns the frames written. */
uint64_t quor_engine_copy_scope (const QuorEngine* engine, float* destination, uint64_t frames) QUOR_NOEXCEPT;

/* A window of the main ring ending at the newest frame, or aligned on a transient when
 * trigger is true, into `points` stereo points (2 * points floats): raw when the window
 * fits, else min/max columns. The reference ring's window with the same start goes to
 * reference_destination when it is not null. Returns the points written to destination. */
uint64_t quor_engine_copy_scope_window (const QuorEngine* engine, float* destination,
                                        float* reference_destination, uint64_t points,
                                        uint64_t window_frames, bool trigger) QUOR_NOEXCEPT;

/* The same with the window's first frame given (taken modulo 524288). */
uint64_t quor_engine_copy_scope_window_at (const QuorEngine* engine, float* destination,
                                           float* reference_destination, uint64_t points,
                                           uint64_t window_frames, uint64_t start_frame) QUOR_NOEXCEPT;

#ifdef __cplusplus
}
#endif

/* Spectrum analyser, chroma, key and band dynamics; loudness of a stretch of output. */
#if defined(__has_include)
#if __has_include("quor_analyser.h")
#include "quor_analyser.h"
#endif
#if __has_include("quor_stretch_loudness.h")
#include "quor_stretch_loudness.h"
#endif
#endif

#endif /* QUOR_DSP_H */
