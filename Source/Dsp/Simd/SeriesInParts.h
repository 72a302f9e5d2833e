#pragma once

// A lone channel's tone filters in parts side by side in the lanes of a vector of doubles,
// written once over the vector vocabularies (SseOps.h, Avx2Ops.h). No framework headers here:
// ToneBankAvx2.cpp, built for AVX2, includes this one.

#include "Dsp/LoneChannelLanes.h"
#include "BiquadStep.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace kelvaro::simd
{
namespace
{
    /** How many samples each part runs behind the one before it. A part's output for a sample
        comes through its filters one after another and a move to the next lane, which takes
        longer than one or two steps do: three steps give it the time, and the parts' filters
        never wait for one another.
    */
    constexpr size_t partsApart = 3;

    /** Calls f with std::integral_constant<size_t, i> for each i in turn. */
    template <size_t... i, typename Function>
    void forEachOf (std::index_sequence<i...>, Function&& f) noexcept
    {
        (f (std::integral_constant<size_t, i>{}), ...);
    }

    /** Lane p of step i runs part p on the sample i - p * partsApart, and takes its input from
        lane p - 1 of step i - partsApart; each lane computes exactly what the filters run one
        after another compute. The pipeline is filled and drained within the block: at either
        end, every lane steps all the same, and a part's states are put back to what the block
        found when its first sample comes, and kept from when its last sample is done. M filters
        a lane, in P lanes.
    */
    template <typename O, size_t M, size_t P>
    void filterInParts (const LoneChannelLanes<O::width>& series, const typename LoneChannelLanes<O::width>::States& states,
                        float* samples, size_t numFrames) noexcept
    {
        using V = typename O::Vector;
        constexpr size_t lanes = O::width, lastPartBehind = (P - 1) * partsApart;
        static_assert (P >= 2 && P <= lanes && M <= LoneChannelLanes<lanes>::maximumFiltersPerLane);

        const auto stateIn = [] (double* const (&where)[O::width])
        {
            double values[O::width];

            for (size_t lane = 0; lane < O::width; ++lane)
                values[lane] = where[lane] != nullptr ? *where[lane] : 0.0;

            return O::fromLanes (values);
        };

        // The states in registers, and each part's states as the block found them, then as its
        // last sample left them.
        V s1[M], s2[M], held1[M], held2[M];

        for (size_t k = 0; k < M; ++k)
        {
            s1[k] = held1[k] = stateIn (states.s1[k]);
            s2[k] = held2[k] = stateIn (states.s2[k]);
        }

        const auto filterStep = [&] (size_t k, V& state1, V& state2, V v) noexcept
        {
            const auto& c = series.steps[k];
            return biquadStep<O> (O::loadAligned (c.b0), O::loadAligned (c.b1), O::loadAligned (c.b2),
                                  O::loadAligned (c.a1), O::loadAligned (c.a2), state1, state2, v);
        };

        const auto step = [&] (V v) noexcept
        {
            for (size_t k = 0; k < M; ++k)
                v = filterStep (k, s1[k], s2[k], v);

            return v;
        };

        const auto laneOf = [] (size_t part) noexcept
        {
            bool lane[O::width] {};
            lane[part] = true;
            return O::maskOf (lane);
        };

        const auto takeHeldStates = [&] (size_t part) noexcept
        {
            const auto lane = laneOf (part);

            for (size_t k = 0; k < M; ++k)
            {
                s1[k] = O::select (lane, held1[k], s1[k]);
                s2[k] = O::select (lane, held2[k], s2[k]);
            }
        };

        const auto holdStates = [&] (size_t part) noexcept
        {
            const auto lane = laneOf (part);

            for (size_t k = 0; k < M; ++k)
            {
                held1[k] = O::select (lane, s1[k], held1[k]);
                held2[k] = O::select (lane, s2[k], held2[k]);
            }
        };

        // The last partsApart steps' outputs, the latest first, in registers: each lane's output
        // goes on to the next lane.
        V stepsAgo[partsApart] {};

        const auto finishStep = [&] (size_t i, V out) noexcept
        {
            if (i >= lastPartBehind)
                samples[i - lastPartBehind] = (float) O::template lane<P - 1> (out);

            for (size_t k = partsApart - 1; k > 0; --k)
                stepsAgo[k] = stepsAgo[k - 1];

            stepsAgo[0] = out;
        };

        // Step i: lane 0 takes the sample x, every other lane the output of the lane before it
        // partsApart steps ago.
        const auto stepOn = [&] (size_t i, double x) noexcept
        {
            finishStep (i, step (O::shiftUp (stepsAgo[partsApart - 1], x)));
        };

        const auto stepAtEitherEnd = [&] (size_t i) noexcept
        {
            for (size_t part = 1; part < P; ++part)
                if (i == part * partsApart)
                    takeHeldStates (part);

            for (size_t part = 0; part < P; ++part)
                if (i == numFrames + part * partsApart)
                    holdStates (part);

            stepOn (i, i < numFrames ? (double) samples[i] : 0.0);
        };

        const auto end = numFrames + lastPartBehind;

        if (numFrames <= lastPartBehind)   // no longer than the pipeline: every step is at an end
        {
            for (size_t i = 0; i < end; ++i)
                stepAtEitherEnd (i);
        }
        else
        {
            // The steps at either end, unrolled: each part's states are taken back or held at
            // its own step, and no other step tests for it: at block 32 that saves some 4 %.
            forEachOf (std::make_index_sequence<lastPartBehind + 1>(), [&] (auto atStep) noexcept
            {
                constexpr size_t i = decltype (atStep)::value;

                if constexpr (i > 0 && i % partsApart == 0)
                    takeHeldStates (i / partsApart);

                stepOn (i, (double) samples[i]);
            });

            for (size_t i = lastPartBehind + 1; i < numFrames; ++i)
                stepOn (i, (double) samples[i]);

            forEachOf (std::make_index_sequence<lastPartBehind>(), [&] (auto afterLast) noexcept
            {
                constexpr size_t j = decltype (afterLast)::value;

                if constexpr (j % partsApart == 0)
                    holdStates (j / partsApart);

                stepOn (numFrames + j, 0.0);
            });
        }

        holdStates (P - 1);

        alignas (32) double lanes1[lanes], lanes2[lanes];

        for (size_t k = 0; k < M; ++k)
        {
            clearUnlessBothFinite<O> (held1[k], held2[k]);
            O::storeAligned (lanes1, held1[k]);
            O::storeAligned (lanes2, held2[k]);

            for (size_t lane = 0; lane < lanes; ++lane)
            {
                if (states.s1[k][lane] != nullptr)
                {
                    *states.s1[k][lane] = lanes1[lane];
                    *states.s2[k][lane] = lanes2[lane];
                }
            }
        }
    }

    /** filterInParts for the shape of the series: every shape the lanes can hold is unrolled,
        with its states in registers. Shape n has n / (lanes - 1) + 1 filters a lane in
        n % (lanes - 1) + 2 lanes.
    */
    template <typename O, size_t... shape>
    void filterInPartsOfItsShape (const LoneChannelLanes<O::width>& series, const typename LoneChannelLanes<O::width>::States& states,
                                  float* samples, size_t numFrames, std::index_sequence<shape...>) noexcept
    {
        constexpr size_t lanes = O::width;
        using Function = void (*) (const LoneChannelLanes<lanes>&, const typename LoneChannelLanes<lanes>::States&, float*, size_t) noexcept;
        static constexpr Function shapes[] { &filterInParts<O, shape / (lanes - 1) + 1, shape % (lanes - 1) + 2>... };

        shapes[(series.filtersPerLane - 1) * (lanes - 1) + series.parts - 2] (series, states, samples, numFrames);
    }

    /** A lone channel through a series of at least two filters, laid out in the lanes of O. */
    template <typename O>
    void filterLoneChannelInParts (const LoneChannelLanes<O::width>& series, const typename LoneChannelLanes<O::width>::States& states,
                                   float* samples, size_t numFrames) noexcept
    {
        constexpr size_t lanes = O::width, numShapes = LoneChannelLanes<lanes>::maximumFiltersPerLane * (lanes - 1);
        filterInPartsOfItsShape<O> (series, states, samples, numFrames, std::make_index_sequence<numShapes>());
    }
}
} // namespace kelvaro::simd
