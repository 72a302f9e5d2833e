#include "TubeStage.h"
#include "Simd/SseOps.h"
#include "Simd/TubeCurveVector.h"

namespace kelvaro
{

bool processorHasAvx2() noexcept
{
    static const bool hasAvx2 = __builtin_cpu_supports ("avx2");
    return hasAvx2;
}

void shapeWithTubeCurveFourWide (float* samples, size_t numSamples, float drive) noexcept
{
    simd::shapeSamples<simd::SseFloats> (samples, numSamples, drive);
}

void shapeWithTubeCurve (float* samples, size_t numSamples, float drive) noexcept
{
    if (processorHasAvx2())
        shapeWithTubeCurveEightWide (samples, numSamples, drive);
    else
        shapeWithTubeCurveFourWide (samples, numSamples, drive);
}

} // namespace kelvaro
