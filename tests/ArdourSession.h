#pragma once

// Ardour itself as a test host: its headless Lua session host (ardour7-lua, Debian's ardour, with
// the Dummy audio backend) runs ardour/kelvaro.lua, which makes, opens, changes, saves and
// renders a session holding Kelvaro, one step per process.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include "cli/ToolTestSupport.h"

#include <ostream>

namespace kelvaro::test
{

/** Ardour's Lua session host, or a file that does not exist when Ardour is not installed. */
juce::File ardourLua();

enum class Format { vst3, lv2 };

juce::String formatName (Format format);

/** How test names and messages show a format. */
inline void PrintTo (Format format, std::ostream* stream)   { *stream << formatName (format); }

/** One Ardour session in a home folder of its own (Ardour keeps its plug-in cache and its
    configuration there), with a Kelvaro bundle where Ardour finds it: a VST3 bundle in ~/.vst3, scanned into Ardour's plug-in cache as its plug-in manager
    would, or an LV2 bundle in a folder that LV2_PATH names alone (so that a copy installed
    elsewhere is not found instead), beside the LV2 core specification when it is installed.
*/
class ArdourSession
{
public:
    /** userPresets, when it exists, is a folder of .vstpreset files copied into the user's
        preset folder for the VST3 plug-in.
    */
    ArdourSession (Format format, const juce::File& bundle, const juce::File& userPresets = {});

    /** Runs the actions (see ardour/kelvaro.lua) in a new Ardour process; the lines it printed
        go into `lines`. False, with the failure reported, when the run fails.

        Should Ardour 7.3's Lua host die of a signal (as it does now and then, with or without
        a plug-in, where an export is involved: that is why the script bounces instead), the
        run is made once more, from the session as it was before, and says so. A run that hangs
        is stopped after three minutes and fails.
    */
    [[nodiscard]] bool run (const juce::StringArray& actions, juce::StringArray& lines);

    /** The line of output that an action printed (it starts with the action's name). */
    static juce::String lineOf (const juce::StringArray& lines, const juce::String& action);

    /** The stereo audio of the bounce=NAME action, read from the two files it printed. */
    static juce::AudioBuffer<float> bounced (const juce::StringArray& lines, const juce::String& name);

    /** Writes a stereo signal into the track's sources (made by the create action), as
        recording would have.
    */
    void writeSignalIntoSources (const juce::AudioBuffer<float>& signal, double sampleRate) const;

    const Format format;
    ScratchFolder home;
    const juce::File sessionFolder = home / "session";

private:
    juce::StringArray environment() const;
    juce::StringArray command (const juce::StringArray& actions) const;
    void installVst3 (const juce::File& bundle, const juce::File& userPresets);
    void installLv2 (const juce::File& bundle);
    juce::File snapshotOfSession() const;
    void restoreSession (const juce::File& snapshot) const;
};

} // namespace kelvaro::test
