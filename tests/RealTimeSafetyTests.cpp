/*
 * Checks that the audio path stays free of heap allocation. It first shows that an
 * AllocationCounter does register the framework's own allocating coefficient factory. It then
 * requires zero allocations and zero frees from coefficient updates and from processBlock while
 * every parameter moves.
 */
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace kelvaro;
using namespace kelvaro::test;

TEST (RealTimeSafety, CounterSeesTheFrameworksAllocatingCoefficientPath)
{
    // The framework's Coefficients factories allocate; proves the counter would catch it.
    AllocationCounter counter;
    // The arguments are sample rate, frequency, Q and gain factor; any allocation inside the
    // factory is enough for the test to pass.
    auto coefficients = juce::dsp::IIR::Coefficients<double>::makePeakFilter (48000.0, 40.0, 0.7, 2.0);
    EXPECT_GT (counter.allocations(), 0);
}

TEST (RealTimeSafety, CoefficientUpdatesAllocateNothing)
{
    Biquad filter;
    // The counter is created after the filter, so only the coefficient updates are counted.
    AllocationCounter counter;

    // The amounts -30, 1 and 30 reach both ends of the range and a small value near zero, for each
    // design in toneDesigns.
    for (float amount : { -30.0f, 1.0f, 30.0f })
        for (const auto& design : toneDesigns)
            filter.updateCoefficients (design, amount, 48000.0);

    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.frees(), 0);
}

TEST (RealTimeSafety, ProcessBlockNeverAllocatesOrFreesWhileEverythingIsAutomated)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        auto processor = makePreparedProcessor (44100.0, 256, channels);
        const auto input = makeNoise (1000, channels);
        juce::AudioBuffer<float> buffer (channels, 256), longBlock (channels, 1000);
        juce::MidiBuffer midi;

        // Parameter changes happen on the host's side; only the processing is counted.
        for (int block = 0; block < 200; ++block)
        {
            // t rises from 0 at block 0 to 1 at block 199, so each parameter sweeps its whole ramp
            // once.
            const auto t = (float) block / 199.0f;
            setParameter (*processor, IDs::hf, -30.0f + 60.0f * t);
            setParameter (*processor, IDs::subBass, 30.0f - 60.0f * t);
            setParameter (*processor, IDs::bass, 10.0f * t);
            setParameter (*processor, IDs::tube, block % 3 == 0 ? 0.0f : 1.0f);
            setParameter (*processor, IDs::input, 30.0f * t);
            setParameter (*processor, IDs::output, -30.0f * t);
            setParameter (*processor, IDs::saturation, 3.0f * (1.0f - t));

            for (int channel = 0; channel < channels; ++channel)
            {
                buffer.copyFrom (channel, 0, input, channel, 0, 256);
                longBlock.copyFrom (channel, 0, input, channel, 0, 1000);
            }

            // The counter is created after the parameter changes and buffer copies, so only the
            // two processBlock calls are counted.
            AllocationCounter counter;
            processor->processBlock (buffer, midi);
            processor->processBlock (longBlock, midi);   // longer than prepared: split into pieces

            // ASSERT stops at the first offending block instead of reporting up to 200 failures.
            ASSERT_EQ (counter.allocations(), 0) << "block " << block;
            ASSERT_EQ (counter.frees(), 0) << "block " << block;
        }
    }
}
