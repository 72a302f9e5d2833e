// What a second of audio costs through Kelvaro, and through the plug-in a Linux user would pick
// instead: Calf's bass enhancer (Debian's calf-plugins, LV2, at its default settings), hosted by
// the framework's LV2 host in the same run. Stereo and mono, host blocks of 32, 64, 512 and 4096
// samples, 48 and 192 kHz; Kelvaro with everything neutral, with the three tone groups active and
// with everything on. The yardstick measured in the same run is the tube curve evaluated one
// sample at a time with the standard library (tanh, tanh, sin and pow for every oversampled
// sample of two channels). Then Kelvaro against Calf, mono against stereo, small blocks against
// large ones and 192 kHz against 48 kHz, each also measured side by side: the two configurations
// take turns second by second, which a shared machine's drifting speed disturbs far less than two
// benchmarks run apart; and the other instruction sets' paths against the one the plug-in runs
// on. Last, the tube curve on each path, the tone filters against the same designs in single
// precision through the framework's float IIR filters, and the tube stage's oversampler alone.
//
// Run with --benchmark_repetitions=N (and --benchmark_enable_random_interleaving=true on a busy
// machine) to have the ratios computed from each benchmark's median, and with
// --instruction-set=sse2, avx2 or avx512 to run the plug-in on that path.

#include "HostSupport.h"
#include "PluginProcessor.h"
#include "Dsp/InstructionSets.h"
#include "Dsp/TubeStage.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

namespace
{
    const std::array<double, 2> sampleRates { 48000.0, 192000.0 };
    const std::array<int, 4> blockSizes { 32, 64, 512, 4096 };

    /** What is run: Kelvaro at one of three settings, or the peer plug-in. */
    enum Workload { neutral, filtersOnly, everythingOn, peer };

    const std::array<const char*, 4> workloadNames { "neutral", "filters only", "everything on", "Calf bass enhancer" };

    /** Calf's bass enhancer, as the framework's LV2 host finds it. */
    constexpr const char* peerUri = "http://calf.sourceforge.net/plugins/BassEnhancer";
    constexpr const char* peerName = "Calf Bass Enhancer";

    constexpr const char* filtersInFloat = "stereo, filters only, block 512, 48 kHz, same designs in float";

    std::string rateName (double sampleRate)
    {
        return std::to_string ((int) (sampleRate / 1000.0)) + " kHz";
    }

    std::string channelsName (int numChannels)
    {
        return numChannels == 1 ? "mono" : "stereo";
    }

    std::string scalarTubeArithmeticName (double sampleRate)
    {
        return "scalar tube arithmetic, stereo, " + rateName (sampleRate);
    }

    /** How a benchmark runs a plug-in: channels, what runs, host block size and sample rate. */
    struct Configuration
    {
        int numChannels;
        Workload workload;
        int blockSize;
        double sampleRate;
        std::optional<kelvaro::InstructionSet> path {};   // the one chosen for the run, unless given

        std::string name() const
        {
            return channelsName (numChannels) + ", " + workloadNames[(size_t) workload] + ", block "
                   + std::to_string (blockSize) + ", " + rateName (sampleRate)
                   + (path.has_value() ? std::string (" on ") + kelvaro::nameOf (*path) : std::string());
        }
    };

