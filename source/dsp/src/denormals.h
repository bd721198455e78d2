// Decaying filter memories reach subnormal numbers a few seconds into silence, and
// arithmetic on them is many times slower. While the engine processes, subnormal results
// and inputs are taken as zero; the caller's floating-point mode is restored afterwards.
#pragma once

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>

namespace quor
{
class FlushSubnormals
{
public:
    FlushSubnormals() : saved_ (_mm_getcsr()) { _mm_setcsr (saved_ | kFlushToZero | kDenormalsAreZero); }
    ~FlushSubnormals() { _mm_setcsr (saved_); }
    FlushSubnormals (const FlushSubnormals&) = delete;
    FlushSubnormals& operator= (const FlushSubnormals&) = delete;

private:
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned saved_;
};
} // namespace quor
#else
namespace quor
{
struct FlushSubnormals
{};
} // namespace quor
#endif
