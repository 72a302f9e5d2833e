#include "TubeOversampler.h"

namespace kelvaro
{

namespace
{
    struct PathCoefficients
    {
        std::vector<float> direct, delayed;
    };

    /** The allpass coefficients of a polyphase IIR half-band design, as the framework's
        oversampler takes them: the first element of the delayed path is the one-sample delay
        itself, not an allpass section.
    */
    PathCoefficients designPaths (float normalisedTransitionWidth, float stopbandAmplitudeDb)
    {
        auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (
            normalisedTransitionWidth, stopbandAmplitudeDb);

        PathCoefficients paths;

        for (int i = 0; i < structure.directPath.size(); ++i)
            paths.direct.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);

        for (int i = 1; i < structure.delayedPath.size(); ++i)
            paths.delayed.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

        return paths;
    }

    /** Lanes: direct path of channel 0 and 1, delayed path of channel 0 and 1. */
    LaneCascades bothPathsOfBothChannels (const PathCoefficients& p)
    {
        return LaneCascades ({ p.direct, p.direct, p.delayed, p.delayed });
    }

    /** Zero where a lane is NaN or infinite. */
    __m128 finiteOrZero (__m128 v) noexcept
    {
        return _mm_and_ps (v, _mm_cmpeq_ps (_mm_sub_ps (v, v), _mm_setzero_ps()));
    }
}

//==============================================================================
LaneCascades::LaneCascades (const std::array<std::vector<float>, 4>& lanes)
{
    size_t length = 0;

    for (const auto& lane : lanes)
        length = juce::jmax (length, lane.size());

    const auto coefficient = [&] (size_t lane, size_t k) { return k < lanes[lane].size() ? lanes[lane][k] : 1.0f; };

    for (size_t k = 0; k < length; ++k)
        sections.push_back ({ _mm_setr_ps (coefficient (0, k), coefficient (1, k), coefficient (2, k), coefficient (3, k)),
                              _mm_setzero_ps() });
}

void LaneCascades::reset() noexcept
{
    for (auto& s : sections)
        s.state = _mm_setzero_ps();
}

void LaneCascades::snapToZero() noexcept
{
    const auto below = _mm_set1_ps (-1.0e-8f), above = _mm_set1_ps (1.0e-8f);

    for (auto& s : sections)
        s.state = _mm_and_ps (s.state, _mm_or_ps (_mm_cmplt_ps (s.state, below), _mm_cmpgt_ps (s.state, above)));
}

//==============================================================================
TubeOversampler::TubeOversampler()
{
    // The framework's maximum-quality settings for each 2x stage: a narrower transition and a
    // deeper stopband for the first stage, whose images lie closest to the audio band.
    for (size_t n = 0; n < stages.size(); ++n)
    {
        const auto transitionUp = 0.10f * (n == 0 ? 0.5f : 1.0f);
        const auto transitionDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
        const auto stopbandUp = -90.0f + 10.0f * (float) n;
        const auto stopbandDown = -75.0f + 10.0f * (float) n;

        const auto up = designPaths (transitionUp, stopbandUp);
        const auto down = designPaths (transitionDown, stopbandDown);
        stages[n].up = bothPathsOfBothChannels (up);
        stages[n].down = bothPathsOfBothChannels (down);
    }
}

void TubeOversampler::prepare (size_t maxBlockSize)
{
    constexpr size_t maxChannels = 2;
    frames1x.assign (maxBlockSize * maxChannels, 0.0f);
    frames2x.assign (maxBlockSize * maxChannels * 2, 0.0f);
    frames4x.assign (maxBlockSize * maxChannels * 4, 0.0f);
    reset();
}

void TubeOversampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        stage.up.reset();
        stage.down.reset();
        stage.delayDown = _mm_setzero_ps();
    }
}

float* TubeOversampler::processSamplesUp (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numChannels = block.getNumChannels(), numFrames = block.getNumSamples();
    jassert (numChannels >= 1 && numChannels <= 2 && numFrames * numChannels <= frames1x.size());

    for (size_t channel = 0; channel < numChannels; ++channel)
        for (size_t i = 0; i < numFrames; ++i)
            frames1x[i * numChannels + channel] = block.getSample ((int) channel, (int) i);

    upsample (stages[0], frames1x.data(), frames2x.data(), numFrames, numChannels);
    upsample (stages[1], frames2x.data(), frames4x.data(), numFrames * 2, numChannels);
    return frames4x.data();
}

void TubeOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numChannels = block.getNumChannels(), numFrames = block.getNumSamples();

    downsample (stages[1], frames4x.data(), frames2x.data(), numFrames * 2, numChannels);
    downsample (stages[0], frames2x.data(), frames1x.data(), numFrames, numChannels);

    for (size_t channel = 0; channel < numChannels; ++channel)
        for (size_t i = 0; i < numFrames; ++i)
            block.setSample ((int) channel, (int) i, frames1x[i * numChannels + channel]);
}

void TubeOversampler::upsample (Stage& stage, const float* in, float* out, size_t numFrames, size_t numChannels) noexcept
{
    // Both paths take the same input; the direct path gives the even output frame, the delayed
    // path the odd one. A single channel leaves the second channel's lanes silent.
    if (numChannels == 2)
    {
        for (size_t i = 0; i < numFrames; ++i)
        {
            const auto frame = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (in + 2 * i));
            _mm_storeu_ps (out + 4 * i, stage.up.process (_mm_movelh_ps (frame, frame)));
        }
    }
    else
    {
        for (size_t i = 0; i < numFrames; ++i)
        {
            const auto v = stage.up.process (_mm_setr_ps (in[i], 0.0f, in[i], 0.0f));
            out[2 * i] = _mm_cvtss_f32 (v);
            out[2 * i + 1] = _mm_cvtss_f32 (_mm_movehl_ps (v, v));
        }
    }

    stage.up.snapToZero();
}

void TubeOversampler::downsample (Stage& stage, const float* in, float* out, size_t numFrames, size_t numChannels) noexcept
{
    // The even input frame goes through the direct path, the odd one through the delayed path;
    // each output is the mean of the direct path's output and the delayed path's previous one.
    const auto half = _mm_set1_ps (0.5f);
    auto delay = stage.delayDown;

    for (size_t i = 0; i < numFrames; ++i)
    {
        const auto pair = numChannels == 2 ? _mm_loadu_ps (in + 4 * i)
                                           : _mm_setr_ps (in[2 * i], 0.0f, in[2 * i + 1], 0.0f);
        const auto v = stage.down.process (pair);
        const auto y = _mm_mul_ps (_mm_add_ps (delay, v), half);
        delay = _mm_movehl_ps (v, v);

        if (numChannels == 2)
            _mm_storel_pi (reinterpret_cast<__m64*> (out + 2 * i), y);
        else
            out[i] = _mm_cvtss_f32 (y);
    }

    // A NaN or infinity must not outlive its block here either.
    stage.delayDown = finiteOrZero (delay);
    stage.down.snapToZero();
}

} // namespace kelvaro