    //==============================================================================
    /** One second of a bass line: eighth notes around 40 to 65 Hz with their first harmonics,
        each ringing on under the next, and a little noise above; the second channel a little
        quieter than the first. Peaks at about -4 dBFS.
    */
    juce::AudioBuffer<float> bassLine (int numChannels, double sampleRate)
    {
        const auto numSamples = (int) sampleRate;
        const double notes[] = { 41.20, 41.20, 49.00, 55.00, 41.20, 61.74, 55.00, 49.00 };
        const auto noteSamples = (int) (0.15 * sampleRate);
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        juce::Random random (1);

        for (int i = 0; i < numSamples; ++i)
        {
            double sample = 0.0;

            for (int back = 0; back < 2; ++back)   // this note, and the last one still ringing
            {
                const auto note = i / noteSamples - back;

                if (note < 0)
                    continue;

                const auto frequency = notes[(size_t) note % std::size (notes)];
                const auto time = (double) (i - note * noteSamples) / sampleRate;

                for (int harmonic = 1; harmonic <= 4; ++harmonic)
                    sample += std::exp (-time * (3.0 + 1.5 * harmonic)) / harmonic
                              * std::sin (juce::MathConstants<double>::twoPi * frequency * harmonic * time);
            }

            const auto noise = 0.01f * (2.0f * random.nextFloat() - 1.0f);

            for (int channel = 0; channel < numChannels; ++channel)
                buffer.setSample (channel, i, (float) (0.3 * sample) * (channel == 0 ? 1.0f : 0.9f) + noise);
        }

        return buffer;
    }

    /** Calf's bass enhancer created by the framework's LV2 host, or nullptr with the reason. */
    std::unique_ptr<juce::AudioPluginInstance> loadPeer (double sampleRate, int blockSize, juce::String& error)
    {
        juce::LV2PluginFormat format;
        auto instance = kelvaro::host::loadPlugin (format, peerUri, peerName, sampleRate, blockSize, error);

        if (instance == nullptr && error.isEmpty())
            error = juce::String (peerName) + " (" + peerUri + ") is not installed; Debian's package calf-plugins has it";

        return instance;
    }

    /** A prepared plug-in with a configuration's settings, fed in its block size. */
    class ConfiguredProcessor
    {
    public:
        explicit ConfiguredProcessor (Configuration c) : configuration (c)
        {
            if (c.workload == peer)
            {
                juce::String error;
                processor = loadPeer (c.sampleRate, c.blockSize, error);

                if (processor == nullptr)
                    throw std::runtime_error (error.toStdString());

                processor->prepareToPlay (c.sampleRate, c.blockSize);
                return;
            }

            auto kelvaro = std::make_unique<GrolvikAudioProcessor>();
            kelvaro->setPlayConfigDetails (c.numChannels, c.numChannels, c.sampleRate, c.blockSize);
            kelvaro->prepareToPlay (c.sampleRate, c.blockSize);

            if (c.workload == filtersOnly)
                kelvaro::host::applySettings (*kelvaro, kelvaro::host::TypicalSettings::tonesActive);

            if (c.workload == everythingOn)
                kelvaro::host::applySettings (*kelvaro, kelvaro::host::TypicalSettings::everythingOn);

            processor = std::move (kelvaro);
        }

        void process (juce::AudioBuffer<float>& audio)
        {
            kelvaro::host::processInBlocks (*processor, audio, configuration.blockSize);
        }

    private:
        Configuration configuration;
        std::unique_ptr<juce::AudioProcessor> processor;
    };

    /** Times processing one second of audio in place, given the same input each time, with
        denormals flushed as the plug-in's processBlock has them (the bass line's decaying notes
        would otherwise slow the parts timed alone).
    */
    template <typename Process>
    void timeOneSecond (benchmark::State& state, const juce::AudioBuffer<float>& input, Process&& process)
    {
        const juce::ScopedNoDenormals noDenormals;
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

    void processOneSecond (benchmark::State& state, Configuration configuration)
    {
        ConfiguredProcessor processor (configuration);

        timeOneSecond (state, bassLine (configuration.numChannels, configuration.sampleRate),
                       [&] (juce::AudioBuffer<float>& audio) { processor.process (audio); });
    }

    /** The CPU time this thread has used, in seconds. */
    double threadCpuSeconds() noexcept
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
    }

    /** While one lives, the signal processing runs on a path, where one is given. */
    struct ScopedPath
    {
        explicit ScopedPath (std::optional<kelvaro::InstructionSet> path)
        {
            if (path.has_value())
                kelvaro::useInstructionSet (*path);
        }

        ~ScopedPath()
        {
            kelvaro::useInstructionSet (chosen);
        }

