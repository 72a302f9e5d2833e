// Kelvaro in Ardour itself, as a musician uses it: a session with one stereo track holding a
// test signal, the plug-in set through Ardour's controls, saved, reopened in a new process and
// rendered (bounced with processing), and the result compared with what the kelvaro tool renders
// with the same settings. Each test runs for the VST3 and for the LV2 plug-in.
//
// Ardour runs headless through its Lua session host (see ArdourSession.h), in a home folder of
// its own per test. Without Ardour installed, the tests are skipped.

#include "ArdourSession.h"
#include "TestHelpers.h"
#include "cli/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>

using namespace kelvaro;
using namespace kelvaro::test;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int signalFrames = 48000;

    /** What a host's control takes for a setting: VST3 parameters are normalised, LV2 parameters
        have the plug-in's own units.
    */
    double controlValue (Format format, const host::Setting& setting)
    {
        const auto& spec = *setting.parameter;

        if (format == Format::lv2 || spec.isSwitch)
            return setting.value;

        return (setting.value - spec.start) / (spec.end - spec.start);
    }

    /** The tool's options for settings: "--hf 6 --tube on ...". */
    juce::StringArray toolOptions (const host::Settings& settings)
    {
        host::Settings controls;

        for (const auto& setting : settings)
            if (juce::String (setting.parameter->id) != ParameterIDs::scale)
                controls.push_back (setting);

        return optionsFor (controls);
    }

    juce::AudioBuffer<float> testSignal()
    {
        return bassTonesWithNoise (sampleRate, signalFrames, 7);
    }

    /** The energy of the difference and of the reference, summed over every channel. */
    std::pair<double, double> differenceAndReferenceEnergy (const juce::AudioBuffer<float>& actual,
                                                            const juce::AudioBuffer<float>& reference)
    {
        double difference = 0.0, energy = 0.0;

        for (int channel = 0; channel < reference.getNumChannels(); ++channel)
            for (int i = 0; i < reference.getNumSamples(); ++i)
            {
                const auto expected = (double) reference.getSample (channel, i);
                difference += juce::square ((double) actual.getSample (channel, i) - expected);
                energy += juce::square (expected);
            }

        return { difference, energy };
    }

    /** Expects what Ardour rendered to hold what the reference holds, the difference more
        than 120 dB below it, and says how far.
    */
    void expectSameAudio (const juce::AudioBuffer<float>& rendered, const juce::AudioBuffer<float>& reference,
                          const juce::String& what)
    {
        ASSERT_EQ (rendered.getNumChannels(), reference.getNumChannels()) << what;
        ASSERT_EQ (rendered.getNumSamples(), reference.getNumSamples()) << what;

        const auto [difference, energy] = differenceAndReferenceEnergy (rendered, reference);

        if (difference == 0.0)
        {
            std::cout << what << ": identical to the reference" << std::endl;
            return;
        }

        const auto differenceDb = 10.0 * std::log10 (difference / energy);
        EXPECT_LT (differenceDb, -120.0) << what;
        std::cout << what << ": differs from the reference by " << juce::String (differenceDb, 1) << " dB" << std::endl;
    }

    using ControlValues = std::map<juce::String, double>;

    /** The values in a "controls P1=... P2=..." line the script printed. */
    ControlValues parseControls (const juce::String& line)
    {
        ControlValues values;

        for (const auto& pair : juce::StringArray::fromTokens (line.fromFirstOccurrenceOf ("controls ", false, false), " ", {}))
            values[pair.upToFirstOccurrenceOf ("=", false, false)] = pair.fromFirstOccurrenceOf ("=", false, false).getDoubleValue();

        return values;
    }

    //==============================================================================
    /** A test with one plug-in format in Ardour; skipped when Ardour is not installed. */
    class InArdour : public testing::TestWithParam<Format>
    {
    protected:
        Format format() const   { return GetParam(); }

        void SetUp() override
        {
            if (! ardourLua().existsAsFile())
                GTEST_SKIP() << "Ardour is not installed (no ardour7-lua on the PATH)";

            session = std::make_unique<ArdourSession> (format(), juce::File (format() == Format::vst3 ? KELVARO_VST3_BUNDLE
                                                                                                       : KELVARO_LV2_BUNDLE),
                                                       juce::File (KELVARO_FACTORY_PRESETS));
        }

        /** The actions that set every given parameter through Ardour's controls. */
        juce::StringArray setActions (const host::Settings& settings) const
        {
            juce::StringArray actions;

            for (const auto& setting : settings)
                actions.add ("set=" + juce::String (setting.parameter->hostName) + "="
                             + juce::String (controlValue (format(), setting), 9));

            return actions;
        }

        /** A saved session whose track holds the test signal and Kelvaro with the settings, set
            through Ardour's controls, which show them. (Call with ASSERT_NO_FATAL_FAILURE.)
        */
        void createSession (const host::Settings& settings)
        {
            auto actions = juce::StringArray { "create=" + juce::String (signalFrames), "insert" };
            actions.addArray (setActions (settings));
            actions.addArray ({ "controls", "save" });

            juce::StringArray lines;
            ASSERT_TRUE (session->run (actions, lines));
            expectControlsShow (ArdourSession::lineOf (lines, "controls"), settings, "after setting them");
            session->writeSignalIntoSources (signal, sampleRate);
        }

        void expectControlsShow (const juce::String& line, const host::Settings& settings, const juce::String& when) const
        {
            const auto shown = parseControls (line);

            for (const auto& setting : host::withDefaults (settings))
            {
                const auto* label = setting.parameter->hostName;
                ASSERT_EQ (shown.count (label), 1u) << label << " is not among Ardour's controls: " << line;
                EXPECT_NEAR (shown.at (label), controlValue (format(), setting), 1.0e-5)
                    << label << " in Ardour's " << formatName (format()) << " controls " << when << ": " << line;
            }
        }

        /** What Ardour rendered in a bounce=NAME action, compared with the reference. */
        void expectBounced (const juce::StringArray& lines, const juce::String& name, const juce::AudioBuffer<float>& reference) const
        {
            expectSameAudio (ArdourSession::bounced (lines, name), reference, formatName (format()) + " " + name);
        }

        /** What the kelvaro tool renders from the test signal with these options. */
        juce::AudioBuffer<float> renderedByTool (const juce::StringArray& options) const
        {
            const auto input = session->home / "signal.wav";
            const auto output = session->home / "rendered.wav";
            writeAudioFile (input, signal, sampleRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

            juce::StringArray arguments { "render", input.getFullPathName(), output.getFullPathName(), "--float",
                                          "--plugin", KELVARO_VST3_BUNDLE };
            arguments.addArray (options);
            const auto run = runTool (arguments, session->home.path());
            EXPECT_EQ (run.exitCode, 0) << run.err;
            return readAudioFile (output).audio;
        }

        const juce::AudioBuffer<float> signal = testSignal();
        std::unique_ptr<ArdourSession> session;
    };

    /** Every stage at work, and the editor at full size. */
    const host::Settings everySetting = []
    {
        auto settings = host::TypicalSettings::everythingOn;
        settings.push_back ({ ParameterIDs::scale, 1.0f });
        return settings;
    }();
}

