#include "ToneFilterBank.h"
#include "Exactly.h"

#include <cmath>
#include <limits>
#include <utility>
#include <immintrin.h>

namespace kelvaro
{

namespace GainLaws
{
    float hf (float p1) noexcept          { return p1; }
    float subPeak (float p2) noexcept     { return juce::jlimit (-15.0f, 15.0f, 1.5f * p2); }
    float subCut220 (float p2) noexcept   { return juce::jlimit (-10.0f, 0.0f, -0.15f * p2); }
    float subCut720 (float p2) noexcept   { return juce::jlimit (-8.0f, 0.0f, -0.15f * p2); }
    float subShelf (float p2) noexcept    { return juce::jlimit (-10.0f, 10.0f, 0.7f * p2); }
    float bassShelf (float p3) noexcept   { return juce::jlimit (-30.0f, 30.0f, p3); }
    float bassPeak (float p3) noexcept    { return juce::jlimit (-12.0f, 12.0f, 0.2f * p3); }
    float bassCut70 (float p3) noexcept   { return juce::jlimit (-12.0f, 0.0f, -0.2f * p3); }
    float none (float) noexcept           { return 0.0f; }
}

double realisedFrequency (const FilterDesign& design, double sampleRate) noexcept
{
    return juce::jmin (design.frequency, sampleRate * maximumDesignFrequencyRatio);
}

std::array<double, 6> designCoefficients (const FilterDesign& design, float amount, double sampleRate) noexcept
{
    using Factory = juce::dsp::IIR::ArrayCoefficients<double>;
    using Kind = FilterDesign::Kind;

    const auto frequency = realisedFrequency (design, sampleRate);
    const auto gainFactor = juce::Decibels::decibelsToGain ((double) design.gainDb (amount));

    switch (design.kind)
    {
        case Kind::peak:      return Factory::makePeakFilter (sampleRate, frequency, design.q, gainFactor);
        case Kind::lowShelf:  return Factory::makeLowShelf (sampleRate, frequency, design.q, gainFactor);
        case Kind::highPass:  break;
    }

    return Factory::makeHighPass (sampleRate, frequency, design.q);
}

//==============================================================================
namespace
{
    using SeriesStage = Biquad::SeriesStage;

    /** Clears both states of each lane in which either is NaN or infinite (x - x is 0 only for
        a finite x).
    */
    void keepFinite (__m128d& s1, __m128d& s2) noexcept
    {
        const auto zero = _mm_setzero_pd();
        const auto finite = _mm_and_pd (_mm_cmpeq_pd (_mm_sub_pd (s1, s1), zero), _mm_cmpeq_pd (_mm_sub_pd (s2, s2), zero));
        s1 = _mm_and_pd (s1, finite);
        s2 = _mm_and_pd (s2, finite);
    }

    /** One channel, in scalar double precision. */
    struct OneChannel
    {
        using Vector = double;
        static Vector splat (double c) noexcept                   { return c; }
        static Vector loadState (const double* s) noexcept        { return *s; }

        /** Stores a filter's two states, both cleared if a NaN or infinity has reached either. */
        static void storeFiniteStates (double* s1, double* s2, Vector v1, Vector v2) noexcept
        {
            const auto finite = std::isfinite (v1) && std::isfinite (v2);
            *s1 = finite ? v1 : 0.0;
            *s2 = finite ? v2 : 0.0;
        }

        static Vector add (Vector a, Vector b) noexcept           { return a + b; }
        static Vector sub (Vector a, Vector b) noexcept           { return a - b; }
        static Vector mul (Vector a, Vector b) noexcept           { return a * b; }
        static Vector load (float* const* channels, size_t i) noexcept { return channels[0][i]; }
        static void store (float* const* channels, size_t i, Vector v) noexcept { channels[0][i] = (float) v; }
    };

    /** Two channels side by side in one vector; each lane computes what OneChannel does. */
    struct TwoChannels
    {
        using Vector = __m128d;
        static Vector splat (double c) noexcept                   { return _mm_set1_pd (c); }
        static Vector loadState (const double* s) noexcept        { return _mm_loadu_pd (s); }

        static void storeFiniteStates (double* s1, double* s2, Vector v1, Vector v2) noexcept
        {
            keepFinite (v1, v2);
            _mm_storeu_pd (s1, v1);
            _mm_storeu_pd (s2, v2);
        }

        static Vector add (Vector a, Vector b) noexcept           { return _mm_add_pd (a, b); }
        static Vector sub (Vector a, Vector b) noexcept           { return _mm_sub_pd (a, b); }
        static Vector mul (Vector a, Vector b) noexcept           { return _mm_mul_pd (a, b); }

