#pragma once

// The vector vocabulary for AVX2: eight floats or four doubles per register, in the names of
// SseOps.h. Included only by the translation units built for AVX2 (the *Avx2.cpp files of
// Source/Dsp/), which are called only where the processor has it.
//
// Everything here has internal linkage and uses no out-of-line library templates: an inline
// function or template instance with external linkage compiled for AVX2 could be the copy the
// linker keeps for callers on a processor without it.

#include <immintrin.h>

#include <cstddef>

namespace kelvaro::simd
{
namespace
{
    /** Eight floats in one register. */
    struct Avx2Floats
    {
        using Vector = __m256;
        using Mask = __m256;
        static constexpr size_t width = 8;

        static Vector set (float v) noexcept                    { return _mm256_set1_ps (v); }
        static Vector load (const float* p) noexcept            { return _mm256_loadu_ps (p); }
        static void store (float* p, Vector v) noexcept         { _mm256_storeu_ps (p, v); }
        static Vector add (Vector a, Vector b) noexcept         { return _mm256_add_ps (a, b); }
        static Vector sub (Vector a, Vector b) noexcept         { return _mm256_sub_ps (a, b); }
        static Vector mul (Vector a, Vector b) noexcept         { return _mm256_mul_ps (a, b); }
        static Vector div (Vector a, Vector b) noexcept         { return _mm256_div_ps (a, b); }

        static Vector powerOfTwo (Vector wholeNumber) noexcept
        {
            const auto exponent = _mm256_add_epi32 (_mm256_cvttps_epi32 (wholeNumber), _mm256_set1_epi32 (127));
            return _mm256_castsi256_ps (_mm256_slli_epi32 (exponent, 23));
        }

        static Mask within (Vector v, Vector lo, Vector hi) noexcept
        {
            return _mm256_and_ps (_mm256_cmp_ps (v, lo, _CMP_GE_OQ), _mm256_cmp_ps (v, hi, _CMP_LE_OQ));
        }

        static unsigned laneBits (Mask m) noexcept              { return (unsigned) _mm256_movemask_ps (m); }
    };
}
} // namespace kelvaro::simd
