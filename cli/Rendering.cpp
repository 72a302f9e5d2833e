/*
 * Renders a batch of audio files through fresh plug-in instances, and checks the inputs before
 * anything is written. checkInputs opens each input to check its channel count, then reads them
 * all through on a pool of threads (runOnThreads) and rethrows the failure with the lowest index.
 * renderAll builds a Batch whose run loop, on the calling thread, sets up FileRenders (input,
 * instance, writer) up to settings.jobs at a time and starts a streaming thread for each. It then
 * waits on someStreamEnded, joins and takes down what has streamed, prints summaries in job order
 * and redraws the progress bar. Failures travel as JobFailure values through failureOf, and the
 * shared givenUp flag plus the destructor's joins keep any streaming thread from outliving what it
 * uses.
 */
#include "Rendering.h"
#include "AudioFiles.h"
#include "Console.h"
#include "Failure.h"
#include "HostedKelvaro.h"
#include "Interruption.h"
#include "NumberText.h"

#include <atomic>
#include <optional>
#include <sched.h>
#include <thread>

namespace kelvaro::cli
{

void applySettings (juce::AudioPluginInstance& instance, const RenderSettings& settings)
{
    // A default juce::File stands for "no --preset file given", so nothing is loaded then.
    if (settings.preset != juce::File())
        loadPreset (instance, settings.preset);

    if (settings.factoryPreset != nullptr)
        applyControls (instance, settings.factoryPreset->settings);

    // Applied last, after the preset file or factory preset, so a control given as an option wins
    // over the same control set by a preset.
    applyControls (instance, settings.controls);
}

int processorsAvailable()
{
    cpu_set_t processors;

    // Pid 0 asks about the calling thread; CPU_COUNT counts the processors in its allowed set, and
    // jmax keeps the result at least 1.
    if (::sched_getaffinity (0, sizeof (processors), &processors) == 0)
        return juce::jmax (1, CPU_COUNT (&processors));

    // Fallback when the affinity query fails; hardware_concurrency may return 0, which jmax turns
    // into 1.
    return juce::jmax (1, (int) std::thread::hardware_concurrency());
}

namespace
{
    using JobFailure = CommandFailure;

    /** A signal, which stops the whole command rather than one job. */
    bool isInterruption (const JobFailure& failure)
    {
        // Exit codes from 128 up are taken as a signal's, following the shell's 128 + signal
        // number.
        return failure.exitCode >= 128;
    }

    /** Runs a function, turning the failure it stops with into a value. */
    template <typename Function>
    std::optional<JobFailure> failureOf (Function&& function)
    {
        // CommandFailure passes through as it is; bad_alloc is caught before std::exception, which
        // it derives from, so it gets its own message. Exceptions of any other type still
        // propagate.
        try
        {
            function();
            return {};
        }
        catch (const CommandFailure& failure)
        {
            return failure;
        }
        catch (const std::bad_alloc&)
        {
            return JobFailure { exitInternal, "kelvaro: internal failure: out of memory" };
        }
        catch (const std::exception& error)
        {
            return JobFailure { exitInternal, "kelvaro: internal failure: " + juce::String (error.what()) };
        }
    }

    void report (const JobFailure& failure)
    {
        // An interruption is not printed per job, because the caller reports it once through
        // failIfInterrupted; an empty message prints nothing.
        if (! isInterruption (failure) && failure.message.isNotEmpty())
            printError (failure.message + "\n");
    }


    /** Runs task (i) for i in [0, count) on up to numThreads threads of their own. Returns the
        failure of the lowest i that failed.
    */
    template <typename Task>
    std::optional<JobFailure> runOnThreads (size_t count, int numThreads, Task&& task)
    {
        // One slot per index, so the failure returned is the lowest index's whatever order the
        // threads finish in.
        std::vector<std::optional<JobFailure>> failures (count);
        // Shared counter: each next++ hands an index to exactly one thread.
        std::atomic<size_t> next { 0 };
        std::vector<std::thread> threads;

        // Starts min(numThreads, count) threads, e.g. 3 jobs with 8 threads starts 3; with no jobs
        // no thread starts and the result is empty.
        for (int i = 0; i < juce::jmin (numThreads, (int) count); ++i)
        {
            threads.emplace_back ([&]
            {
                leaveInterruptionsToTheMainThread();

                // Each thread keeps taking indexes until they run out or a signal arrives; indexes
                // skipped after a signal leave their slot empty.
                for (auto index = next++; index < count && ! wasInterrupted(); index = next++)
                    failures[index] = failureOf ([&] { task (index); });
            });
        }

        // Joined before the slots are read, since the workers write them.
        for (auto& thread : threads)
            thread.join();

        for (auto& failure : failures)
            if (failure.has_value())
                return failure;

        return {};
    }

