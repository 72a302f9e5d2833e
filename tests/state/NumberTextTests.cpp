/*
 * Checks that numberText writes a double exactly as juce::var::toString does in the classic
 * locale, and that its output stays the same under a locale with a decimal comma. The values are
 * fixed edge cases plus 200 random mantissas for each power of ten from 1e-12 to 1e12, each also
 * rounded through float.
 */
#include "State/NumberText.h"
#include "StateTestHelpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace kelvaro;
using namespace kelvaro::test;

TEST (NumberText, WritesWhatTheFrameworkWritesInTheClassicLocale)
{
    std::vector<double> values { 0.0, -0.0, 1.0, -5.0, 0.5, 0.65f, 0.6499999761581421, 1.0e-5, 1.5e-5, 9.99e-6, 1.0e6, 999999.5,
                                 123456.789, -30.0f, 29.99f, 0.01f, 3.14159f, 1.0e-300, 1.0e300, 4.9e-324,
                                 std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 2147483647.0, 2147483648.5 };

    // Fixed seed 7 makes every run test the same values.
    std::mt19937_64 random (7);

    for (int exponent = -12; exponent <= 12; ++exponent)
    {
        for (int i = 0; i < 200; ++i)
        {
            const auto mantissa = std::uniform_real_distribution<double> (-10.0, 10.0) (random);
            values.push_back (mantissa * std::pow (10.0, exponent));
            values.push_back ((double) (float) (mantissa * std::pow (10.0, exponent)));   // as parameters hold them
        }
    }

    for (const auto value : values)
        EXPECT_EQ (numberText (value), juce::var (value).toString()) << juce::String (value, 20);
}

TEST (NumberText, IsTheSameInALocaleWithADecimalComma)
{
    const double values[] = { 1.0, -5.0, 0.6499999761581421, 12345.678, 1.0e-7, -3.4e38 };

    std::vector<juce::String> classic;

    for (const auto value : values)
        classic.push_back (numberText (value));

    const ScopedDecimalCommaLocale decimalComma;
    // Confirms first that the locale really changes juce::String's number writing; otherwise the
    // comparison below could not catch numberText following it.
    ASSERT_EQ (juce::String (1.5), "1,5") << "the locale does not reach the framework's number writing";

    for (size_t i = 0; i < std::size (values); ++i)
        EXPECT_EQ (numberText (values[i]), classic[i]);
}
