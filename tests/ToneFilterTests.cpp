#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace kelvaro;
using namespace kelvaro::test;

namespace
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    /** What the framework's allocating factory gives for a design: the reference. */
    Coefficients::Ptr referenceCoefficients (const FilterDesign& design, float amount, double sampleRate)
    {
        const auto frequency = realisedFrequency (design, amount, sampleRate);
        const auto gain = juce::Decibels::decibelsToGain (design.gainDb (amount));

        switch (design.kind)
        {
            case FilterDesign::Kind::peak:     return Coefficients::makePeakFilter (sampleRate, frequency, design.q, gain);
            case FilterDesign::Kind::lowShelf: return Coefficients::makeLowShelf (sampleRate, frequency, design.q, gain);
            case FilterDesign::Kind::highPass: break;
        }

        return Coefficients::makeHighPass (sampleRate, frequency, design.q);
    }

    /** Gain in dB that a group's designs, in series, have at a frequency. */
    template <size_t N>
    double designGainDb (const std::array<FilterDesign, N>& designs, float amount, double frequency, double sampleRate)
    {
        double magnitude = 1.0;

        for (const auto& design : designs)
            magnitude *= referenceCoefficients (design, amount, sampleRate)->getMagnitudeForFrequency (frequency, sampleRate);

        return juce::Decibels::gainToDecibels (magnitude, -300.0);
    }

    struct GroupCase
    {
        const char* id;
        float amount;
        double frequency;
        double expectedDb;   // what the design must do, to within a fraction of a dB
        double toleranceDb;
    };
}

TEST (ToneFilters, GainLawsGiveTheDesignedGains)
{
    struct Case { const FilterDesign* design; float amount; float gainDb; };
    const Case cases[] = {
        { &hfDesigns[0], 12.5f, 12.5f },         { &hfDesigns[0], -30.0f, -30.0f },
        { &subBassDesigns[0], 10.0f, 15.0f },    { &subBassDesigns[0], -30.0f, -15.0f }, { &subBassDesigns[0], -4.0f, -6.0f },
        { &subBassDesigns[1], 10.0f, -1.5f },    { &subBassDesigns[1], -10.0f, 0.0f },   { &subBassDesigns[1], 30.0f, -4.5f },
        { &subBassDesigns[2], 10.0f, -1.5f },    { &subBassDesigns[2], -10.0f, 0.0f },
        { &subBassDesigns[3], 10.0f, 7.0f },     { &subBassDesigns[3], 30.0f, 10.0f },   { &subBassDesigns[3], -30.0f, -10.0f },
        { &bassDesigns[0], 10.0f, 10.0f },       { &bassDesigns[0], 0.01f, 0.01f },
        { &bassDesigns[2], 10.0f, 2.0f },        { &bassDesigns[3], 10.0f, -2.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (c.design->gainDb (c.amount), c.gainDb) << c.design->frequency << " Hz at " << c.amount;
}

TEST (ToneFilters, CoefficientUpdatesAreBitIdenticalToTheFrameworkFactories)
{
    BandFilter filter;

    for (double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 384000.0 })
        for (float amount : { -30.0f, -7.77f, 0.01f, 3.0f, 10.0f, 30.0f })
            for (const auto* group : { hfDesigns.data(), subBassDesigns.data(), bassDesigns.data() })
                for (size_t i = 0; i < (group == hfDesigns.data() ? 1u : 4u); ++i)
                {
                    updateCoefficients (filter, group[i], amount, rate);
                    const auto reference = referenceCoefficients (group[i], amount, rate);

                    ASSERT_EQ (filter.state->coefficients.size(), reference->coefficients.size());

                    for (int k = 0; k < reference->coefficients.size(); ++k)
                        ASSERT_EQ (filter.state->coefficients[k], reference->coefficients[k])
                            << group[i].frequency << " Hz, amount " << amount << ", rate " << rate << ", coefficient " << k;
                }
}

TEST (ToneFilters, HfPeakStaysBelowNyquistAtLowRates)
{
    EXPECT_EQ (realisedFrequency (hfDesigns[0], 6.0f, 44100.0), 10000.0f);
    EXPECT_EQ (realisedFrequency (hfDesigns[0], 6.0f, 22050.0), (float) (22050.0 * 0.45));
    EXPECT_EQ (realisedFrequency (hfDesigns[0], 6.0f, 8000.0), 3600.0f);
    EXPECT_EQ (realisedFrequency (bassDesigns[0], 6.0f, 8000.0), 327.0f);
}

TEST (ToneFilters, EveryDesignIsStrictlyStableInFloatAndExactAtCommonRates)
{
    for (double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 })
        for (float amount : { -30.0f, -1.0f, 0.01f, 10.0f, 30.0f })
            for (const auto* group : { hfDesigns.data(), subBassDesigns.data(), bassDesigns.data() })
                for (size_t i = 0; i < (group == hfDesigns.data() ? 1u : 4u); ++i)
                {
                    const auto& design = group[i];
                    SCOPED_TRACE (juce::String (design.frequency) + " Hz at " + juce::String (rate) + ", amount " + juce::String (amount));
                    EXPECT_TRUE (isStrictlyStable (designCoefficients (design, amount, rate)));

                    // Up to 192 kHz every design is realised at its own frequency (HF above 22.2 kHz).
                    if (rate <= 192000.0 && (design.frequency < 10000.0f || rate > 22222.0))
                        EXPECT_EQ (realisedFrequency (design, amount, rate), design.frequency);
                }

    // At 384 kHz the 20 Hz shelf, whose float poles would sit on z = 1, moves up only a little.
    const auto shelf = realisedFrequency (subBassDesigns[3], 30.0f, 384000.0);
    EXPECT_GT (shelf, 20.0f);
    EXPECT_LT (shelf, 25.0f);
}

