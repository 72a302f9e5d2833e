/*
 * Drives a juce::AudioProcessor the way a host would. It splits a buffer into blocks, builds bus
 * layouts, loads a plug-in through a format, and sets parameters in real units. A Setting points
 * at a ParameterSpec; withDefaults expands a list of them over parameterTable. applySettings
 * pushes each one through setParameterValue, which finds the parameter by its host-visible name
 * and normalises the value with the spec's range.
 */
#include "HostSupport.h"

#include <stdexcept>
#include <string>

namespace kelvaro::host
{

void processInBlocks (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;

    // blockSize must be above zero, or start never advances.
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        // The block points into the buffer's own channel memory from start, so the processor
        // writes in place. The last block takes what remains: 1000 samples at 256 give 256, 256,
        // 256 and 232. A single empty MidiBuffer serves every block.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                        start, juce::jmin (blockSize, buffer.getNumSamples() - start));
        processor.processBlock (block, midi);
    }
}

juce::AudioProcessor::BusesLayout layoutForChannels (int numChannels)
{
    const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}

const std::vector<BusLayoutCase>& busLayoutCases()
{
    using Set = juce::AudioChannelSet;

    // Built on the first call only; the returned reference stays valid for the whole run.
    static const std::vector<BusLayoutCase> cases {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::createLCR(), Set::createLCR(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    return cases;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier,
                                                       const juce::String& pluginName, double sampleRate, int blockSize,
                                                       juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, fileOrIdentifier);

    // The first description with a matching name wins. When none matches, nullptr comes back and
    // error is left as the caller passed it.
    for (const auto* description : descriptions)
        if (description->name == pluginName)
            return format.createInstanceFromDescription (*description, sampleRate, blockSize, error);

    return nullptr;
}

std::unique_ptr<juce::AudioPluginInstance> loadVST3 (const juce::File& bundle, const juce::String& pluginName,
                                                     double sampleRate, int blockSize, juce::String& error)
{
    juce::VST3PluginFormat format;
    return loadPlugin (format, bundle.getFullPathName(), pluginName, sampleRate, blockSize, error);
}

juce::AudioProcessorParameter* findParameterByHostName (juce::AudioProcessor& processor, const juce::String& hostName)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (100) == hostName)
            return parameter;

    return nullptr;
}

bool setParameterValue (juce::AudioProcessor& processor, const ParameterSpec& spec, float realValue)
{
    auto* parameter = findParameterByHostName (processor, spec.hostName);

    if (parameter == nullptr)
        return false;

    const juce::NormalisableRange<float> range (spec.start, spec.end, spec.interval);
    // The spec's start, end and interval give the range that turns the real value into 0..1; with
    // 0 to 10, a value of 5 becomes 0.5.
    parameter->setValueNotifyingHost (range.convertTo0to1 (realValue));
    return true;
}

Setting::Setting (const char* idOrControlName, float valueToSet)
    : parameter (findParameterSpec (idOrControlName)), value (valueToSet)
{
    // Fails at construction, so a Setting that exists always holds a non-null parameter.
    if (parameter == nullptr)
        throw std::invalid_argument (std::string ("no parameter is called ") + idOrControlName);
}

Settings withDefaults (const Settings& settings)
{
    Settings all;

    for (const auto& spec : parameterTable)
    {
        auto value = spec.defaultValue;

        // Settings are matched by the address of the spec in parameterTable. A later setting for
        // the same spec overwrites an earlier one, so the last one wins.
        for (const auto& setting : settings)
            if (setting.parameter == &spec)
                value = setting.value;

        all.push_back ({ spec, value });
    }

    return all;
}

bool applySettings (juce::AudioProcessor& processor, const Settings& settings)
{
    auto allFound = true;

    for (const auto& setting : settings)
        allFound = setParameterValue (processor, *setting.parameter, setting.value) && allFound;

    return allFound;
}

} // namespace kelvaro::host
