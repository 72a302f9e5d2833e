// Cost of one second of 48 kHz stereo audio through the processor, in three settings, next to
// the cost of the arithmetic the tube stage cannot avoid: the curve's tanh, tanh, sin and pow
// for every oversampled sample. Prints each setting's cost as a multiple of that arithmetic, and
// the tone filters' cost next to the same designs run in single precision through the
// framework's IIR filters.

#include "PluginProcessor.h"
#include "TubeStage.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <map>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int numChannels = 2;
    constexpr int oneSecond = 48000;

    enum Setting { neutral, filtersActive, everythingOn };

    constexpr const char* filtersActiveName = "1 s 48k stereo, filters active";
    constexpr const char* filtersInFloatName = "1 s 48k stereo, same filters in float";

    void setParameter (GrolvikAudioProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void processOneSecond (benchmark::State& state)
    {
        const auto setting = (Setting) state.range (0);

        GrolvikAudioProcessor processor;
        processor.setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        if (setting != neutral)
        {
            setParameter (processor, "p1", 6.0f);
            setParameter (processor, "p2", 10.0f);
            setParameter (processor, "p3", 5.0f);
        }

        if (setting == everythingOn)
        {
            setParameter (processor, "e1", 1.0f);
            setParameter (processor, "d1", 1.5f);
            setParameter (processor, "iG", 3.0f);
            setParameter (processor, "oG", -3.0f);
        }

        juce::AudioBuffer<float> block (numChannels, blockSize);
        juce::Random random (1);
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            for (int done = 0; done < oneSecond; done += blockSize)
            {
                state.PauseTiming();
                for (int channel = 0; channel < numChannels; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (channel, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
                state.ResumeTiming();

                processor.processBlock (block, midi);
                benchmark::DoNotOptimize (block.getReadPointer (0));
            }
        }
    }

    /** The same nine designs and settings as "filters active", run the way a single-precision
        bank would: the framework's float IIR filters with float coefficients, one filter after
        another over the block. The reference for what the double-precision bank costs.
    */
    void toneFiltersInFloat (benchmark::State& state)
    {
        using FloatFilter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
        using Factory = juce::dsp::IIR::ArrayCoefficients<float>;
        using Kind = kelvaro::FilterDesign::Kind;

        const auto& table = GrolvikAudioProcessor::toneFilterTable;
        const std::map<kelvaro::ToneGroup, float> amounts { { kelvaro::ToneGroup::hf, 6.0f },
                                                            { kelvaro::ToneGroup::subBass, 10.0f },
                                                            { kelvaro::ToneGroup::bass, 5.0f } };
        std::array<FloatFilter, GrolvikAudioProcessor::toneFilterTable.size()> filters;

        for (auto& filter : filters)
            filter.prepare ({ sampleRate, (juce::uint32) blockSize, (juce::uint32) numChannels });

        const auto coefficientsFor = [] (const kelvaro::FilterDesign& design, float amount)
        {
            const auto gain = juce::Decibels::decibelsToGain (design.gainDb (amount));
            const auto frequency = (float) design.frequency, q = (float) design.q;

            switch (design.kind)
            {
                case Kind::peak:     return Factory::makePeakFilter (sampleRate, frequency, q, gain);
                case Kind::lowShelf: return Factory::makeLowShelf (sampleRate, frequency, q, gain);
                case Kind::highPass: break;
            }

            return Factory::makeHighPass (sampleRate, frequency, q);
        };

        juce::AudioBuffer<float> block (numChannels, blockSize);
        juce::Random random (1);

        for (auto _ : state)
        {
            for (int done = 0; done < oneSecond; done += blockSize)
            {
                state.PauseTiming();
                for (int channel = 0; channel < numChannels; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (channel, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
                state.ResumeTiming();

                juce::dsp::AudioBlock<float> audio (block);

                for (size_t i = 0; i < table.size(); ++i)
                    *filters[i].state = coefficientsFor (table[i].design, amounts.at (table[i].design.group));

                for (auto& filter : filters)
                    filter.process (juce::dsp::ProcessContextReplacing<float> (audio));

                benchmark::DoNotOptimize (block.getReadPointer (0));
            }
        }
    }

    void tubeArithmeticOnly (benchmark::State& state)
    {
        // 4x oversampling, two channels: eight curve evaluations per host sample frame.
        std::vector<float> samples ((size_t) oneSecond * 4 * 2);
        juce::Random random (1);

        for (auto& s : samples)
            s = 0.5f * (2.0f * random.nextFloat() - 1.0f);

        for (auto _ : state)
        {
            float sum = 0.0f;

            for (auto x : samples)
                sum += std::tanh (x) + std::tanh (x + x) + std::sin (0.1f * x) + std::pow (x, 4.0f);

            benchmark::DoNotOptimize (sum);
        }
    }

    /** Prints the usual table, then each setting's time relative to the tube arithmetic. */
    class RatioReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);

            for (const auto& run : runs)
                if (run.run_type == Run::RT_Iteration)
                    times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }

        void Finalize() override
        {
            ConsoleReporter::Finalize();
            const auto baseline = times.find ("tube arithmetic only");

            if (baseline == times.end())
                return;

            std::printf ("\nCost relative to the unavoidable tube arithmetic (tanh, tanh, sin, pow per oversampled sample):\n");

            for (const auto& [name, time] : times)
                std::printf ("  %-40s %6.3f\n", name.c_str(), time / baseline->second);

            const auto filters = times.find (filtersActiveName), floatFilters = times.find (filtersInFloatName);

            if (filters != times.end() && floatFilters != times.end())
                std::printf ("\nTone filters in double precision cost %.2f x the same designs in float.\n",
                             filters->second / floatFilters->second);
        }

    private:
        std::map<std::string, double> times;
    };
}

BENCHMARK (tubeArithmeticOnly)->Name ("tube arithmetic only")->Unit (benchmark::kMillisecond);
BENCHMARK (processOneSecond)->Name ("1 s 48k stereo, neutral")->Arg (neutral)->Unit (benchmark::kMillisecond);
BENCHMARK (processOneSecond)->Name (filtersActiveName)->Arg (filtersActive)->Unit (benchmark::kMillisecond);
BENCHMARK (toneFiltersInFloat)->Name (filtersInFloatName)->Unit (benchmark::kMillisecond);
BENCHMARK (processOneSecond)->Name ("1 s 48k stereo, everything on")->Arg (everythingOn)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
