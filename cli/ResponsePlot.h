#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kelvaro::cli
{

/** One measured setting: its legend text and its gain in dB at each plotted frequency. */
struct ResponseCurve
{
    juce::String label;
    std::vector<float> gainDb;
};

/** The lowest and highest frequencies plotted (the width of the log-frequency axis). */
inline constexpr double plotLowestFrequency = 10.0;
inline constexpr double plotHighestFrequency = 20000.0;

/** Draws magnitude responses on a labelled log-frequency / dB chart: a title and subtitle, grid
    lines at 10, 20, 50, 100, ... Hz (fainter ones in between) and at every dB step, the curves
    in distinct colours, and a legend placed in the corner the curves leave free.
*/
juce::Image drawResponsePlot (const std::vector<double>& frequencies, const std::vector<ResponseCurve>& curves,
                              const juce::String& title, const juce::String& subtitle, int width, int height);

} // namespace kelvaro::cli
