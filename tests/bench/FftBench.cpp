// Forward real-input FFT candidates for the spectrum analyser, timed side by side.
// Each candidate is checked against a naive DFT (N up to 1024) before it is timed;
// its worst error relative to the spectrum's largest magnitude is reported as "relErr".
#include <benchmark/benchmark.h>

#include <fftw3.h>
#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

namespace
{

// The seed depends only on n, so all candidates of one size transform the same signal and their
// relErr values can be compared.
std::vector<float> noise (int n)
{
    std::mt19937 rng (1234u + static_cast<unsigned> (n));
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x (static_cast<size_t> (n));
    for (auto& v : x) v = dist (rng);
    return x;
}

// The reference result, summed directly in double precision. Only bins 0 to n/2 are kept, because
// the spectrum of a real signal mirrors itself above that; n = 8 gives 5 bins.
std::vector<std::complex<double>> naiveDft (const std::vector<float>& x)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> out (n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k)
    {
        std::complex<double> sum = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            // Whole turns are dropped before the angle is formed, which keeps it below one turn
            // and cos and sin accurate. With n = 8, k = 3, i = 5, the product 15 becomes 7, the
            // same angle.
            const double phase = -2.0 * M_PI * static_cast<double> ((k * i) % n) / static_cast<double> (n);
            sum += static_cast<double> (x[i]) * std::complex<double> (std::cos (phase), std::sin (phase));
        }
        out[k] = sum;
    }
    return out;
}

// Out needs [0] for the real and [1] for the imaginary part, which fftwf_complex and KissPair both
// offer. got must hold x.size() / 2 + 1 bins.
template <typename Out>
double relativeError (const std::vector<float>& x, const Out* got)
{
    const auto want = naiveDft (x);
    double maxMag = 0.0, maxErr = 0.0;
    for (size_t k = 0; k < want.size(); ++k)
    {
        maxMag = std::max (maxMag, std::abs (want[k]));
        const std::complex<double> g (got[k][0], got[k][1]);
        maxErr = std::max (maxErr, std::abs (g - want[k]));
    }
    // An all-zero spectrum has no magnitude to divide by, so the absolute error is returned
    // instead.
    return maxMag > 0.0 ? maxErr / maxMag : maxErr;
}

// Gives KISS FFT's r and i fields the indexed access relativeError expects.
struct KissPair
{
    float v[2];
    float operator[] (int i) const { return v[i]; }
};

// FFTW's planner is not thread-safe; benchmarks run on one thread but keep the habit.
std::mutex plannerMutex;

// planSeconds caps the planner's search; a negative value means no limit.
void fftwBench (benchmark::State& state, unsigned flags, double planSeconds = -1.0)
{
    const int n = static_cast<int> (state.range (0));
    float* in = fftwf_alloc_real (static_cast<size_t> (n));
    fftwf_complex* out = fftwf_alloc_complex (static_cast<size_t> (n / 2 + 1));
    fftwf_plan plan;
    {
        std::lock_guard<std::mutex> lock (plannerMutex);
        // Wisdom left by an earlier benchmark could hand this one a better plan than its own flags
        // would find, so each starts from none.
        fftwf_forget_wisdom();
        fftwf_set_timelimit (planSeconds);
        plan = fftwf_plan_dft_r2c_1d (n, in, out, flags);
        // The limit is global to FFTW, so it is lifted again for whoever plans next.
        fftwf_set_timelimit (-1.0);
    }
    // The input is filled after planning because FFTW_MEASURE overwrites both arrays while it
    // tries plans. Executing this out-of-place real transform leaves the input intact, so the loop
    // can repeat it without a refill.
    const auto x = noise (n);
    std::copy (x.begin(), x.end(), in);
    fftwf_execute (plan);
    // The check grows with the square of n: about 525,000 terms at 1024, but over two billion at
    // 65536. Larger sizes therefore report no relErr.
    if (n <= 1024) state.counters["relErr"] = relativeError (x, out);

    for (auto _ : state)
    {
        fftwf_execute (plan);
        benchmark::DoNotOptimize (out);
        benchmark::ClobberMemory();
    }
    {
        // Destroying a plan touches the planner's shared data, so it takes the same lock as
        // creating one; only execution is thread-safe.
        std::lock_guard<std::mutex> lock (plannerMutex);
        fftwf_destroy_plan (plan);
    }
    fftwf_free (out);
    fftwf_free (in);
}