TEST (ToneFilters, EachGroupShapesRealAudioAsDesigned)
{
    constexpr double rate = 48000.0;

    const GroupCase cases[] = {
        // HF: a broad peak at 10 kHz of exactly the amount, nearly flat far below it.
        { "p1", 12.0f, 10000.0, 12.0, 0.1 },
        { "p1", -9.0f, 10000.0, -9.0, 0.1 },
        { "p1", 12.0f, 100.0, designGainDb (hfDesigns, 12.0f, 100.0, rate), 0.1 },
        // SUB BASS +10: the 40 Hz boost of +15 dB sits on the +7 dB shelf; the cuts take 220 and 720 Hz down.
        { "p2", 10.0f, 40.0, designGainDb (subBassDesigns, 10.0f, 40.0, rate), 0.1 },
        { "p2", 10.0f, 220.0, designGainDb (subBassDesigns, 10.0f, 220.0, rate), 0.1 },
        { "p2", 10.0f, 720.0, designGainDb (subBassDesigns, 10.0f, 720.0, rate), 0.1 },
        { "p2", -10.0f, 40.0, designGainDb (subBassDesigns, -10.0f, 40.0, rate), 0.1 },
        // BASS +10: the 327 Hz shelf lifts the lows, the 13 Hz high-pass removes the infrasonic range.
        { "p3", 10.0f, 100.0, designGainDb (bassDesigns, 10.0f, 100.0, rate), 0.1 },
        { "p3", 10.0f, 5.0, designGainDb (bassDesigns, 10.0f, 5.0, rate), 0.3 },
        { "p3", 10.0f, 4000.0, designGainDb (bassDesigns, 10.0f, 4000.0, rate), 0.1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " = " + juce::String (c.amount) + " at " + juce::String (c.frequency) + " Hz");
        auto processor = makePreparedProcessor (rate, 512, 1);
        setParameter (*processor, c.id, c.amount);
        EXPECT_NEAR (measuredGainDb (*processor, c.frequency, rate), c.expectedDb, c.toleranceDb);
    }

    // What the designs amount to: SUB BASS +10 lifts 40 Hz by well over its 15 dB peak (the shelf
    // adds to it) and dips 720 Hz; BASS keeps 4 kHz nearly flat and, despite its shelf, cuts 5 Hz.
    EXPECT_GT (designGainDb (subBassDesigns, 10.0f, 40.0, rate), 15.0);
    EXPECT_LT (designGainDb (subBassDesigns, 10.0f, 720.0, rate), -1.0);
    EXPECT_LT (designGainDb (bassDesigns, 10.0f, 5.0, rate), -5.0);
    EXPECT_NEAR (designGainDb (bassDesigns, 10.0f, 4000.0, rate), 0.0, 1.0);
    EXPECT_NEAR (designGainDb (hfDesigns, 12.0f, 100.0, rate), 0.0, 1.0);
}

TEST (ToneFilters, AnyNonZeroBassEngagesTheHighPassAndZeroSkipsTheWholeGroup)
{
    constexpr double rate = 48000.0;

    auto engaged = makePreparedProcessor (rate, 512, 1);
    setParameter (*engaged, "p3", 0.01f);
    EXPECT_LT (measuredGainDb (*engaged, 4.0, rate), -15.0);   // 13 Hz second-order high-pass

    auto skipped = makePreparedProcessor (rate, 512, 1);
    setParameter (*skipped, "p3", 0.0f);
    EXPECT_NEAR (measuredGainDb (*skipped, 4.0, rate), 0.0, 1.0e-3);
}

TEST (ToneFilters, ASmallestStepAwayFromZeroRunsTheFilterWhileZeroSkipsIt)
{
    auto processor = makePreparedProcessor();
    auto buffer = makeNoise (2048);
    const auto input = buffer;

    setParameter (*processor, "p1", 0.01f);
    processInBlocks (*processor, buffer, 512);
    EXPECT_FALSE (bitIdentical (buffer, input));

    buffer = input;
    setParameter (*processor, "p1", 0.0f);
    processInBlocks (*processor, buffer, 512);
    EXPECT_TRUE (bitIdentical (buffer, input));
}

TEST (ToneFilters, GroupsMatchTheirFiltersRunAlone)
{
    // The processor's BASS group equals the four designs run in series by hand.
    constexpr double rate = 44100.0;
    auto processor = makePreparedProcessor (rate, 256, 2);
    setParameter (*processor, "p3", 6.0f);

    std::array<BandFilter, 4> filters;
    const juce::dsp::ProcessSpec spec { rate, 256, 2 };

    for (size_t i = 0; i < filters.size(); ++i)
    {
        filters[i].prepare (spec);
        updateCoefficients (filters[i], bassDesigns[i], 6.0f, rate);
    }

    auto viaProcessor = makeNoise (256 * 8);
    auto byHand = viaProcessor;
    processInBlocks (*processor, viaProcessor, 256);

    for (int start = 0; start < byHand.getNumSamples(); start += 256)
    {
        auto block = juce::dsp::AudioBlock<float> (byHand).getSubBlock ((size_t) start, 256);

        for (auto& filter : filters)
            filter.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    EXPECT_TRUE (bitIdentical (viaProcessor, byHand));
}
