/*
 * Picks the vectorised tube-curve routine for an instruction set and gives a double-precision
 * reference of the curve. tubeCurveOn maps AVX-512 and AVX2 to the routines built in their own
 * files; sse2 and any value the switch does not list fall to the SSE2 routine. A caller shaping
 * many short runs takes the pointer once from tubeCurveOnActivePath rather than choosing again per
 * call.
 */
#include "TubeStage.h"
#include "InstructionSets.h"
#include "Simd/SseOps.h"
#include "Simd/TubeCurveVector.h"

namespace kelvaro
{

// Built for the wider instruction sets in files of their own.
void shapeWithTubeCurveAvx2 (float* samples, size_t numSamples, float drive) noexcept;
void shapeWithTubeCurveAvx512 (float* samples, size_t numSamples, float drive) noexcept;

float tubeCurveInDoublePrecision (float x) noexcept
{
    // Widening first makes every term run in double, so the result is rounded to float only once,
    // at the end.
    const double d = x;
    return (float) (1.05 * (std::tanh (d) + 0.1 * std::tanh (2.0 * d)) * (1.0 - 0.15 * std::sin (0.1 * d))
                    / (1.0 + 0.02 * (d * d) * (d * d)));
}

namespace
{
    void shapeWithTubeCurveSse2 (float* samples, size_t numSamples, float drive) noexcept
    {
        simd::shapeSamples<simd::SseFloats> (samples, numSamples, drive);
    }

    TubeCurveFunction tubeCurveOn (InstructionSet path) noexcept
    {
        switch (path)
        {
            case InstructionSet::avx512:  return shapeWithTubeCurveAvx512;
            case InstructionSet::avx2:    return shapeWithTubeCurveAvx2;
            case InstructionSet::sse2:    break;
        }

        return shapeWithTubeCurveSse2;
    }
}

TubeCurveFunction tubeCurveOnActivePath() noexcept
{
    return tubeCurveOn (activeInstructionSet());
}

void shapeWithTubeCurve (float* samples, size_t numSamples, float drive, InstructionSet path) noexcept
{
    tubeCurveOn (path) (samples, numSamples, drive);
}

void shapeWithTubeCurve (float* samples, size_t numSamples, float drive) noexcept
{
    // Asks for the active instruction set on each call; a caller with many short runs uses
    // tubeCurveOnActivePath instead.
    shapeWithTubeCurve (samples, numSamples, drive, activeInstructionSet());
}

} // namespace kelvaro
