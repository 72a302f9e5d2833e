#pragma once

// The vector vocabulary for AVX2: eight floats per register, in the names of SseOps.h. Included
// only by the translation unit built for AVX2 (TubeStageAvx2.cpp), which is called only where
// the processor has it.
//
// Everything here has internal linkage and uses no out-of-line library templates: an inline
// function or template instance with external linkage compiled for AVX2 could be the copy the
// linker keeps for callers on a processor without it.

#include <immintrin.h>
#include <sleef.h>

#include <cstddef>

namespace kelvaro::simd
{
namespace
{
    /** Eight floats in one register. */
    struct Avx2Floats
    {
        using Vector = __m256;
        static constexpr size_t width = 8;

        static Vector set (float v) noexcept                    { return _mm256_set1_ps (v); }
        static Vector load (const float* p) noexcept            { return _mm256_loadu_ps (p); }
        static void store (float* p, Vector v) noexcept         { _mm256_storeu_ps (p, v); }
        static Vector add (Vector a, Vector b) noexcept         { return _mm256_add_ps (a, b); }
        static Vector mul (Vector a, Vector b) noexcept         { return _mm256_mul_ps (a, b); }
        static Vector div (Vector a, Vector b) noexcept         { return _mm256_div_ps (a, b); }
        static Vector tanh (Vector a) noexcept                  { return Sleef_tanhf8_u10avx2 (a); }
        static Vector sin (Vector a) noexcept                   { return Sleef_sinf8_u10avx2 (a); }
        static Vector pow (Vector a, Vector b) noexcept         { return Sleef_powf8_u10avx2 (a, b); }
    };
}
} // namespace kelvaro::simd
