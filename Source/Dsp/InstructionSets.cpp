#include "InstructionSets.h"

#include <atomic>

namespace kelvaro
{

// The compiler's checks ask the processor (cpuid) and the operating system (whether it saves
// the wider registers on a context switch).
bool isSupported (InstructionSet set) noexcept
{
    __builtin_cpu_init();   // in case this runs before the runtime's own start-up code

    switch (set)
    {
        case InstructionSet::sse2:    return true;
        case InstructionSet::avx2:    return __builtin_cpu_supports ("avx2");
        case InstructionSet::avx512:  return __builtin_cpu_supports ("avx512f");
    }

    return false;
}

InstructionSet defaultInstructionSet() noexcept
{
    return isSupported (InstructionSet::avx2) ? InstructionSet::avx2 : InstructionSet::sse2;
}

namespace
{
    // Chosen when the module is loaded, so that the audio thread only ever loads it.
    std::atomic<InstructionSet> active { defaultInstructionSet() };
}

InstructionSet activeInstructionSet() noexcept
{
    return active.load (std::memory_order_relaxed);
}

bool useInstructionSet (InstructionSet set) noexcept
{
    if (! isSupported (set))
        return false;

    active.store (set, std::memory_order_relaxed);
    return true;
}

const char* nameOf (InstructionSet set) noexcept
{
    switch (set)
    {
        case InstructionSet::sse2:    return "SSE2";
        case InstructionSet::avx2:    return "AVX2";
        case InstructionSet::avx512:  return "AVX-512";
    }

    return "";
}

} // namespace kelvaro
