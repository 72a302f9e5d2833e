#include "TubeOversampler.h"

#include <algorithm>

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
    LaneCascades bothPathsOfBothChannels (const PathCoefficients& p, size_t numSections)
    {
        return LaneCascades ({ p.direct, p.direct, p.delayed, p.delayed }, numSections);
    }

    /** Zero where a lane is NaN or infinite. */
    __m128 finiteOrZero (__m128 v) noexcept
    {
        return _mm_and_ps (v, _mm_cmpeq_ps (_mm_sub_ps (v, v), _mm_setzero_ps()));
    }

    /** Keeps lanes 0 and 2, the first channel of each path, and clears the second channel's. */
    __m128 firstChannelOnly (__m128 v) noexcept
    {
        return _mm_and_ps (v, _mm_castsi128_ps (_mm_setr_epi32 (-1, 0, -1, 0)));
    }

    // The section counts of the maximum-quality designs (the longer path of each), fixed here
    // so that the cascades can live in registers: the first 2x stage's up- and down-sampler,
    // then the second's.
    constexpr size_t sectionsUp1 = 4, sectionsDown1 = 3, sectionsUp2 = 3, sectionsDown2 = 2;
}

//==============================================================================
LaneCascades::LaneCascades (const std::array<std::vector<float>, 4>& lanes, size_t numSections)
{
    jassert (std::all_of (lanes.begin(), lanes.end(), [numSections] (const auto& lane) { return lane.size() <= numSections; }));

    const auto coefficient = [&] (size_t lane, size_t k) { return k < lanes[lane].size() ? lanes[lane][k] : 1.0f; };

    for (size_t k = 0; k < numSections; ++k)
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
    const std::array<size_t, 2> sectionsUp { sectionsUp1, sectionsUp2 }, sectionsDown { sectionsDown1, sectionsDown2 };

    for (size_t n = 0; n < stages.size(); ++n)
    {
        const auto transitionUp = 0.10f * (n == 0 ? 0.5f : 1.0f);
        const auto transitionDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
        const auto stopbandUp = -90.0f + 10.0f * (float) n;
        const auto stopbandDown = -75.0f + 10.0f * (float) n;

        stages[n].up = bothPathsOfBothChannels (designPaths (transitionUp, stopbandUp), sectionsUp[n]);
        stages[n].down = bothPathsOfBothChannels (designPaths (transitionDown, stopbandDown), sectionsDown[n]);
    }
}

void TubeOversampler::prepare (size_t maxBlockSize)
{
    constexpr size_t maxChannels = 2;
    frames1x.assign (maxBlockSize * maxChannels, 0.0f);
    frames4x.assign (maxBlockSize * maxChannels * factor, 0.0f);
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

    upsample (numFrames, numChannels);
    return frames4x.data();
}

void TubeOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numChannels = block.getNumChannels(), numFrames = block.getNumSamples();

    downsample (numFrames, numChannels);

    for (size_t channel = 0; channel < numChannels; ++channel)
        for (size_t i = 0; i < numFrames; ++i)
            block.setSample ((int) channel, (int) i, frames1x[i * numChannels + channel]);
}

