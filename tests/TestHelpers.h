#pragma once

#include "AllocationCounter.h"
#include "HostSupport.h"
#include "PluginProcessor.h"

#include <memory>

namespace kelvaro::test
{

namespace IDs = kelvaro::ParameterIDs;
namespace host = kelvaro::host;
using host::processInBlocks;

/** A processor set up as a host would: channel layout, sample rate, prepared block size. */
std::unique_ptr<GrolvikAudioProcessor> makePreparedProcessor (double sampleRate = 48000.0,
                                                              int blockSize = 512,
                                                              int numChannels = 2);

/** Sets a parameter to a value in its real units and notifies the host, as a host edit would. */
void setParameter (juce::AudioProcessor& processor, const char* id, float realValue);

/** Sets each parameter of the settings, as setParameter does. */
void setParameters (juce::AudioProcessor& processor, const host::Settings& settings);

/** The parameter's current value in real units. */
float parameterValue (GrolvikAudioProcessor& processor, const char* id);

/** A buffer holding a sine on every channel. */
juce::AudioBuffer<float> makeSine (double frequency, double sampleRate, int numSamples,
                                   int numChannels = 2, float amplitude = 0.25f);

/** A buffer of reproducible white noise (uniform in -amplitude..amplitude). */
juce::AudioBuffer<float> makeNoise (int numSamples, int numChannels = 2, float amplitude = 0.25f, int seed = 1);

/** Amplitude of the component at frequency in samples [start, end) of a channel (one DFT bin). */
double amplitudeAt (const juce::AudioBuffer<float>& buffer, int channel, double frequency,
                    double sampleRate, int start, int end);

/** Steady-state gain in dB of the processor for a sine at frequency, measured on channel 0. */
double measuredGainDb (juce::AudioProcessor& processor, double frequency, double sampleRate);

/** True when every sample is a finite number. */
bool allFinite (const juce::AudioBuffer<float>& buffer);

/** True when both buffers have the same shape and identical samples. */
bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** While one lives, the framework's debug assertions do not fail the running test: for tests
    that hand the framework what a misbehaving host would (a NaN in a parameter), which its
    debug builds flag with an assertion before they carry on as release builds do.
*/
struct FrameworkAssertionsExpected
{
    FrameworkAssertionsExpected();
    ~FrameworkAssertionsExpected();

    static bool active() noexcept;
};

} // namespace kelvaro::test
