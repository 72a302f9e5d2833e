#pragma once

#include "ParameterPorts.h"

#include <juce_events/juce_events.h>
#include <lv2/core/lv2.h>

#include <functional>

namespace kelvaro::lv2
{

/** Keeps the host's controls in step with the plug-in while its LV2 window is open. The host
    holds the parameters' values in their control ports (ParameterPorts), so:

    - a change the plug-in makes itself on the message thread (its editor, a state or preset
      restored while the window is open) is written to the parameter's port, as the host's own
      control would write it, with the host's touch gesture around an edit where the host
      offers ui:touch (for automation in touch mode). Changes made on other threads are the
      host's own: port values applied while processing.
    - a host tells a new window the value each of its controls holds. Where that is not what
      the plug-in holds, the window writes the plug-in's value to the port, so that the host's
      control shows it: a project saved before the parameters were control ports restores the
      plug-in's settings from its state alone, and leaves the host's controls at their
      defaults. Only the first event for each port counts; later ones are the host's own
      changes, which reach the plug-in through the port.

    Nothing is written from inside a call of the host's: a restore the host runs on its GUI
    thread would otherwise call the host back from within its own call. The writes and touches
    wait, in order, for the message loop, which the host drives through the window's idle
    calls.
*/
class WindowPortSync : private juce::AudioProcessorListener,
                       private juce::AsyncUpdater
{
public:
    /** The window's port write: LV2UI_Write_Function with a float value. */
    using WritePort = std::function<void (uint32_t portIndex, float value)>;

    /** features: the window's features from the host, where ui:touch is looked for. */
    WindowPortSync (ParameterPorts& ports, WritePort writePort, const LV2_Feature* const* features);
    ~WindowPortSync() override;

    /** The host's port_event for the window. */
    void portEvent (uint32_t portIndex, uint32_t bufferSize, uint32_t format, const void* buffer);

private:
    enum class Kind { value, gestureBegin, gestureEnd };

    struct Pending
    {
        Kind kind;
        int parameterIndex;
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void enqueue (Kind kind, int parameterIndex);
    void handleAsyncUpdate() override;
    void writeHeldValue (int parameterIndex);

    ParameterPorts& ports;
    WritePort writePort;
    std::function<void (uint32_t portIndex, bool grabbed)> touchPort;
    std::vector<Pending> pending;
    std::vector<char> portsHeardFrom;
};

} // namespace kelvaro::lv2
