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
    fewer sections than the others is padded with pass-through sections (a = 1 and a state that
    stays 0, so out = in exactly).
*/
class LaneCascades
{
public:
    LaneCascades() = default;
    explicit LaneCascades (const std::array<std::vector<float>, 4>& laneCoefficients);

    void reset() noexcept;

    /** One step: v holds each lane's input; returns each lane's output. */
    __m128 process (__m128 v) noexcept
    {
        for (auto& s : sections)
        {
            const auto out = _mm_add_ps (_mm_mul_ps (s.alpha, v), s.state);
            s.state = _mm_sub_ps (v, _mm_mul_ps (s.alpha, out));
            v = out;
        }

        return v;
    }

    /** What the framework's filters do at the end of each block: state values smaller than
        1e-8, and any NaN, become zero.
    */
    void snapToZero() noexcept;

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
    both channels, so a stereo block costs hardly more than a mono one. (Each allpass section's
    state depends on its previous value through three operations, and that chain, not the
    number of operations, sets the pace.) A mono block leaves the second channel's lanes silent
    and is shaped as one channel. The oversampled audio is held interleaved, channel by channel
    within each frame.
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

    static void upsample (Stage&, const float* in, float* out, size_t numFrames, size_t numChannels) noexcept;
    static void downsample (Stage&, const float* in, float* out, size_t numFrames, size_t numChannels) noexcept;

    std::array<Stage, 2> stages;
    std::vector<float> frames1x, frames2x, frames4x;
};

} // namespace kelvaro
