// Cost of one second of 48 kHz audio through the processor: stereo and mono, at host blocks of
// 32, 64, 512 and 4096 samples, with everything neutral, with the three tone groups active and
// with everything on. Each is printed as a multiple of the arithmetic the tube stage's curve
// cannot avoid when evaluated scalar (tanh, tanh, sin and pow for every oversampled sample of
// two channels), measured in the same run; then mono against stereo, small blocks against large
// ones, and the tone filters against the same designs run in single precision through the
// framework's float IIR filters. The tube stage's oversampler is also timed alone, stereo and mono.
// Mono against stereo and small blocks against large ones are also measured side by side, the two
// configurations taking turns second by second, which a shared machine's drifting speed disturbs
// far less than two benchmarks run apart.
// Run with --benchmark_repetitions=N (and --benchmark_enable_random_interleaving=true on a busy
// machine) to have the ratios computed from each benchmark's median.

#include "HostSupport.h"
#include "PluginProcessor.h"
#include "Dsp/TubeStage.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <set>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int oneSecond = 48000;

    enum Workload { neutral, filtersOnly, everythingOn };

    const std::array<const char*, 3> settingNames { "neutral", "filters only", "everything on" };
    const std::array<int, 4> blockSizes { 32, 64, 512, 4096 };

    constexpr const char* scalarTubeArithmetic = "scalar tube arithmetic";
    constexpr const char* vectorTubeCurve = "tube curve as the plug-in runs it";
    constexpr const char* filtersInFloat = "stereo, filters only, block 512, same designs in float";

    std::string benchmarkName (int numChannels, Workload setting, int blockSize)
    {
        return std::string (numChannels == 1 ? "mono" : "stereo") + ", " + settingNames[(size_t) setting]
               + ", block " + std::to_string (blockSize);
    }

    /** One second of reproducible noise at about -6 dBFS. */
    juce::AudioBuffer<float> noise (int numChannels)
    {
        juce::AudioBuffer<float> buffer (numChannels, oneSecond);
        juce::Random random (1);

        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < oneSecond; ++i)
                buffer.setSample (channel, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

        return buffer;
    }

    /** Times processing one second of noise in place, given the same noise each time. */
    template <typename Process>
    void timeOneSecondOfNoise (benchmark::State& state, int numChannels, Process&& process)
    {
        const auto input = noise (numChannels);
        auto audio = input;

        for (auto _ : state)
        {
            state.PauseTiming();
            audio.makeCopyOf (input, true);
            state.ResumeTiming();

            process (audio);
            benchmark::DoNotOptimize (audio.getReadPointer (0));
        }
    }

    /** How a benchmark runs the processor: channels, settings and host block size. */
    struct Configuration
    {
        int numChannels;
        Workload setting;
        int blockSize;
    };

    /** A prepared processor with a configuration's settings, fed in its block size. */
    class ConfiguredProcessor
    {
    public:
        explicit ConfiguredProcessor (Configuration c) : configuration (c)
        {
            processor.setPlayConfigDetails (c.numChannels, c.numChannels, sampleRate, c.blockSize);
            processor.prepareToPlay (sampleRate, c.blockSize);

            if (c.setting == filtersOnly)
                kelvaro::host::applySettings (processor, kelvaro::host::TypicalSettings::tonesActive);

            if (c.setting == everythingOn)
                kelvaro::host::applySettings (processor, kelvaro::host::TypicalSettings::everythingOn);
        }

        void process (juce::AudioBuffer<float>& audio)
        {
            kelvaro::host::processInBlocks (processor, audio, configuration.blockSize);
        }

    private:
        Configuration configuration;
        GrolvikAudioProcessor processor;
    };

    void processOneSecond (benchmark::State& state, Configuration configuration)
    {
        ConfiguredProcessor processor (configuration);

        timeOneSecondOfNoise (state, configuration.numChannels, [&] (juce::AudioBuffer<float>& audio)
        {
            processor.process (audio);
        });
    }

    /** The CPU time this thread has used, in seconds. */
    double threadCpuSeconds() noexcept
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
    }

    /** One configuration's cost as a multiple of another's, measured side by side: each
        iteration times one second of noise through each, in alternating order, so that both
        meet the machine in the same state; the ratio reported is the median of the iterations'
        ratios. On a shared machine whose speed drifts from second to second this is much steadier
        than a ratio of two benchmarks run apart.
    */
    void sideBySide (benchmark::State& state, Configuration numerator, Configuration denominator)
    {
        struct Side
        {
            explicit Side (Configuration c) : processor (c), input (noise (c.numChannels)), audio (input) {}

            double secondsToProcess()
            {
                audio.makeCopyOf (input, true);
                const auto start = threadCpuSeconds();
                processor.process (audio);
                benchmark::DoNotOptimize (audio.getReadPointer (0));
                return threadCpuSeconds() - start;
            }

            ConfiguredProcessor processor;
            juce::AudioBuffer<float> input, audio;
        };

        Side top (numerator), bottom (denominator);
        std::vector<double> ratios;
        ratios.reserve (100000);

        for (auto _ : state)
        {
            const auto topFirst = ratios.size() % 2 == 0;
            const auto first = topFirst ? top.secondsToProcess() : bottom.secondsToProcess();
            const auto second = topFirst ? bottom.secondsToProcess() : top.secondsToProcess();
            ratios.push_back (topFirst ? first / second : second / first);
        }

        const auto middle = ratios.begin() + (std::ptrdiff_t) (ratios.size() / 2);
        std::nth_element (ratios.begin(), middle, ratios.end());
        state.counters["ratio"] = ratios.empty() ? 0.0 : *middle;
    }

    std::string sideBySideName (const std::string& what)
    {
        return "side by side: " + what;
    }

    std::string blockAgainstBlockName (int numChannels, Workload setting)
    {
        return sideBySideName (std::string (numChannels == 1 ? "mono" : "stereo") + ", " + settingNames[(size_t) setting]
                               + ", block 32 against 4096");
    }

    std::string monoAgainstStereoName (Workload setting)
    {
        return sideBySideName (std::string (settingNames[(size_t) setting]) + ", block 512, mono against stereo");
    }

    /** The same nine designs and settings as "filters only", run the way a single-precision bank
        would: the framework's float IIR filters with float coefficients, one filter after another
        over each block.
    */
    void toneFiltersInFloat (benchmark::State& state)
    {
        using FloatFilter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
        using Factory = juce::dsp::IIR::ArrayCoefficients<float>;
        using Kind = kelvaro::FilterDesign::Kind;
        constexpr int numChannels = 2, blockSize = 512;

        const auto& table = kelvaro::toneDesigns;
        const std::map<kelvaro::ToneGroup, float> amounts { { kelvaro::ToneGroup::hf, 6.0f },
                                                            { kelvaro::ToneGroup::subBass, 10.0f },
                                                            { kelvaro::ToneGroup::bass, 5.0f } };
        std::array<FloatFilter, kelvaro::toneDesigns.size()> filters;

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

        timeOneSecondOfNoise (state, numChannels, [&] (juce::AudioBuffer<float>& audio)
        {
            for (int start = 0; start < oneSecond; start += blockSize)
            {
                auto block = juce::dsp::AudioBlock<float> (audio).getSubBlock ((size_t) start,
                                                                               (size_t) juce::jmin (blockSize, oneSecond - start));

                for (size_t i = 0; i < table.size(); ++i)
                    *filters[i].state = coefficientsFor (table[i], amounts.at (table[i].group));

                for (auto& filter : filters)
                    filter.process (juce::dsp::ProcessContextReplacing<float> (block));
            }
        });
    }

    /** The tube curve's unavoidable arithmetic, scalar, for one second of stereo at 4x. */
    void scalarTubeArithmeticOnly (benchmark::State& state)
    {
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

    /** The plug-in's vectorised tube curve over the same samples as the scalar arithmetic. */
    void vectorTubeCurveOnly (benchmark::State& state)
    {
        std::vector<float> input ((size_t) oneSecond * 4 * 2);
        juce::Random random (1);

        for (auto& s : input)
            s = 0.5f * (2.0f * random.nextFloat() - 1.0f);

        auto samples = input;

        for (auto _ : state)
        {
            state.PauseTiming();
            samples = input;
            state.ResumeTiming();

            kelvaro::shapeWithTubeCurve (samples.data(), samples.size(), 1.0f);
            benchmark::DoNotOptimize (samples.data());
        }
    }

    /** The tube stage's 4x oversampler alone, up and down with nothing in between, at block 512. */
    void oversamplerOnly (benchmark::State& state, int numChannels)
    {
        constexpr int blockSize = 512;
        kelvaro::TubeOversampler oversampler;
        oversampler.prepare (blockSize);

        timeOneSecondOfNoise (state, numChannels, [&] (juce::AudioBuffer<float>& audio)
        {
            for (int start = 0; start < oneSecond; start += blockSize)
            {
                auto block = juce::dsp::AudioBlock<float> (audio).getSubBlock ((size_t) start,
                                                                               (size_t) juce::jmin (blockSize, oneSecond - start));
                oversampler.process (block, {});
            }
        });
    }

    /** Prints the usual table, then the costs as multiples of the scalar tube arithmetic. */
    class RatioReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);

            // With repetitions, each benchmark's median stands for it; otherwise its one run.
            for (const auto& run : runs)
            {
                const auto isMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";

                if (isMedian || (run.run_type == Run::RT_Iteration && medians.count (run.run_name.function_name) == 0))
                {
                    times[run.run_name.function_name] = run.GetAdjustedCPUTime();

                    if (const auto ratio = run.counters.find ("ratio"); ratio != run.counters.end())
                        sideBySideRatios[run.run_name.function_name] = ratio->second.value;
                }

                if (isMedian)
                    medians.insert (run.run_name.function_name);
            }
        }

        void Finalize() override
        {
            ConsoleReporter::Finalize();

            if (times.count (scalarTubeArithmetic) == 0)
                return;

            std::printf ("\nThe tube curve as the plug-in runs it: %.3f x the scalar arithmetic\n",
                         times.count (vectorTubeCurve) != 0 ? times.at (vectorTubeCurve) / times.at (scalarTubeArithmetic) : 0.0);
            printCostTable();
            printMonoAgainstStereo();
            printSmallBlocksAgainstLarge();
            printFiltersAgainstFloat();
        }

    private:
        std::map<std::string, double> times, sideBySideRatios;
        std::set<std::string> medians;

        double timeOf (int numChannels, int setting, int blockSize) const
        {
            const auto found = times.find (benchmarkName (numChannels, (Workload) setting, blockSize));
            return found != times.end() ? found->second : 0.0;
        }

        void printCostTable() const
        {
            std::printf ("\nCPU time per second of 48 kHz audio, as a multiple of the scalar tube arithmetic\n"
                         "(tanh, tanh, sin, pow per oversampled sample, stereo):\n\n%-26s", "");

            for (auto blockSize : blockSizes)
                std::printf ("  block %-5d", blockSize);

            std::printf ("\n");

            for (int numChannels : { 2, 1 })
                for (int setting = 0; setting < (int) settingNames.size(); ++setting)
                {
                    std::printf ("%-6s %-19s", numChannels == 1 ? "mono" : "stereo", settingNames[(size_t) setting]);

                    for (auto blockSize : blockSizes)
                        std::printf ("  %11.3f", timeOf (numChannels, setting, blockSize) / times.at (scalarTubeArithmetic));

                    std::printf ("\n");
                }
        }

        /** A ratio, or a dash where what it needs was not run. */
        static void printRatio (double ratio)
        {
            if (ratio > 0.0 && std::isfinite (ratio))
                std::printf ("  %13.3f", ratio);
            else
                std::printf ("  %13s", "-");
        }

        /** A line with a ratio measured two ways: from the medians of two benchmarks run apart,
            and side by side.
        */
        void printRatios (const std::string& label, double numerator, double denominator, const std::string& sideBySide) const
        {
            std::printf ("%-29s", label.c_str());
            printRatio (denominator > 0.0 ? numerator / denominator : 0.0);
            const auto found = sideBySideRatios.find (sideBySide);
            printRatio (found != sideBySideRatios.end() ? found->second : 0.0);
            std::printf ("\n");
        }

        static void printRatioHeader (const char* title)
        {
            std::printf ("\n%s\n%-29s  %13s  %13s\n", title, "", "run apart", "side by side");
        }

        void printMonoAgainstStereo() const
        {
            printRatioHeader ("Mono as a multiple of stereo (block 512):");

            for (int setting = filtersOnly; setting <= everythingOn; ++setting)
                printRatios ("  " + std::string (settingNames[(size_t) setting]), timeOf (1, setting, 512), timeOf (2, setting, 512),
                             monoAgainstStereoName ((Workload) setting));
        }

        void printSmallBlocksAgainstLarge() const
        {
            printRatioHeader ("Per-sample cost at block 32 as a multiple of block 4096:");

            for (int numChannels : { 2, 1 })
                for (int setting = filtersOnly; setting <= everythingOn; ++setting)
                    printRatios ("  " + std::string (numChannels == 1 ? "mono  " : "stereo") + " " + settingNames[(size_t) setting],
                                 timeOf (numChannels, setting, 32), timeOf (numChannels, setting, 4096),
                                 blockAgainstBlockName (numChannels, (Workload) setting));
        }

        void printFiltersAgainstFloat() const
        {
            if (const auto found = times.find (filtersInFloat); found != times.end())
                std::printf ("\nTone filters in double precision cost %.2f x the same designs in float (stereo, block 512).\n",
                             timeOf (2, filtersOnly, 512) / found->second);
        }
    };
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    benchmark::RegisterBenchmark (scalarTubeArithmetic, scalarTubeArithmeticOnly)->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark (vectorTubeCurve, vectorTubeCurveOnly)->Unit (benchmark::kMillisecond);

    for (int numChannels : { 2, 1 })
        for (auto setting : { neutral, filtersOnly, everythingOn })
            for (auto blockSize : blockSizes)
                benchmark::RegisterBenchmark (benchmarkName (numChannels, setting, blockSize).c_str(), processOneSecond,
                                              Configuration { numChannels, setting, blockSize })
                    ->Unit (benchmark::kMillisecond);

    for (auto setting : { filtersOnly, everythingOn })
    {
        for (int numChannels : { 2, 1 })
            benchmark::RegisterBenchmark (blockAgainstBlockName (numChannels, setting).c_str(), sideBySide,
                                          Configuration { numChannels, setting, 32 }, Configuration { numChannels, setting, 4096 })
                ->Unit (benchmark::kMillisecond);

        benchmark::RegisterBenchmark (monoAgainstStereoName (setting).c_str(), sideBySide,
                                      Configuration { 1, setting, 512 }, Configuration { 2, setting, 512 })
            ->Unit (benchmark::kMillisecond);
    }

    benchmark::RegisterBenchmark (filtersInFloat, toneFiltersInFloat)->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("oversampler alone, stereo, block 512", oversamplerOnly, 2)->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("oversampler alone, mono, block 512", oversamplerOnly, 1)->Unit (benchmark::kMillisecond);

    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
