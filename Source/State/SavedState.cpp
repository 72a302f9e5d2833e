#include "SavedState.h"
#include "../NumberText.h"
#include "StateFraming.h"
#include "../Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kelvaro
{

namespace
{
    const juce::Identifier paramType ("PARAM"), idProperty ("id"), valueProperty ("value");

    bool isReadableParameterValue (const juce::var& value)
    {
        const auto text = value.toString();

        if (! isPlainDecimalNumber (text))
            return false;

        // Read as the parameter state will read it; the parameters hold single precision.
        const auto number = text.getDoubleValue();
        return std::isfinite (number) && std::abs (number) <= (double) std::numeric_limits<float>::max();
    }

    bool namesAParameter (const juce::var* id)
    {
        if (id == nullptr || ! id->isString())
            return false;

        const auto& text = id->toString();
        return std::any_of (parameterTable.begin(), parameterTable.end(),
                            [&text] (const ParameterSpec& spec) { return text == spec.id; });
    }

    //==============================================================================
    /** A parameter's element, with the value the signal path plays: a host can leave NaN or a
        number outside the range in a parameter, and a document holding either would be
        refused whole when the project is opened again.
    */
    juce::ValueTree parameterElement (juce::AudioProcessorValueTreeState& parameters, const juce::String& id)
    {
        auto value = parameters.getRawParameterValue (id)->load();

        if (const auto* spec = findParameterSpec (id))
            value = spec->usableValue (value);

        juce::ValueTree param (paramType);
        param.setProperty (idProperty, id, nullptr);
        param.setProperty (valueProperty, exactNumberText ((double) value), nullptr);
        return param;
    }

    /** The tree a save writes: the root of the parameter state and, for each parameter, an
        element with its current value, in the order of the children it is read from.
    */
    juce::ValueTree parametersToSave (juce::AudioProcessorValueTreeState& parameters)
    {
        const auto state = parameters.copyState();

        // The state object reads each parameter from the last child of the root that names it.
        std::vector<int> childrenRead;

        for (const auto& spec : parameterTable)
        {
            for (int i = state.getNumChildren(); --i >= 0;)
            {
                if (state.getChild (i).getProperty (idProperty).toString() == spec.id)
                {
                    childrenRead.push_back (i);
                    break;
                }
            }
        }

        std::sort (childrenRead.begin(), childrenRead.end());

        juce::ValueTree saved (state.getType());

        for (const auto i : childrenRead)
            saved.appendChild (parameterElement (parameters, state.getChild (i).getProperty (idProperty).toString()), nullptr);

        return saved;
    }

    /** The state object resets a parameter that the document does not mention to its default;
        a document that leaves a parameter out should leave that parameter as it is. Appended
        in ascending identifier order, as the state object itself would.
    */
    void addCurrentValuesOfParametersMissingFrom (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters)
    {
        static const auto idsInOrder = []
        {
            juce::StringArray ids;

            for (const auto& spec : parameterTable)
                ids.add (spec.id);

            ids.sort (false);
            return ids;
        }();

        for (const auto& id : idsInOrder)
            if (! state.getChildWithProperty (idProperty, id).isValid())
                state.appendChild (parameterElement (parameters, id), nullptr);
    }
}

//==============================================================================
void SavedState::write (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destData)
{
    if (const auto xml = parametersToSave (parameters).createXml())
        StateFraming::write (xml->toString (juce::XmlElement::TextFormat().singleLine()), destData);
}

bool SavedState::restore (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes)
{
    auto state = read (data, sizeInBytes);

    if (! state.has_value())
        return false;

    addCurrentValuesOfParametersMissingFrom (*state, parameters);
    parameters.replaceState (*state);
    return true;
}

std::optional<juce::ValueTree> SavedState::read (const void* data, int sizeInBytes)
{
    const auto text = StateFraming::findText (data, sizeInBytes, maximumStateTextBytes);

    if (! text.has_value())
        return {};

    auto state = readStrictXml (*text, stateDocumentLimits);

    // A parameter value that is not a finite number makes the whole blob unreadable rather
    // than giving that parameter its default: the blob is damaged, and a default can be far
    // from what was saved (OUTPUT at 0 dB instead of -30 dB is 30 dB louder). Refusing keeps
    // the sound the user hears.
    if (! state.has_value() || ! hasReadableParameterValues (*state))
        return {};

    return state;
}

bool SavedState::hasReadableParameterValues (const juce::ValueTree& state)
{
    for (const auto& child : state)
    {
        if (! namesAParameter (child.getPropertyPointer (idProperty)))
            continue;

        if (const auto* value = child.getPropertyPointer (valueProperty); value != nullptr && ! isReadableParameterValue (*value))
            return false;
    }

    return true;
}

} // namespace kelvaro
