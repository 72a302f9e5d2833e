// kelvaro render: audio files through the hosted plug-in, written as WAV, FLAC or AIFF.

#include "AudioFiles.h"
#include "Commands.h"
#include "Failure.h"
#include "FactoryPresets.h"
#include "HostedKelvaro.h"
#include "InputFiles.h"
#include "Rendering.h"

namespace kelvaro::cli
{

namespace
{
    constexpr int maximumBlockSize = 65536;
    constexpr int maximumJobs = 256;

    std::vector<AcceptedOption> renderOptions()
    {
        auto options = controlOptions();
        options.insert (options.end(), {
            { "--out-dir", true }, { "--float", false }, { "--block-size", true }, { "--preset", true },
            { "--save-preset", true }, { "--plugin", true }, { "--quiet", false }, { "--jobs", true },
        });
        return options;
    }

    juce::File fileFromArgument (const juce::String& argument)
    {
        return argument.isEmpty() ? juce::File() : startingFolder().getChildFile (argument);
    }

    /** The settings, and where --save-preset writes them (juce::File() when not given). */
    RenderSettings renderSettingsFrom (const CommandArguments& arguments, juce::File& savePresetTo)
    {
        RenderSettings settings;
        settings.controls = controlsFromOptions (arguments);
        // --preset names a preset file, or else a factory preset.
        const auto preset = arguments.valueOf ("--preset");
        settings.factoryPreset = fileFromArgument (preset).exists() ? nullptr : findFactoryPreset (preset);
        settings.preset = settings.factoryPreset == nullptr ? fileFromArgument (preset) : juce::File();
        savePresetTo = fileFromArgument (arguments.valueOf ("--save-preset"));
        settings.floatOutput = arguments.has ("--float");
        settings.quiet = arguments.has ("--quiet");

        if (arguments.has ("--block-size"))
            settings.blockSize = parseWholeNumber ("--block-size", arguments.valueOf ("--block-size"), 1, maximumBlockSize);

        settings.jobs = arguments.has ("--jobs") ? parseWholeNumber ("--jobs", arguments.valueOf ("--jobs"), 1, maximumJobs)
                                                 : processorsAvailable();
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
    std::vector<UsedFile> filesWritten (const std::vector<RenderJob>& jobs, const juce::File& savePresetTo)
    {
        std::vector<UsedFile> written;

        for (const auto& job : jobs)
            written.push_back ({ job.output, "output" });

        if (savePresetTo != juce::File())
            written.push_back ({ savePresetTo, "--save-preset" });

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

    /** Refuses outputs that cannot be written, before any work is done: a missing folder, and a
        target that is a folder, device, FIFO or socket. An --out-dir folder that does not exist
        yet is made later, so only its parent is checked.
    */
    void checkOutputsCanBeWritten (const std::vector<RenderJob>& jobs, const juce::File& outputFolder, const juce::File& presetToSave)
    {
        if (outputFolder != juce::File())
            OutputFolder::checkOnly (outputFolder);

        if (outputFolder == juce::File() || isFolder (outputFolder))
            for (const auto& job : jobs)
                checkCanWrite (job.output);

        if (presetToSave != juce::File())
            checkCanWrite (presetToSave);
    }

    /** The render's settings as a preset file. Also checks a given preset before any audio is
        rendered.
    */
    juce::MemoryBlock presetWithSettings (juce::AudioPluginInstance& instance, const RenderSettings& settings)
    {
        applySettings (instance, settings);
        return savePresetWithChanges (instance);
    }

    /** Every output's temporary file, made before anything is rendered, so that an output that
        cannot be written (a read-only file system, a folder the user may not write to) is found
        before the first one is committed. They are set aside until their files' turns.
    */
    std::vector<std::unique_ptr<PendingOutput>> makeOutputs (const std::vector<RenderJob>& jobs)
    {
        std::vector<std::unique_ptr<PendingOutput>> outputs;

        for (const auto& job : jobs)
        {
            outputs.push_back (std::make_unique<PendingOutput> (job.output));
            outputs.back()->setAside();
        }

        return outputs;
    }

    std::unique_ptr<PendingOutput> makePresetOutput (const juce::File& file, const juce::MemoryBlock& preset)
    {
        if (file == juce::File())
            return {};

        auto output = std::make_unique<PendingOutput> (file);
        output->writeBytes (preset.getData(), preset.getSize());
        return output;
    }
}

//==============================================================================
int runRender (const juce::StringArray& args)
{
    const CommandArguments arguments (args, renderOptions(), "render");
    juce::File savePresetTo;
    auto settings = renderSettingsFrom (arguments, savePresetTo);
    const auto jobs = renderJobsFrom (arguments);

    if (settings.floatOutput)
        checkFormatsTakeFloat (jobs);

    const auto outputFolder = fileFromArgument (arguments.valueOf ("--out-dir"));
    const auto written = filesWritten (jobs, savePresetTo);
    checkNothingReadIsOverwritten (written, filesRead (jobs, settings));
    checkNothingIsWrittenTwice (jobs, written, outputFolder);
    checkOutputsCanBeWritten (jobs, outputFolder, savePresetTo);

    settings.bundle = locateBundle (arguments.valueOf ("--plugin"));
    settings.jobs = juce::jmin (settings.jobs, (int) jobs.size());
    juce::MemoryBlock preset;

    {
        const auto probe = loadKelvaro (settings.bundle, 48000.0, settings.blockSize);
        checkInputs (jobs, *probe, settings.jobs);

        if (settings.preset != juce::File() || savePresetTo != juce::File())
            preset = presetWithSettings (*probe, settings);
    }

    const OutputFolder folder (outputFolder);
    auto outputs = makeOutputs (jobs);
    const auto presetOutput = makePresetOutput (savePresetTo, preset);

    const auto outcome = renderAll (jobs, outputs, settings);

    // The settings the written files were rendered with.
    if (presetOutput != nullptr && outcome.numWritten > 0)
        presetOutput->commit();

    return outcome.exitCode;
}

} // namespace kelvaro::cli
