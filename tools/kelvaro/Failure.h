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

/** Each exit code with what it means, as `kelvaro --help` lists them. */
struct ExitCodeMeaning
{
    ExitCode code;
    const char* meaning;
};

inline constexpr ExitCodeMeaning exitCodeMeanings[] {
    { exitSuccess,     "success" },
    { exitInternal,    "internal failure (the plug-in did not behave as expected)" },
    { exitUsage,       "usage: unknown command or option, missing or bad value, value out of range" },
    { exitInput,       "input audio: missing, unreadable, unsupported format or channel count" },
    { exitPreset,      "preset: missing, unreadable, corrupt, or saved from another plug-in" },
    { exitPlugin,      "plug-in: Kelvaro.vst3 not found or not loadable" },
    { exitOutput,      "output: a file or folder could not be written" },
    { exitInterrupted, "interrupted (Ctrl+C); the output being written is removed" },
};

/** Stops the running command. main() prints "kelvaro: <message>" on stderr as one line and
    exits with the code; outputs in progress are removed as the stack unwinds.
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
