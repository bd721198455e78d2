// Pink noise: xorshift32 white noise through Paul Kellet's refined pink filter.
// Used by the trainer and by the simulation scenes; each user seeds its own.
#pragma once

#include <cstdint>

namespace quor
{

class PinkNoise
{
public:
    explicit PinkNoise (std::uint32_t seed) : state_ (seed) {}

    float next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        const float white = static_cast<float> (state_) * 2.3283064365386963e-10f * 2.0f - 1.0f;
        p0_ = 0.99886f * p0_ + 0.0555179f * white;
        p1_ = 0.99332f * p1_ + 0.0750759f * white;
        p2_ = 0.96900f * p2_ + 0.1538520f * white;
        p3_ = 0.86650f * p3_ + 0.3104856f * white;
        p4_ = 0.55000f * p4_ + 0.5329522f * white;
        p5_ = -0.7616f * p5_ - 0.0168980f * white;
        const float sum = p0_ + p1_ + p2_ + p3_ + p4_ + p5_ + p6_ + 0.5362f * white;
        p6_ = 0.115926f * white;
        return sum * 0.11f;
    }

    // Clears the pink filter; the xorshift state runs on.
    void clear_filter() { p0_ = p1_ = p2_ = p3_ = p4_ = p5_ = p6_ = 0.0f; }

private:
    std::uint32_t state_;
    float p0_ = 0.0f, p1_ = 0.0f, p2_ = 0.0f, p3_ = 0.0f, p4_ = 0.0f, p5_ = 0.0f, p6_ = 0.0f;
};

} // namespace quor
