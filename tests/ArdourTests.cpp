// Kelvaro in Ardour itself, as a musician uses it: a session with one stereo track holding a
// test signal, the plug-in set through Ardour's controls, saved, reopened in a new process and
// exported, and the export compared with what the kelvaro tool renders with the same settings.
// Each test runs for the VST3 and for the LV2 plug-in.
//
// Ardour runs headless through its Lua session host (ardour7-lua, Dummy audio backend), driven
// by ardour/kelvaro.lua, in a home folder of its own per test (its plug-in cache, configuration
// and export formats live there). Without Ardour installed, the tests are skipped.

#include "TestHelpers.h"
#include "cli/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>

using namespace kelvaro;
using namespace kelvaro::test;

namespace
{
    const juce::File scripts { KELVARO_ARDOUR_SCRIPTS };
    constexpr double sampleRate = 48000.0;
    constexpr int signalFrames = 48000;

    /** Ardour's Lua session host, or a file that does not exist when Ardour is not installed. */
    juce::File ardourLua()
    {
        const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});

        for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
            if (const auto candidate = juce::File (folder).getChildFile ("ardour7-lua"); candidate.existsAsFile())
                return candidate;

        return {};
    }

    // Where Debian's ardour package keeps its programs.
    const juce::File ardourPrograms { "/usr/lib/ardour7" };

    enum class Format { vst3, lv2 };

    juce::String formatName (Format format)   { return format == Format::vst3 ? "VST3" : "LV2"; }

    /** What a host's control takes for a setting: VST3 parameters are normalised, LV2 parameters
        have the plug-in's own units.
    */
    double controlValue (Format format, const host::Setting& setting)
    {
        const auto& spec = *findParameterSpec (setting.parameterId);

        if (format == Format::lv2 || spec.isSwitch)
            return setting.value;

        return (setting.value - spec.start) / (spec.end - spec.start);
    }

    /** Every parameter at its default, with the settings' values where they give one. */
    host::Settings completed (const host::Settings& settings)
    {
        host::Settings all;

        for (const auto& spec : parameterTable)
        {
            auto value = spec.defaultValue;

            for (const auto& setting : settings)
                if (juce::String (setting.parameterId) == spec.id)
                    value = setting.value;

            all.push_back ({ spec.id, value });
        }

        return all;
    }

    /** The tool's options for settings: "--hf 6 --tube on ...". */
    juce::StringArray toolOptions (const host::Settings& settings)
    {
        Controls controls;

        for (const auto& setting : settings)
            if (juce::String (setting.parameterId) != ParameterIDs::scale)
                controls.push_back ({ findParameterSpec (setting.parameterId)->controlName, setting.value });

        return optionsFor (controls);
    }

    /** A bass line with some air above it: a 55 Hz and an 82 Hz tone with noise, different on
        each side, loud enough to drive the tube.
    */
    juce::AudioBuffer<float> testSignal()
    {
        auto signal = makeNoise (signalFrames, 2, 0.1f, 7);
        const auto left = makeSine (55.0, sampleRate, signalFrames, 1, 0.3f);
        const auto right = makeSine (82.0, sampleRate, signalFrames, 1, 0.3f);
        signal.addFrom (0, 0, left, 0, 0, signalFrames);
        signal.addFrom (1, 0, right, 0, 0, signalFrames);
        return signal;
    }

    /** How far below the reference the difference lies, in dB (very negative when equal). */
    double differenceDb (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& reference)
    {
        double difference = 0.0, energy = 0.0;

        for (int channel = 0; channel < reference.getNumChannels(); ++channel)
            for (int i = 0; i < reference.getNumSamples(); ++i)
            {
                const auto expected = (double) reference.getSample (channel, i);
                difference += juce::square ((double) actual.getSample (channel, i) - expected);
                energy += juce::square (expected);
            }

        return 10.0 * std::log10 ((difference + 1.0e-300) / energy);
    }

    /** Expects the export to hold what the reference holds, better than -120 dB. */
    void expectSameAudio (const juce::File& exported, const juce::AudioBuffer<float>& reference)
    {
        const auto contents = readAudioFile (exported);
        ASSERT_EQ (contents.audio.getNumChannels(), reference.getNumChannels()) << exported.getFullPathName();
        ASSERT_EQ (contents.audio.getNumSamples(), reference.getNumSamples()) << exported.getFullPathName();
        const auto difference = differenceDb (contents.audio, reference);
        EXPECT_LT (difference, -120.0) << exported.getFullPathName();
        std::cout << exported.getFileName() << " differs from its reference by " << juce::String (difference, 1) << " dB" << std::endl;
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
    /** One Ardour session in a home of its own, with the built plug-in where Ardour finds it. */
    class ArdourSession
    {
    public:
        explicit ArdourSession (Format formatIn) : format (formatIn)
        {
            const auto exportFolder = home.path().getChildFile (".config/ardour7/export");
            EXPECT_TRUE (exportFolder.createDirectory());

            for (const auto& file : scripts.getChildFile ("export").findChildFiles (juce::File::findFiles, false))
                EXPECT_TRUE (file.copyFileTo (exportFolder.getChildFile (file.getFileName())));

            if (format == Format::vst3)
                installVst3();
            else
                installLv2();
        }

        const juce::File& folder() const noexcept   { return home.path(); }

        /** Runs the actions (see ardour/kelvaro.lua) in a new Ardour process; the lines it
            printed go into `lines`. False, with the failure reported, when the run fails.

            The Lua host 7.3 aborts in about one run in thirty, at exit or during an export: a
            run that dies of a signal is run once more, from the state before it, and says so.
        */
        [[nodiscard]] bool run (const juce::StringArray& actions, juce::StringArray& lines)
        {
            const auto sessionBefore = snapshotOfSession();

            for (int attempt = 1;; ++attempt)
            {
                const auto result = runProgram (command (actions), home.path());

                if (result.exitCode == 0)
                {
                    lines = juce::StringArray::fromLines (result.out.trim());
                    return true;
                }

                const auto died = result.exitCode > 128;

                if (! died || attempt == 2)
                {
                    ADD_FAILURE() << "ardour7-lua " << actions.joinIntoString (" ") << " ended with status "
                                  << result.exitCode << "\n" << result.out << result.err;
                    return false;
                }

                std::cerr << "*** ardour7-lua died (status " << result.exitCode << ") running "
                          << actions.joinIntoString (" ") << ": running it once more\n" << result.err << std::endl;
                restoreSession (sessionBefore);
            }
        }

        /** The first line of output starting with the action's name. */
        static juce::String lineOf (const juce::StringArray& lines, const juce::String& action)
        {
            for (const auto& line : lines)
                if (line.startsWith (action + " ") || line == action)
                    return line;

            ADD_FAILURE() << "no output of " << action << " in\n" << lines.joinIntoString ("\n");
            return {};
        }

        /** Writes the signal into the track's sources, as recording would have. */
        void writeSignalIntoSources (const juce::AudioBuffer<float>& signal) const
        {
            const auto sources = sessionFolder.findChildFiles (juce::File::findFiles, true, "in%?.wav");
            ASSERT_EQ (sources.size(), 2) << "the session's sources";

            for (const auto& source : sources)
            {
                const auto channel = source.getFileName() == "in%L.wav" ? 0 : 1;
                juce::AudioBuffer<float> mono (1, signal.getNumSamples());
                mono.copyFrom (0, 0, signal, channel, 0, signal.getNumSamples());
                writeAudioFile (source, mono, sampleRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
            }
        }

        const Format format;
        ScratchFolder home;
        const juce::File sessionFolder = home / "session";

    private:
        juce::StringArray environment() const
        {
            const auto path = home.path().getFullPathName();
            return { "env", "HOME=" + path, "XDG_CONFIG_HOME=" + path + "/.config",
                     "XDG_CACHE_HOME=" + path + "/.cache", "XDG_DATA_HOME=" + path + "/.local/share",
                     "LV2_PATH=" + path + "/.lv2" };
        }

        /** The run of ardour7-lua for the actions, stopped after three minutes (a step takes a
            few seconds; one that hangs fails, with status 124).
        */
        juce::StringArray command (const juce::StringArray& actions) const
        {
            auto result = environment();
            result.addArray ({ "timeout", "--kill-after=10", "180",
                               ardourLua().getFullPathName(), scripts.getChildFile ("kelvaro.lua").getFullPathName(),
                               sessionFolder.getFullPathName(), formatName (format) });
            result.addArray (actions);
            return result;
        }

        /** The built VST3 plug-in in ~/.vst3, the factory presets in the user's preset folder,
            and Ardour's plug-in cache made by its scanner, as Ardour's plug-in manager would.
        */
        void installVst3()
        {
            const auto vst3 = home / ".vst3";
            EXPECT_TRUE (vst3.createDirectory());
            EXPECT_TRUE (juce::File (KELVARO_VST3_BUNDLE).createSymbolicLink (vst3.getChildFile ("Kelvaro.vst3"), true));

            const auto presets = vst3.getChildFile ("presets/Zentavo Audio International/Kelvaro");
            EXPECT_TRUE (presets.createDirectory());

            for (const auto& preset : juce::File (KELVARO_FACTORY_PRESETS).findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
                EXPECT_TRUE (preset.copyFileTo (presets.getChildFile (preset.getFileName())));

            auto scan = environment();
            scan.addArray ({ "LD_LIBRARY_PATH=" + ardourPrograms.getFullPathName(),
                             ardourPrograms.getChildFile ("ardour-vst3-scanner").getFullPathName(),
                             "-q", "-f", vst3.getChildFile ("Kelvaro.vst3").getFullPathName() });
            const auto scanned = runProgram (scan, home.path());
            EXPECT_EQ (scanned.exitCode, 0) << scanned.out << scanned.err;
        }

        /** The built LV2 bundle in a folder that LV2_PATH names alone (so that a copy installed
            in /usr/lib/lv2 is not found instead), with the LV2 specification that names the
            plug-in classes when it is installed.
        */
        void installLv2()
        {
            const auto lv2 = home / ".lv2";
            EXPECT_TRUE (lv2.createDirectory());
            EXPECT_TRUE (juce::File (KELVARO_LV2_BUNDLE).createSymbolicLink (lv2.getChildFile ("Kelvaro.lv2"), true));

            if (const juce::File core ("/usr/lib/lv2/core.lv2"); core.isDirectory())
                EXPECT_TRUE (core.createSymbolicLink (lv2.getChildFile ("core.lv2"), true));
        }

        /** The session's files, to go back to before a step is run again. */
        juce::File snapshotOfSession() const
        {
            const auto snapshot = home / "session-before-step";
            snapshot.deleteRecursively();

            if (sessionFolder.isDirectory())
                sessionFolder.copyDirectoryTo (snapshot);

            return snapshot;
        }

        void restoreSession (const juce::File& snapshot) const
        {
            sessionFolder.deleteRecursively();

            if (snapshot.isDirectory())
                snapshot.copyDirectoryTo (sessionFolder);
        }
    };

    //==============================================================================
    /** A test with one plug-in format in Ardour; skipped when Ardour is not installed. */
    class ArdourTest : public testing::Test
    {
    protected:
        virtual Format format() const = 0;

        void SetUp() override
        {
            if (! ardourLua().existsAsFile())
                GTEST_SKIP() << "Ardour is not installed (no ardour7-lua on the PATH)";

            session = std::make_unique<ArdourSession> (format());
        }

        /** The actions that set every given parameter through Ardour's controls. */
        juce::StringArray setActions (const host::Settings& settings) const
        {
            juce::StringArray actions;

            for (const auto& setting : settings)
                actions.add ("set=" + juce::String (findParameterSpec (setting.parameterId)->hostName) + "="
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
            session->writeSignalIntoSources (signal);
        }

        void expectControlsShow (const juce::String& line, const host::Settings& settings, const juce::String& when) const
        {
            const auto shown = parseControls (line);

            for (const auto& setting : completed (settings))
            {
                const auto* label = findParameterSpec (setting.parameterId)->hostName;
                ASSERT_EQ (shown.count (label), 1u) << label << " is not among Ardour's controls: " << line;
                EXPECT_NEAR (shown.at (label), controlValue (format(), setting), 1.0e-5)
                    << label << " in Ardour's " << formatName (format()) << " controls " << when << ": " << line;
            }
        }

        /** Ardour 7.3 keeps no value of its own for an LV2 plug-in's parameters (they are
            patch:Set properties, not control ports) and takes none from the plug-in: its
            property controls read 0 after a session is reopened or a preset loaded, whatever
            the plug-in holds. The plug-in publishes its values all the same (Lv2Tests checks
            that through the framework's LV2 host); for LV2 the controls are shown here, and the
            export proves what the plug-in holds.
        */
        void expectControlsShowWhereArdourCan (const juce::String& line, const host::Settings& settings, const juce::String& when) const
        {
            if (format() == Format::vst3)
                expectControlsShow (line, settings, when);
            else
                std::cout << "Ardour's LV2 controls " << when << ": " << line << std::endl;
        }

        juce::File exportFile (const juce::String& name) const   { return session->home / (name + ".wav"); }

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

    class InArdour : public ArdourTest, public testing::WithParamInterface<Format>
    {
    protected:
        Format format() const override   { return GetParam(); }
    };

    class InArdourVst3 : public ArdourTest
    {
    protected:
        Format format() const override   { return Format::vst3; }
    };

    /** Every stage at work, and the editor at full size. */
    const host::Settings everySetting = []
    {
        auto settings = host::TypicalSettings::everythingOn;
        settings.push_back ({ ParameterIDs::scale, 1.0f });
        return settings;
    }();
}

TEST_P (InArdour, SettingsSurviveReopeningAndExportAsTheToolRendersThem)
{
    ASSERT_NO_FATAL_FAILURE (createSession (everySetting));

    juce::StringArray lines;
    ASSERT_TRUE (session->run ({ "open", "toggles", "controls", "export=" + exportFile ("saved").getFullPathName() }, lines));
    expectControlsShowWhereArdourCan (ArdourSession::lineOf (lines, "controls"), everySetting, "after reopening the session");
    expectSameAudio (exportFile ("saved"), renderedByTool (toolOptions (everySetting)));

    // TUBE is the one switch among Kelvaro's controls (the VST3 plug-in's Bypass is another).
    auto switches = juce::StringArray::fromTokens (ArdourSession::lineOf (lines, "toggles").fromFirstOccurrenceOf ("toggles ", false, false), " ", {});
    switches.removeString ("Bypass");
    EXPECT_EQ (switches, juce::StringArray { "E1" }) << "the controls Ardour shows as switches";
}

TEST_P (InArdour, ListsTheFactoryPresetsByNameAndLoadsEachExactly)
{
    ASSERT_NO_FATAL_FAILURE (createSession (everySetting));

    // A preset with the tube, then one without: each sets every control, those it leaves out
    // back to their starting positions.
    juce::StringArray lines;
    ASSERT_TRUE (session->run ({ "open", "presets",
                                 "preset=Kick Punch", "controls", "export=" + exportFile ("kick-punch").getFullPathName(),
                                 "preset=Voice Rumble Cut", "export=" + exportFile ("voice-rumble-cut").getFullPathName() }, lines));

    const auto listed = juce::StringArray::fromTokens (ArdourSession::lineOf (lines, "presets").fromFirstOccurrenceOf ("presets ", false, false), "|", {});
    const juce::StringArray factory { "808 Sub Boom", "Air for a Dull Mix", "Electric Bass Warmth", "Kick Punch", "Mix Low End Lift",
                                      "Synth Bass Drive", "Thin Vocal Body", "Upright Bass", "Voice Rumble Cut", "Warm Drum Bus" };
    EXPECT_EQ (listed, factory) << "the presets Ardour lists for the " << formatName (format()) << " plug-in";

    const host::Settings kickPunch { { ParameterIDs::subBass, 4.0f }, { ParameterIDs::bass, 2.0f }, { ParameterIDs::hf, 2.0f },
                                     { ParameterIDs::tube, 1.0f }, { ParameterIDs::saturation, 1.0f }, { ParameterIDs::output, -5.0f } };
    expectControlsShowWhereArdourCan (ArdourSession::lineOf (lines, "controls"), kickPunch, "after loading Kick Punch");

    expectSameAudio (exportFile ("kick-punch"), renderedByTool ({ "--preset", "Kick Punch" }));
    expectSameAudio (exportFile ("voice-rumble-cut"), renderedByTool ({ "--preset", "Voice Rumble Cut" }));
}

TEST_P (InArdour, EachControlResetToItsDefaultLeavesTheSoundAsItIs)
{
    ASSERT_NO_FATAL_FAILURE (createSession (everySetting));

    juce::StringArray lines;
    ASSERT_TRUE (session->run ({ "open", "reset-each", "controls", "export=" + exportFile ("reset").getFullPathName() }, lines));
    expectControlsShow (ArdourSession::lineOf (lines, "controls"), {}, "after resetting each");
    expectSameAudio (exportFile ("reset"), signal);
}

// Ardour's reset of a whole plug-in sets its control ports to their defaults. Ardour 7.3 leaves
// an LV2 plug-in's parameters (patch:Set properties, not ports) out of it, and tells the plug-in
// nothing, so this is for the VST3 alone; for LV2 each control is reset (see above).
TEST_F (InArdourVst3, ResetOfThePlugInReturnsEveryControlAndTheSoundToNeutral)
{
    ASSERT_NO_FATAL_FAILURE (createSession (everySetting));

    juce::StringArray lines;
    ASSERT_TRUE (session->run ({ "open", "reset", "controls", "export=" + exportFile ("reset").getFullPathName() }, lines));
    expectControlsShow (ArdourSession::lineOf (lines, "controls"), {}, "after the reset");
    expectSameAudio (exportFile ("reset"), signal);
}

INSTANTIATE_TEST_SUITE_P (Formats, InArdour, testing::Values (Format::vst3, Format::lv2),
                          [] (const testing::TestParamInfo<Format>& info) { return formatName (info.param).toStdString(); });
