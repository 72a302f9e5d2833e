/*
 * Gives each test an Ardour home of its own and runs ardour7-lua in it one step per process. The
 * constructor links the built bundle where Ardour looks (for VST3 it also runs Ardour's scanner),
 * and run() builds the command from environment() and command(). Before each step run() copies the
 * session folder aside, so a step that dies of a signal is run once more from the same state.
 * lineOf and bounced pick results out of the printed lines, and writeSignalIntoSources replaces
 * the track's sources between steps.
 */
#include "ArdourSession.h"

#include <gtest/gtest.h>

#include <iostream>

namespace kelvaro::test
{

namespace
{
    const juce::File scripts { KELVARO_ARDOUR_SCRIPTS };

    // Where Debian's ardour package keeps its programs.
    const juce::File ardourPrograms { "/usr/lib/ardour7" };
}

juce::File ardourLua()
{
    // Folders are searched in PATH order and the first holding ardour7-lua wins.
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});

    for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
        if (const auto candidate = juce::File (folder).getChildFile ("ardour7-lua"); candidate.existsAsFile())
            return candidate;

    // A default File never exists, which is how callers tell that Ardour is missing.
    return {};
}

juce::String formatName (Format format)
{
    // Any format other than vst3 is named LV2.
    return format == Format::vst3 ? "VST3" : "LV2";
}

//==============================================================================
ArdourSession::ArdourSession (Format formatIn, const juce::File& bundle, const juce::File& userPresets)
    : format (formatIn)
{
    if (format == Format::vst3)
        installVst3 (bundle, userPresets);
    else
        installLv2 (bundle);
}

bool ArdourSession::run (const juce::StringArray& actions, juce::StringArray& lines)
{
    // Taken once, before the loop, so a retry starts from the session as it was before the first
    // attempt, not from a half-changed one.
    const auto sessionBefore = snapshotOfSession();

    for (int attempt = 1;; ++attempt)
    {
        const auto result = runProgram (command (actions), home.path());

        if (result.exitCode == 0)
        {
            lines = juce::StringArray::fromLines (result.out.trim());
            return true;
        }

        // A status above 128 is taken as death by a signal (128 plus its number); any other
        // failure is reported at once, without a retry.
        const auto died = result.exitCode > 128;

        // At most two attempts are made.
        if (! died || attempt == 2)
        {
            ADD_FAILURE() << "ardour7-lua " << actions.joinIntoString (" ") << " ended with status "
                          << result.exitCode << "\n" << result.out << result.err;
            return false;
        }

        std::cerr << "*** ardour7-lua died (status " << result.exitCode << ") running "
                  << actions.joinIntoString (" ") << ": running it once more\n" << result.err << std::endl;
        // Undoes whatever the dead process left in the session folder before the next attempt.
        restoreSession (sessionBefore);
    }
}

juce::String ArdourSession::lineOf (const juce::StringArray& lines, const juce::String& action)
{
    // The action must be followed by a space or end the line, so "preset" does not match a
    // "presets A|B" line; the first match wins.
    for (const auto& line : lines)
        if (line.startsWith (action + " ") || line == action)
            return line;

    ADD_FAILURE() << "no output of " << action << " in\n" << lines.joinIntoString ("\n");
    return {};
}

juce::AudioBuffer<float> ArdourSession::bounced (const juce::StringArray& lines, const juce::String& name)
{
    juce::StringArray files;

    // Should several lines match, the last one's files are used.
    for (const auto& line : lines)
        if (line.startsWith ("bounce " + name + " "))
            files = juce::StringArray::fromTokens (line.fromFirstOccurrenceOf ("bounce " + name + " ", false, false), "|", {});

    if (files.size() != 2)
    {
        ADD_FAILURE() << "no stereo bounce " << name << " in\n" << lines.joinIntoString ("\n");
        return {};
    }

    const auto left = readAudioFile (juce::File (files[0])).audio;
    const auto right = readAudioFile (juce::File (files[1])).audio;
    juce::AudioBuffer<float> stereo (2, left.getNumSamples());
    stereo.copyFrom (0, 0, left, 0, 0, left.getNumSamples());
    // The result has the left file's length, and the right channel is copied only up to the
    // shorter of the two lengths.
    stereo.copyFrom (1, 0, right, 0, 0, juce::jmin (left.getNumSamples(), right.getNumSamples()));
    return stereo;
}

