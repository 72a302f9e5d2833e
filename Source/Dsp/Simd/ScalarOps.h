#pragma once

// One double as a vector of one lane, in the names of SseOps.h, so that code written for the
// vectors runs on a lone value computing exactly what each vector lane computes.

#include "Exactly.h"

#include <cstddef>

namespace kelvaro::simd
{
namespace
{
    struct ScalarDoubles
    {
        using Vector = double;
        using Mask = bool;
        static constexpr size_t width = 1;

        static Vector set (double v) noexcept                   { return v; }
        static Vector zero() noexcept                           { return 0.0; }
        static Vector load (const double* p) noexcept           { return *p; }
        static void store (double* p, Vector v) noexcept        { *p = v; }

        static Vector add (Vector a, Vector b) noexcept         { return a + b; }
        static Vector sub (Vector a, Vector b) noexcept         { return a - b; }
        static Vector mul (Vector a, Vector b) noexcept         { return a * b; }

        static Mask equal (Vector a, Vector b) noexcept         { return exactlyEqual (a, b); }

        static Mask both (Mask a, Mask b) noexcept              { return a && b; }
        static Vector keepWhere (Mask m, Vector v) noexcept     { return m ? v : 0.0; }
    };
}
} // namespace kelvaro::simd
