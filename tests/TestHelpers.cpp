#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

//==============================================================================
// Global allocation hooks: count what the current thread allocates and frees.
namespace
{
    thread_local int threadAllocations = 0;
    thread_local int threadFrees = 0;

    void* countedAllocate (std::size_t size)
    {
        ++threadAllocations;

        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void countedFree (void* p) noexcept
    {
        if (p != nullptr)
            ++threadFrees;

        std::free (p);
    }
}

void* operator new (std::size_t size)                                { return countedAllocate (size); }
void* operator new[] (std::size_t size)                              { return countedAllocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAllocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAllocate (size); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept                              { countedFree (p); }
void operator delete[] (void* p) noexcept                            { countedFree (p); }
void operator delete (void* p, std::size_t) noexcept                 { countedFree (p); }
void operator delete[] (void* p, std::size_t) noexcept               { countedFree (p); }

namespace kelvaro::test
{

AllocationCounter::AllocationCounter()
    : allocationsAtStart (threadAllocations), freesAtStart (threadFrees) {}

AllocationCounter::~AllocationCounter() = default;

int AllocationCounter::allocations() const   { return threadAllocations - allocationsAtStart; }
int AllocationCounter::frees() const         { return threadFrees - freesAtStart; }

//==============================================================================
std::unique_ptr<GrolvikAudioProcessor> makePreparedProcessor (double sampleRate, int blockSize, int numChannels)
{
    auto processor = std::make_unique<GrolvikAudioProcessor>();
    processor->setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

void setParameter (juce::AudioProcessor& processor, const char* id, float realValue)
{
    for (auto* parameter : processor.getParameters())
    {
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter); withId != nullptr && withId->getParameterID() == id)
        {
            withId->setValueNotifyingHost (withId->convertTo0to1 (realValue));
            return;
        }
    }

    FAIL() << "no parameter " << id;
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
        const auto value = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);

        for (int channel = 0; channel < numChannels; ++channel)
            buffer.setSample (channel, i, value);
    }

    return buffer;
}

juce::AudioBuffer<float> makeNoise (int numSamples, int numChannels, float amplitude, int seed)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random (seed);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, amplitude * (2.0f * random.nextFloat() - 1.0f));

    return buffer;
}

void processInBlocks (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                        start, juce::jmin (blockSize, buffer.getNumSamples() - start));
        processor.processBlock (block, midi);
    }
}

double amplitudeAt (const juce::AudioBuffer<float>& buffer, int channel, double frequency,
                    double sampleRate, int start, int end)
{
    double re = 0.0, im = 0.0;
    const auto* samples = buffer.getReadPointer (channel);

    for (int i = start; i < end; ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * frequency * i / sampleRate;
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
    const auto periods = juce::jmax (20, (int) (frequency * 0.5));
    const auto measure = (int) std::round (periods * sampleRate / frequency);
    const float amplitude = 0.01f;

    auto buffer = makeSine (frequency, sampleRate, settle + measure, processor.getTotalNumOutputChannels(), amplitude);
    processInBlocks (processor, buffer, processor.getBlockSize());

    const auto out = amplitudeAt (buffer, 0, frequency, sampleRate, settle, settle + measure);
    return juce::Decibels::gainToDecibels (out / amplitude, -300.0);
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

} // namespace kelvaro::test
