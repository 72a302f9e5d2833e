#pragma once

// What the command-line tool, the tests and the benchmark all need to drive Kelvaro as a host
// does: the block loop, the bus arrangements, loading the built bundle, and setting parameters
// in their real units.

#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace kelvaro::host
{

/** Processes the whole buffer in consecutive blocks of blockSize, the last one shorter. */
void processInBlocks (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize);

/** The equal input and output arrangement for a channel count: mono, stereo, or empty. */
juce::AudioProcessor::BusesLayout layoutForChannels (int numChannels);

/** An input and output arrangement, and whether Kelvaro takes it. */
struct BusLayoutCase
{
    juce::AudioChannelSet in, out;
    bool accepted;
};

/** Equal mono or stereo is taken; anything else is refused. */
const std::vector<BusLayoutCase>& busLayoutCases();

/** An instance of the named plug-in that a plug-in format finds at fileOrIdentifier (a bundle's
    path, an LV2 URI), created by the framework's host for that format as a DAW would. nullptr
    with an empty error when nothing of that name is found there; nullptr with the framework's
    reason in error when it is but the plug-in fails to load.
*/
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier,
                                                       const juce::String& pluginName, double sampleRate, int blockSize,
                                                       juce::String& error);

/** loadPlugin for a VST3 bundle. */
std::unique_ptr<juce::AudioPluginInstance> loadVST3 (const juce::File& bundle, const juce::String& pluginName,
                                                     double sampleRate, int blockSize, juce::String& error);

/** The parameter a host shows with this name ("P1", ..., "Bypass"), or nullptr. */
juce::AudioProcessorParameter* findParameterByHostName (juce::AudioProcessor& processor, const juce::String& hostName);

/** Sets a parameter, found by its host name, to a value in its real units and notifies the
    host, as a host's automation would. Returns false when the processor has no such parameter.
*/
bool setParameterValue (juce::AudioProcessor& processor, const ParameterSpec& parameter, float realValue);

//==============================================================================
/** A parameter set to a value in its real units (dB, an amount, 0 or 1 for a switch): what
    the tool's options, the factory presets, the tests and the benchmark set Kelvaro to.
*/
struct Setting
{
    Setting (const ParameterSpec& parameterToSet, float valueToSet) noexcept
        : parameter (&parameterToSet), value (valueToSet) {}

    /** By a parameter's identifier or readable name, which must be one of the table's. */
    Setting (const char* idOrControlName, float valueToSet);

    const ParameterSpec* parameter;
    float value;
};

using Settings = std::vector<Setting>;

/** Every parameter, in the table's order, at the value the settings give it (the last one
    that names it), or at its default where they give none: what an instance holds after the
    settings are applied to a new one.
*/
Settings withDefaults (const Settings& settings);

/** The settings the tests and the benchmark run Kelvaro with. */
namespace TypicalSettings
{
    /** The three tone controls turned up, tube off. */
    inline const Settings tonesActive {
        { ParameterIDs::hf, 6.0f }, { ParameterIDs::subBass, 10.0f }, { ParameterIDs::bass, 5.0f },
    };

    /** Every stage of the signal path at work. */
    inline const Settings everythingOn {
        { ParameterIDs::hf, 6.0f }, { ParameterIDs::subBass, 10.0f }, { ParameterIDs::bass, 5.0f },
        { ParameterIDs::tube, 1.0f }, { ParameterIDs::saturation, 1.5f },
        { ParameterIDs::input, 3.0f }, { ParameterIDs::output, -3.0f },
    };
}

/** Applies settings with setParameterValue; returns false if a parameter was missing. */
bool applySettings (juce::AudioProcessor& processor, const Settings& settings);

} // namespace kelvaro::host
