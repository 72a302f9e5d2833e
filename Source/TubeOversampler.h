#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <immintrin.h>
#include <vector>

namespace kelvaro
{

/** Four cascades of first-order allpass sections (out = a in + s; s = in - a out), one in each
    lane of a vector, stepped together.

    Each lane computes exactly what a scalar cascade with its coefficients computes. A lane with
    fewer sections than the cascade has is padded with pass-through sections (a = 1 and a state
    that stays 0, so out = in exactly).
*/
class LaneCascades
{
public:
    LaneCascades() = default;

    /** Cascades of numSections sections; no lane may have more coefficients than that. */
    LaneCascades (const std::array<std::vector<float>, 4>& laneCoefficients, size_t numSections);

    void reset() noexcept;

    /** What the framework's filters do at the end of each block: state values smaller than
        1e-8, and any NaN, become zero.
    */
    void snapToZero() noexcept;

    /** The cascades with their N sections' coefficients and states held in local variables
        (registers) while it lives; it writes the states back when it goes. N must be the
        number of sections.
    */
    template <size_t N>
    class InRegisters
    {
    public:
        explicit InRegisters (LaneCascades& c) noexcept : cascades (c)
        {
            jassert (c.sections.size() == N);

            for (size_t k = 0; k < N; ++k)
            {
                alpha[k] = c.sections[k].alpha;
                state[k] = c.sections[k].state;
            }
        }

        ~InRegisters()
        {
            for (size_t k = 0; k < N; ++k)
                cascades.sections[k].state = state[k];
        }

        /** One step: v holds each lane's input; returns each lane's output. */
        __m128 process (__m128 v) noexcept
        {
            for (size_t k = 0; k < N; ++k)
            {
                const auto out = _mm_add_ps (_mm_mul_ps (alpha[k], v), state[k]);
                state[k] = _mm_sub_ps (v, _mm_mul_ps (alpha[k], out));
                v = out;
            }

            return v;
        }

    private:
        LaneCascades& cascades;
        __m128 alpha[N], state[N];

        JUCE_DECLARE_NON_COPYABLE (InRegisters)
    };

private:
    struct Section
    {
        __m128 alpha, state;
    };

    std::vector<Section> sections;
};

//==============================================================================
/** Four-times oversampling for the tube stage, for one or two channels: two 2x stages of
    polyphase IIR half-band filters with the designs of the framework's maximum-quality
    half-band IIR oversampler (juce::dsp::Oversampling, filterHalfBandPolyphaseIIR), computing
    the same values sample for sample.

    A half-band stage is a direct and a delayed allpass cascade; one vector holds both paths of
    both channels. Each allpass section's state depends on its previous value through three
    operations, and those chains, not the number of operations, set the pace. So the cascades
    keep their states in registers, and both 2x stages run in one pass, the second a frame
    behind the first going up (the first a frame behind the second going down), so that the
    two stages' chains overlap instead of adding up. A mono block leaves the second channel's
    lanes silent and is shaped as one channel. The oversampled audio is held interleaved,
    channel by channel within each frame.
*/
class TubeOversampler
{
public:
    TubeOversampler();

    /** Sizes the buffers for blocks of up to maxBlockSize frames and clears the state. */
    void prepare (size_t maxBlockSize);

    /** Clears the filters' state. */
    void reset() noexcept;

    /** Up-samples a block of one or two channels by 4; returns the interleaved oversampled
        samples (4 x frames x channels of them), to be processed in place.
    */
    float* processSamplesUp (const juce::dsp::AudioBlock<float>& block) noexcept;

    /** Down-samples the oversampled samples back into the block given to processSamplesUp. */
    void processSamplesDown (juce::dsp::AudioBlock<float>& block) noexcept;

    static constexpr size_t factor = 4;

private:
    /** One 2x stage. Lanes: channel 0 and 1 of the direct path, then of the delayed path. */
    struct Stage
    {
        LaneCascades up, down;
        __m128 delayDown = _mm_setzero_ps();   // the delayed path's last output, per channel
    };

    void upsample (size_t numFrames, size_t numChannels) noexcept;
    void downsample (size_t numFrames, size_t numChannels) noexcept;

    std::array<Stage, 2> stages;
    std::vector<float> frames1x, frames4x;
};

} // namespace kelvaro
