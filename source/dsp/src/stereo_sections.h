// Filter sections run on two signals at once (left and right, or output and reference)
// that share coefficients. The two lanes go through the same operations in the same
// order as run() in biquad.h, two at a time where the processor has packed doubles.
// Cascades and split pairs run in one loop, so their recursions overlap.
#pragma once

#include <cstddef>

#include "biquad.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUOR_PACKED_DOUBLES 1
#endif

namespace quor
{

#ifdef QUOR_PACKED_DOUBLES
struct Lanes
{
    __m128d v;
};
inline Lanes lanes (double a, double b) { return { _mm_set_pd (b, a) }; }
inline Lanes splat (double x) { return { _mm_set1_pd (x) }; }
inline Lanes operator+ (Lanes a, Lanes b) { return { _mm_add_pd (a.v, b.v) }; }
inline Lanes operator- (Lanes a, Lanes b) { return { _mm_sub_pd (a.v, b.v) }; }
inline Lanes operator* (Lanes a, Lanes b) { return { _mm_mul_pd (a.v, b.v) }; }
inline double first (Lanes a) { return _mm_cvtsd_f64 (a.v); }
inline double second (Lanes a) { return _mm_cvtsd_f64 (_mm_unpackhi_pd (a.v, a.v)); }
#else
struct Lanes
{
    double a, b;
};
inline Lanes lanes (double a, double b) { return { a, b }; }
inline Lanes splat (double x) { return { x, x }; }
inline Lanes operator+ (Lanes x, Lanes y) { return { x.a + y.a, x.b + y.b }; }
inline Lanes operator- (Lanes x, Lanes y) { return { x.a - y.a, x.b - y.b }; }
inline Lanes operator* (Lanes x, Lanes y) { return { x.a * y.a, x.b * y.b }; }
inline double first (Lanes x) { return x.a; }
inline double second (Lanes x) { return x.b; }
#endif

// One section's coefficients and its memories for both lanes, held in registers.
struct LaneSection
{
    Lanes b0, b1, b2, a1, a2, s1, s2;

    void load (const Biquad& c, const BiquadMemory& m1, const BiquadMemory& m2)
    {
        b0 = splat (c.b0);
        b1 = splat (c.b1);
        b2 = splat (c.b2);
        a1 = splat (c.a1);
        a2 = splat (c.a2);
        s1 = lanes (m1.s1, m2.s1);
        s2 = lanes (m1.s2, m2.s2);
    }

    // Different coefficients per lane (two filters on one signal).
    void load (const Biquad& c1, const Biquad& c2, const BiquadMemory& m1, const BiquadMemory& m2)
    {
        b0 = lanes (c1.b0, c2.b0);
        b1 = lanes (c1.b1, c2.b1);
        b2 = lanes (c1.b2, c2.b2);
        a1 = lanes (c1.a1, c2.a1);
        a2 = lanes (c1.a2, c2.a2);
        s1 = lanes (m1.s1, m2.s1);
        s2 = lanes (m1.s2, m2.s2);
    }

    Lanes run (Lanes x)
    {
        const Lanes y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void store (BiquadMemory& m1, BiquadMemory& m2) const
    {
        m1.s1 = first (s1);
        m1.s2 = first (s2);
        m2.s1 = second (s1);
        m2.s2 = second (s2);
    }
};

inline Lanes load (const float* a, const float* b, std::size_t i) { return lanes (a[i], b[i]); }
inline void put (Lanes x, float* a, float* b, std::size_t i)
{
    a[i] = static_cast<float> (first (x));
    b[i] = static_cast<float> (second (x));
}

// N sections in cascade on a stereo slice in place; section s uses c[s], ml[s], mr[s].
template <int N>
void run_cascade (const Biquad* c, BiquadMemory* ml, BiquadMemory* mr, float* left, float* right,
                  std::size_t frames)
{
    LaneSection sec[N];
    for (int s = 0; s < N; ++s) sec[s].load (c[s], ml[s], mr[s]);
    for (std::size_t i = 0; i < frames; ++i)
    {
        Lanes x = load (left, right, i);
        for (int s = 0; s < N; ++s) x = sec[s].run (x);
        put (x, left, right, i);
    }
    for (int s = 0; s < N; ++s) sec[s].store (ml[s], mr[s]);
}

// Memories of an N-section cascade for both channels.
template <int N>
struct CascadeMemory
{
    BiquadMemory l[N], r[N];

    void clear()
    {
        for (int s = 0; s < N; ++s)
        {
            l[s].clear();
            r[s].clear();
        }
    }
    void clear_if_not_finite()
    {
        for (int s = 0; s < N; ++s)
        {
            l[s].clear_if_not_finite();
            r[s].clear_if_not_finite();
        }
    }
};

// The input through a low-pass cascade and a high-pass cascade side by side. Without Sum
// the two parts go to low and high; with Sum their sum goes to low (high is unused).
// Outputs may be the input buffers.
template <int N, bool Sum, int M>
void split (const Biquad* lp, const Biquad* hp, CascadeMemory<M>& lp_mem, CascadeMemory<M>& hp_mem,
            const float* in_l, const float* in_r, float* low_l, float* low_r, float* high_l, float* high_r,
            std::size_t frames)
{
    static_assert (N <= M, "more sections than memories");
    LaneSection l[N], h[N];
    for (int s = 0; s < N; ++s)
    {
        l[s].load (lp[s], lp_mem.l[s], lp_mem.r[s]);
        h[s].load (hp[s], hp_mem.l[s], hp_mem.r[s]);
    }
    for (std::size_t i = 0; i < frames; ++i)
    {
        const Lanes x = load (in_l, in_r, i);
        Lanes a = x, b = x;
        for (int s = 0; s < N; ++s)
        {
            a = l[s].run (a);
            b = h[s].run (b);
        }
        if (Sum)
        {
            // each part rounded to float first, as when the two are summed from buffers
            const float al = static_cast<float> (first (a)), ar = static_cast<float> (second (a));
            const float bl = static_cast<float> (first (b)), br = static_cast<float> (second (b));
            low_l[i] = al + bl;
            low_r[i] = ar + br;
        }
        else
        {
            put (a, low_l, low_r, i);
            put (b, high_l, high_r, i);
        }
    }
    for (int s = 0; s < N; ++s)
    {
        l[s].store (lp_mem.l[s], lp_mem.r[s]);
        h[s].store (hp_mem.l[s], hp_mem.r[s]);
    }
}

} // namespace quor
