#pragma once

// The tube curve on a vector of samples, written once for every vector vocabulary (SseOps.h,
// Avx2Ops.h). Included by the translation units that build it for one instruction set each.
// Everything here has internal linkage and uses no out-of-line library templates, so code built
// for a wider instruction set can never be picked by the linker for callers on a processor
// without it.

#include <cstddef>

namespace kelvaro::simd
{
namespace
{
    /** tubeCurve on one vector, operation by operation in the same order. Ops supplies the
        vector type, its arithmetic and SLEEF's tanh, sin and pow for it.
    */
    template <typename Ops>
    typename Ops::Vector curveOf (typename Ops::Vector x) noexcept
    {
        using O = Ops;
        const auto t1 = O::tanh (x);
        const auto t2 = O::tanh (O::add (x, x));
        const auto s = O::sin (O::mul (O::set (0.1f), x));
        const auto shaped = O::mul (O::add (O::set (1.0f), O::mul (O::set (-0.15f), s)),
                                    O::add (t1, O::mul (O::set (0.1f), t2)));
        const auto p = O::pow (x, O::set (4.0f));
        const auto fold = O::div (O::set (1.0f), O::add (O::mul (p, O::set (0.02f)), O::set (1.0f)));
        return O::mul (O::mul (fold, shaped), O::set (1.05f));
    }

    /** Samples through the curve in place, a vector at a time; a short tail is padded to a full
        vector so that every sample is computed the same way.
    */
    template <typename Ops>
    void shapeSamples (float* samples, size_t numSamples, float drive) noexcept
    {
        using O = Ops;
        constexpr size_t width = O::width;
        const auto driveVector = O::set (drive);
        size_t i = 0;

        for (; i + width <= numSamples; i += width)
            O::store (samples + i, curveOf<O> (O::mul (O::load (samples + i), driveVector)));

        if (i == numSamples)
            return;

        float tail[width] = {};

        for (size_t k = 0; i + k < numSamples; ++k)
            tail[k] = samples[i + k];

        O::store (tail, curveOf<O> (O::mul (O::load (tail), driveVector)));

        for (size_t k = 0; i + k < numSamples; ++k)
            samples[i + k] = tail[k];
    }
}
} // namespace kelvaro::simd
