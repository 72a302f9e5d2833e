#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvaro::lv2
{

/** The plug-in's parameters as LV2 input control ports, one per parameter in parameter order,
    in each parameter's own units, numbered after the framework wrapper's own ports. The LV2
    wrapper hands the ports of parameters to this object (see framework-patches/).

    Hosts keep, show, automate, save and reset the values of control ports themselves; the
    framework's own way, parameters as patch properties, left some hosts (Ardour 7) with
    controls that never learned the plug-in's values.

    A port's value is handed to its parameter when the host changes it, and only then: the
    plug-in's own changes (its window, a restored state) must never be undone by a port that
    merely still holds what the host last wrote. Every port starts at its default, so a host
    that only sets ports is applied at the first block.
*/
class ParameterPorts
{
public:
    ParameterPorts (juce::AudioProcessor& processor, uint32_t firstPortIndex);

    /** The parameters are control ports: the wrapper sends no patch:Set messages for them. */
    static constexpr bool areControlPorts = true;

    juce::AudioProcessor& getProcessor() const noexcept   { return processor; }

    /** The index of a parameter's port. */
    uint32_t getPortIndex (int parameterIndex) const noexcept;

    /** The parameter a port belongs to, or nullopt for another port. */
    std::optional<int> getParameterIndex (uint32_t portIndex) const noexcept;

    /** Takes a host's buffer for a parameter's port; false when the port is not a parameter's,
        which is then the wrapper's to connect.
    */
    bool connect (uint32_t portIndex, void* data) noexcept;

    /** Applies the value of every port the host changed since the last block. Called at the
        start of every block, on the audio thread.
    */
    void applyHostChanges() noexcept;

    /** Restores a state text as the wrapper stores it (see decodeLv2StateText). A text that
        does not decode, or whose state the plug-in refuses, changes nothing and returns false:
        the parameters keep their values, and the ports keep the host's, to be applied at the
        next block as usual. An accepted state is restored, and its values stand over what the
        ports held: those are taken as seen, not applied. A host restoring its project sets the
        ports to the same values as the state; a project saved before the parameters were ports
        holds no port values, and its ports' defaults must not undo the settings it restores.
        (LV2 never runs a restore at the same time as a block.)
    */
    bool restoreState (const void* text, size_t numBytes);

    /** A parameter's normalised value in the units of its port, and back. */
    static float toPortValue (const juce::AudioProcessorParameter& parameter, float normalisedValue) noexcept;
    static float toNormalisedValue (const juce::AudioProcessorParameter& parameter, float portValue) noexcept;

private:
    void takePortValuesAsSeen() noexcept;
    void setFromHost (size_t parameterIndex, float portValue) noexcept;

    juce::AudioProcessor& processor;
    const uint32_t firstPort;
    std::vector<const float*> ports;

    // What each port held when last read.
    std::vector<float> lastPortValues;

    // Ports not yet connected when a state was restored: their first value is taken as seen.
    std::vector<char> takeAsSeenOnNextRead;
};

} // namespace kelvaro::lv2
