// A lone channel's tone filters in the four lanes of an AVX2 vector. This file alone is built
// for AVX2, and is only called where the processor has it.

#include "LoneChannelLanes.h"
#include "Simd/Avx2Ops.h"
#include "Simd/SeriesInParts.h"

namespace kelvaro
{

void filterLoneChannelAvx2 (const LoneChannelLanes<4>& series, const LoneChannelLanes<4>::States& states,
                            float* samples, size_t numFrames) noexcept
{
    simd::filterLoneChannelInParts<simd::Avx2Doubles> (series, states, samples, numFrames);
}

} // namespace kelvaro
