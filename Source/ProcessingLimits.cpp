/*
 * Checks a host's sample rate and maximum block length against ProcessingLimits, and words the
 * first failed check as a sentence for a host's log. whyItCannotRunWith checks the rate before the
 * block length, so a host offering both bad values reads only about the rate.
 */
#include "ProcessingLimits.h"

#include <cstdio>

namespace kelvaro
{

bool canRunAtSampleRate (double sampleRate) noexcept
{
    // NaN fails both comparisons, and infinity the second.
    return sampleRate >= ProcessingLimits::lowestSampleRate && sampleRate <= ProcessingLimits::highestSampleRate;
}

bool canRunBlocksOf (int64_t maxBlockLength) noexcept
{
    // Zero or negative lengths fail the first comparison; 2^20 passes, 2^20 + 1 fails.
    return maxBlockLength >= 1 && maxBlockLength <= ProcessingLimits::longestBlock;
}

bool canRunWith (double sampleRate, int64_t maxBlockLength) noexcept
{
    return canRunAtSampleRate (sampleRate) && canRunBlocksOf (maxBlockLength);
}

std::string whyItCannotRunWith (double sampleRate, int64_t maxBlockLength)
{
    char text[256];

    if (! canRunAtSampleRate (sampleRate))
    {
        std::snprintf (text, sizeof (text), "a sample rate of %.10g Hz is outside the %.0f to %.0f Hz it runs at",
                       sampleRate, ProcessingLimits::lowestSampleRate, ProcessingLimits::highestSampleRate);
        return text;
    }

    if (! canRunBlocksOf (maxBlockLength))
    {
        std::snprintf (text, sizeof (text), "a maximum block length of %lld frames is outside the 1 to %lld it can be prepared for",
                       (long long) maxBlockLength, (long long) ProcessingLimits::longestBlock);
        return text;
    }

    // Empty exactly when canRunWith is true for the same arguments.
    return {};
}

} // namespace kelvaro
