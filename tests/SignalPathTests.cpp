/*
 * Tests what the processor does to audio. Neutral settings must pass audio through bit for bit,
 * and the gains must follow the decibel law. The input gain must come after the tube, silence must
 * stay silent, and empty or unprepared blocks must be left alone. Long blocks, re-preparing and
 * extreme sample rates must behave, and the reported properties and bus layouts must be correct.
 * Unusable parameter values must sound like their replacements. The anonymous-namespace helpers
 * put a processor into a fully active state and measure the peak of a buffer.
 */
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace kelvaro::test;

namespace
{
    // The tube is set after the typical settings, so the tubeOn argument always wins over whatever
    // everythingOn holds for it.
    void setEverythingActive (juce::AudioProcessor& processor, bool tubeOn)
    {
        setParameters (processor, host::TypicalSettings::everythingOn);
        setParameter (processor, IDs::tube, tubeOn ? 1.0f : 0.0f);
    }

    // Returns the largest absolute sample over all channels; a buffer with no channels gives 0.
    float peakOf (const juce::AudioBuffer<float>& buffer)
    {
        float peak = 0.0f;

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            peak = juce::jmax (peak, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));

        return peak;
    }

}

TEST (SignalPath, NeutralSettingsLeaveAudioBitExact)
{
    for (int channels : { 1, 2 })
    {
        auto processor = makePreparedProcessor (48000.0, 256, channels);
        setParameter (*processor, IDs::saturation, 3.0f);   // drive alone does nothing while the tube is off
        setParameter (*processor, IDs::scale, 1.0f);   // the editor's size is not part of the sound

        auto buffer = makeNoise (4096, channels);
        // An unprocessed copy, kept for the exact comparison after processing.
        const auto input = buffer;
        processInBlocks (*processor, buffer, 256);
        EXPECT_TRUE (bitIdentical (buffer, input)) << channels << " channels";
    }
}

TEST (SignalPath, InputAndOutputGainsFollowTheDecibelLaw)
{
    struct Case { float inputDb, outputDb; };
    // The pair 20 dB in and -20 dB out is included on purpose: the two factors cancel in decibels
    // but are not exact reciprocals in float.
    const Case cases[] = { { 0.0f, 0.0f }, { 6.0f, 0.0f }, { 30.0f, 0.0f }, { 0.0f, -12.5f }, { 0.0f, -30.0f }, { 20.0f, -20.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.inputDb) + " dB in, " + juce::String (c.outputDb) + " dB out");
        auto processor = makePreparedProcessor();
        setParameter (*processor, IDs::input, c.inputDb);
        setParameter (*processor, IDs::output, c.outputDb);

        auto buffer = makeNoise (512);
        auto expected = buffer;
        // The expected buffer gets two separate multiplications, input then output. Bit identity
        // therefore needs the processor to round the same way, and folding both gains into one
        // factor could differ in the last bit.
        expected.applyGain (juce::Decibels::decibelsToGain (c.inputDb));
        expected.applyGain (juce::Decibels::decibelsToGain (c.outputDb));

        processInBlocks (*processor, buffer, 512);
        EXPECT_TRUE (bitIdentical (buffer, expected));
    }
}

TEST (SignalPath, InputGainActsAfterTheTubeAndDoesNotChangeTheSaturation)
{
    // Each render drives a 0.8-amplitude 110 Hz stereo sine at 48 kHz through the tube with
    // saturation 2. Only the input gain differs between renders.
    const auto render = [] (float inputDb)
    {
        auto processor = makePreparedProcessor();
        setParameter (*processor, IDs::tube, 1.0f);
        setParameter (*processor, IDs::saturation, 2.0f);
        setParameter (*processor, IDs::input, inputDb);
        auto buffer = makeSine (110.0, 48000.0, 8192, 2, 0.8f);
        processInBlocks (*processor, buffer, 512);
        return buffer;
    };

    const auto plain = render (0.0f);
    auto louder = render (12.0f);
    // Dividing by the 12 dB factor (about 3.98) undoes a pure gain. If the gain sat before the
    // tube, the tube would see a signal four times larger, and the curve would differ by far more
    // than 1e-5.
    louder.applyGain (1.0f / juce::Decibels::decibelsToGain (12.0f));

    // Only the first channel is compared; ASSERT stops at the first differing sample.
    for (int i = 0; i < plain.getNumSamples(); ++i)
        ASSERT_NEAR (louder.getSample (0, i), plain.getSample (0, i), 1.0e-5f) << i;
}

