#pragma once

// An independent model of the tone bank in long double: the textbook biquad formulas (bilinear
// transform with pre-warping) for the tone bank's designs, run in direct form I.
// The plug-in's own filters are measured against it.

#include "PluginProcessor.h"

#include <cmath>
#include <complex>
#include <vector>

namespace kelvaro::test
{

using Real = long double;

inline float amountFor (const ToneAmounts& amounts, ToneGroup group)
{
    for (size_t i = 0; i < toneGroups.size(); ++i)
        if (toneGroups[i].group == group)
            return amounts[i];

    return 0.0f;
}

struct ModelBiquad
{
    Real b0, b1, b2, a1, a2;
    Real x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    Real process (Real x)
    {
        const auto y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1; x1 = x;
        y2 = y1; y1 = y;
        return y;
    }

    Real magnitudeAt (Real frequency, Real sampleRate) const
    {
        const auto w = 2 * (Real) M_PI * frequency / sampleRate;
        const std::complex<Real> z1 = std::polar ((Real) 1, -w), z2 = z1 * z1;
        return std::abs ((b0 + b1 * z1 + b2 * z2) / ((Real) 1 + a1 * z1 + a2 * z2));
    }
};

/** A design's biquad for an amount, normalised by a0. */
inline ModelBiquad modelBiquad (const FilterDesign& design, float amount, Real sampleRate)
{
    const Real w0 = 2 * (Real) M_PI * (Real) design.frequency / sampleRate;
    const Real cosW = std::cos (w0), sinW = std::sin (w0);
    const Real q = (Real) design.q;
    const Real A = std::pow ((Real) 10, (Real) design.gainDb (amount) / 40);
    const Real alpha = sinW / (2 * q);

    Real b0, b1, b2, a0, a1, a2;

    switch (design.kind)
    {
        case FilterDesign::Kind::peak:
            b0 = 1 + alpha * A;  b1 = -2 * cosW;  b2 = 1 - alpha * A;
            a0 = 1 + alpha / A;  a1 = -2 * cosW;  a2 = 1 - alpha / A;
            break;

        case FilterDesign::Kind::lowShelf:
        {
            const Real beta = 2 * std::sqrt (A) * alpha;
            b0 = A * ((A + 1) - (A - 1) * cosW + beta);
            b1 = 2 * A * ((A - 1) - (A + 1) * cosW);
            b2 = A * ((A + 1) - (A - 1) * cosW - beta);
            a0 = (A + 1) + (A - 1) * cosW + beta;
            a1 = -2 * ((A - 1) + (A + 1) * cosW);
            a2 = (A + 1) + (A - 1) * cosW - beta;
            break;
        }

        case FilterDesign::Kind::highPass:
        default:
            b0 = (1 + cosW) / 2;  b1 = -(1 + cosW);  b2 = (1 + cosW) / 2;
            a0 = 1 + alpha;       a1 = -2 * cosW;    a2 = 1 - alpha;
            break;
    }

    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

/** The active filters of the whole bank for fixed amounts, in processing order (a group at
    exactly 0 is switched out).
*/
inline std::vector<ModelBiquad> modelBank (const ToneAmounts& amounts, Real sampleRate)
{
    std::vector<ModelBiquad> bank;

    for (const auto& design : toneDesigns)
        if (const auto amount = amountFor (amounts, design.group); amount != 0.0f)
            bank.push_back (modelBiquad (design, amount, sampleRate));

    return bank;
}

/** What the designs do to a frequency, in dB. */
inline double modelGainDb (const ToneAmounts& amounts, double frequency, double sampleRate)
{
    Real magnitude = 1;

    for (const auto& biquad : modelBank (amounts, sampleRate))
        magnitude *= biquad.magnitudeAt (frequency, sampleRate);

    return (double) (20 * std::log10 (magnitude));
}

/** One channel run through the model bank. */
inline std::vector<Real> modelOutput (const float* input, int numSamples, const ToneAmounts& amounts, double sampleRate)
{
    auto bank = modelBank (amounts, sampleRate);
    std::vector<Real> output ((size_t) numSamples);

    for (size_t i = 0; i < output.size(); ++i)
    {
        Real x = input[i];

        for (auto& biquad : bank)
            x = biquad.process (x);

        output[i] = x;
    }

    return output;
}

} // namespace kelvaro::test
