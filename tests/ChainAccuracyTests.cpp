// The whole signal path against a model of it in double precision: the framework's polyphase IIR
// oversampler in double, the tube curve with the standard library's double-precision functions,
// the gains as exact powers of ten, and the tone filters' textbook designs in long double. The
// plug-in runs in single precision where it may (the oversampler, the curve) and must stay within
// -120 dB of the model (error energy against signal energy), at every common sample rate and at
// both ends of every control.

#include "TestHelpers.h"
#include "ToneFilterModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

using namespace kelvaro;
using namespace kelvaro::test;

namespace
{
    /** The tube curve in double precision, with the standard library's functions. */
    double exactTubeCurve (double x)
    {
        return 1.05 * (std::tanh (x) + 0.1 * std::tanh (2.0 * x)) * (1.0 - 0.15 * std::sin (0.1 * x))
               / (1.0 + 0.02 * x * x * x * x);
    }

    double exactGain (float decibels)
    {
        return std::pow (10.0, (double) decibels / 20.0);
    }

    /** The settings of one case: every parameter, at its default where the case names none. */
    struct ChainSettings
    {
        float hf, subBass, bass, input, output, saturation;
        bool tubeOn;

        static ChainSettings from (const host::Settings& settings)
        {
            ChainSettings c {};

            for (const auto& setting : host::withDefaults (settings))
            {
                const juce::String id (setting.parameter->id);
                const auto v = setting.value;

                if (id == IDs::hf)              c.hf = v;
                else if (id == IDs::subBass)    c.subBass = v;
                else if (id == IDs::bass)       c.bass = v;
                else if (id == IDs::input)      c.input = v;
                else if (id == IDs::output)     c.output = v;
                else if (id == IDs::saturation) c.saturation = v;
                else if (id == IDs::tube)       c.tubeOn = ! exactlyEqual (v, 0.0f);
            }

            return c;
        }
    };

    /** The signal path in double precision, for one or two channels, fed in blocks. */
    class ReferenceChain
    {
    public:
        ReferenceChain (const ChainSettings& s, double rate, int numChannels, int maxBlockSize)
            : settings (s),
              oversampling ((size_t) numChannels, 2, juce::dsp::Oversampling<double>::filterHalfBandPolyphaseIIR, true, false)
        {
            oversampling.initProcessing ((size_t) maxBlockSize);

            for (int channel = 0; channel < numChannels; ++channel)
                banks.push_back (modelBank ({ s.hf, s.subBass, s.bass }, rate));
        }

        void process (juce::dsp::AudioBlock<double> block)
        {
            if (settings.tubeOn)
            {
                const auto drive = exactGain (settings.saturation);
                auto up = oversampling.processSamplesUp (block);

                for (size_t channel = 0; channel < up.getNumChannels(); ++channel)
                    for (size_t i = 0; i < up.getNumSamples(); ++i)
                        up.setSample ((int) channel, (int) i, exactTubeCurve (up.getSample ((int) channel, (int) i) * drive));

                oversampling.processSamplesDown (block);
            }

            const auto inputGain = exactGain (settings.input), outputGain = exactGain (settings.output);

            for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
                for (size_t i = 0; i < block.getNumSamples(); ++i)
                {
                    Real x = block.getSample ((int) channel, (int) i) * inputGain;

                    for (auto& biquad : banks[channel])
                        x = biquad.process (x);

                    block.setSample ((int) channel, (int) i, (double) x * outputGain);
                }
        }

    private:
        ChainSettings settings;
        juce::dsp::Oversampling<double> oversampling;
        std::vector<std::vector<ModelBiquad>> banks;
    };

    /** A bass line with some noise over it, a little different on each channel: work for the
        filters and the whole curve, the loudest peaks driving it past its fold-over.
    */
    juce::AudioBuffer<float> bassLine (double rate, int numSamples, int numChannels)
    {
        auto buffer = makeNoise (numSamples, numChannels, 0.05f, 3);
        const double notes[] = { 41.2, 55.0, 61.74, 49.0 };
        const auto noteLength = (int) (0.125 * rate);

        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < numSamples; ++i)
            {
                const auto note = notes[(size_t) (i / noteLength) % std::size (notes)];
                const auto t = (double) (i % noteLength) / rate;
                const auto envelope = std::exp (-6.0 * t) * (channel == 0 ? 1.0 : 0.9);
                double v = 0.0;

                for (int harmonic = 1; harmonic <= 4; ++harmonic)
                    v += std::sin (juce::MathConstants<double>::twoPi * note * harmonic * t) / harmonic;

                buffer.addSample (channel, i, (float) (0.7 * envelope * v));
            }

