#pragma once

#include "AllocationCounter.h"
#include "HostSupport.h"
#include "PluginProcessor.h"

#include <locale>
#include <memory>
#include <stdexcept>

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

/** What the tests play through a host: a bass line with some air above it, a 55 Hz and an 82 Hz
    tone with noise, different on each side (stereo), loud enough to drive the tube.
*/
juce::AudioBuffer<float> bassTonesWithNoise (double sampleRate, int numSamples, int noiseSeed);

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

/** While one lives, the process's global locale writes numbers as German does ("1.234,5"),
    as a host or another plug-in in the process may have set it with
    std::locale::global (std::locale ("")): with a decimal comma, and digits grouped by dots.
    It is de_DE.UTF-8 where that is installed (Debian's locales-all), which sets the C locale
    too, and otherwise a C++ locale of the same punctuation.
*/
class ScopedDecimalCommaLocale
{
public:
    ScopedDecimalCommaLocale() : previous (std::locale::global (decimalCommaLocale())) {}
    ~ScopedDecimalCommaLocale() { std::locale::global (previous); }

private:
    static std::locale decimalCommaLocale()
    {
        try
        {
            return std::locale ("de_DE.UTF-8");
        }
        catch (const std::runtime_error&)
        {
            return std::locale (std::locale::classic(), new DecimalComma);
        }
    }

    struct DecimalComma : std::numpunct<char>
    {
        char do_decimal_point() const override   { return ','; }
        char do_thousands_sep() const override   { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };

    std::locale previous;
};

/** True in a sanitized build, whose modules load only into sanitized programs (no other host). */
constexpr bool modulesAreSanitized =
   #ifdef KELVARO_SANITIZED_MODULES
    true;
   #else
    false;
   #endif

} // namespace kelvaro::test
