/*
 * Tests the tube waveshaping curve and the oversampled tube stage built around it. The first tests
 * check the scalar tubeCurve against its closed form: its slope at zero, its asymmetry, and how it
 * folds back at large inputs. Then the full processor is run on sines. Every instruction-set path
 * of shapeWithTubeCurve is compared with a double-precision reference and, byte for byte, with the
 * SSE2 path. Last, TubeOversampler is compared with JUCE's 4x oversampler and with one oversampler
 * per channel. The oversampler test reads what the curve was handed through the file-scope
 * seenAtFourTimesRate, which it clears before each process call.
 */
#include "TestHelpers.h"
#include "Dsp/TubeOversampler.h"
#include "InstructionSetPaths.h"
#include "Dsp/TubeStage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

using namespace kelvaro;
using namespace kelvaro::test;

TEST (TubeCurve, SlopeAtZeroIs1Point26)
{
    // The curve must pass exactly through the origin, with no DC offset at silence.
    EXPECT_EQ (tubeCurve (0.0f), 0.0f);

    const float h = 1.0e-3f;
    // A central difference with h = 1e-3 estimates the slope at zero. From the closed form, only
    // the tanh terms have slope there: 1.05 * (1 + 0.1 * 2) = 1.26.
    EXPECT_NEAR ((tubeCurve (h) - tubeCurve (-h)) / (2.0f * h), 1.26f, 1.0e-3f);
}

TEST (TubeCurve, IsAsymmetricWithTheLargerNegativeHalf)
{
    for (float x : { 0.1f, 0.5f, 1.0f, 1.4f, 2.0f })
    {
        EXPECT_GT (tubeCurve (x), 0.0f) << x;
        // The factor (1 - 0.15 sin(0.1x)) exceeds 1 for negative x, so the negative half is
        // larger. At x = 1 it is about 1.015 against 0.985.
        EXPECT_GT (-tubeCurve (-x), tubeCurve (x)) << x;
    }
}

TEST (TubeCurve, PeaksNear1Point4ThenFoldsOverAndStaysBelowOne)
{
    float positivePeakAt = 0.0f, positivePeak = 0.0f, negativePeakAt = 0.0f, negativePeak = 0.0f;

    // The sweep also asserts that no output ever reaches magnitude 1 anywhere in [-10, 10].
    for (float x = -10.0f; x <= 10.0f; x += 0.001f)
    {
        const auto y = tubeCurve (x);
        ASSERT_LT (std::abs (y), 1.0f) << x;

        if (y > positivePeak) { positivePeak = y; positivePeakAt = x; }
        if (y < negativePeak) { negativePeak = y; negativePeakAt = x; }
    }

    // The quartic denominator 1 + 0.02x^4 overtakes the saturating tanh terms, which puts each
    // peak between 1.4 and 1.6 in magnitude.
    EXPECT_GT (positivePeakAt, 1.4f);
    EXPECT_LT (positivePeakAt, 1.6f);
    EXPECT_LT (negativePeakAt, -1.4f);
    EXPECT_GT (negativePeakAt, -1.6f);
    EXPECT_GT (-negativePeak, positivePeak);

    // Folding over: far beyond the peak the output heads back towards zero.
    EXPECT_LT (tubeCurve (3.0f), 0.5f * positivePeak);
    // At x = 6 the denominator is 26.92 and the numerator about 1.155 * 0.915 = 1.057, giving
    // roughly 0.039.
    EXPECT_LT (tubeCurve (6.0f), 0.1f);
}

TEST (TubeCurve, MatchesTheClosedFormInDoublePrecision)
{
    for (float x : { -5.0f, -1.4f, -0.3f, 0.02f, 0.7f, 1.45f, 4.0f })
    {
        const double d = x;
        // The same closed form as curveInDouble below, held to an absolute tolerance of 1e-6.
        const double expected = 1.05 * (std::tanh (d) + 0.1 * std::tanh (2.0 * d)) * (1.0 - 0.15 * std::sin (0.1 * d))
                                / (1.0 + 0.02 * d * d * d * d);
        EXPECT_NEAR (tubeCurve (x), expected, 1.0e-6) << x;
    }
}

