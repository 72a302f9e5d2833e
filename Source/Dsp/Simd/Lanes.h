#pragma once

// Helpers written once for every vector vocabulary (SseOps.h, ScalarOps.h, ...).

namespace kelvaro::simd
{
namespace
{
    /** The lanes in which v is finite: x - x is 0 for a finite x, and NaN for a NaN or an
        infinity.
    */
    template <typename Ops>
    typename Ops::Mask finiteLanes (typename Ops::Vector v) noexcept
    {
        return Ops::equal (Ops::sub (v, v), Ops::zero());
    }

    /** v with every lane that is NaN or infinite set to 0. */
    template <typename Ops>
    typename Ops::Vector finiteOrZero (typename Ops::Vector v) noexcept
    {
        return Ops::keepWhere (finiteLanes<Ops> (v), v);
    }
}
} // namespace kelvaro::simd