        static Vector load (float* const* channels, size_t i) noexcept
        {
            return _mm_setr_pd (channels[0][i], channels[1][i]);
        }

        static void store (float* const* channels, size_t i, Vector v) noexcept
        {
            channels[0][i] = (float) _mm_cvtsd_f64 (v);
            channels[1][i] = (float) _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v));
        }
    };

    /** One sample through one filter (transposed direct form II), in the lanes' arithmetic:
        y = b0 x + s1;  s1 = b1 x - a1 y + s2;  s2 = b2 x - a2 y. Returns y.
    */
    template <typename L, typename V>
    V biquadStep (V b0, V b1, V b2, V a1, V a2, V& s1, V& s2, V x) noexcept
    {
        const auto y = L::add (L::mul (b0, x), s1);
        s1 = L::add (L::sub (L::mul (b1, x), L::mul (a1, y)), s2);
        s2 = L::sub (L::mul (b2, x), L::mul (a2, y));
        return y;
    }

    /** Every sample through N filters in turn. With N known here the filters' states stay in
        registers, and the filters of a series overlap in the processor's pipeline instead of
        each waiting for its own previous sample.
    */
    template <typename Lanes, size_t N>
    void filterSeries (const SeriesStage* stages, float* const* channels, size_t numFrames) noexcept
    {
        using L = Lanes;
        using V = typename L::Vector;
        V b0[N], b1[N], b2[N], a1[N], a2[N], s1[N], s2[N];

        for (size_t k = 0; k < N; ++k)
        {
            b0[k] = L::splat (stages[k].b0);  b1[k] = L::splat (stages[k].b1);  b2[k] = L::splat (stages[k].b2);
            a1[k] = L::splat (stages[k].a1);  a2[k] = L::splat (stages[k].a2);
            s1[k] = L::loadState (stages[k].s1);  s2[k] = L::loadState (stages[k].s2);
        }

        for (size_t i = 0; i < numFrames; ++i)
        {
            auto x = L::load (channels, i);

            for (size_t k = 0; k < N; ++k)
                x = biquadStep<L> (b0[k], b1[k], b2[k], a1[k], a2[k], s1[k], s2[k], x);

            L::store (channels, i, x);
        }

        for (size_t k = 0; k < N; ++k)
            L::storeFiniteStates (stages[k].s1, stages[k].s2, s1[k], s2[k]);
    }

    using SeriesFunction = void (*) (const SeriesStage*, float* const*, size_t);

    template <typename Lanes, size_t... counts>
    constexpr std::array<SeriesFunction, sizeof... (counts)> makeSeriesFunctions (std::index_sequence<counts...>) noexcept
    {
        return { { &filterSeries<Lanes, counts + 1>... } };
    }

    /** Every series the bank can run is unrolled, with its states in registers. */
    constexpr size_t maximumUnrolledSeries = maximumToneFilters;

    template <typename Lanes>
    void filterSeries (const SeriesStage* stages, size_t numStages, float* const* channels, size_t numFrames) noexcept
    {
        static constexpr auto unrolled = makeSeriesFunctions<Lanes> (std::make_index_sequence<maximumUnrolledSeries>());

        jassert (numStages <= unrolled.size());

        if (numStages > 0)
            unrolled[numStages - 1] (stages, channels, numFrames);
    }

    /** How many samples the second half of a mono series runs behind the first: with one, each
        step would wait for the whole first half of the step before it.
    */
    constexpr size_t halvesApart = 2;

    /** One channel through a series in two halves side by side in one vector: lane 0 runs the
        first half of the filters on sample t while lane 1 runs the second half on the first
        half's output for sample t - halvesApart. Each lane computes exactly what OneChannel
        computes, in about half as many steps. The coefficients come already paired, the first
        half's stage k with the second half's stage k, a shorter second half padded with
        pass-through filters, which return their input exactly. The pipeline is filled and
        drained within the block.
    */
    template <size_t M>
    void filterSeriesInTwoHalves (const SeriesStage* stages, const ToneBank::StagePair* pairs, size_t numStages,
                                  float* samples, size_t numFrames) noexcept
    {
        __m128d s1[M], s2[M];

        for (size_t k = 0; k < M; ++k)
        {
            const auto hasSecond = M + k < numStages;
            s1[k] = _mm_setr_pd (*stages[k].s1, hasSecond ? *stages[M + k].s1 : 0.0);
            s2[k] = _mm_setr_pd (*stages[k].s2, hasSecond ? *stages[M + k].s2 : 0.0);
        }

        const auto stageStep = [&] (size_t k, __m128d& state1, __m128d& state2, __m128d v) noexcept
        {
            const auto& c = pairs[k];
            return biquadStep<TwoChannels> (_mm_load_pd (c.b0), _mm_load_pd (c.b1), _mm_load_pd (c.b2),
                                            _mm_load_pd (c.a1), _mm_load_pd (c.a2), state1, state2, v);
        };

        const auto step = [&] (__m128d v) noexcept
        {
            for (size_t k = 0; k < M; ++k)
                v = stageStep (k, s1[k], s2[k], v);

            return v;
        };

        /** A step in which only one lane moves on: the other lane keeps its state. */
        const auto stepOneLane = [&] (__m128d v, bool firstHalf) noexcept
        {
            for (size_t k = 0; k < M; ++k)
            {
                auto next1 = s1[k], next2 = s2[k];
                v = stageStep (k, next1, next2, v);
                s1[k] = firstHalf ? _mm_move_sd (s1[k], next1) : _mm_move_sd (next1, s1[k]);
                s2[k] = firstHalf ? _mm_move_sd (s2[k], next2) : _mm_move_sd (next2, s2[k]);
            }

            return v;
        };

        const auto high = [] (__m128d v) noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); };

        // Step i takes sample i through the first half (lane 0) and the first half's output for
        // sample i - 2 through the second (lane 1), so that a step does not wait for the one
        // before it to finish. The last two steps' vectors are kept in registers: their first
        // lanes are the first half's outputs still to go through the second half.
        static_assert (halvesApart == 2);
        auto twoStepsAgo = _mm_setzero_pd(), oneStepAgo = _mm_setzero_pd();

        const auto advance = [&] (__m128d v) noexcept
        {
            twoStepsAgo = oneStepAgo;
            oneStepAgo = v;
        };

        const auto withSecondHalfInput = [&] (__m128d firstHalfInput) noexcept
        {
            return _mm_unpacklo_pd (firstHalfInput, twoStepsAgo);
        };

        size_t i = 0;

        for (; i < halvesApart; ++i)
            advance (i < numFrames ? stepOneLane (_mm_set_sd (samples[i]), true) : _mm_setzero_pd());

        for (; i < numFrames; ++i)
        {
            const auto v = step (withSecondHalfInput (_mm_set_sd (samples[i])));
            samples[i - halvesApart] = (float) high (v);
            advance (v);
        }

        for (; i < numFrames + halvesApart; ++i)
        {
            const auto v = stepOneLane (withSecondHalfInput (_mm_setzero_pd()), false);
            samples[i - halvesApart] = (float) high (v);
            advance (v);
        }

        for (size_t k = 0; k < M; ++k)
        {
            keepFinite (s1[k], s2[k]);
            _mm_storel_pd (stages[k].s1, s1[k]);
            _mm_storel_pd (stages[k].s2, s2[k]);

            if (M + k < numStages)
            {
                _mm_storeh_pd (stages[M + k].s1, s1[k]);
                _mm_storeh_pd (stages[M + k].s2, s2[k]);
            }
        }
    }

    using OneChannelFunction = void (*) (const SeriesStage*, const ToneBank::StagePair*, size_t, float*, size_t);

    template <size_t... halves>
    constexpr std::array<OneChannelFunction, sizeof... (halves)> makeTwoHalvesFunctions (std::index_sequence<halves...>) noexcept
    {
        return { { &filterSeriesInTwoHalves<halves + 1>... } };
    }

    /** One channel through a series: in two halves side by side where it is long enough. */
    void filterOneChannel (const SeriesStage* stages, const ToneBank::StagePair* halves, size_t numStages,
                           float* samples, size_t numFrames) noexcept
    {
        static constexpr auto twoHalves = makeTwoHalvesFunctions (std::make_index_sequence<(maximumUnrolledSeries + 1) / 2>());

        if (numStages >= 2)
        {
            twoHalves[(numStages + 1) / 2 - 1] (stages, halves, numStages, samples, numFrames);
            return;
        }

        float* channels[1] { samples };
        filterSeries<OneChannel> (stages, numStages, channels, numFrames);
    }

    /** A block's first numChannels channels through a series, in pairs. The stages point at the
        first channel's states.
    */
    void filterBlock (const SeriesStage* series, const ToneBank::StagePair* halves, size_t numStages, size_t numChannels,
                      juce::dsp::AudioBlock<float>& block) noexcept
    {
        std::array<SeriesStage, maximumToneFilters> laterChannels;
        const auto numFrames = block.getNumSamples();

        for (size_t channel = 0; channel < numChannels; channel += 2)
        {
            const auto pair = channel + 1 < numChannels;
            float* channels[2] { block.getChannelPointer (channel), pair ? block.getChannelPointer (channel + 1) : nullptr };
            auto* stages = series;

            if (channel > 0)
            {
                for (size_t k = 0; k < numStages; ++k)
                    laterChannels[k] = { series[k].b0, series[k].b1, series[k].b2, series[k].a1, series[k].a2,
                                         series[k].s1 + channel, series[k].s2 + channel };

                stages = laterChannels.data();
            }

            if (pair)
                filterSeries<TwoChannels> (stages, numStages, channels, numFrames);
            else
                filterOneChannel (stages, halves, numStages, channels[0], numFrames);
        }
    }
}

