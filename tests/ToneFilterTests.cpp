#include "InstructionSetPaths.h"
#include "TestHelpers.h"
#include "ToneFilterModel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using namespace kelvaro;
using namespace kelvaro::test;

namespace
{
    /** A filter's design, named by its group and frequency. */
    const FilterDesign& designOf (ToneGroup group, double frequency)
    {
        for (const auto& design : toneDesigns)
            if (design.group == group && design.frequency == frequency)
                return design;

        throw std::logic_error ("no such tone filter");
    }

    void setTone (juce::AudioProcessor& processor, const ToneAmounts& amounts)
    {
        for (size_t i = 0; i < toneGroups.size(); ++i)
            setParameter (processor, toneGroups[i].parameterId, amounts[i]);
    }

    juce::String describe (const ToneAmounts& amounts, double rate)
    {
        return "HF " + juce::String (amounts[0]) + ", SUB BASS " + juce::String (amounts[1]) + ", BASS "
               + juce::String (amounts[2]) + " at " + juce::String (rate) + " Hz";
    }

    /** Every group at both ends of its range, alone and together, and a typical setting. */
    const ToneAmounts toneSettings[] {
        { 30.0f, 0.0f, 0.0f },   { -30.0f, 0.0f, 0.0f },
        { 0.0f, 30.0f, 0.0f },   { 0.0f, -30.0f, 0.0f },
        { 0.0f, 0.0f, 10.0f },   { 0.0f, 0.0f, 0.01f },
        { 30.0f, 30.0f, 10.0f }, { -30.0f, -30.0f, 0.01f },
        { 6.0f, 10.0f, 5.0f },
    };

    /** The rates the bank is held to the 24-bit floor at, and the limits of the supported range. */
    const double commonRates[] { 44100.0, 48000.0, 96000.0, 192000.0 };
    const double allRates[] { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };

    /** One second of a bass line's partials: 42 Hz and 95 Hz with a 5 kHz overtone, peak about -6 dBFS. */
    juce::AudioBuffer<float> bassTestSignal (double rate, int numChannels = 2)
    {
        const auto numSamples = (int) rate;
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = (double) i / rate;
            const auto x = 0.2 * std::sin (juce::MathConstants<double>::twoPi * 42.0 * t)
                         + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 95.0 * t + 1.0)
                         + 0.1 * std::sin (juce::MathConstants<double>::twoPi * 5000.0 * t + 2.0);

            for (int channel = 0; channel < numChannels; ++channel)
                buffer.setSample (channel, i, (float) x);
        }

        return buffer;
    }

    juce::AudioBuffer<float> processedBy (const ToneAmounts& amounts, juce::AudioBuffer<float> buffer, double rate, int blockSize = 512)
    {
        auto processor = makePreparedProcessor (rate, blockSize, buffer.getNumChannels());
        setTone (*processor, amounts);
        processInBlocks (*processor, buffer, blockSize);
        return buffer;
    }

    /** Energy of (actual - reference) relative to the energy of reference, in dB. */
    template <typename Reference>
    double relativeErrorDb (const float* actual, const Reference& reference, size_t numSamples)
    {
        Real error = 0, signal = 0;

        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto difference = (Real) actual[i] - (Real) reference[i];
            error += difference * difference;
            signal += (Real) reference[i] * (Real) reference[i];
        }

        return error == 0 ? -400.0 : (double) (10 * std::log10 (error / signal));
    }

    /** The plug-in's tone bank against the long-double model, on every channel; the worst channel. */
    double arithmeticErrorDb (const ToneAmounts& amounts, double rate)
    {
        const auto input = bassTestSignal (rate);
        const auto output = processedBy (amounts, input, rate);
        double worst = -400.0;

        for (int channel = 0; channel < input.getNumChannels(); ++channel)
        {
            const auto model = modelOutput (input.getReadPointer (channel), input.getNumSamples(), amounts, rate);
            worst = std::max (worst, relativeErrorDb (output.getReadPointer (channel), model, model.size()));
        }

        return worst;
    }

    /** Magnitude in dB of an impulse response at a frequency (one DFT bin, evaluated exactly). */
    double responseDb (const float* impulseResponse, int numSamples, double frequency, double rate)
    {
        std::complex<double> sum;

        for (int i = 0; i < numSamples; ++i)
            sum += (double) impulseResponse[i] * std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency * i / rate);

        return 20.0 * std::log10 (std::abs (sum));
    }

    juce::AudioBuffer<float> impulseResponse (const ToneAmounts& amounts, double rate, double seconds)
    {
        juce::AudioBuffer<float> impulse (1, (int) (rate * seconds));
        impulse.clear();
        impulse.setSample (0, 0, 1.0f);
        return processedBy (amounts, impulse, rate);
    }
}

