#pragma once

// No framework headers here: the file built for AVX2 includes this one, and should compile
// nothing with external linkage that the rest of the plug-in could end up calling.

#include <cmath>
#include <cstddef>

namespace kelvaro
{

/** The tube curve: a static, asymmetric waveshaper. x is the sample with the drive applied.

    result = 1.05 (tanh x + 0.1 tanh 2x) (1 - 0.15 sin 0.1x) / (1 + 0.02 x^4)

    Its slope at 0 is 1.26; the sine term makes negative half-waves a little larger than
    positive ones (even harmonics), and beyond |x| of about 1.4 the quartic term folds the
    output back towards zero instead of clipping. Evaluated in single precision, operation by
    operation in this order, so that its result is reproducible.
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

/** Drives samples through the tube curve, in place: result = tubeCurve (sample * drive).

    Vectorised: SLEEF's tanh, sin and pow (each within 1.0 ULP) on four or, where the processor
    has AVX2, eight samples at once, with the rest of the formula in the same order as
    tubeCurve. A short tail is padded to a full vector, so every sample takes the same path
    whatever the block size.
*/
void shapeWithTubeCurve (float* samples, size_t numSamples, float drive) noexcept;

/** The two widths shapeWithTubeCurve chooses between, for tests to run each. */
void shapeWithTubeCurveFourWide (float* samples, size_t numSamples, float drive) noexcept;
void shapeWithTubeCurveEightWide (float* samples, size_t numSamples, float drive) noexcept;   // needs AVX2
bool processorHasAvx2() noexcept;

} // namespace kelvaro