void Biquad::prepare (const juce::dsp::ProcessSpec& spec)
{
    s1.assign (spec.numChannels, 0.0);
    s2.assign (spec.numChannels, 0.0);
    designedFor = {};
}

void Biquad::reset() noexcept
{
    std::fill (s1.begin(), s1.end(), 0.0);
    std::fill (s2.begin(), s2.end(), 0.0);
}

void Biquad::setCoefficients (const std::array<double, 6>& raw) noexcept
{
    const auto a0Inverse = 1.0 / raw[3];
    b0 = raw[0] * a0Inverse;
    b1 = raw[1] * a0Inverse;
    b2 = raw[2] * a0Inverse;
    a1 = raw[4] * a0Inverse;
    a2 = raw[5] * a0Inverse;
}

void Biquad::process (double* samples, size_t numSamples, size_t channel) noexcept
{
    auto z1 = s1[channel], z2 = s2[channel];

    for (size_t i = 0; i < numSamples; ++i)
        samples[i] = biquadStep<OneChannel> (b0, b1, b2, a1, a2, z1, z2, samples[i]);

    s1[channel] = z1;
    s2[channel] = z2;
}

void updateCoefficients (BandFilter& filter, const FilterDesign& design, float amount, double sampleRate) noexcept
{
    const auto& last = filter.designedFor;

    if (last.design == &design && exactlyEqual (last.amount, amount) && exactlyEqual (last.sampleRate, sampleRate))
        return;

    filter.setCoefficients (designCoefficients (design, amount, sampleRate));
    filter.designedFor = { &design, amount, sampleRate };
}

