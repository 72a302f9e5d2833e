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
    a group of filters run sample by sample in registers, both channels in one vector, with no
    conversion buffer and one rounding to float at the end; and it leaves out the framework's
    end-of-block snapping of small state values, which made the output depend on the block size.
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

    size_t getNumChannels() const noexcept   { return s1.size(); }

    /** Filters samples of one channel in place. */
    void process (double* samples, size_t numSamples, size_t channel) noexcept;

    /** This filter as one stage of a series: its coefficients, and its first channel's state. */
    struct SeriesStage
    {
        double b0, b1, b2, a1, a2;
        double* s1;
        double* s2;
    };

    SeriesStage asSeriesStage() noexcept   { return { b0, b1, b2, a1, a2, s1.data(), s2.data() }; }

    /** What the coefficients were last computed for; lets a block with unchanged settings skip
        the trigonometry.
    */
    struct DesignKey
    {
        const FilterDesign* design = nullptr;
        float amount = 0.0f;
        double sampleRate = 0.0;
    };

    DesignKey designedFor;

private:
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    std::vector<double> s1, s2;   // per channel
};

/** The type of the tone bank's filters. */
using BandFilter = Biquad;

/** Brings a filter's coefficients up to date with a design for an amount and a sample rate,
    writing them into the filter's existing storage: no allocation, so it is safe on the audio
    thread. Settings unchanged since the last update leave the coefficients as they are.
*/
void updateCoefficients (BandFilter& filter, const FilterDesign& design, float amount, double sampleRate) noexcept;

/** The most filters the bank runs in one pass. */
inline constexpr size_t maximumToneFilters = 16;

/** One filter of a group, with the design it realises. */
struct ToneFilterSlot
{
    const FilterDesign* design;
    BandFilter* filter;
};

/** One tone group's filters, in processing order. */
struct ToneGroupFilters
{
    std::array<ToneFilterSlot, maximumToneFilters> slots {};
    size_t size = 0;
};

/** The tone bank: runs the groups' filters over a block, in place, the groups in order with
    their amounts.

    A group whose amount is exactly 0 is switched out: its filters neither run nor have their
    coefficients touched, and they keep their state. The filters of the other groups have their
    coefficients brought up to date and run in series, each sample through every filter in
    double precision, rounded to float once. Channels are filtered in pairs, both in one vector;
    only the channels every filter was prepared for are touched. A filter's state that a NaN or
    infinity has reached is cleared at the end of the block, so that it works normally again
    from the next one.

    The series put together for a block is kept, and used as it is while the amounts and the
    sample rate stay the same, so that a small block goes straight to the filtering.
*/
class ToneBank
{
public:
    /** The groups' filters, which must outlive the bank. */
    ToneBank (const ToneGroupFilters* groups, size_t numGroups) noexcept;

    void process (const float* amounts, double sampleRate, juce::dsp::AudioBlock<float>& block) noexcept;

    /** To be called whenever the filters have been prepared: their state has moved. */
    void filtersPrepared() noexcept   { seriesUpToDate = false; }

    static constexpr size_t maximumGroups = toneGroups.size();

    /** Two stages' coefficients side by side, one stage in each lane of a vector. */
    struct alignas (16) StagePair
    {
        double b0[2], b1[2], b2[2], a1[2], a2[2];
    };

private:
    bool seriesIsFor (const float* amounts, double sampleRate) const noexcept;
    void putTogetherSeries (const float* amounts, double sampleRate) noexcept;
    void pairHalves() noexcept;

    const ToneGroupFilters* groups;
    size_t numGroups;

    std::array<Biquad::SeriesStage, maximumToneFilters> series {};   // only the first seriesLength are used

    // For a lone channel, which runs the series in two halves side by side: pair k holds the
    // first half's stage k and the second half's stage k, or a pass-through where the second
    // half is shorter.
    std::array<StagePair, (maximumToneFilters + 1) / 2> halves {};
    size_t seriesLength = 0, seriesChannels = 0;
    std::array<float, maximumGroups> seriesAmounts {};
    double seriesSampleRate = 0.0;
    bool seriesUpToDate = false;
};

} // namespace kelvaro
