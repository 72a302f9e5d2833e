#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

namespace kelvaro
{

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
    ~TubeOversampler();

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
    /** The stages' allpass cascades, their coefficients and state in vector lanes. */
    struct Cascades;

    void processStereo (juce::dsp::AudioBlock<float>& block, SampleFunction atFourTimesRate) noexcept;
    void processMono (float* samples, size_t numFrames, SampleFunction atFourTimesRate) noexcept;
    void upsampleStereo (size_t numFrames) noexcept;
    void downsampleStereo (size_t numFrames) noexcept;
    void takeMonoStates() noexcept;
    void giveBackMonoStates() noexcept;
    void clearNonFiniteAndSnapToZero() noexcept;

    std::unique_ptr<Cascades> cascades;
    std::vector<float> frames1x, frames4x;

    /** Whether the first channel's states are in mono's lanes, where a run of mono blocks keeps
        them, rather than in the stereo stages.
    */
    bool monoLayoutHeld = false;

    JUCE_DECLARE_NON_COPYABLE (TubeOversampler)
};

} // namespace kelvaro