        kelvaro::InstructionSet chosen = kelvaro::activeInstructionSet();
    };

    /** One configuration's cost as a multiple of another's, measured side by side: each
        iteration times one second of audio through each, in alternating order, so that both
        meet the machine in the same state; the ratio reported is the median of the iterations'
        ratios. On a shared machine whose speed drifts from second to second this is much steadier
        than a ratio of two benchmarks run apart.
    */
    /** How one way of processing is timed: its input, copied afresh for each turn, and the
        processing.
    */
    template <typename Process>
    struct Turn
    {
        Turn (juce::AudioBuffer<float> in, Process p) : input (std::move (in)), audio (input), process (std::move (p)) {}

        double secondsToProcess()
        {
            audio.makeCopyOf (input, true);
            const auto start = threadCpuSeconds();
            process (audio);
            benchmark::DoNotOptimize (audio.getReadPointer (0));
            return threadCpuSeconds() - start;
        }

        juce::AudioBuffer<float> input, audio;
        Process process;
    };

    /** The median ratio of the CPU time of two ways of processing, timed in turns: each
        iteration times both, in alternating order, so that both meet the machine in the same
        state. On a shared machine whose speed drifts from second to second this is much steadier
        than a ratio of two benchmarks run apart.
    */
    template <typename Numerator, typename Denominator>
    void ratioInTurns (benchmark::State& state, Turn<Numerator> top, Turn<Denominator> bottom)
    {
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

    /** One configuration's cost as a multiple of another's, measured side by side (ratioInTurns),
        a second of audio through each in each turn.
    */
    void sideBySide (benchmark::State& state, Configuration numerator, Configuration denominator)
    {
        ConfiguredProcessor top (numerator), bottom (denominator);

        const auto turnOf = [] (ConfiguredProcessor& processor, const Configuration& c)
        {
            auto process = [&processor, path = c.path] (juce::AudioBuffer<float>& audio)
            {
                const ScopedPath onPath (path);
                processor.process (audio);
            };

            return Turn<decltype (process)> (bassLine (c.numChannels, c.sampleRate), std::move (process));
        };

        ratioInTurns (state, turnOf (top, numerator), turnOf (bottom, denominator));
    }

    std::string sideBySideName (Configuration numerator, Configuration denominator)
    {
        return "side by side: " + numerator.name() + " against " + denominator.name();
    }

    //==============================================================================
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
        constexpr double sampleRate = 48000.0;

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

        const auto input = bassLine (numChannels, sampleRate);

        timeOneSecond (state, input, [&] (juce::AudioBuffer<float>& audio)
        {
            for (int start = 0; start < audio.getNumSamples(); start += blockSize)
            {
                auto block = juce::dsp::AudioBlock<float> (audio).getSubBlock (
                    (size_t) start, (size_t) juce::jmin (blockSize, audio.getNumSamples() - start));

                for (size_t i = 0; i < table.size(); ++i)
                    *filters[i].state = coefficientsFor (table[i], amounts.at (table[i].group));

                for (auto& filter : filters)
                    filter.process (juce::dsp::ProcessContextReplacing<float> (block));
            }
        });
    }

    /** Samples as the tube curve sees them for one second of stereo at a rate: the bass line,
        four times as many samples.
    */
    std::vector<float> oversampledBassLine (double sampleRate)
    {
        const auto line = bassLine (2, sampleRate);
        std::vector<float> samples;
        samples.reserve ((size_t) line.getNumSamples() * 8);

        for (int i = 0; i < line.getNumSamples(); ++i)
            for (int copy = 0; copy < 4; ++copy)
                for (int channel = 0; channel < 2; ++channel)
                    samples.push_back (line.getSample (channel, i));

        return samples;
    }

