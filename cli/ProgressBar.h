#pragma once

#include <juce_core/juce_core.h>

namespace kelvaro::cli
{

/** A one-line progress bar on stderr, drawn only when stderr is a terminal (so logs and pipes
    stay clean) and redrawn only when the shown percentage changes. Cleared when destroyed.
*/
class ProgressBar
{
public:
    ProgressBar (const juce::String& label, juce::int64 total);
    ~ProgressBar();

    void update (juce::int64 done);

private:
    void draw (int percent) const;

    juce::String label;
    juce::int64 total;
    bool enabled;
    int shownPercent = -1;
};

} // namespace kelvaro::cli
