/* Spectrum analysers, chroma and key, and per-band dynamics of an engine's scope ring.
   Plain C interface; every function tolerates null handles and pointers. */
#ifndef QUOR_ANALYSER_H
#define QUOR_ANALYSER_H

#include "quor_dsp.h" /* QuorEngine, QUOR_NOEXCEPT; its include guard stops the loop back here */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuorAnalyser QuorAnalyser;

/* One frequency band of quor_engine_band_dynamics. */
typedef struct QuorBandDynamics
{
    float transientDb; /* 95th-percentile over median 10 ms mid power, 0 to 40 dB */
    float correlation; /* of the band-filtered left and right, -1 to 1 */
    float midDb;       /* mean power of (L + R) / 2, at least -140 dB */
    float sideDb;      /* mean power of (L - R) / 2, at least -140 dB */
} QuorBandDynamics;

enum
{
    QUOR_ANALYSER_SOURCE_MAIN = 0, /* any value but 1 reads the main ring */
    QUOR_ANALYSER_SOURCE_REFERENCE = 1,
    QUOR_ANALYSER_CHANNEL_LEFT = 0,
    QUOR_ANALYSER_CHANNEL_RIGHT = 1,
    QUOR_ANALYSER_CHANNEL_MID = 2, /* any value but 0, 1 and 3 reads mid */
    QUOR_ANALYSER_CHANNEL_SIDE = 3,
    QUOR_ANALYSER_PEAK_FOLLOW = 0,
    QUOR_ANALYSER_PEAK_FALL = 1,
    QUOR_ANALYSER_PEAK_HOLD = 2,
    QUOR_BAND_DYNAMICS_BANDS = 7
};

/* size is raised to a power of two within [256, 65536]; a rate that is not finite and above 1000 becomes 48000.
   Creation plans the FFT and allocates every buffer; it must not run on the audio thread. */
QuorAnalyser* quor_analyser_create (uint64_t size, float sample_rate) QUOR_NOEXCEPT;
void quor_analyser_destroy (QuorAnalyser* analyser) QUOR_NOEXCEPT;

uint64_t quor_analyser_bins (const QuorAnalyser* analyser) QUOR_NOEXCEPT;  /* N / 2 + 1 */
uint64_t quor_analyser_block (const QuorAnalyser* analyser) QUOR_NOEXCEPT; /* N */

/* Newest N frames of the chosen ring; averaging 0 behaves like 1. Returns bins, 0 for a null analyser or engine. */
uint64_t quor_analyser_compute (QuorAnalyser* analyser, const QuorEngine* engine, uint32_t source,
                                uint32_t channel, uint32_t averaging) QUOR_NOEXCEPT;
/* Plain mean of the power spectra of half-overlapping windows covering the newest span frames. */
uint64_t quor_analyser_compute_span (QuorAnalyser* analyser, const QuorEngine* engine, uint32_t source,
                                     uint32_t channel, uint64_t span) QUOR_NOEXCEPT;

/* Copies min(maximum, bins) display and peak values (dB) into each non-null destination and returns that count. */
uint64_t quor_analyser_read (const QuorAnalyser* analyser, float* display, float* peak, uint64_t maximum) QUOR_NOEXCEPT;

/* Copies min(maximum, bins) display values as power (10^(dB / 10) of what quor_analyser_read gives, floor
   included) and returns that count: for folding bins into wider bands without a logarithm and back per bin. */
uint64_t quor_analyser_read_power (const QuorAnalyser* analyser, float* display_power, uint64_t maximum) QUOR_NOEXCEPT;
void quor_analyser_reset (QuorAnalyser* analyser) QUOR_NOEXCEPT;
void quor_analyser_reset_peak (QuorAnalyser* analyser) QUOR_NOEXCEPT;
/* peak_mode 0 follow, 1 fall 0.25 dB per compute, 2 hold; tilt in dB per octave pivoting at 1 kHz; smoothing in octaves. */
void quor_analyser_set_display (QuorAnalyser* analyser, uint32_t peak_mode, float tilt, float smoothing) QUOR_NOEXCEPT;

/* 12 pitch-class values (C first) from the averaged power between 55 Hz and 5 kHz, summing to 1 when any energy. */
void quor_analyser_chroma (const QuorAnalyser* analyser, float* chroma12) QUOR_NOEXCEPT;

/* Key 0-11 major C..B, 12-23 minor C..B, by correlation with the Krumhansl-Kessler profiles.
   Null chroma returns 0 and writes nothing; each out pointer may be null. */
uint32_t quor_key_estimate (const float* chroma12, float* best_correlation, float* margin, uint32_t* runner_up) QUOR_NOEXCEPT;

/* Seven bands over the newest window frames (limited to [1024, 131072]) of the main ring.
   Returns 7, or 0 with nothing written when the engine or destination is null or capacity is below 7. */
uint64_t quor_engine_band_dynamics (const QuorEngine* engine, uint64_t window, QuorBandDynamics* destination,
                                    uint64_t capacity) QUOR_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