    /** The tube curve's arithmetic, scalar, for one second of stereo at 4x a rate. */
    void scalarTubeArithmeticOnly (benchmark::State& state, double sampleRate)
    {
        const auto samples = oversampledBassLine (sampleRate);
        const juce::ScopedNoDenormals noDenormals;

        for (auto _ : state)
        {
            float sum = 0.0f;

            for (auto x : samples)
                sum += std::tanh (x) + std::tanh (x + x) + std::sin (0.1f * x) + std::pow (x, 4.0f);

            benchmark::DoNotOptimize (sum);
        }
    }

    std::string vectorTubeCurveName (kelvaro::InstructionSet set)
    {
        return std::string ("tube curve on ") + kelvaro::nameOf (set) + ", 48 kHz";
    }

    /** The plug-in's vectorised tube curve over the same samples as the scalar arithmetic, on one
        instruction set's path.
    */
    void vectorTubeCurveOnly (benchmark::State& state, kelvaro::InstructionSet set)
    {
        const auto input = oversampledBassLine (48000.0);
        auto samples = input;
        const juce::ScopedNoDenormals noDenormals;

        for (auto _ : state)
        {
            state.PauseTiming();
            samples = input;
            state.ResumeTiming();

            kelvaro::shapeWithTubeCurve (samples.data(), samples.size(), 1.0f, set);
            benchmark::DoNotOptimize (samples.data());
        }
    }

    /** The tube stage's 4x oversampler alone, up and down with nothing in between, at block 512. */
    void oversamplerOnly (benchmark::State& state, int numChannels)
    {
        constexpr int blockSize = 512;
        kelvaro::TubeOversampler oversampler;
        oversampler.prepare (blockSize);

        timeOneSecond (state, bassLine (numChannels, 48000.0), [&] (juce::AudioBuffer<float>& audio)
        {
            for (int start = 0; start < audio.getNumSamples(); start += blockSize)
            {
                auto block = juce::dsp::AudioBlock<float> (audio).getSubBlock (
                    (size_t) start, (size_t) juce::jmin (blockSize, audio.getNumSamples() - start));
                oversampler.process (block, {});
            }
        });
    }

    //==============================================================================
    /** The side-by-side comparisons, numerator and denominator. */
    struct Comparison
    {
        std::string label;
        Configuration numerator, denominator;
    };

    std::vector<Comparison> comparisons (bool withPeer)
    {
        std::vector<Comparison> list;

        if (withPeer)
            for (auto sampleRate : sampleRates)
                for (auto blockSize : blockSizes)
                    list.push_back ({ "stereo, block " + std::to_string (blockSize) + ", " + rateName (sampleRate),
                                      { 2, everythingOn, blockSize, sampleRate }, { 2, peer, blockSize, sampleRate } });

        for (auto workload : { filtersOnly, everythingOn })
            list.push_back ({ std::string (workloadNames[(size_t) workload]) + ", block 512, 48 kHz, mono against stereo",
                              { 1, workload, 512, 48000.0 }, { 2, workload, 512, 48000.0 } });

        for (int numChannels : { 2, 1 })
            for (auto workload : { filtersOnly, everythingOn })
                list.push_back ({ channelsName (numChannels) + ", " + workloadNames[(size_t) workload] + ", 48 kHz, block 32 against 4096",
                                  { numChannels, workload, 32, 48000.0 }, { numChannels, workload, 4096, 48000.0 } });

        for (int numChannels : { 2, 1 })
            list.push_back ({ channelsName (numChannels) + ", everything on, block 512, 192 kHz against 48 kHz",
                              { numChannels, everythingOn, 512, 192000.0 }, { numChannels, everythingOn, 512, 48000.0 } });

        // The other paths against the one the run uses.
        for (auto set : { kelvaro::InstructionSet::sse2, kelvaro::InstructionSet::avx2, kelvaro::InstructionSet::avx512 })
            if (kelvaro::isSupported (set) && set != kelvaro::activeInstructionSet())
                for (int numChannels : { 2, 1 })
                    list.push_back ({ channelsName (numChannels) + ", everything on, block 512, 48 kHz, " + kelvaro::nameOf (set)
                                          + " against " + kelvaro::nameOf (kelvaro::activeInstructionSet()),
                                      { numChannels, everythingOn, 512, 48000.0, set },
                                      { numChannels, everythingOn, 512, 48000.0, kelvaro::activeInstructionSet() } });

        return list;
    }

