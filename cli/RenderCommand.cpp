// kelvaro render: audio files through the hosted plug-in, written as WAV, FLAC or AIFF.

#include "AudioFiles.h"
#include "Commands.h"
#include "Failure.h"
#include "FactoryPresets.h"
#include "HostedKelvaro.h"
#include "InputFiles.h"
#include "Interruption.h"
#include "ProgressBar.h"

#include <iostream>

namespace kelvaro::cli
{

namespace
{
    constexpr int defaultBlockSize = 512;
    constexpr int maximumBlockSize = 65536;

    std::vector<AcceptedOption> renderOptions()
    {
        auto options = controlOptions();
        options.insert (options.end(), {
            { "--out-dir", true }, { "--float", false }, { "--block-size", true }, { "--preset", true },
            { "--save-preset", true }, { "--plugin", true }, { "--quiet", false },
        });
        return options;
    }

    struct RenderJob
    {
        juce::File input, output;
    };

    struct RenderSettings
    {
        host::Settings controls;
        juce::File preset, savePresetTo;   // juce::File() when not given
        const FactoryPreset* factoryPreset = nullptr;   // --preset NAME, when no such file exists
        juce::File bundle;
        int blockSize = defaultBlockSize;
        bool floatOutput = false;
        bool quiet = false;
    };

    juce::File fileFromArgument (const juce::String& argument)
    {
        return argument.isEmpty() ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (argument);
    }

    RenderSettings renderSettingsFrom (const CommandArguments& arguments)
    {
        RenderSettings settings;
        settings.controls = controlsFromOptions (arguments);
        // --preset names a preset file, or else a factory preset.
        const auto preset = arguments.valueOf ("--preset");
        settings.factoryPreset = fileFromArgument (preset).exists() ? nullptr : findFactoryPreset (preset);
        settings.preset = settings.factoryPreset == nullptr ? fileFromArgument (preset) : juce::File();
        settings.savePresetTo = fileFromArgument (arguments.valueOf ("--save-preset"));
        settings.floatOutput = arguments.has ("--float");
        settings.quiet = arguments.has ("--quiet");

        if (arguments.has ("--block-size"))
            settings.blockSize = parseWholeNumber ("--block-size", arguments.valueOf ("--block-size"), 1, maximumBlockSize);

        return settings;
    }

    std::vector<RenderJob> renderJobsFrom (const CommandArguments& arguments)
    {
        const auto& files = arguments.positional();
        std::vector<RenderJob> jobs;

        if (arguments.has ("--out-dir"))
        {
            if (files.isEmpty())
                fail (exitUsage, "render --out-dir DIR needs at least one input file");

            const auto folder = fileFromArgument (arguments.valueOf ("--out-dir"));

            for (const auto& file : files)
            {
                const auto input = fileFromArgument (file);
                jobs.push_back ({ input, folder.getChildFile (input.getFileNameWithoutExtension() + ".wav") });
            }

            return jobs;
        }

        if (files.size() != 2)
            fail (exitUsage, "render takes IN OUT, or --out-dir DIR IN... (see kelvaro help render)");

        const auto output = fileFromArgument (files[1]);

        if (! isAudioOutputName (output))
            fail (exitUsage, "output " + files[1] + " must be a " + audioOutputExtensions + " file (its extension chooses the format)");

        return { { fileFromArgument (files[0]), output } };
    }

    void checkFormatsTakeFloat (const std::vector<RenderJob>& jobs)
    {
        for (const auto& job : jobs)
            if (! canStoreFloat (job.output))
                fail (exitUsage, "--float needs a .wav or .aiff output: FLAC stores whole numbers only (" + shown (job.output) + ")");
    }

    /** A file the command reads or writes, with how messages name it. */
    struct UsedFile
    {
        juce::File file;
        juce::String role;   // "output", "--save-preset", ...
        FileIdentity identity { file };
    };

    /** " (it is in.wav by another path)" when two paths name one file in different words. */
    juce::String otherPathNote (const juce::File& written, const juce::File& read)
    {
        return written == read ? juce::String() : " (it is " + shown (read) + " by another path)";
    }

