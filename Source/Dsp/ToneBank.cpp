#include "ToneBank.h"
#include "Exactly.h"
#include "InstructionSets.h"
#include "Simd/BiquadLanes.h"

#include <algorithm>

namespace kelvaro
{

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
    coefficients = { raw[0] * a0Inverse, raw[1] * a0Inverse, raw[2] * a0Inverse, raw[4] * a0Inverse, raw[5] * a0Inverse };
}

void Biquad::updateCoefficients (const FilterDesign& design, float amount, double sampleRate) noexcept
{
    if (designedFor.design == &design && exactlyEqual (designedFor.amount, amount) && exactlyEqual (designedFor.sampleRate, sampleRate))
        return;

    setCoefficients (designCoefficients (design, amount, sampleRate));
    designedFor = { &design, amount, sampleRate };
}

void Biquad::process (double* samples, size_t numSamples, size_t channel) noexcept
{
    using O = simd::ScalarDoubles;
    const auto& c = coefficients;
    auto z1 = s1[channel], z2 = s2[channel];

    for (size_t i = 0; i < numSamples; ++i)
        samples[i] = simd::biquadStep<O> (c.b0, c.b1, c.b2, c.a1, c.a2, z1, z2, samples[i]);

    s1[channel] = z1;
    s2[channel] = z2;
}

//==============================================================================
void ToneBank::prepare (const juce::dsp::ProcessSpec& spec)
{
    for (auto& filter : filters)
        filter.prepare (spec);

    sampleRate = spec.sampleRate;
    numChannels = spec.numChannels;
    seriesChosen = false;
}

void ToneBank::reset() noexcept
{
    for (auto& filter : filters)
        filter.reset();
}

void ToneBank::process (const ToneAmounts& amounts, juce::dsp::AudioBlock<float>& block) noexcept
{
    if (numChannels == 0)
        return;

    if (! seriesChosen || ! std::equal (amounts.begin(), amounts.end(), seriesAmounts.begin(), exactlyEqual<float>))
        chooseSeries (amounts);

    const auto channels = juce::jmin (numChannels, block.getNumChannels());
    simd::filterPairsOfChannels (series.data(), seriesLength, channels, block);

    if (channels % 2 == 1)
        filterLoneChannel (channels - 1, block.getChannelPointer (channels - 1), block.getNumSamples());
}

void ToneBank::filterLoneChannel (size_t channel, float* samples, size_t numFrames) noexcept
{
    const auto inLanesOfAvx2 = seriesLength >= 2 && activeInstructionSet() != InstructionSet::sse2;

    if (inLanesOfAvx2 && filterLoneChannelAvx2 (loneChannelLanes, statesInLanesOf (channel), samples, numFrames))
        return;

    simd::filterOneChannel (series.data(), loneChannelPairs.data(), seriesLength, channel, samples, numFrames);
}

// Where a lone channel's filters keep their states, in the lanes' order: found again only when
// the series or the channel changes.
const LoneChannelLanes::States& ToneBank::statesInLanesOf (size_t channel) noexcept
{
    if (channel == loneChannelStatesFor)
        return loneChannelStates;

    loneChannelStates = {};

    for (size_t i = 0; i < seriesLength; ++i)
    {
        const auto state = series[i]->stateOf (channel);
        const auto lane = i / loneChannelLanes.filtersPerLane, k = i % loneChannelLanes.filtersPerLane;
        loneChannelStates.s1[k][lane] = state.s1;
        loneChannelStates.s2[k][lane] = state.s2;
    }

    loneChannelStatesFor = channel;
    return loneChannelStates;
}

// The groups in processing order, each with its filters in the table's order; the filters that
// run have their coefficients brought up to date for their group's amount.
void ToneBank::chooseSeries (const ToneAmounts& amounts) noexcept
{
    seriesLength = 0;

    for (size_t group = 0; group < toneGroups.size(); ++group)
    {
        if (exactlyEqual (amounts[group], 0.0f))
            continue;

        for (size_t i = 0; i < numFilters; ++i)
        {
            if (toneDesigns[i].group != toneGroups[group].group)
                continue;

            filters[i].updateCoefficients (toneDesigns[i], amounts[group], sampleRate);
            series[seriesLength++] = &filters[i];
        }
    }

    pairHalvesOfSeries();
    layOutSeriesInLanes();
    loneChannelStatesFor = noChannel;
    seriesAmounts = amounts;
    seriesChosen = true;
}

// A lone channel runs the series in two halves side by side: pair k holds the first half's
// filter k in its first lane and the second half's filter k in its second, or a pass-through
// filter where the second half is shorter.
void ToneBank::pairHalvesOfSeries() noexcept
{
    const auto halfLength = (seriesLength + 1) / 2;

    for (size_t k = 0; k < halfLength; ++k)
    {
        const auto& first = series[k]->getCoefficients();
        const auto second = k + halfLength < seriesLength ? series[k + halfLength]->getCoefficients() : Biquad::Coefficients {};
        loneChannelPairs[k] = { { first.b0, second.b0 }, { first.b1, second.b1 }, { first.b2, second.b2 },
                                { first.a1, second.a1 }, { first.a2, second.a2 } };
    }
}

// Lane p of the lone channel's AVX2 layout runs filters p * filtersPerLane onwards; steps where
// a part has run out, and lanes beyond the last part, hold pass-through filters.
void ToneBank::layOutSeriesInLanes() noexcept
{
    static_assert ((numFilters + LoneChannelLanes::lanes - 1) / LoneChannelLanes::lanes <= LoneChannelLanes::maximumFiltersPerLane);

    loneChannelLanes.setShapeFor (seriesLength);
    const auto filtersPerLane = loneChannelLanes.filtersPerLane;

    for (size_t k = 0; k < filtersPerLane; ++k)
    {
        auto& step = loneChannelLanes.steps[k];

        for (size_t lane = 0; lane < LoneChannelLanes::lanes; ++lane)
        {
            const auto i = lane * filtersPerLane + k;
            const auto c = i < seriesLength ? series[i]->getCoefficients() : Biquad::Coefficients {};
            step.b0[lane] = c.b0;  step.b1[lane] = c.b1;  step.b2[lane] = c.b2;
            step.a1[lane] = c.a1;  step.a2[lane] = c.a2;
        }
    }
}

} // namespace kelvaro