TEST (SignalPath, SilenceStaysSilentWhateverTheSettings)
{
    auto processor = makePreparedProcessor();
    setEverythingActive (*processor, true);

    // One second of zeros at 48 kHz, processed with every stage and the tube active; the peak must
    // be exactly 0, not merely small.
    juce::AudioBuffer<float> buffer (2, 48000);
    buffer.clear();
    processInBlocks (*processor, buffer, 512);
    EXPECT_EQ (peakOf (buffer), 0.0f);
}

TEST (SignalPath, EmptyAndUnpreparedBlocksAreLeftAlone)
{
    juce::MidiBuffer midi;

    {
        auto processor = makePreparedProcessor();
        setEverythingActive (*processor, true);
        // A zero-length block must return without incident; there is nothing to compare.
        juce::AudioBuffer<float> empty (2, 0);
        processor->processBlock (empty, midi);
    }

    // This processor never received prepareToPlay, and its audio must come out unchanged.
    GrolvikAudioProcessor unprepared;
    setEverythingActive (unprepared, true);
    auto buffer = makeNoise (512);
    const auto input = buffer;
    unprepared.processBlock (buffer, midi);
    EXPECT_TRUE (bitIdentical (buffer, input));
}

TEST (SignalPath, BlocksLongerThanPreparedAreProcessedInPieces)
{
    // Both processors are prepared for 256-sample blocks; one is then fed 9 blocks of 256, the
    // other a single block of 2304. Identical output means the split is invisible.
    auto promised = makePreparedProcessor (48000.0, 256);
    auto exceeded = makePreparedProcessor (48000.0, 256);

    for (auto* processor : { promised.get(), exceeded.get() })
        setEverythingActive (*processor, true);

    auto expected = makeNoise (256 * 9);
    auto actual = expected;
    processInBlocks (*promised, expected, 256);
    processInBlocks (*exceeded, actual, 256 * 9);

    EXPECT_TRUE (bitIdentical (actual, expected));
}

TEST (SignalPath, PrepareAgainStartsFromClearedState)
{
    // Played in mono first, then prepared again for stereo: the filters' state is sized anew.
    auto reused = makePreparedProcessor (48000.0, 512, 1);
    setEverythingActive (*reused, true);
    auto warmUp = makeNoise (4096, 1, 0.5f, 7);
    processInBlocks (*reused, warmUp, 512);
    // The channel count changes from 1 to 2 before preparing again. Any filter history left from
    // the mono warm-up would make the output differ from the fresh stereo processor.
    reused->setPlayConfigDetails (2, 2, 48000.0, 512);
    reused->prepareToPlay (48000.0, 512);

    auto fresh = makePreparedProcessor();
    setEverythingActive (*fresh, true);

    auto a = makeNoise (4096);
    auto b = a;
    processInBlocks (*reused, a, 512);
    processInBlocks (*fresh, b, 512);
    EXPECT_TRUE (bitIdentical (a, b));
}