    juce::String progressBar (double fraction)
    {
        constexpr int width = 32;
        // Clamped to 0..100; e.g. 0.375 gives 37, and 32 * 37 / 100 = 11 filled cells in integer
        // division.
        const auto percent = juce::jlimit (0, 100, (int) (100.0 * fraction));
        const auto filled = width * percent / 100;
        return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled) + "] "
               + juce::String (percent).paddedLeft (' ', 3) + "%";
    }

    juce::String formatSpeed (double audioSeconds, double elapsedSeconds)
    {
        // Guards the division; the words read as "at many times real time" in the summary line.
        if (elapsedSeconds <= 0.0)
            return "many times";

        const auto speed = audioSeconds / elapsedSeconds;
        // From 10x up the speed is shown as a whole number, below it with one decimal: 23.6 gives
        // "24x", 3.14 gives "3.1x".
        return (speed >= 10.0 ? juce::String (juce::roundToInt (speed)) : numberText (speed, 1)) + "x";
    }

    //==============================================================================
    /** One file's render. The message thread sets it up and takes it down; in between, a thread
        of its own streams the file through the instance.
    */
    struct FileRender
    {
        // Keeps references, so the job and its output must outlive the render; Batch holds both
        // from renderAll's caller.
        FileRender (size_t jobIndex, const RenderJob& jobToRender, PendingOutput& outputToWrite)
            : index (jobIndex), job (jobToRender), output (outputToWrite) {}

        const size_t index;
        const RenderJob& job;
        PendingOutput& output;

        std::unique_ptr<AudioFileInput> input;
        std::unique_ptr<juce::AudioPluginInstance> instance;
        std::unique_ptr<AudioFileOutput> writer;
        std::thread thread;

        // Written by the streaming thread and read by showProgress on the message thread, hence
        // atomic.
        std::atomic<juce::int64> framesDone { 0 };
        // Set as the stream's last step, so once the message thread sees it true, failure and
        // elapsedSeconds are complete and join returns promptly.
        std::atomic<bool> streamed { false };
        std::optional<JobFailure> failure;
        double elapsedSeconds = 0.0;
        bool finished = false;   // taken down on the message thread

        double fractionDone() const
        {
            if (finished)
                return 1.0;

            // Before the input is open, or for an empty input, progress reads 0; e.g. 24000 of
            // 48000 frames gives 0.5.
            const auto length = input != nullptr ? input->getLengthInSamples() : 0;
            return length > 0 ? juce::jmin (1.0, (double) framesDone / (double) length) : 0.0;
        }
    };

    /** Opens the input, makes and prepares the instance, and starts the output: on the message
        thread, as the framework's VST3 host requires.
    */
    void setUp (FileRender& render, const RenderSettings& settings)
    {
        render.output.resume();
        render.input = std::make_unique<AudioFileInput> (render.job.input);
        // The input's channel count and rate decide the instance's layout, its preparation and the
        // writer's format.
        const auto channels = render.input->getNumChannels();
        const auto sampleRate = render.input->getSampleRate();

        render.instance = loadKelvaro (settings.bundle, sampleRate, settings.blockSize);
        useChannels (*render.instance, channels, shown (render.job.input));
        applySettings (*render.instance, settings);
        render.instance->setNonRealtime (true);
        render.instance->prepareToPlay (sampleRate, settings.blockSize);

        // The writer is made last, so a failure earlier in set-up leaves no writer to tidy.
        render.writer = std::make_unique<AudioFileOutput> (render.output, sampleRate, channels, settings.floatOutput);
    }

