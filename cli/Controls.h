#pragma once

#include "CommandLine.h"
#include "HostSupport.h"
#include "Parameters.h"

#include <vector>

namespace kelvaro::cli
{

/** The controls that change the sound, by readable name: hf, sub-bass, bass, tube, input,
    output, saturation. (The editor's scale is not one of them.)
*/
std::vector<const ParameterSpec*> soundControls();

/** True for the controls a frequency response can show: the tone controls and the two gains.
    The response is measured with TUBE off, so TUBE and SATURATION have no say in it.
*/
bool isToneControl (const ParameterSpec& parameter);

/** The range as messages and help show it, e.g. "-30 to 30 dB", or "on or off". */
juce::String describeRange (const ParameterSpec& parameter);

/** A value as the tool prints it, e.g. "+10", "-6 dB", "on". */
juce::String describeValue (const ParameterSpec& parameter, float value);

/** Checks a value given for a control against the table's range. `given` is how the user wrote
    the control ("--hf" or "hf"), used in the message when the value is refused (usage).
*/
host::Setting parseControlValue (const ParameterSpec& parameter, const juce::String& text, const juce::String& given);

/** The "--hf 3"-style options among a command's arguments, in the order given. */
host::Settings controlsFromOptions (const CommandArguments& arguments);

/** The options that set the sound controls ("--hf", "--sub-bass", ...). */
std::vector<AcceptedOption> controlOptions();

} // namespace kelvaro::cli