TEST (TubeStage, OffLeavesAudioUntouchedWhateverTheDrive)
{
    auto processor = makePreparedProcessor();
    // Only saturation is raised and IDs::tube is never set. The whole buffer must come back
    // bit-identical, not merely close.
    setParameter (*processor, IDs::saturation, 3.0f);
    auto buffer = makeSine (100.0, 48000.0, 4096, 2, 0.9f);
    const auto input = buffer;
    processInBlocks (*processor, buffer, 512);
    EXPECT_TRUE (bitIdentical (buffer, input));
}

TEST (TubeStage, SineGainsEvenHarmonicsAndALargerNegativeHalf)
{
    constexpr double rate = 48000.0, frequency = 250.0;
    auto processor = makePreparedProcessor (rate, 480);
    setParameter (*processor, IDs::tube, 1.0f);

    // One second at 250 Hz is 250 whole cycles, and the window 4800..48000 holds 225 whole cycles.
    // Each harmonic therefore falls on an exact analysis frequency.
    auto buffer = makeSine (frequency, rate, 48000, 2, 1.0f);
    processInBlocks (*processor, buffer, 480);

    // The first 100 ms are skipped so that filter and oversampler settling is not measured.
    const int start = 4800, end = 48000;
    const auto fundamental = amplitudeAt (buffer, 0, frequency, rate, start, end);
    const auto second = amplitudeAt (buffer, 0, 2 * frequency, rate, start, end);
    const auto third = amplitudeAt (buffer, 0, 3 * frequency, rate, start, end);

    EXPECT_GT (fundamental, 0.5);
    EXPECT_GT (second / fundamental, 1.0e-3);   // the asymmetry: about -50 dB of second harmonic
    EXPECT_GT (third / fundamental, 1.0e-2);

    // findMinMax returns a range: getEnd is the largest sample and getStart the smallest.
    const auto positive = buffer.findMinMax (0, start, end - start).getEnd();
    const auto negative = -buffer.findMinMax (0, start, end - start).getStart();
    EXPECT_GT (negative, positive);
    // The larger negative half must still stay below full scale.
    EXPECT_LT (negative, 1.0f);
}

TEST (TubeStage, HotSignalFoldsOverInsteadOfClipping)
{
    constexpr double rate = 48000.0, frequency = 50.0;
    auto processor = makePreparedProcessor (rate, 480);
    setParameter (*processor, IDs::tube, 1.0f);

    // 19200 frames at 50 Hz are 20 periods of a sine five times over full scale.
    auto buffer = makeSine (frequency, rate, 19200, 1 + 1, 5.0f);
    processInBlocks (*processor, buffer, 480);

    // One period after settling: the crest of the input comes out near zero, while the output
    // peaked on the way up (where the input passed about 1.4).
    const int periodStart = 9600, period = (int) (rate / frequency);
    // The period is 960 frames, so the crest of the input, where it reaches +5, lies 240 frames
    // into the period that starts at frame 9600.
    const int crest = periodStart + period / 4;
    const auto peak = buffer.findMinMax (0, periodStart, period / 2).getEnd();

    EXPECT_GT (peak, 0.8f);
    // At input 5 the curve alone gives about 0.079, since the denominator is 13.5. The output at
    // the crest is therefore far below the earlier peak rather than held at a clip level.
    EXPECT_LT (std::abs (buffer.getSample (0, crest)), 0.3f * peak);
}

namespace
{
    /** Error energy of actual against reference, relative to the reference's energy, in dB. */
    template <typename Reference>
    double relativeErrorDb (const std::vector<float>& actual, const Reference& reference)
    {
        double error = 0.0, signal = 0.0;

        for (size_t i = 0; i < actual.size(); ++i)
        {
            const auto difference = (double) actual[i] - (double) reference[i];
            error += difference * difference;
            signal += (double) reference[i] * (double) reference[i];
        }

        // A perfect match returns -400 dB instead of taking log10 of zero. As a worked case, error
        // energy of 1e-13 times the signal energy gives -130 dB.
        return error == 0.0 ? -400.0 : 10.0 * std::log10 (error / signal);
    }

    double curveInDouble (double x)
    {
        return 1.05 * (std::tanh (x) + 0.1 * std::tanh (2.0 * x)) * (1.0 - 0.15 * std::sin (0.1 * x)) / (1.0 + 0.02 * x * x * x * x);
    }