void ArdourSession::writeSignalIntoSources (const juce::AudioBuffer<float>& signal, double sampleRate) const
{
    // The ? matches one character, and the search goes through every subfolder of the session.
    const auto sources = sessionFolder.findChildFiles (juce::File::findFiles, true, "in%?.wav");
    ASSERT_EQ (sources.size(), 2) << "the session's sources";

    for (const auto& source : sources)
    {
        // in%L.wav takes the signal's channel 0; any other match takes channel 1.
        const auto channel = source.getFileName() == "in%L.wav" ? 0 : 1;
        juce::AudioBuffer<float> mono (1, signal.getNumSamples());
        mono.copyFrom (0, 0, signal, channel, 0, signal.getNumSamples());
        // Float samples, so the sources hold the signal's values unchanged.
        writeAudioFile (source, mono, sampleRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    }
}

juce::StringArray ArdourSession::environment() const
{
    const auto path = home.path().getFullPathName();
    // HOME, the XDG folders and LV2_PATH all point into the scratch home, so no configuration,
    // cache or LV2 bundle from outside it is used.
    return { "env", "HOME=" + path, "XDG_CONFIG_HOME=" + path + "/.config",
             "XDG_CACHE_HOME=" + path + "/.cache", "XDG_DATA_HOME=" + path + "/.local/share",
             "LV2_PATH=" + path + "/.lv2" };
}

juce::StringArray ArdourSession::command (const juce::StringArray& actions) const
{
    auto result = environment();
    // timeout stops Ardour after 180 seconds and kills it 10 seconds later; the script gets the
    // session folder and format name before the actions.
    result.addArray ({ "timeout", "--kill-after=10", "180",
                       ardourLua().getFullPathName(), scripts.getChildFile ("kelvaro.lua").getFullPathName(),
                       sessionFolder.getFullPathName(), formatName (format) });
    result.addArray (actions);
    return result;
}

void ArdourSession::installVst3 (const juce::File& bundle, const juce::File& userPresets)
{
    const auto vst3 = home / ".vst3";
    EXPECT_TRUE (vst3.createDirectory());
    // Linked, not copied, so the session uses the bundle just built; true replaces an existing
    // link.
    EXPECT_TRUE (bundle.createSymbolicLink (vst3.getChildFile ("Kelvaro.vst3"), true));

    if (userPresets.isDirectory())
    {
        const auto presets = vst3.getChildFile ("presets/Zentavo Audio International/Kelvaro");
        EXPECT_TRUE (presets.createDirectory());

        for (const auto& preset : userPresets.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
            EXPECT_TRUE (preset.copyFileTo (presets.getChildFile (preset.getFileName())));
    }

    auto scan = environment();
    // Runs Ardour's VST3 scanner with its own libraries, so Ardour's plug-in cache holds Kelvaro
    // before the first step.
    scan.addArray ({ "LD_LIBRARY_PATH=" + ardourPrograms.getFullPathName(),
                     ardourPrograms.getChildFile ("ardour-vst3-scanner").getFullPathName(),
                     "-q", "-f", vst3.getChildFile ("Kelvaro.vst3").getFullPathName() });
    const auto scanned = runProgram (scan, home.path());
    EXPECT_EQ (scanned.exitCode, 0) << scanned.out << scanned.err;
}

void ArdourSession::installLv2 (const juce::File& bundle)
{
    const auto lv2 = home / ".lv2";
    EXPECT_TRUE (lv2.createDirectory());
    EXPECT_TRUE (bundle.createSymbolicLink (lv2.getChildFile ("Kelvaro.lv2"), true));

    if (const juce::File core ("/usr/lib/lv2/core.lv2"); core.isDirectory())
    {
        EXPECT_TRUE (core.createSymbolicLink (lv2.getChildFile ("core.lv2"), true));
    }
}

juce::File ArdourSession::snapshotOfSession() const
{
    // Deleted first so that files from an older snapshot are not mixed in; before the first step
    // there is no session folder and the snapshot stays absent.
    const auto snapshot = home / "session-before-step";
    snapshot.deleteRecursively();

    if (sessionFolder.isDirectory())
        sessionFolder.copyDirectoryTo (snapshot);

    return snapshot;
}

void ArdourSession::restoreSession (const juce::File& snapshot) const
{
    // With no snapshot, restoring leaves no session folder, as before the first step.
    sessionFolder.deleteRecursively();

    if (snapshot.isDirectory())
        snapshot.copyDirectoryTo (sessionFolder);
}

} // namespace kelvaro::test
