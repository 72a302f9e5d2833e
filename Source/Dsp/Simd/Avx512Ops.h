#pragma once

// The vector vocabulary for AVX-512 (F): sixteen floats or eight doubles per register, in the
// names of SseOps.h. Included only by the translation units built for AVX-512 (the *Avx512.cpp
// files of Source/Dsp/), which are called only where the processor has it. Internal linkage
// throughout, as in Avx2Ops.h.

#include <immintrin.h>

#include <cstddef>

namespace kelvaro::simd
{
namespace
{
    /** Sixteen floats in one register. */
    struct Avx512Floats
    {
        using Vector = __m512;
        using Mask = __mmask16;
        static constexpr size_t width = 16;

        static Vector set (float v) noexcept                    { return _mm512_set1_ps (v); }
        static Vector load (const float* p) noexcept            { return _mm512_loadu_ps (p); }
        static void store (float* p, Vector v) noexcept         { _mm512_storeu_ps (p, v); }
        static Vector add (Vector a, Vector b) noexcept         { return _mm512_add_ps (a, b); }
        static Vector sub (Vector a, Vector b) noexcept         { return _mm512_sub_ps (a, b); }
        static Vector mul (Vector a, Vector b) noexcept         { return _mm512_mul_ps (a, b); }
        static Vector div (Vector a, Vector b) noexcept         { return _mm512_div_ps (a, b); }

        // The zero-masked forms of the conversion and the shift, with every lane selected: the
        // plain ones pass GCC 12 an undefined register it warns about.
        static Vector powerOfTwo (Vector wholeNumber) noexcept
        {
            constexpr __mmask16 all = 0xffff;
            const auto exponent = _mm512_add_epi32 (_mm512_maskz_cvttps_epi32 (all, wholeNumber), _mm512_set1_epi32 (127));
            return _mm512_castsi512_ps (_mm512_maskz_slli_epi32 (all, exponent, 23));
        }

        static Mask within (Vector v, Vector lo, Vector hi) noexcept
        {
            return _mm512_cmp_ps_mask (v, lo, _CMP_GE_OQ) & _mm512_cmp_ps_mask (v, hi, _CMP_LE_OQ);
        }

        static unsigned laneBits (Mask m) noexcept              { return (unsigned) m; }
    };
}
} // namespace kelvaro::simd
