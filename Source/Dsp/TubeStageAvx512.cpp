// The tube curve sixteen samples at a time. This file alone is built for AVX-512, and is only
// called where the processor has it.

#include "Simd/Avx512Ops.h"
#include "Simd/TubeCurveVector.h"

namespace kelvaro
{

void shapeWithTubeCurveAvx512 (float* samples, size_t numSamples, float drive) noexcept;

void shapeWithTubeCurveAvx512 (float* samples, size_t numSamples, float drive) noexcept
{
    simd::shapeSamples<simd::Avx512Floats> (samples, numSamples, drive);
}

} // namespace kelvaro
