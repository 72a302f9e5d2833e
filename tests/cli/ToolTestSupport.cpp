#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kelvaro::test
{

namespace
{
    /** Starts a program in a folder with stdout and stderr sent to two files. juce::ChildProcess
        would merge the two streams, and the tests need to tell them apart.
    */
    int spawnAndWait (const juce::StringArray& command, const juce::File& folder,
                      const juce::File& outFile, const juce::File& errFile)
    {
        std::vector<std::string> strings;

        for (const auto& argument : command)
            strings.push_back (argument.toStdString());

        std::vector<char*> argv;

        for (auto& s : strings)
            argv.push_back (s.data());

        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addchdir_np (&actions, folder.getFullPathName().toRawUTF8());
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

        pid_t pid = 0;
        const auto spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);

        if (spawned != 0)
            return -1;

        int status = 0;
        waitpid (pid, &status, 0);
        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }
}

/** Debug builds of the framework announce themselves on stderr ("JUCE v7.0.5"), once for the
    tool and once for each plug-in instance it loads. That is not the tool's output.
*/
static juce::String withoutFrameworkBanners (const juce::String& text)
{
    const auto banner = juce::SystemStats::getJUCEVersion() + "\n";
    auto result = text;

    while (result.contains (banner))
        result = result.replaceFirstOccurrenceOf (banner, {});

    return result;
}

ToolRun runTool (const juce::StringArray& arguments, const juce::File& folder, const juce::StringArray& launcher)
{
    juce::TemporaryFile out ("out.txt"), err ("err.txt");

    auto command = launcher;
    command.add (KELVARO_CLI);
    command.addArray (arguments);

    ToolRun run;
    run.exitCode = spawnAndWait (command, folder, out.getFile(), err.getFile());
    run.out = out.getFile().loadFileAsString();
    run.err = withoutFrameworkBanners (err.getFile().loadFileAsString());
    return run;
}

//==============================================================================
ScratchFolder::ScratchFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("kelvaro-tool-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()), {}, false))
{
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    folder.deleteRecursively();
}

juce::StringArray ScratchFolder::listing() const
{
    juce::StringArray names;

    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
        names.add (entry.getRelativePathFrom (folder));

    names.sort (false);
    return names;
}

//==============================================================================
juce::StringArray optionsFor (const Controls& controls)
{
    juce::StringArray options;

    for (const auto& control : controls)
    {
        const auto* parameter = findParameterSpec (control.name);
        options.add ("--" + juce::String (control.name));
        options.add (parameter != nullptr && parameter->isSwitch ? (control.value != 0.0f ? "on" : "off") : juce::String (control.value));
    }

    return options;
}

juce::AudioBuffer<float> processDirectly (const juce::AudioBuffer<float>& input, double sampleRate,
                                          int blockSize, const Controls& controls)
{
    auto processor = makePreparedProcessor (sampleRate, blockSize, input.getNumChannels());

    for (const auto& control : controls)
        setParameter (*processor, findParameterSpec (control.name)->id, control.value);

    auto output = input;
    processInBlocks (*processor, output, blockSize);
    return output;
}

void writeAudioFile (const juce::File& file, juce::AudioFormat& format, const juce::AudioBuffer<float>& audio,
                     double sampleRate, int bitsPerSample)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(),
                                                                             bitsPerSample, {}, 0));
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    ASSERT_NE (writer, nullptr);
    stream.release();   // owned by the writer
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

AudioFileContents readAudioFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    AudioFileContents contents;

    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        return contents;
    }

    contents.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&contents.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    contents.sampleRate = reader->sampleRate;
    contents.bitsPerSample = (int) reader->bitsPerSample;
    contents.isFloat = reader->usesFloatingPointData;
    return contents;
}

} // namespace kelvaro::test
