#pragma once

// The tone bank's filtering loops: a series of biquads run over one channel or two side by side,
// written once over the vector vocabularies of ScalarOps.h and SseOps.h. Private to ToneBank.cpp.

#include "Dsp/ToneBank.h"
#include "BiquadStep.h"
#include "Lanes.h"
#include "ScalarOps.h"
#include "SseOps.h"

#include <utility>

namespace kelvaro::simd
{
namespace
{
    /** The frames of one channel, each loaded as a double and stored back rounded to float. */
    struct OneChannelFrames
    {
        using Ops = ScalarDoubles;
        float* samples;

        Ops::Vector load (size_t i) const noexcept              { return samples[i]; }
        void store (size_t i, Ops::Vector v) const noexcept     { samples[i] = (float) v; }
    };

    /** The frames of two channels side by side, one in each lane of a vector. */
    struct TwoChannelFrames
    {
        using Ops = SseDoubles;
        float* first;
        float* second;

        Ops::Vector load (size_t i) const noexcept              { return Ops::setLanes (first[i], second[i]); }

        void store (size_t i, Ops::Vector v) const noexcept
        {
            first[i] = (float) Ops::first (v);
            second[i] = (float) Ops::second (v);
        }
    };

    /** Every frame through N filters in turn, the frames' first channel being `channel` of the
        filters. With N known here the filters' states stay in registers, and the filters of a
        series overlap in the processor's pipeline instead of each waiting for its own previous
        sample.
    */
    template <typename Frames, size_t N>
    void filterSeries (Biquad* const* stages, size_t channel, Frames frames, size_t numFrames) noexcept
    {
        using O = typename Frames::Ops;
        using V = typename O::Vector;
        V b0[N], b1[N], b2[N], a1[N], a2[N], s1[N], s2[N];

        for (size_t k = 0; k < N; ++k)
        {
            const auto& c = stages[k]->getCoefficients();
            const auto state = stages[k]->stateOf (channel);
            b0[k] = O::set (c.b0);  b1[k] = O::set (c.b1);  b2[k] = O::set (c.b2);
            a1[k] = O::set (c.a1);  a2[k] = O::set (c.a2);
            s1[k] = O::load (state.s1);  s2[k] = O::load (state.s2);
        }

        for (size_t i = 0; i < numFrames; ++i)
        {
            auto x = frames.load (i);

            for (size_t k = 0; k < N; ++k)
                x = biquadStep<O> (b0[k], b1[k], b2[k], a1[k], a2[k], s1[k], s2[k], x);

            frames.store (i, x);
        }

        for (size_t k = 0; k < N; ++k)
        {
            const auto state = stages[k]->stateOf (channel);
            clearUnlessBothFinite<O> (s1[k], s2[k]);
            O::store (state.s1, s1[k]);
            O::store (state.s2, s2[k]);
        }
    }

    /** Every series the bank can run is unrolled, with its states in registers. */
    constexpr size_t maximumUnrolledSeries = ToneBank::numFilters;

    template <typename Frames, size_t... counts>
    constexpr auto makeSeriesFunctions (std::index_sequence<counts...>) noexcept
    {
        using Function = void (*) (Biquad* const*, size_t, Frames, size_t);
        return std::array<Function, sizeof... (counts)> { { &filterSeries<Frames, counts + 1>... } };
    }

    template <typename Frames>
    void filterSeries (Biquad* const* stages, size_t numStages, size_t channel, Frames frames, size_t numFrames) noexcept
    {
        static constexpr auto unrolled = makeSeriesFunctions<Frames> (std::make_index_sequence<maximumUnrolledSeries>());

        jassert (numStages <= unrolled.size());

        if (numStages > 0)
            unrolled[numStages - 1] (stages, channel, frames, numFrames);
    }

    /** How many samples the second half of a mono series runs behind the first: with one, each
        step would wait for the whole first half of the step before it.
    */
    constexpr size_t halvesApart = 2;