// Going up, both paths of a stage take the same input; the direct path gives the even output
// frame, the delayed path the odd one. The first stage runs a frame ahead of the second.
void TubeOversampler::upsample (size_t numFrames, size_t numChannels) noexcept
{
    if (numFrames == 0)
        return;

    const auto* in = frames1x.data();
    auto* out = frames4x.data();

    {
        LaneCascades::InRegisters<sectionsUp1> first (stages[0].up);
        LaneCascades::InRegisters<sectionsUp2> second (stages[1].up);

        if (numChannels == 2)
        {
            const auto firstStage = [&] (size_t i)
            {
                const auto frame = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (in + 2 * i));
                return first.process (_mm_movelh_ps (frame, frame));   // (L, R) even, (L, R) odd
            };

            auto twice = firstStage (0);

            for (size_t i = 0; i < numFrames; ++i)
            {
                const auto next = i + 1 < numFrames ? firstStage (i + 1) : twice;
                _mm_storeu_ps (out + 8 * i, second.process (_mm_movelh_ps (twice, twice)));
                _mm_storeu_ps (out + 8 * i + 4, second.process (_mm_movehl_ps (twice, twice)));
                twice = next;
            }
        }
        else
        {
            const auto firstStage = [&] (size_t i)
            {
                const auto sample = _mm_load_ss (in + i);
                return firstChannelOnly (first.process (_mm_movelh_ps (sample, sample)));   // even, 0, odd, 0
            };

            auto twice = firstStage (0);

            for (size_t i = 0; i < numFrames; ++i)
            {
                const auto next = i + 1 < numFrames ? firstStage (i + 1) : twice;
                const auto even = second.process (_mm_movelh_ps (twice, twice));
                const auto odd = second.process (_mm_movehl_ps (twice, twice));
                _mm_storeu_ps (out + 4 * i, _mm_shuffle_ps (even, odd, _MM_SHUFFLE (2, 0, 2, 0)));
                twice = next;
            }
        }
    }

    stages[0].up.snapToZero();
    stages[1].up.snapToZero();
}

// Going down, the even input frame goes through a stage's direct path and the odd one through
// its delayed path; each output is the mean of the direct path's output and the delayed path's
// previous one. The second stage runs a frame ahead of the first.
void TubeOversampler::downsample (size_t numFrames, size_t numChannels) noexcept
{
    if (numFrames == 0)
        return;

    const auto* in = frames4x.data();
    auto* out = frames1x.data();
    const auto half = _mm_set1_ps (0.5f);
    auto delay2 = stages[1].delayDown, delay1 = stages[0].delayDown;

    const auto meanWithDelayed = [half] (__m128 v, __m128& delay)
    {
        const auto y = _mm_mul_ps (_mm_add_ps (delay, v), half);
        delay = _mm_movehl_ps (v, v);
        return y;
    };

    {
        LaneCascades::InRegisters<sectionsDown2> second (stages[1].down);
        LaneCascades::InRegisters<sectionsDown1> first (stages[0].down);

        if (numChannels == 2)
        {
            const auto secondStage = [&] (size_t i)
            {
                const auto even = meanWithDelayed (second.process (_mm_loadu_ps (in + 8 * i)), delay2);
                const auto odd = meanWithDelayed (second.process (_mm_loadu_ps (in + 8 * i + 4)), delay2);
                return _mm_movelh_ps (even, odd);
            };

            auto twice = secondStage (0);

            for (size_t i = 0; i < numFrames; ++i)
            {
                const auto next = i + 1 < numFrames ? secondStage (i + 1) : twice;
                _mm_storel_pi (reinterpret_cast<__m64*> (out + 2 * i), meanWithDelayed (first.process (twice), delay1));
                twice = next;
            }
        }
        else
        {
            const auto zero = _mm_setzero_ps();

            const auto secondStage = [&] (size_t i)
            {
                const auto four = _mm_loadu_ps (in + 4 * i);
                const auto even = meanWithDelayed (second.process (_mm_unpacklo_ps (four, zero)), delay2);
                const auto odd = meanWithDelayed (second.process (_mm_unpackhi_ps (four, zero)), delay2);
                return firstChannelOnly (_mm_movelh_ps (even, odd));
            };

            auto twice = secondStage (0);

            for (size_t i = 0; i < numFrames; ++i)
            {
                const auto next = i + 1 < numFrames ? secondStage (i + 1) : twice;
                _mm_store_ss (out + i, meanWithDelayed (first.process (twice), delay1));
                twice = next;
            }
        }
    }

    // A NaN or infinity must not outlive its block here either.
    stages[1].delayDown = finiteOrZero (delay2);
    stages[0].delayDown = finiteOrZero (delay1);
    stages[1].down.snapToZero();
    stages[0].down.snapToZero();
}

} // namespace kelvaro
