#pragma once

// The vector vocabulary for SSE2, which every x86-64 processor has: four floats or two doubles
// per register. Private to the DSP units' .cpp files; no public header includes it.
//
// Each struct names one register type and the operations the DSP code uses on it, as static
// functions. Code written against these names (curveOf, biquadStep, finiteOrZero, ...) is
// written once for every width; a wider instruction set gets its own header and its own
// translation unit. Everything has internal linkage (see Avx2Ops.h: why).

#include <immintrin.h>

#include <cstddef>

namespace kelvaro::simd
{
namespace
{
    /** Four floats in one register. */
    struct SseFloats
    {
        using Vector = __m128;
        using Mask = __m128;   // all bits set in a lane where a condition holds
        static constexpr size_t width = 4;

        static Vector set (float v) noexcept                            { return _mm_set1_ps (v); }
        static Vector setLanes (float a, float b, float c, float d) noexcept { return _mm_setr_ps (a, b, c, d); }
        static Vector zero() noexcept                                   { return _mm_setzero_ps(); }
        static Vector load (const float* p) noexcept                    { return _mm_loadu_ps (p); }
        static void store (float* p, Vector v) noexcept                 { _mm_storeu_ps (p, v); }

        /** Two floats into the lower lanes, the upper ones 0; and the lower two lanes stored. */
        static Vector loadLowerPair (const float* p) noexcept
        {
            return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (p));
        }

        static void storeLowerPair (float* p, Vector v) noexcept        { _mm_storel_pi (reinterpret_cast<__m64*> (p), v); }

        /** One float into lane 0, the others 0; and lane 0 stored. */
        static Vector loadFirst (const float* p) noexcept               { return _mm_load_ss (p); }
        static void storeFirst (float* p, Vector v) noexcept            { _mm_store_ss (p, v); }

        static Vector add (Vector a, Vector b) noexcept                 { return _mm_add_ps (a, b); }
        static Vector sub (Vector a, Vector b) noexcept                 { return _mm_sub_ps (a, b); }
        static Vector mul (Vector a, Vector b) noexcept                 { return _mm_mul_ps (a, b); }
        static Vector div (Vector a, Vector b) noexcept                 { return _mm_div_ps (a, b); }


        /** 2 to the power of each lane, which must hold a whole number from -126 to 127. */
        static Vector powerOfTwo (Vector wholeNumber) noexcept
        {
            const auto exponent = _mm_add_epi32 (_mm_cvttps_epi32 (wholeNumber), _mm_set1_epi32 (127));
            return _mm_castsi128_ps (_mm_slli_epi32 (exponent, 23));
        }

        static Mask equal (Vector a, Vector b) noexcept                 { return _mm_cmpeq_ps (a, b); }
        static Mask less (Vector a, Vector b) noexcept                  { return _mm_cmplt_ps (a, b); }
        static Mask greater (Vector a, Vector b) noexcept               { return _mm_cmpgt_ps (a, b); }
        static Mask both (Mask a, Mask b) noexcept                      { return _mm_and_ps (a, b); }
        static Mask either (Mask a, Mask b) noexcept                    { return _mm_or_ps (a, b); }

        /** The lanes where lo <= v <= hi (never a NaN's). */
        static Mask within (Vector v, Vector lo, Vector hi) noexcept     { return _mm_and_ps (_mm_cmpge_ps (v, lo), _mm_cmple_ps (v, hi)); }

        /** One bit per lane, lane 0 the lowest: set where the mask is. */
        static unsigned laneBits (Mask m) noexcept                      { return (unsigned) _mm_movemask_ps (m); }

        /** A mask of the lanes given as true. */
        static Mask lanes (bool a, bool b, bool c, bool d) noexcept
        {
            return _mm_castsi128_ps (_mm_setr_epi32 (a ? -1 : 0, b ? -1 : 0, c ? -1 : 0, d ? -1 : 0));
        }

