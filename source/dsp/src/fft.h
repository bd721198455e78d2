// Forward real-input FFT of one power-of-two size, planned once.
#pragma once

#include <cstddef>

namespace quor
{

class RealFft
{
public:
    // Plans the transform and allocates its buffers; not for the audio thread.
    explicit RealFft (std::size_t size);
    ~RealFft();
    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    std::size_t size() const { return size_; }
    // size real samples, filled by the caller before forward().
    float* input() { return input_; }
    // size / 2 + 1 complex values as interleaved (re, im): X_k = sum x[n] e^(-2 pi i k n / N), unnormalised.
    const float* output() const { return output_; }

    // False when the transform could not be planned; output is then left as it was.
    bool forward();

private:
    std::size_t size_;
    float* input_ = nullptr;
    float* output_ = nullptr;
    void* plan_ = nullptr;
};

} // namespace quor
