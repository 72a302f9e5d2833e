/*
 * Draws a percentage bar on stderr, rewriting the same line with a carriage return. Only update()
 * draws, and only when the whole percentage changes; the destructor erases the line if anything
 * was drawn.
 */
#include "ProgressBar.h"

#include <cstdio>
#include <unistd.h>

namespace kelvaro::cli
{

namespace
{
    constexpr int barWidth = 32;
}

ProgressBar::ProgressBar (const juce::String& labelText, juce::int64 totalAmount)
    : label (labelText), total (totalAmount), enabled (isatty (STDERR_FILENO) != 0 && totalAmount > 0)
{
}

ProgressBar::~ProgressBar()
{
    if (enabled && shownPercent >= 0)
    {
        std::fputs ("\r\033[K", stderr);   // erase the bar's line
        std::fflush (stderr);
    }
}

void ProgressBar::update (juce::int64 done)
{
    if (! enabled)
        return;

    // Enabled implies total > 0, so no division by zero. Done is clamped first: 250 of 200 shows
    // 100; 3 of 200 gives 300 / 200 = 1.
    const auto percent = (int) (100 * juce::jlimit<juce::int64> (0, total, done) / total);

    if (percent != shownPercent)
    {
        shownPercent = percent;
        draw (percent);
    }
}

void ProgressBar::draw (int percent) const
{
    // At 50 percent, 32 * 50 / 100 = 16 '#' and 16 '-'.
    const auto filled = barWidth * percent / 100;
    const auto bar = juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", barWidth - filled);
    std::fprintf (stderr, "\r%s [%s] %3d%%", label.toRawUTF8(), bar.toRawUTF8(), percent);
    std::fflush (stderr);
}

} // namespace kelvaro::cli
