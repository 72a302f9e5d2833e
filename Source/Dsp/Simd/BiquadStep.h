#pragma once

// One sample through a biquad in each lane of a vector, written once over the vector
// vocabularies. No framework headers here: ToneBankAvx2.cpp, built for AVX2, includes this one.

#include "Lanes.h"

namespace kelvaro::simd
{
namespace
{
    /** One sample through one filter (transposed direct form II), in each lane:
        y = b0 x + s1;  s1 = b1 x - a1 y + s2;  s2 = b2 x - a2 y. Returns y.
    */
    template <typename Ops, typename V>
    V biquadStep (V b0, V b1, V b2, V a1, V a2, V& s1, V& s2, V x) noexcept
    {
        const auto y = Ops::add (Ops::mul (b0, x), s1);
        s1 = Ops::add (Ops::sub (Ops::mul (b1, x), Ops::mul (a1, y)), s2);
        s2 = Ops::sub (Ops::mul (b2, x), Ops::mul (a2, y));
        return y;
    }

    /** Clears both of a filter's states in each lane in which either is NaN or infinite. */
    template <typename Ops, typename V>
    void clearUnlessBothFinite (V& s1, V& s2) noexcept
    {
        const auto finite = Ops::both (finiteLanes<Ops> (s1), finiteLanes<Ops> (s2));
        s1 = Ops::keepWhere (finite, s1);
        s2 = Ops::keepWhere (finite, s2);
    }
}
} // namespace kelvaro::simd
