// The numbers the kelvaro tool writes and reads are the same in every locale: the tool run in a
// German environment. (The number writers themselves: NumberTextTests.cpp.)

#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <iostream>
#include <locale>

using namespace kelvaro::test;

namespace
{
    constexpr const char* germanLocale = "de_DE.UTF-8";
}

TEST (ToolNumbers, TheToolWritesAndReadsTheSameInAGermanEnvironment)
{
    if (std::setlocale (LC_ALL, germanLocale) == nullptr)
        GTEST_SKIP() << "no " << germanLocale << " locale: install locales-all";

    std::setlocale (LC_ALL, "C");

    ScratchFolder scratch;
    writeAudioFile (scratch / "in.wav", makeNoise (24000, 2, 0.3f), 48000.0);

    // Each command with numbers in what it reads or writes: controls with decimals, the LV2
    // presets' port values, the response table, the parameter table, the render summary.
    const juce::StringArray commands[] {
        { "presets", "--write-lv2", "presets.ttl" },
        { "response", "--setting", "hf=-1.5,sub-bass=2.25", "--csv", "response.csv", "--png", "response.png", "--points", "40" },
        { "render", "in.wav", "out.wav", "--output", "-1.5", "--saturation", "0.75", "--tube", "on", "--float",
          "--save-preset", "used.vstpreset", "--quiet" },
        { "info" },
        { "presets" },
        { "help", "render" },
    };

    const char* const files[] { "presets.ttl", "response.csv", "response.png", "out.wav", "used.vstpreset" };

    for (const auto* environment : { "C", germanLocale })
    {
        ASSERT_TRUE ((scratch / environment).createDirectory());
        ASSERT_TRUE ((scratch / "in.wav").copyFileTo ((scratch / environment).getChildFile ("in.wav")));
    }

    for (const auto& command : commands)
    {
        SCOPED_TRACE (command.joinIntoString (" "));
        const ProgramSetting german { { "LC_ALL=" + juce::String (germanLocale), "LANG=" + juce::String (germanLocale) } };
        const auto inC = runTool (command, scratch / "C", {}, { { "LC_ALL=C" } });
        const auto inGerman = runTool (command, scratch / germanLocale, {}, german);

        ASSERT_EQ (inC.exitCode, 0) << inC.err;
        ASSERT_EQ (inGerman.exitCode, 0) << inGerman.err;
        EXPECT_EQ (inGerman.out, inC.out);
        EXPECT_EQ (inGerman.err, "");
    }

    for (const auto* file : files)
    {
        juce::MemoryBlock inC, inGerman;
        ASSERT_TRUE ((scratch / "C").getChildFile (file).loadFileAsData (inC)) << file;
        ASSERT_TRUE ((scratch / germanLocale).getChildFile (file).loadFileAsData (inGerman)) << file;
        EXPECT_TRUE (inC == inGerman) << file;
    }

    const auto ttl = (scratch / germanLocale).getChildFile ("presets.ttl").loadFileAsString();
    EXPECT_TRUE (ttl.contains ("pset:value -5\n") && ttl.contains ("pset:value 1.5\n")) << ttl;
    EXPECT_FALSE (ttl.contains ("pset:value -5,")) << ttl;
}
