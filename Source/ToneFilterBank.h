#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace kelvaro
{

/** One coefficient set shared by a mono IIR filter per channel. */
using BandFilter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>,
                                                  juce::dsp::IIR::Coefficients<float>>;

/** A fixed-frequency filter of the tone bank, steered by its group's amount. */
struct FilterDesign
{
    enum class Kind { peak, lowShelf, highPass };

    Kind kind;
    float frequency;             // Hz
    float q;
    float (*gainDb) (float amount);  // unused by the high-pass
};

/** HF: one broad peak at 10 kHz whose gain in dB is the amount itself. */
extern const std::array<FilterDesign, 1> hfDesigns;

/** SUB BASS: a 40 Hz boost, cuts at 220 Hz and 720 Hz that only act for positive amounts,
    and a 20 Hz low shelf.
*/
extern const std::array<FilterDesign, 4> subBassDesigns;

/** BASS: a 327 Hz low shelf, a 13 Hz high-pass, a narrow lift at 40 Hz and a cut at 70 Hz. */
extern const std::array<FilterDesign, 4> bassDesigns;

/** Design frequencies are held below this fraction of the sample rate. Only the 10 kHz HF peak
    is ever affected, and only at rates below about 22.2 kHz, where it would otherwise sit at or
    above the Nyquist frequency and turn unstable.
*/
inline constexpr double maximumDesignFrequencyRatio = 0.45;

/** The frequency a design is realised at for an amount and a sample rate.

    Normally the design's own frequency. It is lowered below Nyquist as described above, and at
    very high sample rates it is raised a little when the single-precision coefficients would
    otherwise put a pole on or outside the unit circle: the 20 Hz, Q 0.5 shelf has a double pole
    so close to z = 1 at rates around 300 kHz and above that rounding the coefficients to float
    turns it into an integrator. Raised in semitone steps until the filter is strictly stable.
*/
float realisedFrequency (const FilterDesign& design, float amount, double sampleRate) noexcept;

/** True when a biquad's coefficients, normalised as the filter stores them, have both poles
    strictly inside the unit circle.
*/
bool isStrictlyStable (const std::array<float, 6>& coefficients) noexcept;

/** The raw biquad coefficients (b0, b1, b2, a0, a1, a2) of a design for an amount; computed
    with JUCE's allocation-free coefficient factories.
*/
std::array<float, 6> designCoefficients (const FilterDesign& design, float amount, double sampleRate) noexcept;

/** Writes a design's coefficients into a filter's existing coefficient storage. Bit-identical
    to assigning a freshly made juce::dsp::IIR::Coefficients, but allocates nothing, so it is
    safe on the audio thread.
*/
void updateCoefficients (BandFilter& filter, const FilterDesign& design, float amount, double sampleRate) noexcept;

/** Runs one group of the tone bank over a block: when the amount is exactly 0 the group is
    skipped (its filters keep their state and coefficients); otherwise each filter gets fresh
    coefficients and then filters the block, in design order.
*/
template <size_t N>
void processFilterGroup (const std::array<FilterDesign, N>& designs,
                         const std::array<BandFilter*, N>& filters,
                         float amount, double sampleRate,
                         juce::dsp::AudioBlock<float>& block) noexcept
{
    if (amount == 0.0f)
        return;

    for (size_t i = 0; i < N; ++i)
        updateCoefficients (*filters[i], designs[i], amount, sampleRate);

    for (auto* filter : filters)
        filter->process (juce::dsp::ProcessContextReplacing<float> (block));
}

} // namespace kelvaro