void BM_FftwEstimate (benchmark::State& state) { fftwBench (state, FFTW_ESTIMATE); }
void BM_FftwMeasure (benchmark::State& state) { fftwBench (state, FFTW_MEASURE); }
void BM_FftwMeasure50ms (benchmark::State& state) { fftwBench (state, FFTW_MEASURE, 0.05); }

void BM_KissFft (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    // The 0 selects the forward transform, and the null buffer makes the library allocate the
    // configuration, freed below. The real transform needs an even n.
    kiss_fftr_cfg cfg = kiss_fftr_alloc (n, 0, nullptr, nullptr);
    std::vector<kiss_fft_cpx> out (static_cast<size_t> (n / 2 + 1));
    const auto x = noise (n);
    kiss_fftr (cfg, x.data(), out.data());
    if (n <= 1024)
    {
        std::vector<KissPair> pairs (out.size());
        for (size_t k = 0; k < out.size(); ++k) pairs[k] = { { out[k].r, out[k].i } };
        state.counters["relErr"] = relativeError (x, pairs.data());
    }
    for (auto _ : state)
    {
        kiss_fftr (cfg, x.data(), out.data());
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    kiss_fftr_free (cfg);
}

// What creating an analyser pays once: the plan itself (from no wisdom, so the first of its size).
void fftwPlanBench (benchmark::State& state, unsigned flags, double planSeconds)
{
    const int n = static_cast<int> (state.range (0));
    // The buffers are never filled, since nothing is executed; the planner only needs their
    // addresses and room to write.
    float* in = fftwf_alloc_real (static_cast<size_t> (n));
    fftwf_complex* out = fftwf_alloc_complex (static_cast<size_t> (n / 2 + 1));
    for (auto _ : state)
    {
        // Without this, the second iteration would find the first one's wisdom and skip the search
        // being timed. Clearing it and destroying the plan are timed too.
        fftwf_forget_wisdom();
        fftwf_set_timelimit (planSeconds);
        fftwf_plan plan = fftwf_plan_dft_r2c_1d (n, in, out, flags);
        fftwf_set_timelimit (-1.0);
        fftwf_destroy_plan (plan);
    }
    fftwf_free (out);
    fftwf_free (in);
}

void BM_FftwPlanEstimate (benchmark::State& state) { fftwPlanBench (state, FFTW_ESTIMATE, -1.0); }
void BM_FftwPlanMeasure (benchmark::State& state) { fftwPlanBench (state, FFTW_MEASURE, -1.0); }
void BM_FftwPlanMeasure50ms (benchmark::State& state) { fftwPlanBench (state, FFTW_MEASURE, 0.05); }

} // namespace

BENCHMARK (BM_FftwEstimate)->Arg (256)->Arg (1024)->Arg (8192)->Arg (65536);
BENCHMARK (BM_FftwMeasure)->Arg (256)->Arg (1024)->Arg (8192)->Arg (65536);
BENCHMARK (BM_FftwMeasure50ms)->Arg (256)->Arg (1024)->Arg (8192)->Arg (65536);
BENCHMARK (BM_KissFft)->Arg (256)->Arg (1024)->Arg (8192)->Arg (65536);
// With the count fixed at 3, a slow plan is made three times instead of being repeated until a
// minimum time is reached.
BENCHMARK (BM_FftwPlanEstimate)->Arg (1024)->Arg (8192)->Arg (65536)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_FftwPlanMeasure)->Arg (1024)->Arg (8192)->Arg (65536)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_FftwPlanMeasure50ms)->Arg (1024)->Arg (8192)->Arg (65536)->Unit (benchmark::kMillisecond)->Iterations (3);
