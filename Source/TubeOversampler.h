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
                v = section (alpha[k], state[k], v);

            return v;
        }

        /** One step in which only the lanes set in `advance` move on; the others keep their
            state, and their output means nothing. Kept apart from the plain step so that the
            steady loops carry no blends.
        */
        __m128 process (__m128 v, __m128 advance) noexcept
        {
            for (size_t k = 0; k < N; ++k)
            {
                auto next = state[k];
                v = section (alpha[k], next, v);
                state[k] = _mm_or_ps (_mm_and_ps (advance, next), _mm_andnot_ps (advance, state[k]));
            }

            return v;
        }

    private:
        /** One first-order allpass section: returns its output for v and moves its state on. */
        static __m128 section (__m128 alpha, __m128& state, __m128 v) noexcept
        {
            const auto out = _mm_add_ps (_mm_mul_ps (alpha, v), state);
            state = _mm_sub_ps (v, _mm_mul_ps (alpha, out));
            return out;
        }

        LaneCascades& cascades;
        __m128 alpha[N], state[N];

        JUCE_DECLARE_NON_COPYABLE (InRegisters)
    };

    size_t size() const noexcept                          { return sections.size(); }
    __m128 getState (size_t section) const noexcept       { return sections[section].state; }
    void setState (size_t section, __m128 s) noexcept     { sections[section].state = s; }

private:
    struct Section
    {
        __m128 alpha, state;
    };

    std::vector<Section> sections;
};

//==============================================================================
/** A memoryless process for the oversampled samples, applied in place: a function and the one
    argument it takes (the tube curve and its drive).
*/
struct SampleFunction
{
    void (*apply) (float* samples, size_t numSamples, float argument) noexcept = nullptr;
    float argument = 0.0f;

    void operator() (float* samples, size_t numSamples) const noexcept
    {
        if (apply != nullptr)
            apply (samples, numSamples, argument);
    }
};

/** Four-times oversampling for the tube stage, for one or two channels: two 2x stages of
    polyphase IIR half-band filters with the designs of the framework's maximum-quality
    half-band IIR oversampler (juce::dsp::Oversampling, filterHalfBandPolyphaseIIR), computing
    the same values sample for sample.

    A half-band stage is a direct and a delayed allpass cascade; one vector holds both paths of
    both channels. Each allpass section's state depends on its previous value through three
    operations, and those chains, not the number of operations, set the pace. So the cascades
    keep their states in registers, and both 2x stages run in one pass, the second a frame
    behind the first going up (the first a frame behind the second going down), so that the
    two stages' chains overlap instead of adding up.

    A mono block leaves the second channel's lanes free, and uses them to down-sample while it
    up-samples: the down-sampler runs a chunk of frames behind the up-sampler, in the same
    vectors, and each chunk is shaped as soon as it is up. Mono thus costs about half of what
    going up and then down would.
*/
class TubeOversampler
{
public:
    TubeOversampler();

    /** Sizes the buffers for blocks of up to maxBlockSize frames and clears the state. */
    void prepare (size_t maxBlockSize);

    /** Clears the filters' state. */
    void reset() noexcept;

    /** Up-samples a block of one or two channels by 4, runs the oversampled samples through
        atFourTimesRate and down-samples the result back into the block. The function may be
        given the samples in several pieces, in order; stereo samples are interleaved.
    */
    void process (juce::dsp::AudioBlock<float>& block, SampleFunction atFourTimesRate) noexcept;

    static constexpr size_t factor = 4;

private:
    /** One 2x stage. Lanes: channel 0 and 1 of the direct path, then of the delayed path. */
    struct Stage
    {
        LaneCascades up, down;
        __m128 delayDown = _mm_setzero_ps();   // the delayed path's last output, per channel
    };

    void processStereo (juce::dsp::AudioBlock<float>& block, SampleFunction atFourTimesRate) noexcept;
    void processMono (float* samples, size_t numFrames, SampleFunction atFourTimesRate) noexcept;
    void upsampleStereo (size_t numFrames) noexcept;
    void downsampleStereo (size_t numFrames) noexcept;
    void takeMonoStates() noexcept;
    void giveBackMonoStates() noexcept;
    void clearNonFiniteAndSnapToZero() noexcept;

    std::array<Stage, 2> stages;

    /** For mono, each stage's up-sampler in the first channel's lanes and its down-sampler in
        the second's; their states are taken from the stereo stages for a block and given back.
    */
    std::array<LaneCascades, 2> monoCascades;
    std::vector<float> frames1x, frames4x;
};

} // namespace kelvaro
