#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace kelvaro::cli
{

/** What the tool's exit code tells a script. The numbers are kept on purpose: scripts test them. */
enum ExitCode
{
    exitSuccess     = 0,
    exitInternal    = 1,
    exitUsage       = 2,
    exitInput       = 3,
    exitPreset      = 4,
    exitPlugin      = 5,
    exitOutput      = 6,
    exitInterrupted = 130
};

/** Each exit code with what it means, as `kelvaro --help` lists them (a meaning may run over
    several lines).
*/
struct ExitCodeMeaning
{
    ExitCode code;
    const char* meaning;
};

inline constexpr ExitCodeMeaning exitCodeMeanings[] {
    { exitSuccess,     "success" },
    { exitInternal,    "internal failure: the plug-in did not behave as expected, or the tool ran out\n"
                       "of memory or met an error it does not know" },
    { exitUsage,       "usage: unknown command or option, missing, empty or bad value, value out of\n"
                       "range, an output that would overwrite a file the command reads" },
    { exitInput,       "input audio: missing, not a regular file, too large, unreadable, unsupported\n"
                       "format, rate or channel count, or holding a sample that is NaN or infinite" },
    { exitPreset,      "preset: missing, not a regular file, too large, unreadable, corrupt, or saved\n"
                       "from another plug-in" },
    { exitPlugin,      "plug-in: Kelvaro.vst3 not found or not loadable" },
    { exitOutput,      "output: a file or folder could not be written, or the render would hold a\n"
                       "sample that is NaN or infinite (nothing is written then)" },
    { exitInterrupted, "interrupted (Ctrl+C, SIGINT); the output being written is removed" },
};

/** What `kelvaro --help` says after the table about the other signals the tool stops on. */
inline constexpr const char* otherSignalsMeaning =
    "stopped by signal N (129 SIGHUP, 131 SIGQUIT, 141 SIGPIPE, 143 SIGTERM); the\n"
    "output being written is removed, as for Ctrl+C";

/** Stops the running command. main() prints "kelvaro: <message>" on stderr as one line and
    exits with the code; outputs in progress are removed as the stack unwinds. Besides the codes
    above, a signal N that stops the tool gives 128+N (see Interruption.h).
*/
[[noreturn]] inline void fail (ExitCode code, const juce::String& message)
{
    juce::ConsoleApplication::fail ("kelvaro: " + message, code);
    std::abort();   // not reached: fail() throws
}

/** A path as messages show it: relative when inside the current folder, else absolute. */
inline juce::String shown (const juce::File& file)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    return file.isAChildOf (here) ? file.getRelativePathFrom (here) : file.getFullPathName();
}

} // namespace kelvaro::cli
