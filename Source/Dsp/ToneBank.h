#pragma once

#include "LoneChannelLanes.h"
#include "ToneDesigns.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace kelvaro
{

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
    a group of filters run sample by sample in registers, both channels in one vector, with no
    conversion buffer and one rounding to float at the end; and it leaves out the framework's
    end-of-block snapping of small state values, which made the output depend on the block size.
*/
class Biquad
{
public:
    /** The normalised coefficients. */
    struct Coefficients
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    /** Sizes the per-channel state for the spec's channel count and clears it. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Clears every channel's state. */
    void reset() noexcept;

    /** Sets the coefficients (b0, b1, b2, a0, a1, a2), normalised by a0. Allocates nothing. */
    void setCoefficients (const std::array<double, 6>& raw) noexcept;

    /** Brings the coefficients up to date with a design for an amount and a sample rate, in
        place: no allocation, so it is safe on the audio thread. Settings unchanged since the
        last update leave the coefficients as they are, and skip the trigonometry.
    */
    void updateCoefficients (const FilterDesign& design, float amount, double sampleRate) noexcept;

    const Coefficients& getCoefficients() const noexcept   { return coefficients; }

    size_t getNumChannels() const noexcept   { return s1.size(); }

    /** Filters samples of one channel in place. */
    void process (double* samples, size_t numSamples, size_t channel) noexcept;

    /** Where a channel's two state values live. The next channel's follow each of them, so
        that two neighbouring channels' states load as one vector.
    */
    struct State
    {
        double* s1;
        double* s2;
    };

    State stateOf (size_t channel) noexcept   { return { s1.data() + channel, s2.data() + channel }; }

private:
    struct DesignKey
    {
        const FilterDesign* design = nullptr;
        float amount = 0.0f;
        double sampleRate = 0.0;
    };

    Coefficients coefficients;
    DesignKey designedFor;
    std::vector<double> s1, s2;   // per channel
};

//==============================================================================
/** The tone bank: one filter for each row of toneDesigns, run over a block in place, the groups
    in order with their amounts.

    prepare() sizes and clears every filter for the spec's channels and sample rate; until it
    has run, process() leaves the audio as it is.

    A group whose amount is exactly 0 is switched out: its filters neither run nor have their
    coefficients touched, and they keep their state. The filters of the other groups have their
    coefficients brought up to date and run in series, each sample through every filter in
    double precision, rounded to float once. Channels are filtered in pairs, both in one vector;
    a lone channel runs the series in parts side by side: up to four parts in an AVX2 vector
    where the processor has it, else two in an SSE2 one. A filter's state that a NaN or
    infinity has reached is cleared at the end of the block, so that it works normally again
    from the next one.

    Which filters run is worked out again only when the amounts change, so that a small block
    goes straight to the filtering.
*/
class ToneBank
{
public:
    ToneBank() = default;

    /** Sizes every filter's state for the spec's channels, clears it, and takes the spec's
        sample rate for the designs. Allocates: not for the audio thread.
    */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Clears every filter's state. */
    void reset() noexcept;

    /** Filters the block's channels, up to as many as the bank was prepared for, in place. */
    void process (const ToneAmounts& amounts, juce::dsp::AudioBlock<float>& block) noexcept;

    static constexpr size_t numFilters = toneDesigns.size();
    static_assert (numFilters == longestToneSeries);

private:
    using Series = std::array<Biquad*, numFilters>;

    /** The series laid out for a lone channel in the lanes of a vector of doubles, made with the
        series, where the coefficients change, so that a block goes straight to the filtering;
        and where the lone channel's states are for that layout, found again only when the
        series or the channel changes.
    */
    template <size_t lanes>
    struct LoneChannelSeries
    {
        void layOut (const Series& chosen, size_t length) noexcept;
        const typename LoneChannelLanes<lanes>::States& statesOf (const Series& chosen, size_t length, size_t channel) noexcept;

        static constexpr size_t noChannel = ~size_t {};
        alignas (64) LoneChannelLanes<lanes> layout;   // on whole cache lines: every sample reads all of it
        typename LoneChannelLanes<lanes>::States states;
        size_t statesFor = noChannel;
    };

    void chooseSeries (const ToneAmounts& amounts) noexcept;
    void filterLoneChannel (size_t channel, float* samples, size_t numFrames) noexcept;

    std::array<Biquad, numFilters> filters;   // filters[i] realises toneDesigns[i]
    double sampleRate = 0.0;
    size_t numChannels = 0;

    // The filters that run for seriesAmounts, in processing order: the first seriesLength.
    Series series {};
    size_t seriesLength = 0;

    // The series for a lone channel, in SSE2's two lanes and in AVX2's four.
    LoneChannelSeries<2> inSseLanes;
    LoneChannelSeries<4> inAvx2Lanes;
    ToneAmounts seriesAmounts {};
    bool seriesChosen = false;

    JUCE_DECLARE_NON_COPYABLE (ToneBank)
};

} // namespace kelvaro
