// `kelvaro demo`: the bass line, its render through the plug-in and the response chart.

#include "ToolTestSupport.h"

#include <gtest/gtest.h>

using namespace kelvaro::test;

TEST (DemoCommand, RendersTheBassLineThroughThePlugInWithoutClippingAndChartsTheSetting)
{
    ScratchFolder scratch;
    const auto run = runTool ({ "demo", "--out-dir", "demo" }, scratch.path());
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto dry = readAudioFile (scratch / "demo/bassline.wav");
    const auto wet = readAudioFile (scratch / "demo/bassline-kelvaro.wav");
    EXPECT_TRUE (run.out.contains ((scratch / "demo/bassline-kelvaro.wav").getFullPathName()));
    EXPECT_TRUE (run.out.contains ((scratch / "demo/response.png").getFullPathName()));

    // The render is exactly the plug-in with the demo's setting, at the tool's block size.
    const auto expected = processDirectly (dry.audio, dry.sampleRate, 512,
                                           { { "sub-bass", 6.0f }, { "bass", 3.0f }, { "tube", 1.0f },
                                             { "saturation", 1.5f }, { "output", -12.0f } });
    ASSERT_EQ (wet.audio.getNumSamples(), expected.getNumSamples());

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_NEAR (wet.audio.getSample (channel, i), expected.getSample (channel, i), 2.0f / (1 << 23)) << i;

    // A bass line with headroom left, before and after.
    for (const auto* file : { &dry, &wet })
    {
        EXPECT_EQ (file->sampleRate, 48000.0);
        EXPECT_EQ (file->audio.getNumChannels(), 2);
        EXPECT_GT (file->audio.getNumSamples(), 48000 * 8);
        EXPECT_GT (file->audio.getMagnitude (0, file->audio.getNumSamples()), 0.25f);
        EXPECT_LT (file->audio.getMagnitude (0, file->audio.getNumSamples()), 0.95f);
    }

    const auto chart = juce::ImageFileFormat::loadFrom (scratch / "demo/response.png");
    EXPECT_TRUE (chart.isValid());
    EXPECT_TRUE ((scratch / "demo/response.csv").loadFileAsString().startsWith ("frequency_hz,"));
}
