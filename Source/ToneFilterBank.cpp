#include "ToneFilterBank.h"

namespace kelvaro
{

using Kind = FilterDesign::Kind;

// Gain laws: the amount (the knob's value) to the filter's gain in dB. Float arithmetic.
static float hfGain (float p1)            { return p1; }
static float subPeakGain (float p2)       { return juce::jlimit (-15.0f, 15.0f, 1.5f * p2); }
static float subCut220Gain (float p2)     { return juce::jlimit (-10.0f, 0.0f, -0.15f * p2); }
static float subCut720Gain (float p2)     { return juce::jlimit (-8.0f, 0.0f, -0.15f * p2); }
static float subShelfGain (float p2)      { return juce::jlimit (-10.0f, 10.0f, 0.7f * p2); }
static float bassShelfGain (float p3)     { return juce::jlimit (-30.0f, 30.0f, p3); }
static float bassPeakGain (float p3)      { return juce::jlimit (-12.0f, 12.0f, 0.2f * p3); }
static float bassCut70Gain (float p3)     { return juce::jlimit (-12.0f, 0.0f, -0.2f * p3); }
static float noGain (float)               { return 0.0f; }

const std::array<FilterDesign, 1> hfDesigns { {
    { Kind::peak, 10000.0f, 0.19f, hfGain },
} };

const std::array<FilterDesign, 4> subBassDesigns { {
    { Kind::peak,       40.0f, 0.7f, subPeakGain },
    { Kind::peak,      220.0f, 1.0f, subCut220Gain },
    { Kind::peak,      720.0f, 1.0f, subCut720Gain },
    { Kind::lowShelf,   20.0f, 0.5f, subShelfGain },
} };

const std::array<FilterDesign, 4> bassDesigns { {
    { Kind::lowShelf,  327.0f, 0.385f, bassShelfGain },
    { Kind::highPass,   13.0f, 1.0f,   noGain },
    { Kind::peak,       40.0f, 1.8f,   bassPeakGain },
    { Kind::peak,       70.0f, 1.0f,   bassCut70Gain },
} };

static std::array<float, 6> coefficientsAt (const FilterDesign& design, float frequency, float amount, double sampleRate) noexcept
{
    using Factory = juce::dsp::IIR::ArrayCoefficients<float>;

    const auto gainFactor = juce::Decibels::decibelsToGain (design.gainDb (amount));

    switch (design.kind)
    {
        case Kind::peak:      return Factory::makePeakFilter (sampleRate, frequency, design.q, gainFactor);
        case Kind::lowShelf:  return Factory::makeLowShelf (sampleRate, frequency, design.q, gainFactor);
        case Kind::highPass:  break;
    }

    return Factory::makeHighPass (sampleRate, frequency, design.q);
}

bool isStrictlyStable (const std::array<float, 6>& c) noexcept
{
    // The filter stores a1 and a2 multiplied by the reciprocal of a0; test exactly those values
    // against the stability triangle |a2| < 1, |a1| < 1 + a2.
    const auto a0Inverse = 1.0f / c[3];
    const auto a1 = (double) (c[4] * a0Inverse);
    const auto a2 = (double) (c[5] * a0Inverse);
    return std::abs (a2) < 1.0 && 1.0 + a1 + a2 > 0.0 && 1.0 - a1 + a2 > 0.0;
}

namespace
{
    struct Realisation
    {
        float frequency;
        std::array<float, 6> coefficients;
    };

    Realisation realise (const FilterDesign& design, float amount, double sampleRate) noexcept
    {
        constexpr int maximumSteps = 24;
        constexpr float semitone = 1.0594631f;

        Realisation r;
        r.frequency = juce::jmin (design.frequency, (float) (sampleRate * maximumDesignFrequencyRatio));
        r.coefficients = coefficientsAt (design, r.frequency, amount, sampleRate);

        for (int step = 0; step < maximumSteps && ! isStrictlyStable (r.coefficients); ++step)
        {
            r.frequency *= semitone;
            r.coefficients = coefficientsAt (design, r.frequency, amount, sampleRate);
        }

        return r;
    }
}

float realisedFrequency (const FilterDesign& design, float amount, double sampleRate) noexcept
{
    return realise (design, amount, sampleRate).frequency;
}

std::array<float, 6> designCoefficients (const FilterDesign& design, float amount, double sampleRate) noexcept
{
    return realise (design, amount, sampleRate).coefficients;
}

void updateCoefficients (BandFilter& filter, const FilterDesign& design, float amount, double sampleRate) noexcept
{
    // Assigning the raw array normalises by a0 into the object's reserved storage: no allocation.
    *filter.state = designCoefficients (design, amount, sampleRate);
}

} // namespace kelvaro