    /** Reads, processes and writes the file block by block: exactly the blocks a host would
        send. Stops when a signal arrives or the batch is given up.
    */
    void streamThrough (FileRender& render, int blockSize, const std::atomic<bool>& givenUp)
    {
        auto& input = *render.input;
        // One buffer of blockSize frames, reused for every block.
        juce::AudioBuffer<float> block (input.getNumChannels(), blockSize);
        juce::MidiBuffer midi;
        const auto label = shown (render.job.output);

        for (;;)
        {
            // Checked before each block, so a signal stops the stream within one block.
            failIfInterrupted (label + " was not written");

            // givenUp is set only by the Batch destructor; stream then leaves this failure
            // unreported.
            if (givenUp)
                stopQuietly (exitInternal);

            // Returns the frames read: blockSize until the tail, then fewer, then 0 at the end.
            const auto numSamples = input.read (block, blockSize);

            if (numSamples == 0)
                return;

            // A view over the frames read, so the last short block is processed at its true
            // length: 1000 frames at 512 go as 512, then 488.
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), input.getNumChannels(), numSamples);
            render.instance->processBlock (view, midi);
            render.writer->write (view, numSamples);
            // Counted after the write, so progress shows only frames written.
            render.framesDone += numSamples;
        }
    }

    void stream (FileRender& render, const RenderSettings& settings, const std::atomic<bool>& givenUp,
                 juce::WaitableEvent& someStreamEnded)
    {
        leaveInterruptionsToTheMainThread();
        const auto started = juce::Time::getMillisecondCounterHiRes();

        // commit runs only after the whole file has streamed; any failure skips it and leaves the
        // output uncommitted.
        render.failure = failureOf ([&]
        {
            streamThrough (render, settings.blockSize, givenUp);
            render.writer->commit();
        });

        // The elapsed time includes the commit.
        render.elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        render.writer.reset();

        // Once the batch is given up, failures are the stop itself and are not printed.
        if (render.failure.has_value() && ! givenUp)
            report (*render.failure);

        // Set after every other field this thread writes, then the run loop is woken at once
        // rather than after its 100 ms wait.
        render.streamed = true;
        someStreamEnded.signal();
    }

    /** The renders of a batch, and the threads streaming them: when the batch ends early (a
        signal, a failure on the message thread), each thread stops at its next block and is
        waited for before anything it uses goes.
    */
    class Batch
    {
    public:
        Batch (const std::vector<RenderJob>& jobsToRender, std::vector<std::unique_ptr<PendingOutput>>& outputsToWrite,
               const RenderSettings& renderSettings)
            : jobs (jobsToRender), outputs (outputsToWrite), settings (renderSettings)
        {
        }

        // Runs when run returns and when it throws (e.g. through failIfInterrupted): givenUp stops
        // each stream at its next block, and each is joined before renders and outputs go.
        ~Batch()
        {
            givenUp = true;

            for (auto& render : renders)
                if (render->thread.joinable())
                    render->thread.join();
        }

        RenderOutcome run()
        {
            // Loops until every job's summary has been handled, in order.
            while (numReported < jobs.size())
            {
                startWhatMayStart();

                // Waits at most 100 ms, so progress is redrawn at least that often; with nothing
                // running there is nothing to wait for.
                if (numRunning > 0)
                    someStreamEnded.wait (100);

                finishWhatHasStreamed();
                reportInOrder();
                showProgress();

                // After a signal no more renders start; the loop ends once the running ones have
                // stopped.
                if (wasInterrupted() && numRunning == 0)
                    break;
            }

            showStatusLine ({});
            // Throws on a signal, with a count of unwritten outputs; otherwise the outcome is
            // returned.
            failIfInterrupted (whatWasNotWritten());
            return outcome();
        }

    private:
        void startWhatMayStart()
        {
            // Starts jobs in order, keeping at most settings.jobs streaming at once.
            while (! wasInterrupted() && numRunning < settings.jobs && renders.size() < jobs.size())
            {
                const auto index = renders.size();
                // Held by unique_ptr, so the reference each thread captures stays valid as renders
                // grows.
                auto& render = *renders.emplace_back (std::make_unique<FileRender> (index, jobs[index], *outputs[index]));
                // A set-up failure is finished at once, never counts as running, and the loop
                // moves to the next job.
                render.failure = failureOf ([&] { setUp (render, settings); });

                if (render.failure.has_value())
                {
                    report (*render.failure);
                    finish (render);
                    continue;
                }

                render.thread = std::thread ([this, &render] { stream (render, settings, givenUp, someStreamEnded); });
                ++numRunning;
            }
        }

        void finishWhatHasStreamed()
        {
            for (auto& render : renders)
            {
                // Skips renders already taken down and those still streaming.
                if (render->finished || ! render->streamed)
                    continue;

                render->thread.join();
                finish (*render);
                --numRunning;
            }
        }

        /** Takes the render down on the message thread; a failed output's temporary goes now. */
        void finish (FileRender& render)
        {
            // The instance may be null when set-up failed before making it.
            if (render.instance != nullptr)
                render.instance->releaseResources();

            render.instance.reset();
            render.writer.reset();
            render.finished = true;

            if (render.failure.has_value())
                outputs[render.index].reset();
        }

        void reportInOrder()
        {
            // Summaries keep job order: if job 1 finishes before job 0, neither prints until job 0
            // has finished.
            while (numReported < renders.size() && renders[numReported]->finished)
            {
                const auto& render = *renders[numReported++];

                // Failed jobs were reported when they failed; --quiet suppresses the summaries.
                if (render.failure.has_value() || settings.quiet)
                    continue;

                // Frames over rate, e.g. 96000 frames at 48000 Hz is 2.0 s; input is set, since a
                // render with no failure got through setUp.
                const auto audioSeconds = (double) render.framesDone / render.input->getSampleRate();
                printOut (shown (render.job.output) + ": rendered " + numberText (audioSeconds, 1) + " s of audio at "
                          + formatSpeed (audioSeconds, render.elapsedSeconds) + " real time\n");
            }
        }

        void showProgress() const
        {
            double done = 0.0;
            int numFinished = 0;

            for (const auto& render : renders)
            {
                // Renders not yet started add nothing; e.g. 4 jobs with one finished and one half
                // done give 1.5 / 4, shown as 37%.
                done += render->fractionDone();
                numFinished += render->finished ? 1 : 0;
            }

            const auto label = jobs.size() == 1 ? shown (jobs.front().output)
                                                : juce::String (numFinished) + " of " + juce::String ((int) jobs.size()) + " files";
            showStatusLine (label + " " + progressBar (done / (double) jobs.size()));
        }

        juce::String whatWasNotWritten() const
        {
            if (jobs.size() == 1)
                return shown (jobs.front().output) + " was not written";

            // Jobs never started are missing from renders and so count as not written: 5 jobs with
            // 2 written gives "3 of 5 outputs were not written".
            const auto written = outcome().numWritten;
            return juce::String ((int) jobs.size() - written) + " of " + juce::String ((int) jobs.size())
                   + " outputs were not written";
        }

        RenderOutcome outcome() const
        {
            RenderOutcome result;

            for (const auto& render : renders)
            {
                // renders are in job order, so exitCode is that of the first failed job.
                if (! render->failure.has_value())
                    ++result.numWritten;
                else if (result.exitCode == 0)
                    result.exitCode = render->failure->exitCode;
            }

            return result;
        }

        const std::vector<RenderJob>& jobs;
        std::vector<std::unique_ptr<PendingOutput>>& outputs;
        const RenderSettings& settings;

        std::vector<std::unique_ptr<FileRender>> renders;   // in the jobs' order, as they start
        juce::WaitableEvent someStreamEnded;
        std::atomic<bool> givenUp { false };
        int numRunning = 0;
        size_t numReported = 0;
    };
}

