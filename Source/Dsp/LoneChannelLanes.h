#pragma once

// No framework headers here: ToneBankAvx2.cpp, built for AVX2, includes this one.

#include <cstddef>

namespace kelvaro
{

/** The most tone filters a series can hold (ToneBank::numFilters). */
inline constexpr size_t longestToneSeries = 9;

/** A lone channel's series of tone filters laid out over the lanes of a vector of doubles.

    The series is cut into parts of filtersPerLane consecutive filters, part p in lane p, the
    last part possibly shorter. A sample goes through every part in turn: while lane 0 runs the
    first part on one sample, lane 1 runs the second part on an earlier sample's output of the
    first, and so on, so that a lone channel uses the lanes a pair of channels would fill. Step
    k of a sample applies each lane's k-th filter; where a part has no k-th filter, or a lane no
    part, the step holds a pass-through filter, which returns its input exactly.
*/
template <size_t numLanes>
struct LoneChannelLanes
{
    static constexpr size_t lanes = numLanes;
    static constexpr size_t maximumFiltersPerLane = (longestToneSeries + lanes - 1) / lanes;

    /** One step's coefficients, lane by lane. */
    struct alignas (32) Step
    {
        double b0[lanes], b1[lanes], b2[lanes], a1[lanes], a2[lanes];
    };

    Step steps[maximumFiltersPerLane] {};
    size_t filtersPerLane = 0, parts = 0;

    /** Where the state of each lane's k-th filter lives; nullptr for a pass-through filter,
        whose state is 0 at the start of every block and kept nowhere.
    */
    struct States
    {
        double* s1[maximumFiltersPerLane][lanes] {};
        double* s2[maximumFiltersPerLane][lanes] {};
    };

    /** Lays out a series of a length: as few steps as the lanes allow, then as few parts as
        those steps allow, since every part after the first runs a little behind and costs a few
        steps at either end of a block.
    */
    void setShapeFor (size_t seriesLength) noexcept
    {
        filtersPerLane = (seriesLength + lanes - 1) / lanes;
        parts = filtersPerLane == 0 ? 0 : (seriesLength + filtersPerLane - 1) / filtersPerLane;
    }
};

/** A lone channel through its series in the four lanes of an AVX2 vector, in place: the same
    bits, sample for sample, as the series run one filter after another in double precision.
    The processor must have AVX2; the series must have at least two filters.
*/
void filterLoneChannelAvx2 (const LoneChannelLanes<4>& series, const LoneChannelLanes<4>::States& states,
                            float* samples, size_t numFrames) noexcept;

} // namespace kelvaro
