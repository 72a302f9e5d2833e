// Kelvaro in Audacity 3.2, as many Linux users apply an effect to a file: Audacity checks and
// registers the LV2 plug-in at its first start, then a script imports a file, applies Kelvaro
// with a preset chosen through Audacity's own preset manager (a factory preset from the
// bundle, or a user preset saved in Audacity's settings) and exports the result, which is
// compared with what the kelvaro tool renders with the same setting.
//
// Audacity runs headless (see AudacitySession.h), in a home folder of its own per test. Without
// Audacity, or where it cannot be run headless, the tests are skipped.

#include "AudacitySession.h"
#include "TestHelpers.h"
#include "cli/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kelvaro;
using namespace kelvaro::test;

namespace
{
    const juce::String lv2Uri { KELVARO_LV2_URI };

    /** A bass line with some air above it, different on each side, loud enough to drive the
        tube: two seconds at the rate given.
    */
    juce::AudioBuffer<float> testSignal (double sampleRate)
    {
        return bassTonesWithNoise (sampleRate, (int) (2.0 * sampleRate), 11);
    }

    /** How far Audacity's export lies from the tool's render: the largest difference of any
        sample, in dB below the render's largest sample. -inf when they are identical.
    */
    double differenceInDecibels (const juce::File& exported, const juce::File& rendered)
    {
        const auto actual = readAudioFile (exported);
        const auto expected = readAudioFile (rendered);
        EXPECT_TRUE (actual.isFloat) << exported.getFileName() << " is not 32-bit float";
        EXPECT_EQ (actual.sampleRate, expected.sampleRate);
        EXPECT_EQ (actual.audio.getNumChannels(), expected.audio.getNumChannels());
        EXPECT_EQ (actual.audio.getNumSamples(), expected.audio.getNumSamples());

        if (actual.audio.getNumChannels() != expected.audio.getNumChannels()
             || actual.audio.getNumSamples() != expected.audio.getNumSamples())
            return 0.0;

        float largestDifference = 0.0f;

        for (int channel = 0; channel < expected.audio.getNumChannels(); ++channel)
            for (int i = 0; i < expected.audio.getNumSamples(); ++i)
                largestDifference = std::max (largestDifference, std::abs (actual.audio.getSample (channel, i) - expected.audio.getSample (channel, i)));

        const auto peak = expected.audio.getMagnitude (0, expected.audio.getNumSamples());
        return 20.0 * std::log10 ((double) largestDifference / (double) peak);
    }

    /** A session in which Audacity has registered Kelvaro (which must be valid and enabled) and
        then been started again for the script.
    */
    std::unique_ptr<AudacitySession> audacityWithKelvaro()
    {
        auto session = std::make_unique<AudacitySession> (juce::File (KELVARO_LV2_BUNDLE));

        if (! session->registerPlugins (lv2Uri))
            return {};

        const auto entry = session->registryEntry (lv2Uri);
        EXPECT_TRUE (entry.contains ("Valid=1")) << "Audacity found Kelvaro incompatible:\n" << entry.joinIntoString ("\n");
        EXPECT_TRUE (entry.contains ("Enabled=1")) << entry.joinIntoString ("\n");
        EXPECT_TRUE (entry.contains ("Name=Kelvaro")) << entry.joinIntoString ("\n");
        EXPECT_TRUE (entry.contains ("EffectType=Process")) << entry.joinIntoString ("\n");

        if (! entry.contains ("Valid=1"))
            return {};

        return session;
    }

    /** Imports a file into the project in place of whatever it held, selects all of it,
        applies Kelvaro with a preset as Audacity names it ("Factory Preset:NAME", "User
        Preset:NAME") and exports the result.
    */
    bool applyAndExport (AudacitySession& audacity, const juce::File& input, const juce::String& preset, const juce::File& exported)
    {
        return audacity.command ("SelectAll:")
            && audacity.command ("RemoveTracks:")
            && audacity.command ("Import2: Filename=\"" + input.getFullPathName() + "\"")
            && audacity.command ("SelectAll:")
            && audacity.command ("Kelvaro: Use_Preset=\"" + preset + "\"")
            && audacity.command ("Export2: Filename=\"" + exported.getFullPathName() + "\" NumChannels=2");
    }

    class AudacityHost : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (const auto why = whyAudacityCannotRun())
                GTEST_SKIP() << "Audacity cannot run here: " << *why;
        }
    };
}

TEST_F (AudacityHost, RegistersKelvaroAsValidAndAppliesEachFactoryPresetAsTheToolRendersIt)
{
    auto audacity = audacityWithKelvaro();
    ASSERT_NE (audacity, nullptr);
    ASSERT_TRUE (audacity->start());

    const auto input = audacity->files().getChildFile ("bass-44k.wav");
    writeAudioFile (input, testSignal (44100.0), 44100.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

    const auto presets = factoryPresetNames();
    ASSERT_EQ (presets.size(), 10);

    for (const auto& name : presets)
    {
        SCOPED_TRACE (name);
        const auto exported = audacity->files().getChildFile ("audacity " + name + ".wav");
        const auto rendered = audacity->files().getChildFile ("tool " + name + ".wav");

        ASSERT_TRUE (applyAndExport (*audacity, input, "Factory Preset:" + name, exported));

        const auto render = runTool ({ "render", input.getFullPathName(), rendered.getFullPathName(), "--float", "--preset", name }, audacity->files());
        ASSERT_EQ (render.exitCode, 0) << render.err;

        EXPECT_LT (differenceInDecibels (exported, rendered), -120.0);
    }
}

TEST_F (AudacityHost, AppliesAUserPresetSavedInItsSettingsAsTheToolRendersIt)
{
    // Every control away from its default, at a rate other than Audacity's default.
    const host::Settings setting {
        { ParameterIDs::hf, -4.5f }, { ParameterIDs::subBass, 7.0f }, { ParameterIDs::bass, 2.5f },
        { ParameterIDs::tube, 1.0f }, { ParameterIDs::saturation, 2.0f },
        { ParameterIDs::input, 4.0f }, { ParameterIDs::output, -9.0f },
    };

    auto audacity = audacityWithKelvaro();
    ASSERT_NE (audacity, nullptr);
    audacity->addUserPreset ("Kelvaro", "Zentavo Audio International", "Chosen", setting);
    ASSERT_TRUE (audacity->start());

    const auto input = audacity->files().getChildFile ("bass-48k.wav");
    writeAudioFile (input, testSignal (48000.0), 48000.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

    const auto exported = audacity->files().getChildFile ("audacity.wav");
    const auto rendered = audacity->files().getChildFile ("tool.wav");
    ASSERT_TRUE (applyAndExport (*audacity, input, "User Preset:Chosen", exported));

    auto arguments = juce::StringArray { "render", input.getFullPathName(), rendered.getFullPathName(), "--float" };
    arguments.addArray (optionsFor (setting));
    const auto render = runTool (arguments, audacity->files());
    ASSERT_EQ (render.exitCode, 0) << render.err;

    EXPECT_LT (differenceInDecibels (exported, rendered), -120.0);
}
