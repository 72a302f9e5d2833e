#pragma once

// No framework headers here: the files built for wider instruction sets include this one.

namespace kelvaro
{

/** The vector instruction sets the signal processing has a path for, narrowest first.

    Every path computes the same operations in the same order in each lane, and none fuses a
    multiply with an add, so all of them produce the same audio to the last bit: they differ
    only in how many samples one instruction works on.
*/
enum class InstructionSet
{
    sse2,     // four floats, two doubles: every x86-64 processor
    avx2,     // eight floats, four doubles
    avx512    // sixteen floats, eight doubles (AVX-512 F)
};

/** Whether this processor, and the operating system, support an instruction set. */
bool isSupported (InstructionSet) noexcept;

/** The widest instruction set this processor supports. */
InstructionSet widestSupportedInstructionSet() noexcept;

/** The instruction set the signal processing runs on: the widest supported one, unless
    useInstructionSet chose another. Read on the audio thread: a relaxed atomic load.
*/
InstructionSet activeInstructionSet() noexcept;

/** Makes the signal processing run on an instruction set from now on, for the tests and the
    benchmark, which run every path the processor has. Returns false, and changes nothing, when
    the processor does not support it. The plug-in itself never calls it.
*/
bool useInstructionSet (InstructionSet) noexcept;

/** "SSE2", "AVX2" or "AVX-512". */
const char* nameOf (InstructionSet) noexcept;

} // namespace kelvaro