    /** Prints the usual table, then the costs in per cent of one core, and the ratios. */
    class CostReporter : public benchmark::ConsoleReporter
    {
    public:
        CostReporter (bool withPeer, std::string whyNoPeer)
            : peerMeasured (withPeer), peerMissing (std::move (whyNoPeer)) {}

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

            printCostTable();
            printComparisons();

            if (const auto scalar = timeOf (scalarTubeArithmeticName (48000.0)); scalar > 0.0)
                for (auto set : { kelvaro::InstructionSet::sse2, kelvaro::InstructionSet::avx2, kelvaro::InstructionSet::avx512 })
                    if (const auto curve = timeOf (vectorTubeCurveName (set)); curve > 0.0)
                        std::printf ("\nThe tube curve on %s costs %.3f x the scalar arithmetic.", kelvaro::nameOf (set), curve / scalar);

            std::printf ("\n");

            if (const auto inFloat = timeOf (filtersInFloat), inDouble = timeOf (Configuration { 2, filtersOnly, 512, 48000.0 }.name());
                inFloat > 0.0 && inDouble > 0.0)
                std::printf ("Tone filters in double precision cost %.2f x the same designs in float (stereo, block 512).\n",
                             inDouble / inFloat);

            if (! peerMeasured)
                std::printf ("\nNot measured against %s: %s.\n", peerName, peerMissing.c_str());
        }

    private:
        bool peerMeasured;
        std::string peerMissing;
        std::map<std::string, double> times, sideBySideRatios;
        std::set<std::string> medians;

        /** A benchmark's time in milliseconds, or 0 where it was not run. */
        double timeOf (const std::string& name) const
        {
            const auto found = times.find (name);
            return found != times.end() ? found->second : 0.0;
        }

        /** Per cent of one core: a benchmark processes one second of audio. */
        static void printPercent (double milliseconds)
        {
            if (milliseconds > 0.0)
                std::printf ("  %9.3f %%", milliseconds / 10.0);
            else
                std::printf ("  %11s", "-");
        }

        void printCostTable() const
        {
            std::printf ("\nCPU time in per cent of one core (CPU time per second of audio):\n\n%-42s", "");

            for (auto blockSize : blockSizes)
                std::printf ("  block %-5d", blockSize);

            std::printf ("\n");

            for (auto sampleRate : sampleRates)
            {
                for (int numChannels : { 2, 1 })
                    for (auto workload : { neutral, filtersOnly, everythingOn, peer })
                    {
                        if (workload == peer && numChannels == 1)
                            continue;   // the peer is stereo only

                        const auto label = rateName (sampleRate) + " " + channelsName (numChannels) + " "
                                         + (workload == peer ? "" : "Kelvaro ") + workloadNames[(size_t) workload];
                        std::printf ("%-42s", label.c_str());

                        for (auto blockSize : blockSizes)
                            printPercent (timeOf (Configuration { numChannels, workload, blockSize, sampleRate }.name()));

                        std::printf ("\n");
                    }

                const auto scalar = rateName (sampleRate) + " stereo scalar tube arithmetic";
                std::printf ("%-42s", scalar.c_str());
                printPercent (timeOf (scalarTubeArithmeticName (sampleRate)));
                std::printf ("  (no blocks)\n");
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

        void printComparison (const Comparison& c) const
        {
            std::printf ("  %-58s", c.label.c_str());
            const auto top = timeOf (c.numerator.name()), bottom = timeOf (c.denominator.name());
            printRatio (bottom > 0.0 ? top / bottom : 0.0);
            const auto found = sideBySideRatios.find (sideBySideName (c.numerator, c.denominator));
            printRatio (found != sideBySideRatios.end() ? found->second : 0.0);
            std::printf ("\n");
        }

        void printComparisons() const
        {
            std::printf ("\nRatios of CPU time%-43s  %13s  %13s\n", ":", "run apart", "side by side");
            bool peerHeading = false, othersHeading = false;

            for (const auto& c : comparisons (peerMeasured))
            {
                if (c.denominator.workload == peer && ! std::exchange (peerHeading, true))
                    std::printf ("Kelvaro everything on as a multiple of %s:\n", peerName);

                if (c.denominator.workload != peer && ! std::exchange (othersHeading, true))
                    std::printf ("Kelvaro against itself:\n");

                printComparison (c);
            }
        }
    };
}

/** Takes --instruction-set=sse2|avx2|avx512 out of the arguments, and has the signal processing
    run on that path. Returns false when the name is not one or the processor lacks it.
*/
static bool chooseInstructionSet (int& argc, char** argv)
{
    const std::string option = "--instruction-set=";

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);

