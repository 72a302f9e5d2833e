#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace kelvaro
{

/** The tube curve: a static, asymmetric waveshaper. x is the sample with the drive applied.

    result = 1.05 (tanh x + 0.1 tanh 2x) (1 - 0.15 sin 0.1x) / (1 + 0.02 x^4)

    Its slope at 0 is 1.26; the sine term makes negative half-waves a little larger than
    positive ones (even harmonics), and beyond |x| of about 1.4 the quartic term folds the
    output back towards zero instead of clipping. Evaluated in single precision, operation by
    operation in this order, so that its result is reproducible.
*/
inline float tubeCurve (float x) noexcept
{
    const float t1 = std::tanh (x);
    const float t2 = std::tanh (x + x);
    const float s = std::sin (0.1f * x);
    const float shaped = (1.0f + (-0.15f * s)) * (t1 + 0.1f * t2);
    const float p = std::pow (x, 4.0f);
    return ((1.0f / (p * 0.02f + 1.0f)) * shaped) * 1.05f;
}

/** Drives every sample of an (oversampled) block through the tube curve, in place. */
inline void shapeWithTubeCurve (juce::dsp::AudioBlock<float>& block, float drive) noexcept
{
    for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
    {
        auto* samples = block.getChannelPointer (channel);

        for (size_t i = 0; i < block.getNumSamples(); ++i)
            samples[i] = tubeCurve (samples[i] * drive);
    }
}

/** True when every sample of the block is a finite number. */
inline bool allFinite (const juce::dsp::AudioBlock<float>& block) noexcept
{
    for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
    {
        const auto* samples = block.getChannelPointer (channel);

        for (size_t i = 0; i < block.getNumSamples(); ++i)
            if (! std::isfinite (samples[i]))
                return false;
    }

    return true;
}

/** The oversampler the tube stage runs in: two 2x polyphase-IIR half-band stages (4x in all),
    for two channels, at maximum quality, without integer latency.
*/
inline std::unique_ptr<juce::dsp::Oversampling<float>> createTubeOversampler()
{
    return std::make_unique<juce::dsp::Oversampling<float>> (
        2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
}

} // namespace kelvaro