        /** v where the mask is set, 0 elsewhere. */
        static Vector keepWhere (Mask m, Vector v) noexcept             { return _mm_and_ps (v, m); }

        /** a where the mask is set, b elsewhere. */
        static Vector select (Mask m, Vector a, Vector b) noexcept      { return _mm_or_ps (_mm_and_ps (m, a), _mm_andnot_ps (m, b)); }

        // Lane moves, each lane of the result named by where it comes from.
        /** a0, a1, b0, b1 */
        static Vector lowerHalves (Vector a, Vector b) noexcept         { return _mm_movelh_ps (a, b); }
        /** a2, a3, b2, b3 */
        static Vector upperHalves (Vector a, Vector b) noexcept         { return _mm_movehl_ps (b, a); }
        /** from0, v1, v2, v3 */
        static Vector withFirstOf (Vector v, Vector from) noexcept      { return _mm_move_ss (v, from); }

        /** a[i], a[j], b[k], b[l] */
        template <int i, int j, int k, int l>
        static Vector pick (Vector a, Vector b) noexcept                { return _mm_shuffle_ps (a, b, _MM_SHUFFLE (l, k, j, i)); }

        /** Lane i of v in every lane. */
        template <int i>
        static Vector broadcast (Vector v) noexcept                     { return pick<i, i, i, i> (v, v); }
    };

    /** Two doubles in one register. */
    struct SseDoubles
    {
        using Vector = __m128d;
        using Mask = __m128d;
        static constexpr size_t width = 2;

        static Vector set (double v) noexcept                           { return _mm_set1_pd (v); }
        static Vector setLanes (double a, double b) noexcept            { return _mm_setr_pd (a, b); }
        static Vector zero() noexcept                                   { return _mm_setzero_pd(); }

        /** The lanes' values, built in registers. */
        static Vector fromLanes (const double (&v)[width]) noexcept     { return _mm_setr_pd (v[0], v[1]); }

        /** A mask of the lanes given as true, built in registers. */
        static Mask maskOf (const bool (&m)[width]) noexcept
        {
            return _mm_castsi128_pd (_mm_set_epi64x (m[1] ? -1 : 0, m[0] ? -1 : 0));
        }

        static Vector load (const double* p) noexcept                   { return _mm_loadu_pd (p); }
        static Vector loadAligned (const double* p) noexcept            { return _mm_load_pd (p); }
        static void store (double* p, Vector v) noexcept                { _mm_storeu_pd (p, v); }
        static void storeAligned (double* p, Vector v) noexcept         { _mm_store_pd (p, v); }
        static double first (Vector v) noexcept                         { return _mm_cvtsd_f64 (v); }
        static double second (Vector v) noexcept                        { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }

        static Vector add (Vector a, Vector b) noexcept                 { return _mm_add_pd (a, b); }
        static Vector sub (Vector a, Vector b) noexcept                 { return _mm_sub_pd (a, b); }
        static Vector mul (Vector a, Vector b) noexcept                 { return _mm_mul_pd (a, b); }

        static Mask equal (Vector a, Vector b) noexcept                 { return _mm_cmpeq_pd (a, b); }
        static Mask both (Mask a, Mask b) noexcept                      { return _mm_and_pd (a, b); }
        static Vector keepWhere (Mask m, Vector v) noexcept             { return _mm_and_pd (v, m); }

        /** a where the mask is set, b elsewhere. */
        static Vector select (Mask m, Vector a, Vector b) noexcept      { return _mm_or_pd (_mm_and_pd (m, a), _mm_andnot_pd (m, b)); }

        /** x, v0: each lane moved up by one, x into lane 0. */
        static Vector shiftUp (Vector v, double x) noexcept             { return _mm_unpacklo_pd (_mm_set_sd (x), v); }

        /** Lane i of v. */
        template <int i>
        static double lane (Vector v) noexcept                          { return i == 0 ? first (v) : second (v); }
    };
}
} // namespace kelvaro::simd
