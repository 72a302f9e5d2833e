// The framework's reader of the X settings (XSETTINGS) is public only with its X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "WindowScale.h"

#include <cmath>

namespace kelvaro
{

namespace
{
    /** A whole-number window scale as GTK takes it: positive, and not absurdly large. */
    std::optional<int> usableWindowScale (std::optional<int> value)
    {
        // Values from 1 to 64 are accepted and then held to largestScale, so 8 gives 4; 0 or 65
        // count as not set, and the next source is tried.
        if (value.has_value() && *value >= 1 && *value <= 64)
            return juce::jmin (*value, (int) DesktopScale::largestScale);

        return {};
    }

    /** GDK_SCALE as GTK reads it: its leading whole number. */
    std::optional<int> parseGdkScale (const juce::String& text)
    {
        const auto trimmed = text.trim();

        // A text that does not start with a digit, such as "-2", "x2" or an empty or unset
        // variable, gives no scale. Otherwise getIntValue takes the leading whole number, so "
        // 2.5" gives 2.
        if (trimmed.isEmpty() || ! juce::CharacterFunctions::isDigit (trimmed[0]))
            return {};

        return usableWindowScale (trimmed.getIntValue());
    }

    std::optional<int> integerSetting (const juce::String& name)
    {
       #if JUCE_LINUX || JUCE_BSD
        // Any link may be missing: no X window system, no settings, no such setting, or a setting
        // that is not an integer. Each of these gives no value.
        if (auto* windowSystem = juce::XWindowSystem::getInstance())
            if (auto* settings = windowSystem->getXSettings())
                if (const auto setting = settings->getSetting (name);
                    setting.isValid() && setting.type == juce::XWindowSystemUtilities::XSetting::Type::integer)
                    return setting.integerValue;
       #else
        juce::ignoreUnused (name);
       #endif

        return {};
    }
}

DesktopScale DesktopScale::fromSettings (const juce::String& gdkScaleVariable,
                                         std::optional<int> windowScalingFactor,
                                         std::optional<int> xftDpi)
{
    // GDK_SCALE wins over Gdk/WindowScalingFactor, and a whole scale from either one wins over
    // Xft/DPI.
    auto whole = parseGdkScale (gdkScaleVariable);

    if (! whole.has_value())
        whole = usableWindowScale (windowScalingFactor);

    // A whole scale is also the host's unit, so 2 gives a scale of 2.0 with hostUnit 2.
    if (whole.has_value())
        return { (float) *whole, *whole };

    constexpr int dpiUnits = 1024, dpiAt100 = 96;

    // The upper bound keeps the ratio at 64 or below. For example, 147456 (144 dpi) gives 1.5, and
    // 122880 (120 dpi) gives 1.25. Anything under 96 dpi is held at 1.
    if (xftDpi.has_value() && *xftDpi > 0 && *xftDpi <= 64 * dpiAt100 * dpiUnits)
    {
        const auto ratio = (double) *xftDpi / (dpiUnits * dpiAt100);
        const auto quarters = std::round (ratio * 4.0) / 4.0;
        return { juce::jlimit (1.0f, largestScale, (float) quarters), 1 };
    }

    // With nothing usable set, this returns the defaults: a scale of 1 and a unit of 1.
    return {};
}

DesktopScale DesktopScale::read()
{
    return fromSettings (juce::SystemStats::getEnvironmentVariable ("GDK_SCALE", {}),
                         integerSetting ("Gdk/WindowScalingFactor"),
                         integerSetting ("Xft/DPI"));
}

//==============================================================================
namespace windowScale
{
    float vst3OpeningScale (float lastScale)
    {
        // Zero, negative, NaN and infinite values all fall back to the desktop's scale.
        if (lastScale > 0.0f && std::isfinite (lastScale))
            return lastScale;

        return DesktopScale::read().scale;
    }

    float lv2Scale (bool hostGaveScale, float hostScale)
    {
        if (hostGaveScale)
            return hostScale;

        return DesktopScale::read().scale;
    }

    juce::Rectangle<int> lv2SizeForHost (juce::Rectangle<int> drawnSize, bool hostGaveScale)
    {
        const auto unit = hostGaveScale ? 1 : DesktopScale::read().hostUnit;

        if (unit <= 1)
            return drawnSize;

        // Rounds up, so that the host's frame, multiplied back by the unit, covers the drawn size.
        // A width of 701 at unit 2 gives 351, which is 702 pixels. The position is kept unchanged.
        return { drawnSize.getX(), drawnSize.getY(),
                 (drawnSize.getWidth() + unit - 1) / unit, (drawnSize.getHeight() + unit - 1) / unit };
    }

    void lv2KeepDrawnSize (void* nativeWindow, juce::Rectangle<int> windowSize, juce::Rectangle<int> drawnSize)
    {
        if (nativeWindow == nullptr || drawnSize.isEmpty() || windowSize.withZeroOrigin() == drawnSize.withZeroOrigin())
            return;

        // Later, from the host's event loop: a GTK host measures the window when it embeds it,
        // just after the window is made, and must find it at the size it asked for.
        juce::MessageManager::callAsync ([nativeWindow, drawnSize]
        {
            // Only the handle is captured, and the peers are searched at run time, so nothing
            // happens if the window has gone before the call runs.
            for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
                if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && peer->getNativeHandle() == nativeWindow)
                {
                    peer->getComponent().setSize (drawnSize.getWidth(), drawnSize.getHeight());
                    peer->getComponent().repaint();
                }
        });
    }
}

} // namespace kelvaro
