#pragma once

#include <juce_dsp/juce_dsp.h>

#include <immintrin.h>
#include <vector>

namespace kelvaro
{

/** The two allpass paths of one direction of one 2x half-band stage, run side by side.

    A polyphase IIR half-band filter splits into a direct and a delayed path, each a cascade of
    first-order allpass sections (out = a in + s; s = in - a out). Both paths of both channels
    go through one four-lane vector: lanes 0 and 1 are channel 0 and 1 of the direct path,
    lanes 2 and 3 of the delayed path. Each lane computes exactly what a scalar filter of that
    path and channel computes; when one path has more sections than the other, its extra
    sections leave the other path's lanes untouched.
*/
class AllpassPaths
{
public:
    AllpassPaths() = default;
    AllpassPaths (const std::vector<float>& directCoefficients, const std::vector<float>& delayedCoefficients);

    void reset() noexcept;

    /** One step of both paths: v holds each lane's input, the result each lane's output. */
    __m128 process (__m128 v) noexcept
    {
        for (size_t k = 0; k < numShared; ++k)
            v = section (sections[k], v);

        for (size_t k = numShared; k < sections.size(); ++k)
        {
            auto& s = sections[k];
            const auto out = section (s, v);
            s.state = _mm_and_ps (s.lanesWithSection, s.state);
            v = _mm_or_ps (_mm_and_ps (s.lanesWithSection, out), _mm_andnot_ps (s.lanesWithSection, v));
        }

        return v;
    }

    /** What the framework's filters do at the end of each block: state values smaller than
        1e-8, and any NaN, become zero.
    */
    void snapToZero() noexcept;

private:
    /** Section k of both paths: its coefficient and state in each lane. */
    struct Section
    {
        __m128 alpha, lanesWithSection, state;
    };

    static __m128 section (Section& s, __m128 v) noexcept
    {
        const auto out = _mm_add_ps (_mm_mul_ps (s.alpha, v), s.state);
        s.state = _mm_sub_ps (v, _mm_mul_ps (s.alpha, out));
        return out;
    }

    std::vector<Section> sections;
    size_t numShared = 0;   // sections that both paths have
};

//==============================================================================
/** Four-times oversampling for the tube stage, for one or two channels: two 2x stages of
    polyphase IIR half-band filters with the designs of the framework's maximum-quality
    half-band IIR oversampler (juce::dsp::Oversampling, filterHalfBandPolyphaseIIR), computing
    the same values sample for sample, but with both channels and both allpass paths of a stage
    in one vector. A mono block is filtered and shaped as one channel only. The oversampled
    audio is held interleaved, channel by channel within each frame.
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
    struct Stage
    {
        AllpassPaths up, down;
        __m128 delayDown = _mm_setzero_ps();   // the delayed path's last output, lanes 0 and 1
    };

    static void upsample (Stage&, const float* in, float* out, size_t numFrames, size_t numChannels) noexcept;
    static void downsample (Stage&, const float* in, float* out, size_t numFrames, size_t numChannels) noexcept;

    std::array<Stage, 2> stages;
    std::vector<float> frames1x, frames2x, frames4x;
};

} // namespace kelvaro
