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
                       "range, an output that would overwrite a file the command reads, or that is\n"
                       "not a regular file (a device, FIFO or socket)" },
    { exitInput,       "input audio: missing, not a regular file, too large, unreadable, shorter than\n"
                       "its header says, unsupported format, rate or channel count, or holding a\n"
                       "sample that is NaN or infinite" },
    { exitPreset,      "preset: missing, not a regular file, too large, unreadable, corrupt, or saved\n"
                       "from another plug-in" },
    { exitPlugin,      "plug-in: Kelvaro.vst3 not found or not loadable" },
    { exitOutput,      "output: a file, a folder or standard output or error could not be written, or\n"
                       "the render would hold a sample that is NaN or infinite (nothing is written\n"
                       "then)" },
    { exitInterrupted, "interrupted (Ctrl+C, SIGINT); the outputs being written are removed" },
};

/** What `kelvaro --help` says after the table about the other signals the tool stops on. */
inline constexpr const char* otherSignalsMeaning =
    "stopped by signal N (129 SIGHUP, 138 SIGUSR1, 142 SIGALRM, 143 SIGTERM, and\n"
    "every other signal that would end it); the outputs being written are removed,\n"
    "as for Ctrl+C. 141 (SIGPIPE) also when the reader of standard output has gone,\n"
    "as in kelvaro presets | head -1, without a message";

/** What fail() throws: the exit code, and the line main() prints on stderr (none when empty). */
struct CommandFailure
{
    int exitCode;
    juce::String message;
};

/** Stops the running command. main() prints "kelvaro: <message>" on stderr as one line and
    exits with the code; outputs in progress are removed as the stack unwinds. Besides the codes
    above, a signal N that stops the tool gives 128+N (see Interruption.h).
*/
[[noreturn]] inline void fail (ExitCode code, const juce::String& message)
{
    throw CommandFailure { code, "kelvaro: " + message };
}

/** Stops the running command as fail() does, but without a message. */
[[noreturn]] inline void stopQuietly (int exitCode)
{
    throw CommandFailure { exitCode, {} };
}

/** The folder the tool was started in, which relative paths in its arguments start from. Taken
    once, at the start: the framework's VST3 host (in JUCE 8) changes the process's working
    folder while it creates an instance, and a batch creates instances while other threads work.
*/
inline const juce::File& startingFolder()
{
    static const juce::File folder = juce::File::getCurrentWorkingDirectory();
    return folder;
}

/** A path as messages show it: relative when inside the starting folder, else absolute. */
inline juce::String shown (const juce::File& file)
{
    const auto& here = startingFolder();
    return file.isAChildOf (here) ? file.getRelativePathFrom (here) : file.getFullPathName();
}

} // namespace kelvaro::cli
