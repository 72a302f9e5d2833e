#include "ToneFilterBank.h"

#include <cmath>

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
void Biquad::prepare (const juce::dsp::ProcessSpec& spec)
{
    states.assign (spec.numChannels, State {});
}

void Biquad::reset() noexcept
{
    std::fill (states.begin(), states.end(), State {});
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

void Biquad::clearNonFiniteState() noexcept
{
    for (auto& state : states)
        if (! (std::isfinite (state.s1) && std::isfinite (state.s2)))
            state = {};
}

void updateCoefficients (BandFilter& filter, const FilterDesign& design, float amount, double sampleRate) noexcept
{
    filter.setCoefficients (designCoefficients (design, amount, sampleRate));
}

//==============================================================================
void processToneGroup (const ToneFilterSlot* slots, size_t numSlots, float amount, double sampleRate,
                       juce::dsp::AudioBlock<float>& block) noexcept
{
    if (amount == 0.0f)
        return;

    size_t numChannels = block.getNumChannels();

    for (size_t i = 0; i < numSlots; ++i)
    {
        updateCoefficients (*slots[i].filter, *slots[i].design, amount, sampleRate);
        numChannels = juce::jmin (numChannels, slots[i].filter->getNumChannels());
    }

    // The group runs in double precision over short stretches held on the stack, so that no
    // intermediate result is rounded to float and nothing needs allocating.
    constexpr size_t stretchLength = 256;
    double stretch[stretchLength];

    for (size_t channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = block.getChannelPointer (channel);

        for (size_t start = 0; start < block.getNumSamples(); start += stretchLength)
        {
            const auto length = juce::jmin (stretchLength, block.getNumSamples() - start);
            std::copy (samples + start, samples + start + length, stretch);

            for (size_t i = 0; i < numSlots; ++i)
                slots[i].filter->process (stretch, length, channel);

            for (size_t i = 0; i < length; ++i)
                samples[start + i] = (float) stretch[i];
        }
    }

    for (size_t i = 0; i < numSlots; ++i)
        slots[i].filter->clearNonFiniteState();
}

} // namespace kelvaro