        return buffer;
    }

    /** Error energy of the plug-in's output against the model's, relative to the model's, in dB. */
    double distanceDb (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<double>& reference)
    {
        double error = 0.0, signal = 0.0;

        for (int channel = 0; channel < actual.getNumChannels(); ++channel)
            for (int i = 0; i < actual.getNumSamples(); ++i)
            {
                const auto r = reference.getSample (channel, i);
                const auto d = (double) actual.getSample (channel, i) - r;
                error += d * d;
                signal += r * r;
            }

        return error == 0.0 ? -400.0 : 10.0 * std::log10 (error / signal);
    }

    struct NamedCase
    {
        const char* name;
        host::Settings settings;
    };

    /** Everything on, then each control at either end of its range with the others as in
        everything on, then all controls at their lower and at their upper ends.
    */
    std::vector<NamedCase> controlExtremes()
    {
        const auto everything = host::TypicalSettings::everythingOn;
        const auto with = [&] (const char* id, float value)
        {
            auto s = everything;
            s.push_back ({ id, value });
            return s;
        };

        return {
            { "everything on", everything },
            { "hf -30", with (IDs::hf, -30.0f) },                   { "hf +30", with (IDs::hf, 30.0f) },
            { "sub bass -30", with (IDs::subBass, -30.0f) },        { "sub bass +30", with (IDs::subBass, 30.0f) },
            { "bass 0", with (IDs::bass, 0.0f) },                   { "bass 10", with (IDs::bass, 10.0f) },
            { "tube off", with (IDs::tube, 0.0f) },
            { "saturation 0", with (IDs::saturation, 0.0f) },       { "saturation 3", with (IDs::saturation, 3.0f) },
            { "input 0", with (IDs::input, 0.0f) },                 { "input +30", with (IDs::input, 30.0f) },
            { "output -30", with (IDs::output, -30.0f) },           { "output 0", with (IDs::output, 0.0f) },
            { "all lowest", { { IDs::hf, -30.0f }, { IDs::subBass, -30.0f }, { IDs::bass, 0.0f }, { IDs::tube, 1.0f },
                              { IDs::saturation, 0.0f }, { IDs::input, 0.0f }, { IDs::output, -30.0f } } },
            { "all highest", { { IDs::hf, 30.0f }, { IDs::subBass, 30.0f }, { IDs::bass, 10.0f }, { IDs::tube, 1.0f },
                               { IDs::saturation, 3.0f }, { IDs::input, 30.0f }, { IDs::output, 0.0f } } },
        };
    }
}

TEST (ChainAccuracy, WithinMinus120DbOfTheDoublePrecisionModelAtEveryRateAndControlExtreme)
{
    constexpr int blockSize = 256;

    for (const auto rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        double worst = -400.0;
        juce::String worstCase;

        for (const auto& c : controlExtremes())
            for (const auto numChannels : { 1, 2 })
            {
                const auto caseName = juce::String (c.name) + ", " + juce::String (numChannels) + " ch";
                SCOPED_TRACE (caseName + ", " + juce::String (rate) + " Hz");
                const auto input = bassLine (rate, (int) (0.5 * rate), numChannels);

                auto processor = makePreparedProcessor (rate, blockSize, numChannels);
                setParameters (*processor, c.settings);
                auto output = input;
                processInBlocks (*processor, output, blockSize);

                ReferenceChain reference (ChainSettings::from (c.settings), rate, numChannels, blockSize);
                juce::AudioBuffer<double> expected (numChannels, input.getNumSamples());

                for (int channel = 0; channel < numChannels; ++channel)
                    for (int i = 0; i < input.getNumSamples(); ++i)
                        expected.setSample (channel, i, input.getSample (channel, i));

                for (int start = 0; start < input.getNumSamples(); start += blockSize)
                    reference.process (juce::dsp::AudioBlock<double> (expected).getSubBlock (
                        (size_t) start, (size_t) juce::jmin (blockSize, input.getNumSamples() - start)));

                const auto distance = distanceDb (output, expected);
                EXPECT_LE (distance, -120.0);

                if (distance > worst)
                {
                    worst = distance;
                    worstCase = caseName;
                }
            }

        std::printf ("whole chain against the double-precision model at %6.0f Hz: worst %.1f dB (%s)\n",
                     rate, worst, worstCase.toRawUTF8());
    }
}