    std::vector<UsedFile> filesRead (const std::vector<RenderJob>& jobs, const RenderSettings& settings)
    {
        std::vector<UsedFile> read;

        for (const auto& job : jobs)
            read.push_back ({ job.input, "an input file" });

        if (settings.preset != juce::File())
            read.push_back ({ settings.preset, "the preset read with --preset" });

        return read;
    }

    /** The jobs' outputs, in the jobs' order, then the --save-preset file if there is one. */
    std::vector<UsedFile> filesWritten (const std::vector<RenderJob>& jobs, const RenderSettings& settings)
    {
        std::vector<UsedFile> written;

        for (const auto& job : jobs)
            written.push_back ({ job.output, "output" });

        if (settings.savePresetTo != juce::File())
            written.push_back ({ settings.savePresetTo, "--save-preset" });

        return written;
    }

    /** Refuses, before any work is done, a file written over one the render reads (an input, the
        --preset file). Compared as the files the paths lead to, not as text, so links and other
        spellings of a path are seen through.
    */
    void checkNothingReadIsOverwritten (const std::vector<UsedFile>& written, const std::vector<UsedFile>& read)
    {
        for (const auto& output : written)
            for (const auto& input : read)
                if (output.identity == input.identity)
                    fail (exitUsage, output.role + " " + shown (output.file) + " would overwrite " + input.role
                                         + otherPathNote (output.file, input.file));
    }

    /** Refuses, as files too, two outputs that are one file, and a --save-preset file that is an
        output or the --out-dir folder.
    */
    void checkNothingIsWrittenTwice (const std::vector<RenderJob>& jobs, const std::vector<UsedFile>& written,
                                     const juce::File& outputFolder)
    {
        for (size_t i = 0; i < jobs.size(); ++i)
            for (size_t j = i + 1; j < jobs.size(); ++j)
                if (written[i].identity == written[j].identity)
                    fail (exitUsage, shown (jobs[i].input) + " and " + shown (jobs[j].input) + " would both be written to "
                                         + shown (jobs[i].output) + otherPathNote (jobs[i].output, jobs[j].output));

        if (written.size() == jobs.size())
            return;   // no --save-preset

        const auto& preset = written.back();

        for (size_t i = 0; i < jobs.size(); ++i)
            if (preset.identity == written[i].identity)
                fail (exitUsage, "--save-preset " + shown (preset.file) + " would overwrite the output of " + shown (jobs[i].input)
                                     + otherPathNote (preset.file, jobs[i].output));

        if (outputFolder != juce::File() && preset.identity == FileIdentity (outputFolder))
            fail (exitUsage, "--save-preset " + shown (preset.file) + " is the --out-dir folder" + otherPathNote (preset.file, outputFolder));
    }

    /** Refuses outputs that cannot be written, before any work is done. An --out-dir folder that
        does not exist yet is made later, so only its parent is checked.
    */
    void checkOutputsCanBeWritten (const std::vector<RenderJob>& jobs, const juce::File& outputFolder, const juce::File& presetToSave)
    {
        if (outputFolder.existsAsFile())
            fail (exitOutput, "--out-dir " + shown (outputFolder) + " is a file, not a folder");

        if (outputFolder != juce::File() && ! outputFolder.isDirectory())
            checkCanWrite (outputFolder);
        else
            for (const auto& job : jobs)
                checkCanWrite (job.output);

        if (presetToSave != juce::File())
            checkCanWrite (presetToSave);
    }

    //==============================================================================
    /** Opens every input, checks that the plug-in takes its channel count, and reads it through
        once to check that every sample is a finite number, so that a bad file late in a batch is
        found before anything is written.
    */
    void checkInputs (const std::vector<RenderJob>& jobs, const juce::AudioPluginInstance& unprepared)
    {
        for (const auto& job : jobs)
        {
            AudioFileInput input (job.input);
            const auto channels = input.getNumChannels();

            if (! acceptsChannels (unprepared, channels))
                fail (exitInput, shown (job.input) + ": unsupported channel count " + juce::String (channels)
                                     + " (Kelvaro takes mono or stereo)");

            input.checkRestIsFinite();
        }
    }

    void applySettings (juce::AudioPluginInstance& instance, const RenderSettings& settings)
    {
        if (settings.preset != juce::File())
            loadPreset (instance, settings.preset);

        if (settings.factoryPreset != nullptr)
            applyControls (instance, settings.factoryPreset->settings);

        applyControls (instance, settings.controls);
    }