TEST_P (InArdour, SettingsSurviveReopeningAndRenderAsTheToolRendersThem)
{
    ASSERT_NO_FATAL_FAILURE (createSession (everySetting));

    juce::StringArray lines;
    ASSERT_TRUE (session->run ({ "open", "toggles", "controls", "bounce=saved" }, lines));
    expectControlsShow (ArdourSession::lineOf (lines, "controls"), everySetting, "after reopening the session");
    expectBounced (lines, "saved", renderedByTool (toolOptions (everySetting)));

    // TUBE is the one switch among Kelvaro's parameters. The framework's wrappers add switches
    // of their own that hosts use for bypassing and offline rendering: the VST3 plug-in's
    // Bypass parameter, and the LV2 plug-in's "Enabled" and "Free Wheeling" ports (which it
    // marks as not for the host's controls).
    auto switches = juce::StringArray::fromTokens (ArdourSession::lineOf (lines, "toggles").fromFirstOccurrenceOf ("toggles ", false, false), "|", {});

    for (const auto* wrapperSwitch : { "Bypass", "Enabled", "Free Wheeling" })
        switches.removeString (wrapperSwitch);
    EXPECT_EQ (switches, juce::StringArray { "E1" }) << "the controls Ardour shows as switches";
}

TEST_P (InArdour, ListsTheFactoryPresetsByNameAndLoadsEachExactly)
{
    ASSERT_NO_FATAL_FAILURE (createSession (everySetting));

    // A preset with the tube, then one without: each sets every control, those it leaves out
    // back to their starting positions.
    juce::StringArray lines;
    ASSERT_TRUE (session->run ({ "open", "presets", "preset=Kick Punch", "controls", "bounce=kick-punch",
                                 "preset=Voice Rumble Cut", "bounce=voice-rumble-cut" }, lines));

    const auto listed = juce::StringArray::fromTokens (ArdourSession::lineOf (lines, "presets").fromFirstOccurrenceOf ("presets ", false, false), "|", {});
    const juce::StringArray factory { "808 Sub Boom", "Air for a Dull Mix", "Electric Bass Warmth", "Kick Punch", "Mix Low End Lift",
                                      "Synth Bass Drive", "Thin Vocal Body", "Upright Bass", "Voice Rumble Cut", "Warm Drum Bus" };
    EXPECT_EQ (listed, factory) << "the presets Ardour lists for the " << formatName (format()) << " plug-in";

    const host::Settings kickPunch { { ParameterIDs::subBass, 4.0f }, { ParameterIDs::bass, 2.0f }, { ParameterIDs::hf, 2.0f },
                                     { ParameterIDs::tube, 1.0f }, { ParameterIDs::saturation, 1.0f }, { ParameterIDs::output, -5.0f } };
    expectControlsShow (ArdourSession::lineOf (lines, "controls"), kickPunch, "after loading Kick Punch");

    expectBounced (lines, "kick-punch", renderedByTool ({ "--preset", "Kick Punch" }));
    expectBounced (lines, "voice-rumble-cut", renderedByTool ({ "--preset", "Voice Rumble Cut" }));
}