    /** Test material for the curve: a full-scale sine and full-scale noise, an odd number of
        samples so that the padded tail is exercised too.
    */
    std::vector<std::vector<float>> curveInputs()
    {
        // The fixed seed 5 makes the noise reproducible. A 997 Hz sine has no whole-sample period
        // at 48 kHz, so it visits many phases.
        constexpr int length = 48001;
        std::vector<float> sine (length), noise (length);
        juce::Random random (5);

        for (int i = 0; i < length; ++i)
        {
            sine[(size_t) i] = (float) std::sin (juce::MathConstants<double>::twoPi * 997.0 * i / 48000.0);
            noise[(size_t) i] = 2.0f * random.nextFloat() - 1.0f;
        }

        return { sine, noise };
    }

    /** Every x from -12 to 12 in steps of 1e-4, across the edge of the fast range, and the
        smallest and largest magnitudes.
    */
    std::vector<float> sweepOfTheCurve()
    {
        std::vector<float> x;

        // 240001 evenly spaced points cover both peaks and the fold-over.
        for (int i = -120000; i <= 120000; ++i)
            x.push_back ((float) i * 1.0e-4f);

        // 9.999999 and 10.000001 straddle 10, which the comment above calls the edge of the fast
        // range. The rest run down to tiny magnitudes and up to near the float maximum.
        for (float v : { 1.0e-30f, 3.0e-20f, 1.0e-10f, 7.0e-5f, 9.999999f, 10.000001f, 1.0e3f, 1.0e6f, 1.0e19f, 3.0e38f })
        {
            x.push_back (v);
            x.push_back (-v);
        }

        return x;
    }

    /** The spacing of floats at the magnitude of v. */
    double ulpAt (double v)
    {
        const auto f = std::abs ((float) v);
        // At 1.0 this is 2^-23, about 1.19e-7. At an exact value of 0 it is the smallest denormal,
        // so there the path must give 0 or within a few denormals of it.
        return (double) std::nextafter (f, std::numeric_limits<float>::infinity()) - (double) f;
    }
}

TEST (TubeCurve, EveryPathStaysWithinTenUlpOfTheCurveInDoublePrecision)
{
    for (const auto path : supportedInstructionSets())
    {
        SCOPED_TRACE (nameOf (path));
        const auto x = sweepOfTheCurve();
        auto y = x;
        // A drive of 1 leaves x unscaled, so y is the curve itself at x.
        shapeWithTubeCurve (y.data(), y.size(), 1.0f, path);
        double worst = 0.0;

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto exact = curveInDouble ((double) x[i]);
            // Error is counted in float spacings at the exact value, so the tolerance scales with
            // the output's magnitude.
            const auto ulps = std::abs ((double) y[i] - exact) / ulpAt (exact);
            ASSERT_LE (ulps, 10.0) << "x = " << x[i] << ": " << y[i] << " against " << exact;
            worst = std::max (worst, ulps);
        }

        std::printf ("%s tube curve: within %.2f ULP of the curve in double precision\n", nameOf (path), worst);

        // The gains are 1, about 1.19, 1.41 and 3.98. At 12 dB the full-scale noise reaches about
        // 4, past both peaks.
        for (float driveDb : { 0.0f, 1.5f, 3.0f, 12.0f })
            for (const auto& input : curveInputs())
            {
                SCOPED_TRACE ("drive " + juce::String (driveDb) + " dB");
                const auto drive = juce::Decibels::decibelsToGain (driveDb);
                auto shaped = input;
                shapeWithTubeCurve (shaped.data(), shaped.size(), drive, path);

                std::vector<double> exact (input.size());

                for (size_t i = 0; i < input.size(); ++i)
                    exact[i] = curveInDouble ((double) (input[i] * drive));

                // -130 dB means the error energy is below 1e-13 of the reference's energy.
                EXPECT_LE (relativeErrorDb (shaped, exact), -130.0);
            }
    }
}

TEST (TubeCurve, EveryPathComputesTheSameBitsWhateverTheLength)
{
    auto x = sweepOfTheCurve();
    // NaN, infinities, a denormal and both signed zeros are added. memcmp is used below because ==
    // would fail on NaN and could not tell -0 from +0.
    x.insert (x.end(), { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min(), 0.0f, -0.0f });

    // Lengths that leave every possible tail, and starts off every alignment.
    for (size_t length : { (size_t) 1, (size_t) 3, (size_t) 15, (size_t) 17, (size_t) 33, x.size() - 7, x.size() })
    {
        auto sse2 = x;
        // The span is always the last `length` elements, so its start offset shifts with the
        // length. SSE2 is the reference every path must match.
        shapeWithTubeCurve (sse2.data() + x.size() - length, length, 1.41f, InstructionSet::sse2);

        for (const auto path : supportedInstructionSets())
        {
            auto y = x;
            shapeWithTubeCurve (y.data() + x.size() - length, length, 1.41f, path);
            // The whole vector is compared, untouched prefix included, so any write outside the
            // span also fails.
            ASSERT_EQ (std::memcmp (y.data(), sse2.data(), sizeof (float) * x.size()), 0) << nameOf (path) << ", length " << length;
        }
    }
}

