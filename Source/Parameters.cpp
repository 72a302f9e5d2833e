/*
 * Turns the parameter table into the host's parameters and finds table rows by name.
 * createParameterLayout adds one parameter per row, in table order, and findParameterSpec searches
 * the same table from the top.
 */
#include "Parameters.h"
#include "Exactly.h"

namespace kelvaro
{

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : parameterTable)
    {
        // A switch row becomes a bool parameter that defaults to on for any default other than
        // exactly 0; its range fields are not read.
        if (spec.isSwitch)
            layout.add (std::make_unique<juce::AudioParameterBool> (spec.id, spec.hostName, ! exactlyEqual (spec.defaultValue, 0.0f)));
        else
            layout.add (std::make_unique<juce::AudioParameterFloat> (spec.id, spec.hostName,
                                                                     juce::NormalisableRange<float> (spec.start, spec.end, spec.interval),
                                                                     spec.defaultValue));
    }

    return layout;
}

// Either the ID ("p2") or the control name ("sub-bass") matches; the first matching row is
// returned, and any other text gives nullptr.
const ParameterSpec* findParameterSpec (const juce::String& idOrControlName)
{
    for (const auto& spec : parameterTable)
        if (idOrControlName == spec.id || idOrControlName == spec.controlName)
            return &spec;

    return nullptr;
}

} // namespace kelvaro