//==============================================================================
ToneBank::ToneBank (const ToneGroupFilters* g, size_t n) noexcept : groups (g), numGroups (n)
{
    jassert (numGroups <= maximumGroups);
}

void ToneBank::process (const float* amounts, double sampleRate, juce::dsp::AudioBlock<float>& block) noexcept
{
    if (! seriesIsFor (amounts, sampleRate))
        putTogetherSeries (amounts, sampleRate);

    if (seriesLength == 0)
        return;

    filterBlock (series.data(), halves.data(), seriesLength, juce::jmin (seriesChannels, block.getNumChannels()), block);
}

bool ToneBank::seriesIsFor (const float* amounts, double sampleRate) const noexcept
{
    if (! seriesUpToDate || ! exactlyEqual (seriesSampleRate, sampleRate))
        return false;

    for (size_t group = 0; group < numGroups; ++group)
        if (! exactlyEqual (seriesAmounts[group], amounts[group]))
            return false;

    return true;
}

void ToneBank::putTogetherSeries (const float* amounts, double sampleRate) noexcept
{
    seriesLength = 0;
    seriesChannels = std::numeric_limits<size_t>::max();

    for (size_t group = 0; group < numGroups; ++group)
    {
        seriesAmounts[group] = amounts[group];

        if (exactlyEqual (amounts[group], 0.0f))
            continue;

        for (size_t i = 0; i < groups[group].size && seriesLength < series.size(); ++i)
        {
            const auto& slot = groups[group].slots[i];
            updateCoefficients (*slot.filter, *slot.design, amounts[group], sampleRate);
            series[seriesLength++] = slot.filter->asSeriesStage();
            seriesChannels = juce::jmin (seriesChannels, slot.filter->getNumChannels());
        }
    }

    pairHalves();
    seriesSampleRate = sampleRate;
    seriesUpToDate = true;
}

void ToneBank::pairHalves() noexcept
{
    const SeriesStage passThrough { 1.0, 0.0, 0.0, 0.0, 0.0, nullptr, nullptr };
    const auto firstHalf = (seriesLength + 1) / 2;

    for (size_t k = 0; k < firstHalf; ++k)
    {
        const auto& first = series[k];
        const auto& second = firstHalf + k < seriesLength ? series[firstHalf + k] : passThrough;
        halves[k] = { { first.b0, second.b0 }, { first.b1, second.b1 }, { first.b2, second.b2 },
                      { first.a1, second.a1 }, { first.a2, second.a2 } };
    }
}

} // namespace kelvaro
