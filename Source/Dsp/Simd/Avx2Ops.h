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

    /** Four doubles in one register. */
    struct Avx2Doubles
    {
        using Vector = __m256d;
        using Mask = __m256d;
        static constexpr size_t width = 4;

        static Vector set (double v) noexcept                   { return _mm256_set1_pd (v); }
        static Vector zero() noexcept                           { return _mm256_setzero_pd(); }

        /** The lanes' values, built in registers. */
        static Vector fromLanes (const double (&v)[width]) noexcept { return _mm256_setr_pd (v[0], v[1], v[2], v[3]); }

        /** A mask of the lanes given as true, built in registers. */
        static Mask maskOf (const bool (&m)[width]) noexcept
        {
            return _mm256_castsi256_pd (_mm256_setr_epi64x (m[0] ? -1 : 0, m[1] ? -1 : 0, m[2] ? -1 : 0, m[3] ? -1 : 0));
        }

        static Vector loadAligned (const double* p) noexcept    { return _mm256_load_pd (p); }
        static void storeAligned (double* p, Vector v) noexcept { _mm256_store_pd (p, v); }

        static Vector add (Vector a, Vector b) noexcept         { return _mm256_add_pd (a, b); }
        static Vector sub (Vector a, Vector b) noexcept         { return _mm256_sub_pd (a, b); }
        static Vector mul (Vector a, Vector b) noexcept         { return _mm256_mul_pd (a, b); }

        static Mask equal (Vector a, Vector b) noexcept         { return _mm256_cmp_pd (a, b, _CMP_EQ_OQ); }
        static Mask both (Mask a, Mask b) noexcept              { return _mm256_and_pd (a, b); }
        static Vector keepWhere (Mask m, Vector v) noexcept     { return _mm256_and_pd (v, m); }

        /** a where the mask is set, b elsewhere. */
        static Vector select (Mask m, Vector a, Vector b) noexcept  { return _mm256_blendv_pd (b, a, m); }

        /** x, v0, v1, v2: each lane moved up by one, x into lane 0. */
        static Vector shiftUp (Vector v, double x) noexcept
        {
            return _mm256_blend_pd (_mm256_permute4x64_pd (v, _MM_SHUFFLE (2, 1, 0, 0)), _mm256_set1_pd (x), 0b0001);
        }

        /** Lane i of v. */
        template <int i>
        static double lane (Vector v) noexcept
        {
            const auto half = _mm256_extractf128_pd (v, i / 2);
            return _mm_cvtsd_f64 (i % 2 == 0 ? half : _mm_unpackhi_pd (half, half));
        }
    };
}
} // namespace kelvaro::simd
