#pragma once

#include <juce_core/juce_core.h>

namespace kelvaro::cli
{

/** The sub-commands. Each takes the arguments after its name and returns the exit code, or
    stops with fail().
*/
int runRender (const juce::StringArray& arguments);
int runResponse (const juce::StringArray& arguments);
int runInfo (const juce::StringArray& arguments);
int runDemo (const juce::StringArray& arguments);
int runPresets (const juce::StringArray& arguments);

/** `kelvaro --help`: the commands, the controls and the exit codes. */
juce::String generalHelp();

/** `kelvaro help COMMAND`; empty for an unknown command. */
juce::String commandHelp (const juce::String& command);

} // namespace kelvaro::cli
