/*
 * Checks the number writers and reader against the framework's own formatting. exactNumberText
 * must give the same text as juce::var's toString for a fixed list of awkward values and for
 * thousands of random ones. numberText, with and without decimal places, must match juce::String
 * in the classic locale. All of them must still write that text after a locale with a decimal
 * comma is installed, and the test first proves that this locale does change the framework's own
 * output.
 */
#include "NumberText.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace kelvaro;
using namespace kelvaro::test;

TEST (NumberText, ExactTextIsWhatTheFrameworksXmlWritesInTheClassicLocale)
{
    // The fixed values cover signed zero, float values widened to double, neighbours of
    // exponent-notation thresholds, the largest float, the smallest subnormal double and values
    // around the 32-bit integer limit.
    std::vector<double> values { 0.0, -0.0, 1.0, -5.0, 0.5, 0.65f, 0.6499999761581421, 1.0e-5, 1.5e-5, 9.99e-6, 1.0e6, 999999.5,
                                 123456.789, -30.0f, 29.99f, 0.01f, 3.14159f, 1.0e-300, 1.0e300, 4.9e-324,
                                 std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 2147483647.0, 2147483648.5 };

    std::mt19937_64 random (7);

    for (int exponent = -12; exponent <= 12; ++exponent)
    {
        for (int i = 0; i < 200; ++i)
        {
            const auto mantissa = std::uniform_real_distribution<double> (-10.0, 10.0) (random);
            values.push_back (mantissa * std::pow (10.0, exponent));
            // Narrowing through float keeps about 7 significant digits but gives a long exact
            // expansion, as 0.65f becomes 0.6499999761581421.
            values.push_back ((double) (float) (mantissa * std::pow (10.0, exponent)));   // as parameters hold them
        }
    }

    for (const auto value : values)
        EXPECT_EQ (exactNumberText (value), juce::var (value).toString()) << juce::String (value, 20);
}

TEST (NumberText, IsWrittenAndReadAsInTheClassicLocaleInALocaleWithADecimalComma)
{
    struct Case
    {
        double value;
        int decimalPlaces;   // 0: as juce::String (value); -1: exact, as the framework's XML
        const char* text;
    };

    const Case cases[] {
        { 48000.0, 0, "48000" },     { (double) 0.65f, 0, "0.65" },   { -3.0, 0, "-3" },      { 1.0e-7, 0, "1e-07" },
        { 1234567.0, 0, "1.23457e+06" }, { -0.0, 0, "-0" },           { 1.5, 1, "1.5" },      { -12.0, 1, "-12.0" },
        { 20000.0, 3, "20000.000" }, { -0.049999, 4, "-0.0500" },     { 12345.678, 3, "12345.678" },
        { 1.0, -1, "1.0" },          { -5.0, -1, "-5.0" },            { (double) 0.65f, -1, "0.6499999761581421" },
        { 12345.678, -1, "12345.678" }, { 1.0e-7, -1, "1.0e-7" },     { -3.4e38, -1, "-3.4e38" },
    };

    // Picks the writer by decimalPlaces, mirroring the framework call that produced the expected
    // text in the reference loop below.
    const auto written = [] (const Case& c)
    {
        return c.decimalPlaces < 0 ? exactNumberText (c.value)
                                   : c.decimalPlaces > 0 ? numberText (c.value, c.decimalPlaces) : numberText (c.value);
    };

    // What the framework writes in the classic locale is what the writers here write in any.
    for (const auto& c : cases)
        ASSERT_EQ (c.decimalPlaces < 0 ? juce::var (c.value).toString()
                                       : c.decimalPlaces > 0 ? juce::String (c.value, c.decimalPlaces) : juce::String (c.value),
                   c.text);

    const ScopedDecimalCommaLocale decimalComma;
    // Without these guards, a locale that failed to take effect would let the checks below pass
    // without testing anything.
    ASSERT_EQ (juce::String (1.5), "1,5") << "the locale does not reach the framework's number writing";
    ASSERT_EQ (juce::String (48000.0), "48.000");

    for (const auto& c : cases)
        EXPECT_EQ (written (c), c.text) << c.text;

    char* end = nullptr;
    const char text[] = "-1.25e3x";
    // Parsing stops at the first character that cannot extend the number: "-1.25e3" is 7
    // characters, so end points at the 'x'.
    EXPECT_EQ (parseNumber (text, &end), -1250.0);
    EXPECT_EQ (end, text + 7);
}
