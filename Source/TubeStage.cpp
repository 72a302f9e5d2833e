/*
 * Runs the tube curve over a buffer of samples in place, picking the vector width at run time. The
 * shared template shapeSamples is given a small table of lane operations: Sse here, four lanes
 * with SLEEF's 128-bit functions, or the eight-lane AVX2 build, which is called only when the
 * processor reports AVX2.
 */
#include "TubeStage.h"
#include "TubeCurveVector.h"

#include <immintrin.h>
#include <sleef.h>

namespace kelvaro
{

namespace
{
    /** Four lanes, on any x86-64; SLEEF picks its best 128-bit variant at run time. */
    struct Sse
    {
        using Vector = __m128;
        static constexpr size_t width = 4;
        static Vector set (float v) noexcept                  { return _mm_set1_ps (v); }
        static Vector load (const float* p) noexcept          { return _mm_loadu_ps (p); }
        static void store (float* p, Vector v) noexcept       { _mm_storeu_ps (p, v); }
        static Vector add (Vector a, Vector b) noexcept       { return _mm_add_ps (a, b); }
        static Vector mul (Vector a, Vector b) noexcept       { return _mm_mul_ps (a, b); }
        static Vector div (Vector a, Vector b) noexcept       { return _mm_div_ps (a, b); }
        // The u10 variants are SLEEF's functions accurate to within 1.0 ULP.
        static Vector tanh (Vector a) noexcept                { return Sleef_tanhf4_u10 (a); }
        static Vector sin (Vector a) noexcept                 { return Sleef_sinf4_u10 (a); }
        static Vector pow (Vector a, Vector b) noexcept       { return Sleef_powf4_u10 (a, b); }
    };
}

bool processorHasAvx2() noexcept
{
    // A function-local static is initialised once, even with concurrent first callers, so the CPU
    // query runs only on the first call.
    static const bool hasAvx2 = __builtin_cpu_supports ("avx2");
    return hasAvx2;
}

void shapeWithTubeCurveFourWide (float* samples, size_t numSamples, float drive) noexcept
{
    shapeSamples<Sse> (samples, numSamples, drive);
}

void shapeWithTubeCurve (float* samples, size_t numSamples, float drive) noexcept
{
    // Both widths get the same arguments, so callers never need to know which one ran.
    if (processorHasAvx2())
        shapeWithTubeCurveEightWide (samples, numSamples, drive);
    else
        shapeWithTubeCurveFourWide (samples, numSamples, drive);
}

} // namespace kelvaro