TEST (TubeCurve, FarBeyondFullScaleTheCurveIsComputedInDoublePrecisionAndANaNStaysANaN)
{
    for (const auto path : supportedInstructionSets())
    {
        // The first three inputs are beyond the fast range. The comparison uses EXPECT_EQ, so they
        // must equal tubeCurveInDoublePrecision exactly, not just closely.
        std::vector<float> y { 12.0f, -250.0f, 1.0e6f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
        const auto x = y;
        shapeWithTubeCurve (y.data(), y.size(), 1.0f, path);

        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ (y[i], tubeCurveInDoublePrecision (x[i])) << nameOf (path) << ", x = " << x[i];

        EXPECT_TRUE (std::isnan (y[3])) << nameOf (path);
        EXPECT_FALSE (std::isfinite (y[4])) << nameOf (path);   // sin of infinity is not a number
    }
}

namespace
{
    /** Every oversampled sample the oversampler hands to the curve, in the order it hands them. */
    std::vector<float> seenAtFourTimesRate;

    // Records each oversampled sample in the order given, then shapes the samples with the default
    // path, the same call the JUCE side gets below.
    void recordThenShape (float* samples, size_t numSamples, float drive) noexcept
    {
        seenAtFourTimesRate.insert (seenAtFourTimesRate.end(), samples, samples + numSamples);
        shapeWithTubeCurve (samples, numSamples, drive);
    }
}

TEST (TubeStage, OversamplerComputesWhatTheFrameworksOversamplerComputes)
{
    // Blocks of every length from a single frame to 40, then longer ones: the stages run side by
    // side and must start and finish within every block, and mono's up- and down-sampling
    // are about ten frames apart, so every short length matters. The tube curve runs in
    // between.
    constexpr size_t maxBlockSize = 100;
    constexpr float drive = 1.5f;
    std::vector<size_t> blockSizes;

    for (size_t length = 1; length <= 40; ++length)
        blockSizes.push_back (length);

    // After the lengths 1 to 40 come 100, 64 and 100, and n % size cycles through all 43 sizes
    // until the input runs out.
    blockSizes.insert (blockSizes.end(), { 100, 64, 100 });

    for (size_t numChannels : { 1u, 2u })
    {
        SCOPED_TRACE (juce::String ((int) numChannels) + " channels");
        TubeOversampler ours;
        ours.prepare (maxBlockSize);
        // A factor of 2 means two half-band stages, so 4x. The flags select maximum quality and
        // non-integer latency.
        juce::dsp::Oversampling<float> framework (numChannels, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        framework.initProcessing (maxBlockSize);

        // 1100 frames of noise at 0.9, with seed 11.
        auto input = makeNoise ((int) maxBlockSize * 11, (int) numChannels, 0.9f, 11);
        auto viaOurs = input, viaFramework = input;

        const auto numFrames = (size_t) input.getNumSamples();

        for (size_t start = 0, n = 0; start < numFrames; ++n)
        {
            // The final block is cut short to the frames that remain.
            const auto blockSize = juce::jmin (blockSizes[n % blockSizes.size()], numFrames - start);
            auto ourBlock = juce::dsp::AudioBlock<float> (viaOurs).getSubBlock (start, blockSize);
            auto frameworkBlock = juce::dsp::AudioBlock<float> (viaFramework).getSubBlock (start, blockSize);

            seenAtFourTimesRate.clear();
            ours.process (ourBlock, { recordThenShape, drive });

            auto frameworkOversampled = framework.processSamplesUp (frameworkBlock);

            // The oversampled audio the curve was given (interleaved in ours), sample for sample.
            ASSERT_EQ (seenAtFourTimesRate.size(), blockSize * 4 * numChannels);

            for (size_t channel = 0; channel < numChannels; ++channel)
                for (size_t i = 0; i < blockSize * 4; ++i)
                    ASSERT_EQ (seenAtFourTimesRate[i * numChannels + channel], frameworkOversampled.getSample ((int) channel, (int) i))
                        << start + i / 4;

            for (size_t channel = 0; channel < numChannels; ++channel)
                shapeWithTubeCurve (frameworkOversampled.getChannelPointer (channel), frameworkOversampled.getNumSamples(), drive);

            framework.processSamplesDown (frameworkBlock);
            start += blockSize;
        }

        EXPECT_TRUE (bitIdentical (viaOurs, viaFramework));
    }
}

TEST (TubeStage, EachChannelKeepsItsOwnStateWhenBlocksSwitchBetweenMonoAndStereo)
{
    // A run of mono blocks keeps the first channel's states in mono's own lanes; a stereo block
    // must find them, and the second channel's, where the last stereo block left them. The
    // reference runs each channel through an oversampler of its own, block for block.
    struct Block { size_t numChannels, numFrames; };
    // Eleven blocks that switch between mono and stereo, including single-frame blocks and the
    // full 64.
    const std::vector<Block> blocks { { 1, 17 }, { 1, 40 }, { 2, 33 }, { 1, 5 }, { 2, 1 }, { 2, 64 },
                                      { 1, 3 }, { 1, 64 }, { 2, 12 }, { 1, 1 }, { 2, 40 } };
    constexpr size_t maxBlockSize = 64;
    const SampleFunction curve { [] (float* samples, size_t numSamples, float drive) noexcept { shapeWithTubeCurve (samples, numSamples, drive); },
                                 1.5f };

    TubeOversampler switching, firstAlone, secondAlone;

    for (auto* oversampler : { &switching, &firstAlone, &secondAlone })
        oversampler->prepare (maxBlockSize);

    // Three rounds repeat the pattern so that state is carried across many switches. The seeds
    // round * 100 + n differ for every block.
    for (int round = 0; round < 3; ++round)
    {
        for (size_t n = 0; n < blocks.size(); ++n)
        {
            const auto [numChannels, numFrames] = blocks[n];
            SCOPED_TRACE ("round " + std::to_string (round) + ", block " + std::to_string (n));
            auto input = makeNoise ((int) numFrames, (int) numChannels, 0.9f, round * 100 + (int) n);
            auto viaSwitching = input, viaAlone = input;

            juce::dsp::AudioBlock<float> block (viaSwitching);
            switching.process (block, curve);

            for (size_t channel = 0; channel < numChannels; ++channel)
            {
                auto one = juce::dsp::AudioBlock<float> (viaAlone).getSingleChannelBlock (channel);
                (channel == 0 ? firstAlone : secondAlone).process (one, curve);
            }

            ASSERT_TRUE (bitIdentical (viaSwitching, viaAlone));
        }
    }
}

TEST (TubeStage, MonoIsProcessedExactlyAsEachChannelOfStereo)
{
    // Both channels, and both allpass paths, share vectors: no lane may leak into another.
    auto mono = makePreparedProcessor (48000.0, 256, 1);
    auto stereo = makePreparedProcessor (48000.0, 256, 2);

    for (auto* processor : { mono.get(), stereo.get() })
        setParameters (*processor, host::TypicalSettings::everythingOn);

    auto left = makeNoise (256 * 8, 1, 0.5f, 21);
    const auto right = makeNoise (256 * 8, 1, 0.5f, 22);
    // The right channel is also kept as its own mono buffer for a separate mono pass.
    auto rightAlone = right;

    juce::AudioBuffer<float> both (2, left.getNumSamples());
    both.copyFrom (0, 0, left, 0, 0, left.getNumSamples());
    both.copyFrom (1, 0, right, 0, 0, right.getNumSamples());

    processInBlocks (*stereo, both, 256);
    processInBlocks (*mono, left, 256);
    // A fresh mono processor, so the right channel does not inherit the state left by processing
    // the left one.
    auto monoAgain = makePreparedProcessor (48000.0, 256, 1);

    setParameters (*monoAgain, host::TypicalSettings::everythingOn);

    processInBlocks (*monoAgain, rightAlone, 256);

    for (int i = 0; i < left.getNumSamples(); ++i)
    {
        // Exact equality: each stereo channel must match, sample for sample, the same signal
        // processed alone in mono.
        ASSERT_EQ (both.getSample (0, i), left.getSample (0, i)) << i;
        ASSERT_EQ (both.getSample (1, i), rightAlone.getSample (0, i)) << i;
    }
}
