#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kelvaro
{

/** A font by typeface name, height and style that draws the same size with JUCE 7 and 8.
    JUCE 8 lays text out with portable metrics by default, which draw smaller; ask it for the
    legacy metrics the layout was made with.
*/
inline juce::Font makeFont (const juce::String& typefaceName, float height, int styleFlags)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (typefaceName, height, styleFlags)
                           .withMetricsKind (juce::TypefaceMetricsKind::legacy));
   #else
    return juce::Font (typefaceName, height, styleFlags);
   #endif
}

} // namespace kelvaro
