/*
 * Carries the plug-in's parameter changes to the LV2 window's port writes. Listener callbacks on
 * the message thread, and the host's first port event for each port, add items to pending.
 * handleAsyncUpdate later drains pending in order, writing a parameter's current value to its port
 * or sending a touch gesture. portsHeardFrom records, per parameter index, whether the host's
 * event for that port has arrived. The constructor registers the listener and the destructor
 * removes it, which bounds when writePort and touchPort can be called.
 */
#include "WindowPortSync.h"

#include <lv2/ui/ui.h>

#include <cmath>
#include <cstring>
#include <utility>

namespace kelvaro::lv2
{

namespace
{
    // Returns the ui:touch feature's data, or nullptr when the list is null or holds no such
    // entry.
    const LV2UI_Touch* findTouchFeature (const LV2_Feature* const* features)
    {
        for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, LV2_UI__touch) == 0)
                return static_cast<const LV2UI_Touch*> ((*feature)->data);

        return nullptr;
    }
}

WindowPortSync::WindowPortSync (ParameterPorts& portsToSync, WritePort writePortFunction, const LV2_Feature* const* features)
    : ports (portsToSync),
      writePort (std::move (writePortFunction)),
      portsHeardFrom ((size_t) portsToSync.getProcessor().getParameters().size(), false)
{
    // The lambda keeps the feature pointer, so the host's feature data must outlive this object.
    // Without ui:touch, touchPort stays empty and gesture items are dropped when drained.
    if (const auto* touch = findTouchFeature (features); touch != nullptr && touch->touch != nullptr)
        touchPort = [touch] (uint32_t portIndex, bool grabbed) { touch->touch (touch->handle, portIndex, grabbed); };

    ports.getProcessor().addListener (this);
}

WindowPortSync::~WindowPortSync()
{
    // The listener is removed before the pending update is cancelled, so nothing can queue and
    // trigger a new update after the cancellation.
    ports.getProcessor().removeListener (this);
    cancelPendingUpdate();
}

void WindowPortSync::portEvent (uint32_t portIndex, uint32_t bufferSize, uint32_t format, const void* buffer)
{
    const auto parameterIndex = ports.getParameterIndex (portIndex);

    // Only a plain float value (format 0, four bytes) for a parameter's port is considered.
    if (format != 0 || bufferSize != sizeof (float) || buffer == nullptr || ! parameterIndex.has_value())
        return;

    // std::exchange marks the port as heard and returns the old flag, so only the first event per
    // port goes on.
    if (std::exchange (portsHeardFrom[(size_t) *parameterIndex], (char) true) != 0)
        return;

    auto* parameter = ports.getProcessor().getParameters()[*parameterIndex];
    const auto shown = ParameterPorts::toNormalisedValue (*parameter, juce::readUnaligned<float> (buffer));

    // The tolerance is 1e-5 in the 0 to 1 range, so a value that differs only by float rounding
    // through the conversion writes nothing; a NaN always leads to a write.
    if (std::isnan (shown) || std::abs (shown - parameter->getValue()) > 1.0e-5f)
        enqueue (Kind::value, *parameterIndex);
}

void WindowPortSync::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float)
{
    // Changes on other threads, such as port values applied while processing, are not queued, so a
    // host's own change is not written back to it.
    if (juce::MessageManager::existsAndIsCurrentThread())
        enqueue (Kind::value, parameterIndex);
}

void WindowPortSync::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        enqueue (Kind::gestureBegin, parameterIndex);
}

void WindowPortSync::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        enqueue (Kind::gestureEnd, parameterIndex);
}

void WindowPortSync::enqueue (Kind kind, int parameterIndex)
{
    // Indices outside the parameter list are dropped here, which keeps later vector and port
    // lookups in range.
    if (! juce::isPositiveAndBelow (parameterIndex, (int) portsHeardFrom.size()))
        return;

    // A drag changes a value many times between two idle calls: one write of the latest does.
    if (kind == Kind::value && ! pending.empty() && pending.back().kind == Kind::value && pending.back().parameterIndex == parameterIndex)
        return;

    // Gesture items always queue. A value item is skipped only when the last queued item is a
    // value for the same parameter, so begin, value, value, end queues as begin, value, end.
    pending.push_back ({ kind, parameterIndex });
    triggerAsyncUpdate();
}

void WindowPortSync::handleAsyncUpdate()
{
    // The queue is swapped out before draining, so items added during the loop go into a fresh
    // queue for the next update.
    for (const auto& item : std::exchange (pending, {}))
    {
        switch (item.kind)
        {
            case Kind::value:
                writeHeldValue (item.parameterIndex);
                break;

            case Kind::gestureBegin:
            case Kind::gestureEnd:
                // gestureBegin sends grabbed true, and gestureEnd sends false.
                if (touchPort != nullptr)
                    touchPort (ports.getPortIndex (item.parameterIndex), item.kind == Kind::gestureBegin);

                break;
        }
    }
}

/** The value the parameter holds when the write goes out: a drag that changed it many times
    since the last idle call writes its latest value.
*/
void WindowPortSync::writeHeldValue (int parameterIndex)
{
    // An out-of-range index gives a null parameter, and then nothing is written.
    if (auto* parameter = ports.getProcessor().getParameters()[parameterIndex])
        writePort (ports.getPortIndex (parameterIndex), ParameterPorts::toPortValue (*parameter, parameter->getValue()));
}

} // namespace kelvaro::lv2
