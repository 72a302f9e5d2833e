#pragma once

// No framework headers here: the files built for AVX2 and AVX-512 include this one, and should compile
// nothing with external linkage that the rest of the plug-in could end up calling.

#include <cmath>
#include <cstddef>

namespace kelvaro
{

/** The tube curve: a static, asymmetric waveshaper. x is the sample with the drive applied.

    result = 1.05 (tanh x + 0.1 tanh 2x) (1 - 0.15 sin 0.1x) / (1 + 0.02 x^4)

    Its slope at 0 is 1.26; the sine term makes negative half-waves a little larger than
    positive ones (even harmonics), and beyond |x| of about 1.4 the quartic term folds the
    output back towards zero instead of clipping.

    The curve as written, term by term in single precision with the standard library's
    functions: the reference the tests hold the plug-in's vectorised curve (shapeWithTubeCurve)
    against.
*/
inline float tubeCurve (float x) noexcept
{
    const float t1 = std::tanh (x);
    const float t2 = std::tanh (x + x);
    const float s = std::sin (0.1f * x);
    const float shaped = (1.0f + (-0.15f * s)) * (t1 + 0.1f * t2);
    const float p = std::pow (x, 4.0f);
    return ((1.0f / (p * 0.02f + 1.0f)) * shaped) * 1.05f;
}

/** Beyond this magnitude of x (some 17 dB past full scale at the most drive), the vectorised
    curve computes each sample in double precision instead of with its own exponential and sine.
*/
inline constexpr float tubeCurveFastRange = 10.0f;

/** The curve computed in double precision with the standard library, rounded to float once. */
float tubeCurveInDoublePrecision (float x) noexcept;

/** Drives samples through the tube curve, in place: result = tubeCurve (sample * drive), to
    within 10 ULP of the curve computed in double precision.

    Vectorised on the instruction set the processor offers (see InstructionSets.h), four, eight
    or sixteen samples at once, each lane computing exactly the same operations: the result is
    the same to the last bit on every processor and whatever the block size. The two tanh terms
    come from one exponential through the identity tanh 2x = 2 tanh x / (1 + tanh^2 x), x^4 is
    two multiplications, and the sine of the small argument a short series; everything is put
    over one division.
*/
void shapeWithTubeCurve (float* samples, size_t numSamples, float drive) noexcept;

enum class InstructionSet;

/** shapeWithTubeCurve on one instruction set's path, which the processor must support. */
void shapeWithTubeCurve (float* samples, size_t numSamples, float drive, InstructionSet path) noexcept;

/** The function shapeWithTubeCurve runs on the active instruction set's path: for a caller that
    gives it many short runs of samples, without choosing the path again for each.
*/
using TubeCurveFunction = void (*) (float* samples, size_t numSamples, float drive) noexcept;
TubeCurveFunction tubeCurveOnActivePath() noexcept;

} // namespace kelvaro