    /** One channel through a series in two halves side by side in one vector: lane 0 runs the
        first M filters on sample t while lane 1 runs the rest on the first half's output for
        sample t - halvesApart. Each lane computes exactly what OneChannelFrames computes, in
        about half as many steps. The first half's stage k is paired with the second half's stage
        k, a shorter second half padded with pass-through filters, which return their input
        exactly. The pipeline is filled and drained within the block.
    */
    template <size_t M>
    void filterSeriesInTwoHalves (Biquad* const* stages, const ToneBank::CoefficientPair* pairs, size_t numStages,
                                  size_t channel, float* samples, size_t numFrames) noexcept
    {
        using O = SseDoubles;
        using V = O::Vector;

        V s1[M], s2[M];

        for (size_t k = 0; k < M; ++k)
        {
            const auto hasSecond = M + k < numStages;
            const auto firstState = stages[k]->stateOf (channel);
            s1[k] = O::setLanes (*firstState.s1, hasSecond ? *stages[M + k]->stateOf (channel).s1 : 0.0);
            s2[k] = O::setLanes (*firstState.s2, hasSecond ? *stages[M + k]->stateOf (channel).s2 : 0.0);
        }

        const auto stageStep = [&] (size_t k, V& state1, V& state2, V v) noexcept
        {
            const auto& c = pairs[k];
            return biquadStep<O> (O::loadAligned (c.b0), O::loadAligned (c.b1), O::loadAligned (c.b2),
                                  O::loadAligned (c.a1), O::loadAligned (c.a2), state1, state2, v);
        };

        const auto step = [&] (V v) noexcept
        {
            for (size_t k = 0; k < M; ++k)
                v = stageStep (k, s1[k], s2[k], v);

            return v;
        };

        /** A step in which only one lane moves on: the other lane keeps its state. */
        const auto stepOneLane = [&] (V v, bool firstHalf) noexcept
        {
            for (size_t k = 0; k < M; ++k)
            {
                auto next1 = s1[k], next2 = s2[k];
                v = stageStep (k, next1, next2, v);
                s1[k] = firstHalf ? O::withFirstOf (s1[k], next1) : O::withFirstOf (next1, s1[k]);
                s2[k] = firstHalf ? O::withFirstOf (s2[k], next2) : O::withFirstOf (next2, s2[k]);
            }

            return v;
        };

        // Step i takes sample i through the first half (lane 0) and the first half's output for
        // sample i - 2 through the second (lane 1), so that a step does not wait for the one
        // before it to finish. The last two steps' vectors are kept in registers: their first
        // lanes are the first half's outputs still to go through the second half.
        static_assert (halvesApart == 2);
        auto twoStepsAgo = O::zero(), oneStepAgo = O::zero();

        const auto advance = [&] (V v) noexcept
        {
            twoStepsAgo = oneStepAgo;
            oneStepAgo = v;
        };

        const auto withSecondHalfInput = [&] (V firstHalfInput) noexcept
        {
            return O::interleaveLower (firstHalfInput, twoStepsAgo);
        };

        size_t i = 0;

        for (; i < halvesApart; ++i)
            advance (i < numFrames ? stepOneLane (O::setFirst (samples[i]), true) : O::zero());

        for (; i < numFrames; ++i)
        {
            const auto v = step (withSecondHalfInput (O::setFirst (samples[i])));
            samples[i - halvesApart] = (float) O::second (v);
            advance (v);
        }

        for (; i < numFrames + halvesApart; ++i)
        {
            const auto v = stepOneLane (withSecondHalfInput (O::zero()), false);
            samples[i - halvesApart] = (float) O::second (v);
            advance (v);
        }

        for (size_t k = 0; k < M; ++k)
        {
            clearUnlessBothFinite<O> (s1[k], s2[k]);
            const auto firstState = stages[k]->stateOf (channel);
            O::storeFirst (firstState.s1, s1[k]);
            O::storeFirst (firstState.s2, s2[k]);

            if (M + k < numStages)
            {
                const auto secondState = stages[M + k]->stateOf (channel);
                O::storeSecond (secondState.s1, s1[k]);
                O::storeSecond (secondState.s2, s2[k]);
            }
        }
    }

    template <size_t... halves>
    constexpr auto makeTwoHalvesFunctions (std::index_sequence<halves...>) noexcept
    {
        using Function = void (*) (Biquad* const*, const ToneBank::CoefficientPair*, size_t, size_t, float*, size_t);
        return std::array<Function, sizeof... (halves)> { { &filterSeriesInTwoHalves<halves + 1>... } };
    }

    /** One channel through a series: in two halves side by side where it is long enough. */
    void filterOneChannel (Biquad* const* stages, const ToneBank::CoefficientPair* pairs, size_t numStages,
                           size_t channel, float* samples, size_t numFrames) noexcept
    {
        static constexpr auto twoHalves = makeTwoHalvesFunctions (std::make_index_sequence<(maximumUnrolledSeries + 1) / 2>());

        if (numStages >= 2)
            twoHalves[(numStages + 1) / 2 - 1] (stages, pairs, numStages, channel, samples, numFrames);
        else
            filterSeries (stages, numStages, channel, OneChannelFrames { samples }, numFrames);
    }

    /** Channels 0 and 1, 2 and 3, ... of a block through a series, both of a pair in one vector,
        up to a last pair within numChannels.
    */
    void filterPairsOfChannels (Biquad* const* stages, size_t numStages, size_t numChannels,
                                juce::dsp::AudioBlock<float>& block) noexcept
    {
        for (size_t channel = 0; channel + 1 < numChannels; channel += 2)
            filterSeries (stages, numStages, channel,
                          TwoChannelFrames { block.getChannelPointer (channel), block.getChannelPointer (channel + 1) },
                          block.getNumSamples());
    }
}
} // namespace kelvaro::simd
