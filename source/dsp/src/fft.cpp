#include "fft.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>
#include <cstdlib>

namespace quor
{
namespace
{

// FFTW's planner keeps process-wide tables and is not thread-safe; only planning and plan
// destruction take this lock, never execution, and both happen off the audio thread.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

RealFft::RealFft (std::size_t size) : size_ (size)
{
    input_ = fftwf_alloc_real (size);
    output_ = reinterpret_cast<float*> (fftwf_alloc_complex (size / 2 + 1));
    if (input_ == nullptr || output_ == nullptr) std::abort(); // the library has no error return for memory
    std::fill (input_, input_ + size, 0.0f);
    std::fill (output_, output_ + 2 * (size / 2 + 1), 0.0f);
    // FFTW_ESTIMATE: measured planning costs 0.15-0.9 s per size on the message thread for at
    // most 1.7x faster transforms, and estimated plans are deterministic.
    std::lock_guard<std::mutex> lock (plannerMutex());
    plan_ = fftwf_plan_dft_r2c_1d (static_cast<int> (size), input_, reinterpret_cast<fftwf_complex*> (output_),
                                   FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
}

RealFft::~RealFft()
{
    if (plan_ != nullptr)
    {
        std::lock_guard<std::mutex> lock (plannerMutex());
        fftwf_destroy_plan (static_cast<fftwf_plan> (plan_));
    }
    fftwf_free (output_);
    fftwf_free (input_);
}

bool RealFft::forward()
{
    if (plan_ == nullptr) return false;
    fftwf_execute (static_cast<fftwf_plan> (plan_));
    return true;
}

} // namespace quor
