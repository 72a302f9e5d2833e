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

/** The instruction set the signal processing runs on unless told otherwise: AVX2 where the
    processor has it, even where it has AVX-512, else SSE2.

    Through the whole plug-in on an AVX-512 Xeon, the 16-lane tube curve made stereo 7 % and mono
    18 % slower than the 8-lane one, though the curve alone is 30 % faster: while 512-bit
    instructions run, the processor lowers its clock and takes a port from the 128- and 256-bit
    instructions of the oversampler and the tone filters around them. The AVX-512 path computes
    the same bits and stays for processors where it pays.
*/
InstructionSet defaultInstructionSet() noexcept;

/** The instruction set the signal processing runs on: the default one, unless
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
