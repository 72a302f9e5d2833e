/*
 * Shared fixtures for the plug-in tests: a processor prepared as a host would prepare it, and
 * parameter setters that go through the host layer and fail the test on an unknown ID. It also
 * makes seeded sine and noise buffers and takes measurements: one DFT bin's amplitude,
 * steady-state gain in dB, finiteness and bitwise equality. measuredGainDb chains these: it builds
 * a sine, runs it through processInBlocks and reads the amplitude after a settling span. A
 * process-wide counter lets FrameworkAssertionsExpected scopes nest.
 */
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace kelvaro::test
{

//==============================================================================
std::unique_ptr<GrolvikAudioProcessor> makePreparedProcessor (double sampleRate, int blockSize, int numChannels)
{
    auto processor = std::make_unique<GrolvikAudioProcessor>();
    // The layout, rate and block size are set before prepareToPlay, as a host does, so preparation
    // already sees the channel count.
    processor->setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

void setParameter (juce::AudioProcessor& processor, const char* id, float realValue)
{
    const auto* spec = findParameterSpec (id);
    // ASSERT_* in a void helper records the failure but returns only from this helper, not from
    // the calling test.
    ASSERT_NE (spec, nullptr) << "no parameter " << id;
    ASSERT_TRUE (host::setParameterValue (processor, *spec, realValue)) << "no parameter " << id;
}

void setParameters (juce::AudioProcessor& processor, const host::Settings& settings)
{
    ASSERT_TRUE (host::applySettings (processor, settings));
}

float parameterValue (GrolvikAudioProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

juce::AudioBuffer<float> makeSine (double frequency, double sampleRate, int numSamples, int numChannels, float amplitude)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        // The phase is recomputed from the sample index in double, so no error builds up over long
        // buffers; only the final value is rounded to float.
        const auto value = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);

        for (int channel = 0; channel < numChannels; ++channel)
            buffer.setSample (channel, i, value);
    }

    return buffer;
}

juce::AudioBuffer<float> makeNoise (int numSamples, int numChannels, float amplitude, int seed)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    // The same seed gives the same samples on every run; nextFloat's [0, 1) is mapped to
    // [-amplitude, amplitude).
    juce::Random random (seed);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, amplitude * (2.0f * random.nextFloat() - 1.0f));

    return buffer;
}

juce::AudioBuffer<float> bassTonesWithNoise (double sampleRate, int numSamples, int noiseSeed)
{
    // The noise is drawn independently per channel, so the two sides differ even apart from the 55
    // Hz and 82 Hz tones.
    auto signal = makeNoise (numSamples, 2, 0.1f, noiseSeed);
    const auto left = makeSine (55.0, sampleRate, numSamples, 1, 0.3f);
    const auto right = makeSine (82.0, sampleRate, numSamples, 1, 0.3f);
    signal.addFrom (0, 0, left, 0, 0, numSamples);
    signal.addFrom (1, 0, right, 0, 0, numSamples);
    return signal;
}

double amplitudeAt (const juce::AudioBuffer<float>& buffer, int channel, double frequency,
                    double sampleRate, int start, int end)
{
    double re = 0.0, im = 0.0;
    const auto* samples = buffer.getReadPointer (channel);

    for (int i = start; i < end; ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * frequency * i / sampleRate;
        // Correlating with cos and sin gives one DFT bin; for a sine of peak A over whole periods
        // the sine sum is A·N/2, so 2·|sum|/N returns A.
        re += samples[i] * std::cos (phase);
        im += samples[i] * std::sin (phase);
    }

    return 2.0 * std::sqrt (re * re + im * im) / (end - start);
}

double measuredGainDb (juce::AudioProcessor& processor, double frequency, double sampleRate)
{
    // Long enough for the slowest filter (13 Hz high-pass) to settle, then measure over
    // a whole number of periods.
    const auto settle = (int) (sampleRate * 2.0);
    // At least 20 periods; at 1 kHz it is 500 periods, which at 48 kHz is 24000 samples. The
    // rounding keeps the span near a whole number of periods.
    const auto periods = juce::jmax (20, (int) (frequency * 0.5));
    const auto measure = (int) std::round (periods * sampleRate / frequency);
    const float amplitude = 0.01f;

    auto buffer = makeSine (frequency, sampleRate, settle + measure, processor.getTotalNumOutputChannels(), amplitude);
    processInBlocks (processor, buffer, processor.getBlockSize());

    const auto out = amplitudeAt (buffer, 0, frequency, sampleRate, settle, settle + measure);
    // The -300 dB floor turns a silent output into a finite number rather than minus infinity.
    return juce::Decibels::gainToDecibels (out / amplitude, -300.0);
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return false;

    return true;
}

bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

namespace
{
    // Counts live scopes, so nested ones keep assertions expected until the outermost one ends.
    std::atomic<int> frameworkAssertionScopes { 0 };
}

FrameworkAssertionsExpected::FrameworkAssertionsExpected()    { ++frameworkAssertionScopes; }
FrameworkAssertionsExpected::~FrameworkAssertionsExpected()   { --frameworkAssertionScopes; }
bool FrameworkAssertionsExpected::active() noexcept           { return frameworkAssertionScopes > 0; }

} // namespace kelvaro::test
