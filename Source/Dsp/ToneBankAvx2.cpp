// A lone channel's tone filters in the four lanes of an AVX2 vector. This file alone is built
// for AVX2, and is only called where the processor has it.

#include "LoneChannelLanes.h"
#include "Simd/Avx2Ops.h"
#include "Simd/BiquadStep.h"

namespace kelvaro
{

namespace
{
    using O = simd::Avx2Doubles;
    using V = O::Vector;

    /** How many samples each part runs behind the one before it: with one, each step would wait
        for the whole of the step before it.
    */
    constexpr size_t partsApart = 2;

    /** Lane p of step i runs part p on the sample i - p * partsApart, and takes its input from
        lane p - 1 of step i - partsApart. At either end of the block, lanes that have no sample
        yet, or none left, keep their filters' states: the pipeline is filled and drained within
        the block.
    */
    template <size_t M, size_t P>
    void filterInParts (const LoneChannelLanes& series, const LoneChannelLanes::States& states,
                        float* samples, size_t numFrames) noexcept
    {
        static_assert (P >= 2 && P <= LoneChannelLanes::lanes && M <= LoneChannelLanes::maximumFiltersPerLane);
        constexpr size_t lastPartBehind = (P - 1) * partsApart;

        const auto stateIn = [] (double* const (&where)[LoneChannelLanes::lanes])
        {
            const auto valueAt = [] (const double* p) { return p != nullptr ? *p : 0.0; };
            return O::setLanes (valueAt (where[0]), valueAt (where[1]), valueAt (where[2]), valueAt (where[3]));
        };

        V s1[M], s2[M];

        for (size_t k = 0; k < M; ++k)
        {
            s1[k] = stateIn (states.s1[k]);
            s2[k] = stateIn (states.s2[k]);
        }

        const auto filterStep = [&] (size_t k, V& state1, V& state2, V v) noexcept
        {
            const auto& c = series.steps[k];
            return simd::biquadStep<O> (O::loadAligned (c.b0), O::loadAligned (c.b1), O::loadAligned (c.b2),
                                        O::loadAligned (c.a1), O::loadAligned (c.a2), state1, state2, v);
        };

        const auto step = [&] (V v) noexcept
        {
            for (size_t k = 0; k < M; ++k)
                v = filterStep (k, s1[k], s2[k], v);

            return v;
        };

        /** A step in which only the lanes of the mask move on; the others keep their states. */
        const auto stepSomeLanes = [&] (V v, O::Mask moving) noexcept
        {
            for (size_t k = 0; k < M; ++k)
            {
                auto next1 = s1[k], next2 = s2[k];
                v = filterStep (k, next1, next2, v);
                s1[k] = O::select (moving, next1, s1[k]);
                s2[k] = O::select (moving, next2, s2[k]);
            }

            return v;
        };

        const auto movingLanes = [numFrames] (size_t i) noexcept
        {
            const auto runs = [&] (size_t part) { return part < P && i >= part * partsApart && i - part * partsApart < numFrames; };
            return O::lanes (runs (0), runs (1), runs (2), runs (3));
        };

        // The last two steps' outputs, in registers: each lane's output goes on to the next lane.
        static_assert (partsApart == 2);
        auto twoStepsAgo = O::zero(), oneStepAgo = O::zero();

        const auto finishStep = [&] (size_t i, V out) noexcept
        {
            if (i >= lastPartBehind)
                samples[i - lastPartBehind] = (float) O::lane<P - 1> (out);

            twoStepsAgo = oneStepAgo;
            oneStepAgo = out;
        };

        const auto inputOf = [&] (size_t i) noexcept { return O::shiftUp (twoStepsAgo, i < numFrames ? (double) samples[i] : 0.0); };

        const auto end = numFrames + lastPartBehind;
        size_t i = 0;

        for (; i < lastPartBehind; ++i)
            finishStep (i, stepSomeLanes (inputOf (i), movingLanes (i)));

        for (; i < numFrames; ++i)
            finishStep (i, step (O::shiftUp (twoStepsAgo, (double) samples[i])));

        for (; i < end; ++i)
            finishStep (i, stepSomeLanes (inputOf (i), movingLanes (i)));

        alignas (32) double lanes1[LoneChannelLanes::lanes], lanes2[LoneChannelLanes::lanes];

        for (size_t k = 0; k < M; ++k)
        {
            simd::clearUnlessBothFinite<O> (s1[k], s2[k]);
            O::storeAligned (lanes1, s1[k]);
            O::storeAligned (lanes2, s2[k]);

            for (size_t lane = 0; lane < LoneChannelLanes::lanes; ++lane)
            {
                if (states.s1[k][lane] != nullptr)
                {
                    *states.s1[k][lane] = lanes1[lane];
                    *states.s2[k][lane] = lanes2[lane];
                }
            }
        }
    }
}

bool filterLoneChannelAvx2 (const LoneChannelLanes& series, const LoneChannelLanes::States& states,
                            float* samples, size_t numFrames) noexcept
{
    // The shapes the tone groups' series take: 4, 5, 8 and 9 filters.
    const auto shapeIs = [&] (size_t filtersPerLane, size_t parts) { return series.filtersPerLane == filtersPerLane && series.parts == parts; };
    const auto run = [&] (auto function) { function (series, states, samples, numFrames); return true; };

    if (shapeIs (1, 4))  return run (filterInParts<1, 4>);
    if (shapeIs (2, 3))  return run (filterInParts<2, 3>);
    if (shapeIs (2, 4))  return run (filterInParts<2, 4>);
    if (shapeIs (3, 3))  return run (filterInParts<3, 3>);

    return false;
}

} // namespace kelvaro
