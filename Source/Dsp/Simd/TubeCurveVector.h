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
        e^r - 1 = r + r^2 P(r), P of degree 4 fitted to within 1.5e-8 of e^r - 1 over the range
        of r. Written as e^x - 1 rather than e^x so that small x keep their relative precision.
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

        static constexpr float p[] { 1.385816019e-3f, 8.366673466e-3f, 4.166759643e-2f, 1.666654199e-1f, 4.999999675e-1f };
        const auto expRMinusOne = O::add (r, O::mul (O::mul (r, r), polynomial<O> (r, p)));
        const auto scale = O::powerOfTwo (k);
        return O::add (O::mul (scale, expRMinusOne), O::sub (scale, O::set (1.0f)));
    }

    /** 1 - 0.15 sin (0.1 x) for |x| <= tubeCurveFastRange, as 1 + x Q(x^2): the sine's series to
        its fifth term, within 4e-9.
    */
    template <typename O>
    typename O::Vector sineFactor (typename O::Vector x, typename O::Vector x2) noexcept
    {
        // -0.15 times the series' coefficients of x^9, x^7, ..., x, with the powers of 0.1 in them.
        static constexpr float q[] { -4.1335979e-16f, 2.9761905e-12f, -1.25e-8f, 2.5e-5f, -0.015f };
        return O::add (O::set (1.0f), O::mul (x, polynomial<O> (x2, q)));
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
    [[gnu::always_inline]] inline typename O::Vector fastTubeCurve (typename O::Vector x) noexcept
    {
        const auto e = expMinusOneOfTwice<O> (x);
        const auto d = O::add (e, O::set (2.0f));
        const auto d2 = O::mul (d, d);
        const auto n = O::add (d2, O::mul (e, e));
        const auto tanhSum = O::add (n, O::mul (O::set (0.2f), d2));   // over D N, times E

        const auto x2 = O::mul (x, x);
        const auto foldOver = O::add (O::set (1.0f), O::mul (O::set (0.02f), O::mul (x2, x2)));

        const auto numerator = O::mul (O::mul (O::mul (O::set (1.05f), e), tanhSum), sineFactor<O> (x, x2));
        const auto denominator = O::mul (O::mul (d, n), foldOver);
        return O::div (numerator, denominator);
    }

    /** The tube curve on a vector: lanes beyond the fast range (far past full scale, where the
        curve has folded back to almost nothing, and NaNs) are computed one by one in double
        precision. Lane by lane, so that the result does not depend on the vector's width.
    */
    template <typename O>
    [[gnu::noinline]] typename O::Vector withOutliersInDoublePrecision (typename O::Vector x, typename O::Vector y, unsigned fastLanes) noexcept
    {
        alignas (64) float xs[O::width], ys[O::width];
        O::store (xs, x);
        O::store (ys, y);

        for (size_t lane = 0; lane < O::width; ++lane)
            if ((fastLanes & (1u << lane)) == 0)
                ys[lane] = tubeCurveInDoublePrecision (xs[lane]);

        return O::load (ys);
    }

    template <typename O>
    [[gnu::always_inline]] inline typename O::Vector tubeCurveOf (typename O::Vector x) noexcept
    {
        constexpr unsigned allLanes = (1u << O::width) - 1u;
        const auto y = fastTubeCurve<O> (x);
        const auto fastLanes = O::laneBits (O::within (x, O::set (-tubeCurveFastRange), O::set (tubeCurveFastRange)));
        return fastLanes == allLanes ? y : withOutliersInDoublePrecision<O> (x, y, fastLanes);
    }

    /** One vector of samples through the curve in place. */
    template <typename O>
    [[gnu::always_inline]] inline void shapeVector (float* samples, typename O::Vector drive) noexcept
    {
        O::store (samples, tubeCurveOf<O> (O::mul (O::load (samples), drive)));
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
            shapeVector<O> (samples + i, driveVector);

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
