// The tube curve eight samples at a time. This file alone is built for AVX2, and is only called
// where the processor has it.

#include "TubeStage.h"
#include "TubeCurveVector.h"

#include <immintrin.h>
#include <sleef.h>

namespace kelvaro
{

namespace
{
    struct Avx2
    {
        using Vector = __m256;
        static constexpr size_t width = 8;
        static Vector set (float v) noexcept                  { return _mm256_set1_ps (v); }
        static Vector load (const float* p) noexcept          { return _mm256_loadu_ps (p); }
        static void store (float* p, Vector v) noexcept       { _mm256_storeu_ps (p, v); }
        static Vector add (Vector a, Vector b) noexcept       { return _mm256_add_ps (a, b); }
        static Vector mul (Vector a, Vector b) noexcept       { return _mm256_mul_ps (a, b); }
        static Vector div (Vector a, Vector b) noexcept       { return _mm256_div_ps (a, b); }
        static Vector tanh (Vector a) noexcept                { return Sleef_tanhf8_u10avx2 (a); }
        static Vector sin (Vector a) noexcept                 { return Sleef_sinf8_u10avx2 (a); }
        static Vector pow (Vector a, Vector b) noexcept       { return Sleef_powf8_u10avx2 (a, b); }
    };
}

void shapeWithTubeCurveEightWide (float* samples, size_t numSamples, float drive) noexcept
{
    shapeSamples<Avx2> (samples, numSamples, drive);
}

} // namespace kelvaro