        if (argument.rfind (option, 0) != 0)
            continue;

        std::copy (argv + i + 1, argv + argc, argv + i);
        --argc;

        const auto name = argument.substr (option.size());

        for (auto set : { kelvaro::InstructionSet::sse2, kelvaro::InstructionSet::avx2, kelvaro::InstructionSet::avx512 })
            if (name == juce::String (kelvaro::nameOf (set)).toLowerCase().removeCharacters ("-").toStdString())
                return kelvaro::useInstructionSet (set);

        return false;
    }

    return true;
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (! chooseInstructionSet (argc, argv))
    {
        std::fprintf (stderr, "--instruction-set takes sse2, avx2 or avx512, one this processor has\n");
        return 2;
    }

    std::printf ("Kelvaro runs on %s.\n", kelvaro::nameOf (kelvaro::activeInstructionSet()));

    juce::String whyNoPeer;
    const auto withPeer = loadPeer (48000.0, 512, whyNoPeer) != nullptr;

    if (! withPeer)
        std::printf ("%s is left out: %s.\n", peerName, whyNoPeer.toRawUTF8());

    for (auto sampleRate : sampleRates)
        benchmark::RegisterBenchmark (scalarTubeArithmeticName (sampleRate).c_str(), scalarTubeArithmeticOnly, sampleRate)
            ->Unit (benchmark::kMillisecond);

    for (auto set : { kelvaro::InstructionSet::sse2, kelvaro::InstructionSet::avx2, kelvaro::InstructionSet::avx512 })
        if (kelvaro::isSupported (set))
            benchmark::RegisterBenchmark (vectorTubeCurveName (set).c_str(), vectorTubeCurveOnly, set)->Unit (benchmark::kMillisecond);

    for (auto sampleRate : sampleRates)
        for (int numChannels : { 2, 1 })
            for (auto workload : { neutral, filtersOnly, everythingOn, peer })
                for (auto blockSize : blockSizes)
                {
                    if (workload == peer && (numChannels == 1 || ! withPeer))
                        continue;

                    const Configuration configuration { numChannels, workload, blockSize, sampleRate };
                    benchmark::RegisterBenchmark (configuration.name().c_str(), processOneSecond, configuration)
                        ->Unit (benchmark::kMillisecond);
                }

    for (const auto& c : comparisons (withPeer))
        benchmark::RegisterBenchmark (sideBySideName (c.numerator, c.denominator).c_str(), sideBySide, c.numerator, c.denominator)
            ->Unit (benchmark::kMillisecond);

    benchmark::RegisterBenchmark (filtersInFloat, toneFiltersInFloat)->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("oversampler alone, stereo, block 512, 48 kHz", oversamplerOnly, 2)->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("oversampler alone, mono, block 512, 48 kHz", oversamplerOnly, 1)->Unit (benchmark::kMillisecond);

    benchmark::Initialize (&argc, argv);
    CostReporter reporter (withPeer, whyNoPeer.toStdString());
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
