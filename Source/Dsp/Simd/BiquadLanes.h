#pragma once

// The tone bank's filtering loops: a series of biquads run over one channel or two side by side,
// written once over the vector vocabularies of ScalarOps.h and SseOps.h. Private to ToneBank.cpp.
// A lone channel's series cut into parts runs in SeriesInParts.h.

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

    /** One channel through a series, one filter after another: for a series too short to cut
        into parts.
    */
    void filterOneChannel (Biquad* const* stages, size_t numStages, size_t channel, float* samples, size_t numFrames) noexcept
    {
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
