#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace kelvaro::cli
{

/** What the tool's exit code tells a script; listed in `kelvaro --help`. */
enum ExitCode
{
    exitSuccess     = 0,
    exitInternal    = 1,   // the plug-in misbehaved or something unforeseen happened
    exitUsage       = 2,   // unknown command or option, missing or bad value, value out of range
    exitInput       = 3,   // input audio missing, unreadable, of an unsupported format or channel count
    exitPreset      = 4,   // preset missing, unreadable, corrupt or made for another plug-in
    exitPlugin      = 5,   // Kelvaro.vst3 not found or not loadable
    exitOutput      = 6,   // an output could not be written
    exitInterrupted = 130  // stopped by Ctrl+C or SIGTERM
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
