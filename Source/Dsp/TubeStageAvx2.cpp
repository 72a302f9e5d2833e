// The tube curve eight samples at a time. This file alone is built for AVX2, and is only called
// where the processor has it.

#include "Simd/Avx2Ops.h"
#include "Simd/TubeCurveVector.h"

namespace kelvaro
{

void shapeWithTubeCurveAvx2 (float* samples, size_t numSamples, float drive) noexcept;

void shapeWithTubeCurveAvx2 (float* samples, size_t numSamples, float drive) noexcept
{
    simd::shapeSamples<simd::Avx2Floats> (samples, numSamples, drive);
}

} // namespace kelvaro