TEST (ToneFilters, GainLawsGiveTheDesignedGains)
{
    constexpr auto hf = ToneGroup::hf, sub = ToneGroup::subBass, bass = ToneGroup::bass;
    struct Case { ToneGroup group; double frequency; float amount; float gainDb; };
    const Case cases[] = {
        { hf, 10000, 12.5f, 12.5f },  { hf, 10000, -30.0f, -30.0f },
        { sub, 40, 10.0f, 15.0f },    { sub, 40, -30.0f, -15.0f },   { sub, 40, -4.0f, -6.0f },
        { sub, 220, 10.0f, -1.5f },   { sub, 220, -10.0f, 0.0f },    { sub, 220, 30.0f, -4.5f },
        { sub, 720, 10.0f, -1.5f },   { sub, 720, -10.0f, 0.0f },
        { sub, 20, 10.0f, 7.0f },     { sub, 20, 30.0f, 10.0f },     { sub, 20, -30.0f, -10.0f },
        { bass, 327, 10.0f, 10.0f },  { bass, 327, 0.01f, 0.01f },
        { bass, 40, 10.0f, 2.0f },    { bass, 70, 10.0f, -2.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (designOf (c.group, c.frequency).gainDb (c.amount), c.gainDb) << c.frequency << " Hz at " << c.amount;
}

TEST (ToneFilters, TableHoldsEachGroupsDesignsInProcessingOrder)
{
    using Kind = FilterDesign::Kind;
    struct Row { ToneGroup group; Kind kind; double frequency, q; };
    const Row expected[] {
        { ToneGroup::hf, Kind::peak, 10000, 0.19 },
        { ToneGroup::subBass, Kind::peak, 40, 0.7 },      { ToneGroup::subBass, Kind::peak, 220, 1.0 },
        { ToneGroup::subBass, Kind::peak, 720, 1.0 },     { ToneGroup::subBass, Kind::lowShelf, 20, 0.5 },
        { ToneGroup::bass, Kind::lowShelf, 327, 0.385 },  { ToneGroup::bass, Kind::highPass, 13, 1.0 },
        { ToneGroup::bass, Kind::peak, 40, 1.8 },         { ToneGroup::bass, Kind::peak, 70, 1.0 },
    };

    ASSERT_EQ (std::size (expected), toneDesigns.size());

    for (size_t i = 0; i < toneDesigns.size(); ++i)
    {
        SCOPED_TRACE (toneDesigns[i].name);
        EXPECT_EQ (toneDesigns[i].group, expected[i].group);
        EXPECT_EQ (toneDesigns[i].kind, expected[i].kind);
        EXPECT_EQ (toneDesigns[i].frequency, expected[i].frequency);
        EXPECT_EQ (toneDesigns[i].q, expected[i].q);
    }
}

TEST (ToneFilters, CoefficientsMatchTheModelAtEveryRateAndAmount)
{
    Biquad filter;

    for (double rate : allRates)
        for (float amount : { -30.0f, -7.77f, 0.01f, 3.0f, 10.0f, 30.0f })
            for (const auto& design : toneDesigns)
            {
                filter.updateCoefficients (design, amount, rate);
                const auto model = modelBiquad (design, amount, rate);
                const Real expected[] { model.b0, model.b1, model.b2, model.a1, model.a2 };
                const auto& c = filter.getCoefficients();
                const double actual[] { c.b0, c.b1, c.b2, c.a1, c.a2 };

                for (size_t k = 0; k < std::size (actual); ++k)
                    ASSERT_NEAR (actual[k], (double) expected[k], 1.0e-13)
                        << design.name << ", amount " << amount << ", rate " << rate << ", coefficient " << k;
            }
}

TEST (ToneFilters, HfPeakStaysBelowNyquistAtLowRates)
{
    const auto& hf = designOf (ToneGroup::hf, 10000);
    EXPECT_EQ (realisedFrequency (hf, 22050.0), 10000.0);
    EXPECT_EQ (realisedFrequency (hf, 16000.0), 16000.0 * maximumDesignFrequencyRatio);
    EXPECT_EQ (realisedFrequency (hf, 8000.0), 8000.0 * maximumDesignFrequencyRatio);
    EXPECT_EQ (realisedFrequency (designOf (ToneGroup::bass, 327), 8000.0), 327.0);
}

TEST (ToneFilters, EveryDesignIsRealisedAtItsOwnFrequencyWithAStableImpulseResponse)
{
    const ToneAmounts extremes[] { { 30.0f, 30.0f, 10.0f }, { -30.0f, -30.0f, 0.01f } };

    for (double rate : allRates)
    {
        for (const auto& design : toneDesigns)
        {
            EXPECT_EQ (realisedFrequency (design, rate), design.frequency) << rate;

            for (float amount : { -30.0f, 0.01f, 10.0f, 30.0f })
            {
                Biquad filter;
                filter.updateCoefficients (design, amount, rate);
                const auto a1 = filter.getCoefficients().a1, a2 = filter.getCoefficients().a2;
                EXPECT_TRUE (std::abs (a2) < 1.0 && std::abs (a1) < 1.0 + a2)
                    << design.name << ", amount " << amount << " at " << rate;
            }
        }

        for (const auto& amounts : extremes)
        {
            SCOPED_TRACE (describe (amounts, rate));
            const auto response = impulseResponse (amounts, rate, 2.0);
            const auto peak = response.getMagnitude (0, 0, response.getNumSamples());
            const auto lastTenth = response.getNumSamples() / 10;
            EXPECT_LT (response.getMagnitude (0, response.getNumSamples() - lastTenth, lastTenth), peak * 1.0e-9f);
        }
    }
}

TEST (ToneFilters, ResponsesMatchTheDesignsWithinAHundredthOfADecibel)
{
    for (double rate : commonRates)
        for (const auto& amounts : toneSettings)
        {
            SCOPED_TRACE (describe (amounts, rate));
            const auto response = impulseResponse (amounts, rate, 1.0);

            for (double frequency = 10.0; frequency <= 20000.0; frequency *= 1.3)
                EXPECT_NEAR (responseDb (response.getReadPointer (0), response.getNumSamples(), frequency, rate),
                             modelGainDb (amounts, frequency, rate), 0.01) << frequency << " Hz";
        }
}

TEST (ToneFilters, ArithmeticErrorStaysAtThe24BitFloor)
{
    // Common rates at -120 dB or better; at 384 kHz, where the bass poles crowd z = 1 four times
    // closer still, at -100 dB or better.
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        const auto limitDb = rate > 200000.0 ? -100.0 : -120.0;
        double worst = -400.0;

        for (const auto& amounts : toneSettings)
        {
            const auto errorDb = arithmeticErrorDb (amounts, rate);
            EXPECT_LE (errorDb, limitDb) << describe (amounts, rate);
            worst = std::max (worst, errorDb);
        }

        std::printf ("tone bank error against the long-double model at %6.0f Hz: worst %.1f dB\n", rate, worst);
    }
}

TEST (ToneFilters, OneUnitInTheLastPlaceOfTheInputBarelyMovesTheOutput)
{
    for (double rate : { 48000.0, 192000.0 })
        for (const auto& amounts : toneSettings)
        {
            SCOPED_TRACE (describe (amounts, rate));
            const auto input = bassTestSignal (rate, 1);
            auto nudged = input;

            for (int i = 0; i < nudged.getNumSamples(); ++i)
                nudged.setSample (0, i, std::nextafter (input.getSample (0, i), 1.0f));

            const auto a = processedBy (amounts, input, rate);
            const auto b = processedBy (amounts, nudged, rate);
            EXPECT_LE (relativeErrorDb (b.getReadPointer (0), a.getReadPointer (0), (size_t) a.getNumSamples()), -120.0);
        }
}

TEST (ToneFilters, OutputDoesNotDependOnTheBlockSize)
{
    // Mono runs its series as a pipeline filled and drained within each block, so blocks
    // shorter than the pipeline matter as much as long ones.
    constexpr double rate = 96000.0;
    const ToneAmounts amounts { 6.0f, 10.0f, 5.0f };

    for (int numChannels : { 1, 2 })
    {
        const auto input = bassTestSignal (rate, numChannels);
        const auto reference = processedBy (amounts, input, rate, 512);

        for (int blockSize : { 1, 2, 3, 32, 4096 })
            EXPECT_TRUE (bitIdentical (processedBy (amounts, input, rate, blockSize), reference))
                << numChannels << " channels, block " << blockSize;

        // A host block longer than the prepared size.
        auto processor = makePreparedProcessor (rate, 512, numChannels);
        setTone (*processor, amounts);
        auto longBlocks = input;
        processInBlocks (*processor, longBlocks, 4800);
        EXPECT_TRUE (bitIdentical (longBlocks, reference)) << numChannels << " channels";
    }
}

TEST (ToneFilters, ChangedAmountsTakeEffectFromTheNextBlock)
{
    // Automation between blocks, with a group switching in: once the change's transient has died
    // away, the output is what the new amounts give from the start.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    const ToneAmounts before { 6.0f, 0.0f, 5.0f }, after { -12.0f, 20.0f, 2.0f };
    const auto input = bassTestSignal (rate, 1);
    const auto numSamples = input.getNumSamples(), changeAt = numSamples / 4;

    auto processor = makePreparedProcessor (rate, blockSize, 1);
    auto output = input;
    juce::AudioBuffer<float> beforeChange (output.getArrayOfWritePointers(), 1, 0, changeAt);
    juce::AudioBuffer<float> afterChange (output.getArrayOfWritePointers(), 1, changeAt, numSamples - changeAt);

    setTone (*processor, before);
    processInBlocks (*processor, beforeChange, blockSize);
    setTone (*processor, after);
    processInBlocks (*processor, afterChange, blockSize);

    const auto model = modelOutput (input.getReadPointer (0), numSamples, after, rate);
    const auto settled = (size_t) numSamples / 2;
    const auto errorDb = relativeErrorDb (output.getReadPointer (0) + settled, model.data() + settled, (size_t) numSamples - settled);
    EXPECT_LE (errorDb, -100.0);
}

TEST (ToneFilters, NonFiniteSamplesOnlySpoilTheirOwnBlock)
{
    for (int numChannels : { 2, 1 })
    {
        for (bool tubeOn : { false, true })
        {
            SCOPED_TRACE (std::to_string (numChannels) + (tubeOn ? " channels, tube on" : " channels, tube off"));
            auto poisoned = makePreparedProcessor (48000.0, 256, numChannels);
            auto silent = makePreparedProcessor (48000.0, 256, numChannels);

            for (auto* processor : { poisoned.get(), silent.get() })
            {
                setTone (*processor, { 6.0f, 10.0f, 5.0f });
                setParameter (*processor, IDs::tube, tubeOn ? 1.0f : 0.0f);
            }

            auto bad = makeNoise (256, numChannels);
            bad.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
            bad.setSample (numChannels - 1, 20, std::numeric_limits<float>::infinity());
            juce::AudioBuffer<float> silence (numChannels, 256);
            silence.clear();
            processInBlocks (*poisoned, bad, 256);
            processInBlocks (*silent, silence, 256);

            // From the next block on, as if the bad block had been silence.
            auto afterPoison = makeNoise (256 * 8, numChannels, 0.25f, 3);
            auto afterSilence = afterPoison;
            processInBlocks (*poisoned, afterPoison, 256);
            processInBlocks (*silent, afterSilence, 256);
            EXPECT_TRUE (bitIdentical (afterPoison, afterSilence));
        }
    }
}

TEST (ToneFilters, EachGroupShapesRealAudioAsDesigned)
{
    constexpr double rate = 48000.0;

    struct Case
    {
        ToneAmounts amounts;
        double frequency;
        double expectedDb;   // what the design must do, to within a fraction of a dB
        double toleranceDb;
    };

    const Case cases[] = {
        // HF: a broad peak at 10 kHz of exactly the amount, nearly flat far below it.
        { { 12.0f, 0.0f, 0.0f }, 10000.0, 12.0, 0.1 },
        { { -9.0f, 0.0f, 0.0f }, 10000.0, -9.0, 0.1 },
        { { 12.0f, 0.0f, 0.0f }, 100.0, modelGainDb ({ 12.0f, 0.0f, 0.0f }, 100.0, rate), 0.1 },
        // SUB BASS +10: the 40 Hz boost of +15 dB sits on the +7 dB shelf; the cuts take 220 and 720 Hz down.
        { { 0.0f, 10.0f, 0.0f }, 40.0, modelGainDb ({ 0.0f, 10.0f, 0.0f }, 40.0, rate), 0.1 },
        { { 0.0f, 10.0f, 0.0f }, 220.0, modelGainDb ({ 0.0f, 10.0f, 0.0f }, 220.0, rate), 0.1 },
        { { 0.0f, 10.0f, 0.0f }, 720.0, modelGainDb ({ 0.0f, 10.0f, 0.0f }, 720.0, rate), 0.1 },
        { { 0.0f, -10.0f, 0.0f }, 40.0, modelGainDb ({ 0.0f, -10.0f, 0.0f }, 40.0, rate), 0.1 },
        // BASS +10: the 327 Hz shelf lifts the lows, the 13 Hz high-pass removes the infrasonic range.
        { { 0.0f, 0.0f, 10.0f }, 100.0, modelGainDb ({ 0.0f, 0.0f, 10.0f }, 100.0, rate), 0.1 },
        { { 0.0f, 0.0f, 10.0f }, 5.0, modelGainDb ({ 0.0f, 0.0f, 10.0f }, 5.0, rate), 0.3 },
        { { 0.0f, 0.0f, 10.0f }, 4000.0, modelGainDb ({ 0.0f, 0.0f, 10.0f }, 4000.0, rate), 0.1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (describe (c.amounts, rate) + ", " + juce::String (c.frequency) + " Hz");
        auto processor = makePreparedProcessor (rate, 512, 1);
        setTone (*processor, c.amounts);
        EXPECT_NEAR (measuredGainDb (*processor, c.frequency, rate), c.expectedDb, c.toleranceDb);
    }

    // What the designs amount to: SUB BASS +10 lifts 40 Hz by well over its 15 dB peak (the shelf
    // adds to it) and dips 720 Hz; BASS keeps 4 kHz nearly flat and, despite its shelf, cuts 5 Hz.
    EXPECT_GT (modelGainDb ({ 0.0f, 10.0f, 0.0f }, 40.0, rate), 15.0);
    EXPECT_LT (modelGainDb ({ 0.0f, 10.0f, 0.0f }, 720.0, rate), -1.0);
    EXPECT_LT (modelGainDb ({ 0.0f, 0.0f, 10.0f }, 5.0, rate), -5.0);
    EXPECT_NEAR (modelGainDb ({ 0.0f, 0.0f, 10.0f }, 4000.0, rate), 0.0, 1.0);
    EXPECT_NEAR (modelGainDb ({ 12.0f, 0.0f, 0.0f }, 100.0, rate), 0.0, 1.0);
}

TEST (ToneFilters, AnyNonZeroBassEngagesTheHighPassAndZeroSkipsTheWholeGroup)
{
    constexpr double rate = 48000.0;

    auto engaged = makePreparedProcessor (rate, 512, 1);
    setParameter (*engaged, IDs::bass, 0.01f);
    EXPECT_LT (measuredGainDb (*engaged, 4.0, rate), -15.0);   // 13 Hz second-order high-pass

    auto skipped = makePreparedProcessor (rate, 512, 1);
    setParameter (*skipped, IDs::bass, 0.0f);
    EXPECT_NEAR (measuredGainDb (*skipped, 4.0, rate), 0.0, 1.0e-3);
}

TEST (ToneFilters, ASmallestStepAwayFromZeroRunsTheFilterWhileZeroSkipsIt)
{
    auto processor = makePreparedProcessor();
    auto buffer = makeNoise (2048);
    const auto input = buffer;

    setParameter (*processor, IDs::hf, 0.01f);
    processInBlocks (*processor, buffer, 512);
    EXPECT_FALSE (bitIdentical (buffer, input));

    buffer = input;
    setParameter (*processor, IDs::hf, 0.0f);
    processInBlocks (*processor, buffer, 512);
    EXPECT_TRUE (bitIdentical (buffer, input));
}

TEST (ToneFilters, GroupsMatchTheirFiltersRunOneAfterAnother)
{
    // The processor's BASS group equals the table's BASS designs run in series by hand, in
    // double precision and rounded once.
    constexpr double rate = 44100.0;
    constexpr int blockSize = 256;
    auto processor = makePreparedProcessor (rate, blockSize, 2);
    setParameter (*processor, IDs::bass, 6.0f);

    std::vector<Biquad> filters;

    for (const auto& design : toneDesigns)
    {
        if (design.group != ToneGroup::bass)
            continue;

        filters.emplace_back().prepare ({ rate, (juce::uint32) blockSize, 2 });
        filters.back().updateCoefficients (design, 6.0f, rate);
    }

    ASSERT_EQ (filters.size(), 4u);

    auto viaProcessor = makeNoise (blockSize * 8);
    auto byHand = viaProcessor;
    processInBlocks (*processor, viaProcessor, blockSize);

    for (int channel = 0; channel < 2; ++channel)
    {
        std::vector<double> samples (byHand.getReadPointer (channel), byHand.getReadPointer (channel) + byHand.getNumSamples());

        for (auto& filter : filters)
            filter.process (samples.data(), samples.size(), (size_t) channel);

        for (size_t i = 0; i < samples.size(); ++i)
            byHand.setSample (channel, (int) i, (float) samples[i]);
    }

    EXPECT_TRUE (bitIdentical (viaProcessor, byHand));
}

TEST (ToneFilters, ALoneChannelComputesWhatEachChannelOfAPairComputes)
{
    // A lone channel runs its series in parts side by side in the lanes of a vector (two halves
    // on SSE2, up to four parts on AVX2), a pair of channels runs the filters one after another:
    // the same bits, on every path, for every series the groups make, at every block length the
    // pipelines can meet, across a block with a NaN in it.
    constexpr double rate = 48000.0;
    const ToneAmounts everySeries[] { { 6.0f, 0.0f, 0.0f }, { 0.0f, 10.0f, 0.0f }, { 0.0f, 0.0f, 5.0f }, { 6.0f, -10.0f, 0.0f },
                                      { -6.0f, 0.0f, 5.0f }, { 0.0f, 10.0f, 5.0f }, { 6.0f, 10.0f, 5.0f } };
    auto input = makeNoise (3000, 1, 0.5f, 9);
    input.setSample (0, 1700, std::numeric_limits<float>::quiet_NaN());

    for (auto path : supportedInstructionSets())
    for (const auto& amounts : everySeries)
        for (int blockSize : { 1, 2, 3, 5, 7, 32, 500 })
        {
            SCOPED_TRACE (describe (amounts, rate) + ", block " + juce::String (blockSize) + ", " + nameOf (path));
            const ScopedInstructionSet onPath (path);

            juce::AudioBuffer<float> pair (2, input.getNumSamples());
            pair.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
            pair.copyFrom (1, 0, input, 0, 0, input.getNumSamples());

            const auto alone = processedBy (amounts, input, rate, blockSize);
            const auto ofPair = processedBy (amounts, pair, rate, blockSize);

            ASSERT_EQ (std::memcmp (alone.getReadPointer (0), ofPair.getReadPointer (0), sizeof (float) * (size_t) input.getNumSamples()), 0);
        }
}

TEST (ToneFilters, ALoneChannelAfterPreparingAgainStartsFromClearedState)
{
    // A bank that ran a lone channel, prepared again for another channel count, then given a
    // lone channel again: its filters' states were sized anew, and it computes what a fresh
    // bank computes (the sanitized build catches a layout still pointing at the old states).
    constexpr double rate = 48000.0;
    const ToneAmounts everything { 6.0f, 10.0f, 5.0f };

    for (auto path : supportedInstructionSets())
        for (juce::uint32 preparedAgainFor : { 1u, 2u })
        {
            SCOPED_TRACE (juce::String (nameOf (path)) + ", prepared again for " + juce::String (preparedAgainFor) + " channels");
            const ScopedInstructionSet onPath (path);

            ToneBank reused, fresh;
            reused.prepare ({ rate, 512, 1 });
            auto warmUp = makeNoise (512, 1, 0.5f, 3);
            auto warmUpBlock = juce::dsp::AudioBlock<float> (warmUp);
            reused.process (everything, warmUpBlock);

            reused.prepare ({ rate * 2.0, 512, preparedAgainFor });
            fresh.prepare ({ rate * 2.0, 512, preparedAgainFor });

            auto viaReused = makeNoise (512, 1, 0.5f, 4);
            auto viaFresh = viaReused;
            auto reusedBlock = juce::dsp::AudioBlock<float> (viaReused), freshBlock = juce::dsp::AudioBlock<float> (viaFresh);
            reused.process (everything, reusedBlock);
            fresh.process (everything, freshBlock);

            EXPECT_TRUE (bitIdentical (viaReused, viaFresh));
        }
}
