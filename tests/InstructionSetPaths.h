#pragma once

// Running the signal processing on each instruction set's path the processor has.

#include "Dsp/InstructionSets.h"

#include <vector>

namespace kelvaro::test
{

/** The instruction sets this processor has a path for, narrowest first. */
inline std::vector<InstructionSet> supportedInstructionSets()
{
    std::vector<InstructionSet> sets;

    for (auto set : { InstructionSet::sse2, InstructionSet::avx2, InstructionSet::avx512 })
        if (isSupported (set))
            sets.push_back (set);

    return sets;
}

/** While one lives, the signal processing runs on one instruction set's path (which the
    processor must support); then on the one it ran on before.
*/
class ScopedInstructionSet
{
public:
    explicit ScopedInstructionSet (InstructionSet set) : previous (activeInstructionSet())
    {
        useInstructionSet (set);
    }

    ~ScopedInstructionSet()
    {
        useInstructionSet (previous);
    }

    ScopedInstructionSet (const ScopedInstructionSet&) = delete;
    ScopedInstructionSet& operator= (const ScopedInstructionSet&) = delete;

private:
    InstructionSet previous;
};

} // namespace kelvaro::test
