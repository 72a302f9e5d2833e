#pragma once

#include "Parameters.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace kelvaro
{

/** The three tone controls, in the order the signal passes through them. */
enum class ToneGroup { hf, subBass, bass };

/** One tone control: the parameter whose amount steers its filters. */
struct ToneGroupSpec
{
    ToneGroup group;
    const char* parameterId;
};

/** The tone controls in processing order. */
inline constexpr std::array<ToneGroupSpec, 3> toneGroups { {
    { ToneGroup::hf,      ParameterIDs::hf },
    { ToneGroup::subBass, ParameterIDs::subBass },
    { ToneGroup::bass,    ParameterIDs::bass },
} };

/** A fixed-frequency filter of the tone bank, steered by its group's amount. */
struct FilterDesign
{
    enum class Kind { peak, lowShelf, highPass };

    ToneGroup group;
    Kind kind;
    double frequency;                 // Hz
    double q;
    float (*gainDb) (float amount);   // the gain law; the high-pass has none
};

/** The gain laws: a control's amount to one filter's gain in dB, in float arithmetic. */
namespace GainLaws
{
    float hf (float p1) noexcept;
    float subPeak (float p2) noexcept;
    float subCut220 (float p2) noexcept;
    float subCut720 (float p2) noexcept;
    float subShelf (float p2) noexcept;
    float bassShelf (float p3) noexcept;
    float bassPeak (float p3) noexcept;
    float bassCut70 (float p3) noexcept;
    float none (float) noexcept;
}

/** Design frequencies are held at or below this fraction of the sample rate. Only the 10 kHz HF
    peak is ever affected, and only at rates below about 21.7 kHz, where it would otherwise sit
    at or above the Nyquist frequency.
*/
inline constexpr double maximumDesignFrequencyRatio = 0.46;

/** The frequency a design is realised at: its own, held below Nyquist at low sample rates. */
double realisedFrequency (const FilterDesign& design, double sampleRate) noexcept;

/** The raw biquad coefficients (b0, b1, b2, a0, a1, a2) of a design for an amount, computed in
    double precision with the framework's allocation-free coefficient factories.
*/
std::array<double, 6> designCoefficients (const FilterDesign& design, float amount, double sampleRate) noexcept;

//==============================================================================
/** A second-order IIR filter with one set of coefficients and its own state per channel.

    It filters the host's float samples with coefficients and recursion in double precision
    (transposed direct form II). The tone filters sit at 13 to 70 Hz, where the poles are so
    close to z = 1 that single-precision rounding inside the recursion is amplified by tens of
    thousands; in double precision the filters' own noise stays far below the 24-bit floor at
    every sample rate. A filter of our own rather than the framework's IIR::Filter<double> lets
    a whole group run over a small stack buffer of doubles without a conversion buffer per
    channel, and leaves out the framework's end-of-block snapping of small state values, which
    made the output depend on the block size.
*/
class Biquad
{
public:
    /** Sizes the per-channel state for the spec's channel count and clears it. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Clears every channel's state. */
    void reset() noexcept;

    /** Sets the coefficients (b0, b1, b2, a0, a1, a2), normalised by a0. Allocates nothing. */
    void setCoefficients (const std::array<double, 6>& raw) noexcept;

    /** The normalised coefficients b0, b1, b2, a1, a2. */
    std::array<double, 5> getCoefficients() const noexcept   { return { b0, b1, b2, a1, a2 }; }

    size_t getNumChannels() const noexcept   { return states.size(); }

    /** Filters samples of one channel in place. */
    void process (double* samples, size_t numSamples, size_t channel) noexcept
    {
        auto& state = states[channel];
        auto s1 = state.s1, s2 = state.s2;

        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto x = samples[i];
            const auto y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            samples[i] = y;
        }

        state = { s1, s2 };
    }

    /** Clears the state of any channel that a NaN or infinite sample has reached, so that the
        filter works normally again from the next block.
    */
    void clearNonFiniteState() noexcept;

private:
    struct State { double s1 = 0.0, s2 = 0.0; };

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    std::vector<State> states;
};

/** The type of the tone bank's filters. */
using BandFilter = Biquad;

/** Writes a design's coefficients for an amount into a filter's existing storage: no allocation,
    so it is safe on the audio thread.
*/
void updateCoefficients (BandFilter& filter, const FilterDesign& design, float amount, double sampleRate) noexcept;

/** One filter of a group, with the design it realises. */
struct ToneFilterSlot
{
    const FilterDesign* design;
    BandFilter* filter;
};

/** Runs one group of the tone bank over a block, in place. When the amount is exactly 0 the group
    is skipped (its filters keep their state and coefficients). Otherwise each filter gets fresh
    coefficients and the block runs through the filters in slot order, each filter's output
    feeding the next in double precision; the result is rounded to float once.
*/
void processToneGroup (const ToneFilterSlot* slots, size_t numSlots, float amount, double sampleRate,
                       juce::dsp::AudioBlock<float>& block) noexcept;

} // namespace kelvaro
