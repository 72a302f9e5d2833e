/*
 * Runs the tone filters over a block of float samples, with each filter's coefficients and
 * per-channel state held in double precision. process() works out which filters run again only
 * when the amounts differ from the last ones, or when none have been chosen since prepare(). It
 * then filters the channels two at a time and leaves an odd last channel to run alone.
 * chooseSeries() designs the running filters, lays them out in both two-lane and four-lane form,
 * and drops the cached lone-channel states. prepare() must come first: until it runs, numChannels
 * is 0 and process() returns at once.
 */
#include "ToneBank.h"
#include "Exactly.h"
#include "InstructionSets.h"
#include "Simd/BiquadLanes.h"
#include "Simd/SeriesInParts.h"

#include <algorithm>

namespace kelvaro
{

double realisedFrequency (const FilterDesign& design, double sampleRate) noexcept
{
    // Example: at a 20 kHz sample rate the cap is 9200 Hz, so the 10 kHz peak runs at 9200 Hz; at
    // 44.1 kHz the cap is 20286 Hz and the design frequency stands.
    return juce::jmin (design.frequency, sampleRate * maximumDesignFrequencyRatio);
}

std::array<double, 6> designCoefficients (const FilterDesign& design, float amount, double sampleRate) noexcept
{
    using Factory = juce::dsp::IIR::ArrayCoefficients<double>;
    using Kind = FilterDesign::Kind;

    const auto frequency = realisedFrequency (design, sampleRate);
    // The gain law gives decibels in float; it is widened to double before conversion, so 6 dB
    // becomes a factor of about 1.995.
    const auto gainFactor = juce::Decibels::decibelsToGain ((double) design.gainDb (amount));

    switch (design.kind)
    {
        case Kind::peak:      return Factory::makePeakFilter (sampleRate, frequency, design.q, gainFactor);
        case Kind::lowShelf:  return Factory::makeLowShelf (sampleRate, frequency, design.q, gainFactor);
        case Kind::highPass:  break;
    }

    // Reached by the high-pass kind, and by any kind the switch does not name; the gain factor is
    // not passed here.
    return Factory::makeHighPass (sampleRate, frequency, design.q);
}

//==============================================================================
void Biquad::prepare (const juce::dsp::ProcessSpec& spec)
{
    s1.assign (spec.numChannels, 0.0);
    s2.assign (spec.numChannels, 0.0);
    // An empty key matches no design, so the next updateCoefficients always redesigns, even with
    // unchanged settings.
    designedFor = {};
}

void Biquad::reset() noexcept
{
    std::fill (s1.begin(), s1.end(), 0.0);
    std::fill (s2.begin(), s2.end(), 0.0);
}

void Biquad::setCoefficients (const std::array<double, 6>& raw) noexcept
{
    // Dividing by a0 leaves an implicit a0 of 1; index 3 is a0 and is not stored.
    const auto a0Inverse = 1.0 / raw[3];
    coefficients = { raw[0] * a0Inverse, raw[1] * a0Inverse, raw[2] * a0Inverse, raw[4] * a0Inverse, raw[5] * a0Inverse };
}

void Biquad::updateCoefficients (const FilterDesign& design, float amount, double sampleRate) noexcept
{
    // The design is matched by its address, so only the same toneDesigns row counts; any change in
    // amount or rate, however small, redesigns.
    if (designedFor.design == &design && exactlyEqual (designedFor.amount, amount) && exactlyEqual (designedFor.sampleRate, sampleRate))
        return;

    setCoefficients (designCoefficients (design, amount, sampleRate));
    designedFor = { &design, amount, sampleRate };
}

void Biquad::process (double* samples, size_t numSamples, size_t channel) noexcept
{
    using O = simd::ScalarDoubles;
    const auto& c = coefficients;
    // The state is copied into locals so the loop keeps it in registers, and it is written back
    // once at the end.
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

    // Block channels beyond the prepared count are left untouched, because the state vectors cover
    // only numChannels.
    const auto channels = juce::jmin (numChannels, block.getNumChannels());
    simd::filterPairsOfChannels (series.data(), seriesLength, channels, block);

    // An odd count leaves its last channel for the lone path: of 3 channels, channels 0 and 1 run
    // as a pair and channel 2 runs alone.
    if (channels % 2 == 1)
        filterLoneChannel (channels - 1, block.getChannelPointer (channels - 1), block.getNumSamples());
}

// A series of one filter runs on its own; a longer one in parts side by side.
void ToneBank::filterLoneChannel (size_t channel, float* samples, size_t numFrames) noexcept
{
    // A series of 0 or 1 filters has nothing to split into parts; otherwise the instruction set
    // chosen at call time picks the two-lane or four-lane layout.
    if (seriesLength < 2)
        simd::filterOneChannel (series.data(), seriesLength, channel, samples, numFrames);
    else if (activeInstructionSet() == InstructionSet::sse2)
        simd::filterLoneChannelInParts<simd::SseDoubles> (inSseLanes.layout, inSseLanes.statesOf (series, seriesLength, channel),
                                                          samples, numFrames);
    else
        filterLoneChannelAvx2 (inAvx2Lanes.layout, inAvx2Lanes.statesOf (series, seriesLength, channel), samples, numFrames);
}

// The groups in processing order, each with its filters in the table's order; the filters that
// run have their coefficients brought up to date for their group's amount.
void ToneBank::chooseSeries (const ToneAmounts& amounts) noexcept
{
    seriesLength = 0;

    for (size_t group = 0; group < toneGroups.size(); ++group)
    {
        // A switched-out group's filters are skipped here, so their coefficients and state stay as
        // they were.
        if (exactlyEqual (amounts[group], 0.0f))
            continue;

        for (size_t i = 0; i < numFilters; ++i)
        {
            // All nine rows are scanned for each group, so the series follows toneGroups order,
            // and table order within a group.
            if (toneDesigns[i].group != toneGroups[group].group)
                continue;

            filters[i].updateCoefficients (toneDesigns[i], amounts[group], sampleRate);
            series[seriesLength++] = &filters[i];
        }
    }

    // Both layouts are rebuilt, because which one runs is decided only when filterLoneChannel is
    // called.
    inSseLanes.layOut (series, seriesLength);
    inAvx2Lanes.layOut (series, seriesLength);
    seriesAmounts = amounts;
    seriesChosen = true;
}

// Lane p runs filters p * filtersPerLane onwards; steps where a part has run out, and lanes
// beyond the last part, hold pass-through filters.
template <size_t lanes>
void ToneBank::LoneChannelSeries<lanes>::layOut (const Series& chosen, size_t length) noexcept
{
    layout.setShapeFor (length);
    const auto filtersPerLane = layout.filtersPerLane;

    for (size_t k = 0; k < filtersPerLane; ++k)
    {
        auto& step = layout.steps[k];

        for (size_t lane = 0; lane < lanes; ++lane)
        {
            // Example: with filtersPerLane 3, lane 1 at step 2 takes filter 5; the default
            // Coefficients (b0 1, the rest 0) pass a sample through unchanged.
            const auto i = lane * filtersPerLane + k;
            const auto c = i < length ? chosen[i]->getCoefficients() : Biquad::Coefficients {};
            step.b0[lane] = c.b0;  step.b1[lane] = c.b1;  step.b2[lane] = c.b2;
            step.a1[lane] = c.a1;  step.a2[lane] = c.a2;
        }
    }

    // The filters may now sit in other lanes, so states gathered for the old layout no longer fit.
    statesFor = noChannel;
}

template <size_t lanes>
const typename LoneChannelLanes<lanes>::States& ToneBank::LoneChannelSeries<lanes>::statesOf (const Series& chosen, size_t length,
                                                                                             size_t channel) noexcept
{
    if (channel == statesFor)
        return states;

    // Slots without a filter keep their cleared value.
    states = {};

    for (size_t i = 0; i < length; ++i)
    {
        const auto state = chosen[i]->stateOf (channel);
        // This is the inverse of layOut's mapping i = lane * filtersPerLane + k.
        const auto lane = i / layout.filtersPerLane, k = i % layout.filtersPerLane;
        states.s1[k][lane] = state.s1;
        states.s2[k][lane] = state.s2;
    }

    statesFor = channel;
    return states;
}

} // namespace kelvaro