TEST_P (InArdour, EachControlResetToItsDefaultLeavesTheSoundAsItIs)
{
    ASSERT_NO_FATAL_FAILURE (createSession (everySetting));

    juce::StringArray lines;
    ASSERT_TRUE (session->run ({ "open", "reset-each", "controls", "bounce=reset" }, lines));
    expectControlsShow (ArdourSession::lineOf (lines, "controls"), {}, "after resetting each");
    expectBounced (lines, "reset", signal);
}

TEST_P (InArdour, ResetOfThePlugInReturnsEveryControlAndTheSoundToNeutral)
{
    ASSERT_NO_FATAL_FAILURE (createSession (everySetting));

    juce::StringArray lines;
    ASSERT_TRUE (session->run ({ "open", "reset", "controls", "bounce=reset" }, lines));
    expectControlsShow (ArdourSession::lineOf (lines, "controls"), {}, "after the reset");
    expectBounced (lines, "reset", signal);
}

// Sessions saved before Kelvaro's LV2 parameters were control ports hold its settings only in
// the plug-in's state, and no port values: Ardour leaves the ports at their defaults, and the
// restored settings must stand.
using InArdourLv2 = InArdour;

TEST_P (InArdourLv2, ASessionWithoutPortValuesKeepsTheSettingsOfThePlugInsState)
{
    ASSERT_NO_FATAL_FAILURE (createSession (everySetting));

    // Ardour keeps a port's value twice: as the port's and as its control's.
    const auto sessionFile = session->sessionFolder.getChildFile ("kelvaro.ardour");
    auto document = sessionFile.loadFileAsString();

    for (const auto& spec : parameterTable)
    {
        for (const auto& element : { "<Port symbol=\"" + juce::String (spec.id) + "\"",
                                     "<Controllable name=\"" + juce::String (spec.hostName) + "\"" })
        {
            const auto start = document.indexOf (element);
            ASSERT_GE (start, 0) << element << " is not in the session";
            const auto end = document.indexOf (start, "/>") + 2;
            ASSERT_TRUE (document.substring (start, end).contains ("symbol=\"" + juce::String (spec.id) + "\""));
            document = document.replaceSection (start, end - start, {});
        }
    }

    ASSERT_TRUE (sessionFile.replaceWithText (document));

    juce::StringArray lines;
    ASSERT_TRUE (session->run ({ "open", "controls", "bounce=old-session" }, lines));
    std::cout << "Ardour's LV2 controls for a session without port values: " << ArdourSession::lineOf (lines, "controls") << std::endl;
    expectBounced (lines, "old-session", renderedByTool (toolOptions (everySetting)));
}

INSTANTIATE_TEST_SUITE_P (Lv2, InArdourLv2, testing::Values (Format::lv2),
                          [] (const testing::TestParamInfo<Format>& format) { return formatName (format.param).toStdString(); });

INSTANTIATE_TEST_SUITE_P (Formats, InArdour, testing::Values (Format::vst3, Format::lv2),
                          [] (const testing::TestParamInfo<Format>& format) { return formatName (format.param).toStdString(); });
