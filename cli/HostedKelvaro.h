#pragma once

#include "Controls.h"
#include "HostSupport.h"
#include "PresetReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace kelvaro::cli
{

/** The Kelvaro.vst3 to load: the --plugin path when given; else, for the tool as built, the
    bundle built with it; for an installed tool, the one installed with it, else the one in
    ~/.vst3, /usr/local/lib/vst3 or /usr/lib/vst3. Fails (plug-in) when there is none.
*/
juce::File locateBundle (const juce::String& pluginOption);

/** An instance of the bundle's Kelvaro, created by the framework's VST3 host as a DAW would.
    Fails (plug-in) when the bundle holds no loadable Kelvaro.
*/
std::unique_ptr<juce::AudioPluginInstance> loadKelvaro (const juce::File& bundle, double sampleRate, int blockSize);

/** True when the plug-in takes audio with this many channels (checked before it is prepared). */
bool acceptsChannels (const juce::AudioPluginInstance& instance, int numChannels);

/** Sets the instance's buses to mono/mono or stereo/stereo. Fails (input) for other counts. */
void useChannels (juce::AudioPluginInstance& instance, int numChannels, const juce::String& whatHasThem);

/** Sets controls on the instance's parameters, as a host's automation would. The plug-in sees
    the new values from its next processed block on.
*/
void applyControls (juce::AudioPluginInstance& instance, const host::Settings& controls);

using host::processInBlocks;

//==============================================================================
/** Reads and checks a preset file. Fails (preset) when it is missing, not a regular file (see
    InputFile), larger than maximumPresetFileBytes, unreadable, or not a well-formed VST3 preset
    with one component state (see parsePresetFile).
*/
PresetContents readPresetFile (const juce::File& file);

/** The class identifier of the instance's component, as the SDK writes it into preset files. */
juce::String componentClassId (const juce::AudioPluginInstance& instance);

/** Loads a preset file's settings into the instance. Fails (preset) when the file was saved from
    another plug-in, or does not hold a Kelvaro state the plug-in takes (see
    holdsReadableKelvaroState); such a file never reaches the plug-in.
*/
void loadPreset (juce::AudioPluginInstance& instance, const juce::File& file);

/** The instance's settings as the bytes of a VST3 preset file. */
juce::MemoryBlock savePreset (const juce::AudioPluginInstance& instance);

/** savePreset() after parameter changes made since the instance last processed audio: a VST3
    plug-in receives them with the audio it processes, so this runs one silent block first.
*/
juce::MemoryBlock savePresetWithChanges (juce::AudioPluginInstance& instance);

} // namespace kelvaro::cli