TEST (SignalPath, ExtremeSampleRatesGiveFiniteStableOutput)
{
    // These rates run from 8 kHz to 384 kHz, with HF, sub bass and bass at their largest boosts.
    for (double rate : { 8000.0, 11025.0, 22050.0, 44100.0, 192000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        auto processor = makePreparedProcessor (rate, 512);
        setEverythingActive (*processor, true);
        setParameter (*processor, IDs::hf, 30.0f);
        setParameter (*processor, IDs::subBass, 30.0f);
        setParameter (*processor, IDs::bass, 10.0f);

        // Four seconds of noise at each rate, processed in 512-sample blocks.
        auto buffer = makeNoise ((int) rate * 4, 2, 0.5f);
        processInBlocks (*processor, buffer, 512);
        EXPECT_TRUE (allFinite (buffer));

        // Once the input stops, a stable filter bank decays instead of ringing on or growing.
        juce::AudioBuffer<float> tail (2, (int) rate * 4);
        tail.clear();
        processInBlocks (*processor, tail, 512);
        EXPECT_TRUE (allFinite (tail));
        // This measures the last second of the four-second silent tail. At 8000 Hz that is samples
        // 24000 to 31999, and the peak there must be below 1e-6.
        EXPECT_LT (tail.getMagnitude (0, tail.getNumSamples() - (int) rate, (int) rate), 1.0e-6f);
    }
}

TEST (SignalPath, ReportsNoLatencyNoTailAndNoMidi)
{
    auto processor = makePreparedProcessor();
    setEverythingActive (*processor, true);

    EXPECT_EQ (processor->getLatencySamples(), 0);
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_FALSE (processor->isMidiEffect());
    EXPECT_EQ (processor->getName(), "x1");
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getProgramName (0), "");
    // Without double-precision support, a host only ever calls the float processBlock.
    EXPECT_FALSE (processor->supportsDoublePrecisionProcessing());
}

TEST (SignalPath, AcceptsMonoAndStereoWithEqualInputAndOutputOnly)
{
    GrolvikAudioProcessor processor;

    // Each case from busLayoutCases gives an input set, an output set and whether that pair must
    // be accepted.
    for (const auto& c : host::busLayoutCases())
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
    // The processor also refuses running with its buses switched off (a host deactivates them
    // through the wrapper instead).
    EXPECT_FALSE (processor.checkBusesLayoutSupported ({ { juce::AudioChannelSet::disabled() },
                                                         { juce::AudioChannelSet::disabled() } }));
}

TEST (SignalPath, ParameterValuesAreHeldToWhatTheParameterAllowsWhereTheyAreRead)
{
    // A host can put any number into a parameter, NaN included: the framework passes it on.
    // Each such value must sound as its stand-in does: the default for one that is not finite,
    // the nearer end of the range for one outside it.
    struct Case
    {
        const char* what;
        // Produces the raw value written straight into the parameter's storage.
        float (*stored) (const kelvaro::ParameterSpec&);
        // Produces the value that, set through the normal route, must sound the same as the stored
        // one.
        float (*standIn) (const kelvaro::ParameterSpec&);
    };

    const Case cases[] = {
        { "NaN",            [] (const auto&)  { return std::numeric_limits<float>::quiet_NaN(); }, [] (const auto& s) { return s.defaultValue; } },
        { "infinity",       [] (const auto&)  { return std::numeric_limits<float>::infinity(); },  [] (const auto& s) { return s.defaultValue; } },
        { "-infinity",      [] (const auto&)  { return -std::numeric_limits<float>::infinity(); }, [] (const auto& s) { return s.defaultValue; } },
        { "above the range", [] (const auto& s) { return s.end + 100.0f; },                       [] (const auto& s) { return s.end; } },
        { "below the range", [] (const auto& s) { return s.start - 100.0f; },                     [] (const auto& s) { return s.start; } },
    };

    // The same noise is copied for every parameter and case, so both processors always start from
    // identical input.
    const auto input = makeNoise (512 * 4);

    for (const auto& spec : kelvaro::parameterTable)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (spec.hostName) + " holding " + c.what);

            auto withStoredValue = makePreparedProcessor();
            setEverythingActive (*withStoredValue, true);
            // Storing into the atomic behind the parameter skips the parameter object's range
            // handling. The processing code then reads the value exactly as given.
            withStoredValue->apvts.getRawParameterValue (spec.id)->store (c.stored (spec));

            auto withStandIn = makePreparedProcessor();
            setEverythingActive (*withStandIn, true);
            setParameter (*withStandIn, spec.id, c.standIn (spec));

            auto heard = input, expected = input;
            processInBlocks (*withStoredValue, heard, 512);
            processInBlocks (*withStandIn, expected, 512);

            EXPECT_TRUE (allFinite (heard));
            // Both outputs must be finite and exactly equal, sample for sample.
            EXPECT_TRUE (bitIdentical (heard, expected));
        }
    }
}
