// The numbers the kelvaro tool writes and reads are the same in every locale: its formatting
// helpers under a decimal-comma global C++ locale (and C locale, where the system has one), and
// the tool itself run in a German environment.

#include "ToolTestSupport.h"
#include "NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <iostream>
#include <locale>

using namespace kelvaro::test;

namespace
{
    /** A locale's numbers as German writes them: "1.234,5". A facet, so no locale files are needed. */
    struct DecimalComma : std::numpunct<char>
    {
        char do_decimal_point() const override   { return ','; }
        char do_thousands_sep() const override   { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };

    constexpr const char* germanLocale = "de_DE.UTF-8";

    /** While it lives, the process's global C++ locale writes numbers with a decimal comma, and
        its C locale is German where the system has that locale (package locales-all).
    */
    class DecimalCommaLocale
    {
    public:
        DecimalCommaLocale()
            : previousGlobal (std::locale::global (std::locale (std::locale::classic(), new DecimalComma()))),
              previousNumeric (std::setlocale (LC_NUMERIC, nullptr))
        {
            germanNumbers = std::setlocale (LC_NUMERIC, germanLocale) != nullptr;
        }

        ~DecimalCommaLocale()
        {
            std::locale::global (previousGlobal);
            std::setlocale (LC_NUMERIC, previousNumeric.c_str());
        }

        bool germanNumbers = false;

    private:
        std::locale previousGlobal;
        std::string previousNumeric;
    };

    struct Case
    {
        double value;
        int decimalPlaces;   // 0: as juce::String (value)
        const char* text;
    };

    const Case cases[] {
        { 48000.0, 0, "48000" },     { (double) 0.65f, 0, "0.65" },   { -3.0, 0, "-3" },      { 1.0e-7, 0, "1e-07" },
        { 1234567.0, 0, "1.23457e+06" }, { -0.0, 0, "-0" },           { 1.5, 1, "1.5" },      { -12.0, 1, "-12.0" },
        { 20000.0, 3, "20000.000" }, { -0.049999, 4, "-0.0500" },     { 12345.678, 3, "12345.678" },
    };

    juce::String classicText (const Case& c)
    {
        return c.decimalPlaces > 0 ? juce::String (c.value, c.decimalPlaces) : juce::String (c.value);
    }

    juce::String helperText (const Case& c)
    {
        return c.decimalPlaces > 0 ? kelvaro::cli::numberText (c.value, c.decimalPlaces) : kelvaro::cli::numberText (c.value);
    }
}

TEST (ToolNumbers, AreWrittenAndReadAsInTheClassicLocaleUnderADecimalCommaLocale)
{
    // What the framework writes in the classic locale, the tool's helpers must write in any.
    for (const auto& c : cases)
        ASSERT_EQ (classicText (c), c.text);

    const DecimalCommaLocale foreign;

    // The framework's own conversion now writes the comma: what the helpers are there for.
    ASSERT_EQ (juce::String (1.5), "1,5");
    ASSERT_EQ (juce::String (48000.0), "48.000");

    for (const auto& c : cases)
        EXPECT_EQ (helperText (c), c.text) << c.text;

    char* end = nullptr;
    const char text[] = "-1.25e3x";
    EXPECT_EQ (kelvaro::cli::parseDouble (text, &end), -1250.0);
    EXPECT_EQ (end, text + 7);

    if (foreign.germanNumbers)
        EXPECT_EQ (std::strtod ("1.5", nullptr), 1.0) << "the C locale did not take the decimal comma";
    else
        std::cout << "[ NOTE     ] no " << germanLocale << " locale (package locales-all): the C locale was not changed" << std::endl;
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