//==============================================================================
void checkInputs (const std::vector<RenderJob>& jobs, const juce::AudioPluginInstance& probe, int parallelJobs)
{
    // First, sequentially, each input is opened and its channel count checked; the first
    // unsupported one fails at once.
    for (const auto& job : jobs)
    {
        const AudioFileInput input (job.input);
        const auto channels = input.getNumChannels();

        if (! acceptsChannels (probe, channels))
            fail (exitInput, shown (job.input) + ": unsupported channel count " + juce::String (channels)
                                 + " (Kelvaro takes mono or stereo)");
    }

    // Then the whole of each file is read, parallelJobs at a time.
    const auto failure = runOnThreads (jobs.size(), parallelJobs, [&] (size_t index)
    {
        AudioFileInput (jobs[index].input).checkRestIsFinite();
    });

    // A signal takes precedence over a bad file.
    failIfInterrupted ("nothing was written");

    // The lowest-index bad file, so the error matches the jobs' order.
    if (failure.has_value())
        throw *failure;
}

RenderOutcome renderAll (const std::vector<RenderJob>& jobs, std::vector<std::unique_ptr<PendingOutput>>& outputs,
                         const RenderSettings& settings)
{
    jassert (jobs.size() == outputs.size());
    // A temporary Batch: its destructor joins every streaming thread before renderAll returns or
    // its exception leaves.
    return Batch (jobs, outputs, settings).run();
}

} // namespace kelvaro::cli