    /** The render's settings as a preset file. Also checks a given preset before any audio is
        rendered.
    */
    juce::MemoryBlock presetWithSettings (juce::AudioPluginInstance& instance, const RenderSettings& settings)
    {
        applySettings (instance, settings);
        return savePresetWithChanges (instance);
    }

    //==============================================================================
    juce::String formatSpeed (double audioSeconds, double elapsedSeconds)
    {
        if (elapsedSeconds <= 0.0)
            return "many times";

        const auto speed = audioSeconds / elapsedSeconds;
        return (speed >= 10.0 ? juce::String (juce::roundToInt (speed)) : juce::String (speed, 1)) + "x";
    }

    /** Reads, processes and writes the file block by block: exactly the blocks a host would send.
        Returns the number of samples rendered.
    */
    juce::int64 streamThrough (AudioFileInput& input, juce::AudioPluginInstance& instance, AudioFileOutput& output,
                               int blockSize, const juce::String& label)
    {
        const auto channels = input.getNumChannels();
        juce::AudioBuffer<float> block (channels, blockSize);
        juce::MidiBuffer midi;
        ProgressBar progress (label, input.getLengthInSamples());
        juce::int64 position = 0;

        for (;;)
        {
            failIfInterrupted (label + " was not written");

            const auto numSamples = input.read (block, blockSize);

            if (numSamples == 0)
                return position;

            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), channels, numSamples);
            instance.processBlock (view, midi);
            output.write (view, numSamples);
            position += numSamples;
            progress.update (position);
        }
    }

    void render (const RenderJob& job, const RenderSettings& settings)
    {
        AudioFileInput input (job.input);
        const auto channels = input.getNumChannels();
        const auto sampleRate = input.getSampleRate();

        // A fresh instance per file, so each one starts from silence as on a new track.
        auto instance = loadKelvaro (settings.bundle, sampleRate, settings.blockSize);
        useChannels (*instance, channels, shown (job.input));
        applySettings (*instance, settings);
        instance->setNonRealtime (true);
        instance->prepareToPlay (sampleRate, settings.blockSize);

        const auto started = juce::Time::getMillisecondCounterHiRes();
        AudioFileOutput output (job.output, sampleRate, channels, settings.floatOutput);
        const auto numSamples = streamThrough (input, *instance, output, settings.blockSize, shown (job.output));
        output.commit();
        instance->releaseResources();

        const auto audioSeconds = (double) numSamples / sampleRate;
        const auto elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

        if (! settings.quiet)
            std::cout << shown (job.output) << ": rendered " << juce::String (audioSeconds, 1) << " s of audio at "
                      << formatSpeed (audioSeconds, elapsedSeconds) << " real time" << std::endl;
    }
}

//==============================================================================
int runRender (const juce::StringArray& args)
{
    const CommandArguments arguments (args, renderOptions(), "render");
    auto settings = renderSettingsFrom (arguments);
    const auto jobs = renderJobsFrom (arguments);

    if (settings.floatOutput)
        checkFormatsTakeFloat (jobs);

    const auto outputFolder = fileFromArgument (arguments.valueOf ("--out-dir"));
    const auto written = filesWritten (jobs, settings);
    checkNothingReadIsOverwritten (written, filesRead (jobs, settings));
    checkNothingIsWrittenTwice (jobs, written, outputFolder);
    checkOutputsCanBeWritten (jobs, outputFolder, settings.savePresetTo);

    settings.bundle = locateBundle (arguments.valueOf ("--plugin"));
    juce::MemoryBlock preset;

    {
        const auto probe = loadKelvaro (settings.bundle, 48000.0, settings.blockSize);
        checkInputs (jobs, *probe);

        if (settings.preset != juce::File() || settings.savePresetTo != juce::File())
            preset = presetWithSettings (*probe, settings);
    }

    if (outputFolder != juce::File() && ! outputFolder.createDirectory())
        fail (exitOutput, "cannot create folder " + shown (outputFolder));

    for (const auto& job : jobs)
        render (job, settings);

    if (settings.savePresetTo != juce::File())
    {
        PendingOutput presetFile (settings.savePresetTo);
        presetFile.writeBytes (preset.getData(), preset.getSize());
        presetFile.commit();
    }

    return exitSuccess;
}

} // namespace kelvaro::cli
