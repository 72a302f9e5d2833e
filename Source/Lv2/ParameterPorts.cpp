/*
 * Mirrors each processor parameter on an LV2 input control port. connect records the host's buffer
 * for a port, and applyHostChanges compares each connected buffer with the value last read,
 * passing only changed values to the parameter. restoreState loads a saved state, then marks the
 * current port values as already seen so the ports do not overwrite it. The vectors ports,
 * lastPortValues and takeAsSeenOnNextRead are all indexed by parameter index, and a port number is
 * that index plus firstPort.
 */
#include "ParameterPorts.h"
#include "../Exactly.h"
#include "../State/HostStateFraming.h"
#include "../State/SavedState.h"

#include <cmath>
#include <utility>

namespace kelvaro::lv2
{

// Every entry of ports starts null, so applyHostChanges skips a port until connect gives it a
// buffer.
ParameterPorts::ParameterPorts (juce::AudioProcessor& processorToUse, uint32_t firstPortIndex)
    : processor (processorToUse),
      firstPort (firstPortIndex),
      ports ((size_t) processorToUse.getParameters().size(), nullptr),
      takeAsSeenOnNextRead (ports.size(), false)
{
    // A host starts every port at its default, which is the parameter's value in a new instance.
    for (auto* parameter : processor.getParameters())
        lastPortValues.push_back (toPortValue (*parameter, parameter->getValue()));
}

uint32_t ParameterPorts::getPortIndex (int parameterIndex) const noexcept
{
    return firstPort + (uint32_t) parameterIndex;
}

std::optional<int> ParameterPorts::getParameterIndex (uint32_t portIndex) const noexcept
{
    // The subtraction is reached only when portIndex is at least firstPort, so it cannot wrap:
    // with firstPort 10 and 3 parameters, ports 10 to 12 give 0 to 2 and port 13 gives nullopt.
    if (portIndex < firstPort || portIndex - firstPort >= ports.size())
        return {};

    return (int) (portIndex - firstPort);
}

bool ParameterPorts::connect (uint32_t portIndex, void* data) noexcept
{
    const auto parameterIndex = getParameterIndex (portIndex);

    if (! parameterIndex.has_value())
        return false;

    // A null data pointer disconnects the port, and applyHostChanges then skips it again.
    ports[(size_t) *parameterIndex] = static_cast<const float*> (data);
    return true;
}

void ParameterPorts::applyHostChanges() noexcept
{
    for (size_t index = 0; index < ports.size(); ++index)
    {
        if (ports[index] == nullptr)
            continue;

        const auto value = *ports[index];
        auto& last = lastPortValues[index];
        // The flag is cleared on every read of a connected port, changed or not, so it covers only
        // the first read after a restore.
        const auto takeAsSeen = std::exchange (takeAsSeenOnNextRead[index], (char) false) != 0;

        // NaN never equals itself, so without the isnan test a port holding NaN would count as
        // changed at every block.
        if (exactlyEqual (value, last) || (std::isnan (value) && std::isnan (last)))
            continue;

        // The new value is recorded even when it is taken as seen, so no later block applies it
        // either.
        last = value;

        if (! takeAsSeen)
            setFromHost (index, value);
    }
}

bool ParameterPorts::restoreState (const void* text, size_t numBytes)
{
    const auto block = decodeLv2StateText (text, numBytes);

    // SavedState::read checks the bytes before setStateInformation sees them, so a refused state
    // leaves the parameters and the port bookkeeping untouched.
    if (! block.has_value() || ! SavedState::read (block->getData(), (int) block->getSize()).has_value())
        return false;

    processor.setStateInformation (block->getData(), (int) block->getSize());
    takePortValuesAsSeen();
    return true;
}

void ParameterPorts::takePortValuesAsSeen() noexcept
{
    for (size_t index = 0; index < ports.size(); ++index)
    {
        if (ports[index] != nullptr)
            lastPortValues[index] = *ports[index];
        else
            takeAsSeenOnNextRead[index] = true;
    }
}

void ParameterPorts::setFromHost (size_t parameterIndex, float portValue) noexcept
{
    if (auto* parameter = processor.getParameters()[(int) parameterIndex])
    {
        const auto normalised = toNormalisedValue (*parameter, portValue);

        // An unchanged value is not set, so the host and listeners hear of no change that did not
        // happen.
        if (! exactlyEqual (normalised, parameter->getValue()))
            parameter->setValueNotifyingHost (normalised);
    }
}

// For a ranged parameter the port holds the value in the parameter's own range; any other
// parameter uses its 0 to 1 value unchanged, in both directions.
float ParameterPorts::toPortValue (const juce::AudioProcessorParameter& parameter, float normalisedValue) noexcept
{
    if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&parameter))
        return ranged->convertFrom0to1 (normalisedValue);

    return normalisedValue;
}

float ParameterPorts::toNormalisedValue (const juce::AudioProcessorParameter& parameter, float portValue) noexcept
{
    if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&parameter))
        return ranged->convertTo0to1 (portValue);

    return portValue;
}

} // namespace kelvaro::lv2
