#pragma once

#include <cstdint>
#include <string>

namespace kelvaro
{

/** The sample rates and block lengths the processor can be prepared for, whichever plug-in
    format's host asks. The LV2 plug-in's instantiate and the VST3 plug-in's setupProcessing
    (through framework-patches/) refuse anything else before a byte is allocated for it: a rate
    of 0 or NaN would turn every filter coefficient into NaN, and a block length of a billion
    frames would ask for tens of gigabytes.
*/
struct ProcessingLimits
{
    /** The lowest and highest sample rates, in Hz. */
    static constexpr double lowestSampleRate = 8000.0;
    static constexpr double highestSampleRate = 1536000.0;

    /** The longest block a host may promise, in frames: 2^20, what Audacity promises, about 22
        seconds at 48 kHz. The processor and the wrappers then hold about 50 MB of buffers.
    */
    static constexpr int64_t longestBlock = (int64_t) 1 << 20;
};

/** True for a finite sample rate from lowestSampleRate to highestSampleRate. */
bool canRunAtSampleRate (double sampleRate) noexcept;

/** True for a maximum block length from 1 to longestBlock frames. */
bool canRunBlocksOf (int64_t maxBlockLength) noexcept;

/** True when the processor can be prepared for both. */
bool canRunWith (double sampleRate, int64_t maxBlockLength) noexcept;

/** Why the processor cannot be prepared for this sample rate and maximum block length, as a
    sentence for a host's log; empty when it can.
*/
std::string whyItCannotRunWith (double sampleRate, int64_t maxBlockLength);

} // namespace kelvaro
