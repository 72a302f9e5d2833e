#include "TestHelpers.h"
#include "TubeStage.h"

#include <gtest/gtest.h>

using namespace kelvaro;
using namespace kelvaro::test;

TEST (TubeCurve, SlopeAtZeroIs1Point26)
{
    EXPECT_EQ (tubeCurve (0.0f), 0.0f);

    const float h = 1.0e-3f;
    EXPECT_NEAR ((tubeCurve (h) - tubeCurve (-h)) / (2.0f * h), 1.26f, 1.0e-3f);
}

TEST (TubeCurve, IsAsymmetricWithTheLargerNegativeHalf)
{
    for (float x : { 0.1f, 0.5f, 1.0f, 1.4f, 2.0f })
    {
        EXPECT_GT (tubeCurve (x), 0.0f) << x;
        EXPECT_GT (-tubeCurve (-x), tubeCurve (x)) << x;
    }
}

TEST (TubeCurve, PeaksNear1Point4ThenFoldsOverAndStaysBelowOne)
{
    float positivePeakAt = 0.0f, positivePeak = 0.0f, negativePeakAt = 0.0f, negativePeak = 0.0f;

    for (float x = -10.0f; x <= 10.0f; x += 0.001f)
    {
        const auto y = tubeCurve (x);
        ASSERT_LT (std::abs (y), 1.0f) << x;

        if (y > positivePeak) { positivePeak = y; positivePeakAt = x; }
        if (y < negativePeak) { negativePeak = y; negativePeakAt = x; }
    }

    EXPECT_GT (positivePeakAt, 1.4f);
    EXPECT_LT (positivePeakAt, 1.6f);
    EXPECT_LT (negativePeakAt, -1.4f);
    EXPECT_GT (negativePeakAt, -1.6f);
    EXPECT_GT (-negativePeak, positivePeak);

    // Folding over: far beyond the peak the output heads back towards zero.
    EXPECT_LT (tubeCurve (3.0f), 0.5f * positivePeak);
    EXPECT_LT (tubeCurve (6.0f), 0.1f);
}

TEST (TubeCurve, MatchesTheClosedFormInDoublePrecision)
{
    for (float x : { -5.0f, -1.4f, -0.3f, 0.02f, 0.7f, 1.45f, 4.0f })
    {
        const double d = x;
        const double expected = 1.05 * (std::tanh (d) + 0.1 * std::tanh (2.0 * d)) * (1.0 - 0.15 * std::sin (0.1 * d))
                                / (1.0 + 0.02 * d * d * d * d);
        EXPECT_NEAR (tubeCurve (x), expected, 1.0e-6) << x;
    }
}

TEST (TubeStage, OffLeavesAudioUntouchedWhateverTheDrive)
{
    auto processor = makePreparedProcessor();
    setParameter (*processor, "d1", 3.0f);
    auto buffer = makeSine (100.0, 48000.0, 4096, 2, 0.9f);
    const auto input = buffer;
    processInBlocks (*processor, buffer, 512);
    EXPECT_TRUE (bitIdentical (buffer, input));
}

TEST (TubeStage, SineGainsEvenHarmonicsAndALargerNegativeHalf)
{
    constexpr double rate = 48000.0, frequency = 250.0;
    auto processor = makePreparedProcessor (rate, 480);
    setParameter (*processor, "e1", 1.0f);

    auto buffer = makeSine (frequency, rate, 48000, 2, 1.0f);
    processInBlocks (*processor, buffer, 480);

    const int start = 4800, end = 48000;
    const auto fundamental = amplitudeAt (buffer, 0, frequency, rate, start, end);
    const auto second = amplitudeAt (buffer, 0, 2 * frequency, rate, start, end);
    const auto third = amplitudeAt (buffer, 0, 3 * frequency, rate, start, end);

    EXPECT_GT (fundamental, 0.5);
    EXPECT_GT (second / fundamental, 1.0e-3);   // the asymmetry: about -50 dB of second harmonic
    EXPECT_GT (third / fundamental, 1.0e-2);

    const auto positive = buffer.findMinMax (0, start, end - start).getEnd();
    const auto negative = -buffer.findMinMax (0, start, end - start).getStart();
    EXPECT_GT (negative, positive);
    EXPECT_LT (negative, 1.0f);
}

TEST (TubeStage, HotSignalFoldsOverInsteadOfClipping)
{
    constexpr double rate = 48000.0, frequency = 50.0;
    auto processor = makePreparedProcessor (rate, 480);
    setParameter (*processor, "e1", 1.0f);

    auto buffer = makeSine (frequency, rate, 19200, 1 + 1, 5.0f);
    processInBlocks (*processor, buffer, 480);

    // One period after settling: the crest of the input comes out near zero, while the output
    // peaked on the way up (where the input passed about 1.4).
    const int periodStart = 9600, period = (int) (rate / frequency);
    const int crest = periodStart + period / 4;
    const auto peak = buffer.findMinMax (0, periodStart, period / 2).getEnd();

    EXPECT_GT (peak, 0.8f);
    EXPECT_LT (std::abs (buffer.getSample (0, crest)), 0.3f * peak);
}
