#pragma once

// The tube curve on a vector of samples, written once for every vector vocabulary (SseOps.h,
// Avx2Ops.h, Avx512Ops.h). Included by the translation units that build it for one instruction
// set each. Everything here has internal linkage and uses no out-of-line library templates, so
// code built for a wider instruction set can never be picked by the linker for callers on a
// processor without it.
//
// Only additions, subtractions, multiplications and one division, each rounded once (no fused
// multiply-adds), in the same order in every lane: every width computes the same bits.

#include "Dsp/TubeStage.h"

#include <cstddef>

namespace kelvaro::simd
{
namespace
{
    /** The polynomial c[0] v^(N-1) + c[1] v^(N-2) + ... + c[N-1], by Horner's rule. */
    template <typename O, size_t N>
    typename O::Vector polynomial (typename O::Vector v, const float (&c)[N]) noexcept
    {
        auto sum = O::set (c[0]);

        for (size_t i = 1; i < N; ++i)
            sum = O::add (O::mul (sum, v), O::set (c[i]));

        return sum;
    }

    /** e^(2x) - 1, for |x| <= tubeCurveFastRange.

        2x = k ln 2 + r with k whole and |r| <= ln 2 / 2 (ln 2 in two parts, the first with so
        few bits that k times it is exact); then e^(2x) - 1 = 2^k (e^r - 1) + (2^k - 1), with
        e^r - 1 from its Taylor series to r^7 (truncation below 2e-8 of the result). Written as
        e^x - 1 rather than e^x so that small x keep their relative precision.
    */
    template <typename O>
    typename O::Vector expMinusOneOfTwice (typename O::Vector x) noexcept
    {
        const auto y = O::add (x, x);

        // k = y / ln 2 rounded to the nearest whole number: adding and taking away 1.5 * 2^23
        // leaves no fraction.
        const auto roundingShift = O::set (12582912.0f);
        const auto k = O::sub (O::add (O::mul (y, O::set (1.44269504f)), roundingShift), roundingShift);
        const auto r = O::sub (O::sub (y, O::mul (k, O::set (0.693359375f))), O::mul (k, O::set (-2.12194440e-4f)));

        static constexpr float series[] { 1.0f / 5040.0f, 1.0f / 720.0f, 1.0f / 120.0f, 1.0f / 24.0f, 1.0f / 6.0f, 0.5f };
        const auto rMinusOne = O::add (r, O::mul (O::mul (r, r), polynomial<O> (r, series)));   // e^r - 1
        const auto scale = O::powerOfTwo (k);
        return O::add (O::mul (scale, rMinusOne), O::sub (scale, O::set (1.0f)));
    }

    /** sin (0.1 x), for |x| <= tubeCurveFastRange: the Taylor series to a^9 of a = 0.1 x,
        within 3e-8 for |a| <= 1.
    */
    template <typename O>
    typename O::Vector sineOfATenth (typename O::Vector x) noexcept
    {
        const auto a = O::mul (O::set (0.1f), x);
        const auto a2 = O::mul (a, a);
        static constexpr float series[] { 1.0f / 362880.0f, -1.0f / 5040.0f, 1.0f / 120.0f, -1.0f / 6.0f };
        return O::add (a, O::mul (O::mul (a, a2), polynomial<O> (a2, series)));
    }

    /** The tube curve for |x| <= tubeCurveFastRange:

            1.05 (tanh x + 0.1 tanh 2x) (1 - 0.15 sin 0.1x) / (1 + 0.02 x^4)

        with one exponential for both tanh terms and one division. With E = e^(2x) - 1 and
        D = E + 2, tanh x = E / D, and tanh 2x = 2 tanh x / (1 + tanh^2 x) = 2 E D / (D^2 + E^2);
        so tanh x + 0.1 tanh 2x = E (N + 0.2 D^2) / (D N), N = D^2 + E^2. Every term is
        positive or keeps its sign, so nothing cancels: within 10 ULP of the curve computed in
        double precision, about as close as the curve written out term by term in float.
    */
    template <typename O>
    typename O::Vector fastTubeCurve (typename O::Vector x) noexcept
    {
        const auto e = expMinusOneOfTwice<O> (x);
        const auto d = O::add (e, O::set (2.0f));
        const auto d2 = O::mul (d, d);
        const auto n = O::add (d2, O::mul (e, e));
        const auto tanhSum = O::add (n, O::mul (O::set (0.2f), d2));   // over D N, times E

        const auto sineFactor = O::sub (O::set (1.0f), O::mul (O::set (0.15f), sineOfATenth<O> (x)));
        const auto x2 = O::mul (x, x);
        const auto foldOver = O::add (O::set (1.0f), O::mul (O::set (0.02f), O::mul (x2, x2)));

        const auto numerator = O::mul (O::mul (O::mul (O::set (1.05f), e), tanhSum), sineFactor);
        const auto denominator = O::mul (O::mul (d, n), foldOver);
        return O::div (numerator, denominator);
    }

    /** The tube curve on a vector: lanes beyond the fast range (far past full scale, where the
        curve has folded back to almost nothing, and NaNs) are computed one by one in double
        precision. Lane by lane, so that the result does not depend on the vector's width.
    */
    template <typename O>
    typename O::Vector tubeCurveOf (typename O::Vector x) noexcept
    {
        constexpr unsigned allLanes = (1u << O::width) - 1u;
        auto y = fastTubeCurve<O> (x);
        const auto fastLanes = O::laneBits (O::within (x, O::set (-tubeCurveFastRange), O::set (tubeCurveFastRange)));

        if (fastLanes == allLanes)
            return y;

        alignas (64) float xs[O::width], ys[O::width];
        O::store (xs, x);
        O::store (ys, y);

        for (size_t lane = 0; lane < O::width; ++lane)
            if ((fastLanes & (1u << lane)) == 0)
                ys[lane] = tubeCurveInDoublePrecision (xs[lane]);

        return O::load (ys);
    }

    /** Samples through the curve in place, a vector at a time; a short tail is padded to a full
        vector.
    */
    template <typename O>
    void shapeSamples (float* samples, size_t numSamples, float drive) noexcept
    {
        constexpr size_t width = O::width;
        const auto driveVector = O::set (drive);
        size_t i = 0;

        for (; i + width <= numSamples; i += width)
            O::store (samples + i, tubeCurveOf<O> (O::mul (O::load (samples + i), driveVector)));

        if (i == numSamples)
            return;

        alignas (64) float tail[width] = {};

        for (size_t k = 0; i + k < numSamples; ++k)
            tail[k] = samples[i + k];

        O::store (tail, tubeCurveOf<O> (O::mul (O::load (tail), driveVector)));

        for (size_t k = 0; i + k < numSamples; ++k)
            samples[i + k] = tail[k];
    }
}
} // namespace kelvaro::simd
