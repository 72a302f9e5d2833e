/*
 * Runs programs for the command-line tests and handles the audio files, folders and links around
 * them. spawn builds an argument list and an environment merged from the test's own and the
 * setting's entries, then sends stdout and stderr to two separate files. StartedProgram owns those
 * files and the child's pid; wait reaps the child once and reads both files back, taking framework
 * banners out of stderr. runProgram, runTool and startTool put an optional launcher and the tool's
 * path in front of the arguments. The rest writes and reads audio through libsndfile, runs the
 * processor in-process for comparison, and prepares scratch folders, links and patched WAV
 * headers.
 */
#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelvaro::test
{

namespace
{
    /** Starts a program in a folder with stdout and stderr sent to two files (juce::ChildProcess
        would merge the two streams, and the tests need to tell them apart). -1 when it cannot.
    */
    /** The test's environment with the setting's entries put in. */
    std::vector<std::string> environmentWith (const juce::StringArray& entries)
    {
        std::vector<std::string> environment;

        for (auto** variable = environ; *variable != nullptr; ++variable)
        {
            const juce::String existing (*variable);
            // The name keeps its '=' so that an entry replaces only a variable of exactly that
            // name: for "HOME=/a" the name is "HOME=", which an entry "HOME=/tmp" starts with and
            // "HOMEDIR=x" does not.
            const auto name = existing.upToFirstOccurrenceOf ("=", true, false);

            if (! std::any_of (entries.begin(), entries.end(), [&] (const juce::String& entry) { return entry.startsWith (name); }))
                environment.push_back (*variable);
        }

        // Entries go after the kept variables, so an entry also adds a variable the test did not
        // have.
        for (const auto& entry : entries)
            environment.push_back (entry.toStdString());

        return environment;
    }

    // Each pointer points into its string's buffer, and a null pointer ends the list as argv and
    // envp require; the pointers stay valid only while `strings` lives unresized, so spawn keeps
    // both vectors until posix_spawnp returns.
    std::vector<char*> pointersTo (std::vector<std::string>& strings)
    {
        std::vector<char*> pointers;

        for (auto& s : strings)
            pointers.push_back (s.data());

        pointers.push_back (nullptr);
        return pointers;
    }

    // A descriptor of 0 or more is duplicated onto the target in the child, so the caller's own
    // descriptor stays open. Otherwise the child opens the capture file itself, created or
    // truncated with mode 0644, so a run never sees an earlier run's output.
    void sendTo (posix_spawn_file_actions_t& actions, int target, int descriptor, const juce::File& file)
    {
        if (descriptor >= 0)
            posix_spawn_file_actions_adddup2 (&actions, descriptor, target);
        else
            posix_spawn_file_actions_addopen (&actions, target, file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }

    pid_t spawn (const juce::StringArray& command, const juce::File& folder, const juce::File& outFile, const juce::File& errFile,
                 const ProgramSetting& setting)
    {
        std::vector<std::string> strings;

        for (const auto& argument : command)
            strings.push_back (argument.toStdString());

        auto argv = pointersTo (strings);
        auto environment = environmentWith (setting.environment);
        auto envp = pointersTo (environment);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // The folder change happens only in the child, so relative paths in the arguments resolve
        // against `folder` while the test keeps its own working directory.
        posix_spawn_file_actions_addchdir_np (&actions, folder.getFullPathName().toRawUTF8());
        // With stdin on /dev/null, the tool never waits on the test runner's input and never
        // consumes it.
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        sendTo (actions, STDOUT_FILENO, setting.standardOutput, outFile);
        sendTo (actions, STDERR_FILENO, setting.standardError, errFile);

        // With no signal blocked, as a shell starts a program (the mask would be inherited).
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        sigset_t none;
        sigemptyset (&none);
        posix_spawnattr_setsigmask (&attributes, &none);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK);

        pid_t pid = 0;
        const auto spawned = posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);
        // posix_spawnp returns 0 or an error number; -1 marks a program that never started, which
        // every other member checks through pid > 0.
        return spawned == 0 ? pid : -1;
    }

    /** Debug builds of the framework announce themselves on stderr ("JUCE v7.0.5"), once for the
        tool and once for each plug-in instance it loads. That is not the tool's output.
    */
    juce::String withoutFrameworkBanners (const juce::String& text)
    {
        // The banner is the version text plus a newline, and every copy of it goes: a tool that
        // loaded two plug-in instances prints three, while its other stderr text keeps its order.
        const auto banner = juce::SystemStats::getJUCEVersion() + "\n";
        auto result = text;

        while (result.contains (banner))
            result = result.replaceFirstOccurrenceOf (banner, {});

        return result;
    }

    // The launcher comes first, so it is the program looked up: launcher {"prlimit", "--fsize=0"}
    // with arguments {"in.wav"} gives prlimit, --fsize=0, the tool path, in.wav.
    juce::StringArray toolCommand (const juce::StringArray& arguments, const juce::StringArray& launcher)
    {
        auto command = launcher;
        command.add (KELVARO_CLI);
        command.addArray (arguments);
        return command;
    }
}

// out and err are declared before pid, so both temporary files exist before spawn hands their
// paths to the child.
StartedProgram::StartedProgram (const juce::StringArray& command, const juce::File& folder, const ProgramSetting& setting)
    : out ("out.txt"), err ("err.txt"),
      pid (spawn (command, folder, out.getFile(), err.getFile(), setting))
{
}

// Waiting here reaps the child before the TemporaryFile members are destroyed, so their files are
// not removed while the program may still write them.
StartedProgram::~StartedProgram()
{
    if (pid > 0)
        wait();
}

void StartedProgram::interrupt() const
{
    sendSignal (SIGINT);
}

void StartedProgram::sendSignal (int signalNumber) const
{
    // The guard skips a program that never started or was already reaped; kill with -1 would
    // signal every process the test may signal.
    if (pid > 0)
        kill (pid, signalNumber);
}

ToolRun StartedProgram::wait()
{
    ToolRun run;

    if (pid > 0)
    {
        int status = 0;
        waitpid (pid, &status, 0);
        // With pid reset, a second wait() or the destructor skips waitpid and only rereads the
        // files.
        pid = -1;
        // This follows the shell convention: a normal exit gives its status and a death by signal
        // gives 128 plus the signal, so a tool stopped by SIGINT (2) reports 130.
        run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }

    run.out = out.getFile().loadFileAsString();
    run.err = withoutFrameworkBanners (err.getFile().loadFileAsString());
    return run;
}

ToolRun runProgram (const juce::StringArray& command, const juce::File& folder, const ProgramSetting& setting)
{
    // The temporary's destructor runs after wait() has set pid to -1, so it does not wait a second
    // time.
    return StartedProgram (command, folder, setting).wait();
}

ToolRun runTool (const juce::StringArray& arguments, const juce::File& folder, const juce::StringArray& launcher,
                 const ProgramSetting& setting)
{
    return runProgram (toolCommand (arguments, launcher), folder, setting);
}

StartedProgram startTool (const juce::StringArray& arguments, const juce::File& folder, const ProgramSetting& setting)
{
    // StartedProgram cannot be moved; returning this prvalue compiles because C++17 builds it
    // directly in the caller.
    return StartedProgram (toolCommand (arguments, {}), folder, setting);
}

juce::String toolPath()
{
    return KELVARO_CLI;
}

juce::StringArray factoryPresetNames()
{
    juce::StringArray names;

    for (const auto& file : juce::File (KELVARO_FACTORY_PRESETS).findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        names.add (file.getFileNameWithoutExtension());

    // sort(false) is case-sensitive, giving a fixed order for comparisons.
    names.sort (false);
    return names;
}

//==============================================================================
ScratchFolder::ScratchFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("kelvaro-tool-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()), {}, false))
{
    // A random 64-bit hex suffix plus getNonexistentChildFile gives each test a folder of its own.
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    folder.deleteRecursively();
}

juce::StringArray ScratchFolder::listing() const
{
    juce::StringArray names;

    // Symlinks are not followed, so a link to "." is listed once and not walked into.
    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        names.add (entry.getRelativePathFrom (folder));

    names.sort (false);
    return names;
}

//==============================================================================
juce::StringArray optionsFor (const host::Settings& controls)
{
    juce::StringArray options;

    for (const auto& control : controls)
    {
        options.add ("--" + juce::String (control.parameter->controlName));
        // A switch prints "on" for any non-zero value; other controls use juce::String's float
        // text, e.g. 4.5 gives "4.5".
        options.add (control.parameter->isSwitch ? (control.value != 0.0f ? "on" : "off") : juce::String (control.value));
    }

    return options;
}

juce::AudioBuffer<float> processDirectly (const juce::AudioBuffer<float>& input, double sampleRate,
                                          int blockSize, const host::Settings& controls)
{
    auto processor = makePreparedProcessor (sampleRate, blockSize, input.getNumChannels());

    setParameters (*processor, controls);

    auto output = input;
    processInBlocks (*processor, output, blockSize);
    return output;
}

namespace
{
    struct SoundFileCloser
    {
        // As SoundFile's deleter, it closes the file on every way out of a function, including the
        // early returns of ASSERT_ macros.
        void operator() (SNDFILE* file) const noexcept   { sf_close (file); }
    };

    using SoundFile = std::unique_ptr<SNDFILE, SoundFileCloser>;
    using Float = juce::AudioData::Format<juce::AudioData::Float32, juce::AudioData::NativeEndian>;

    int bitsPerSampleOf (int format)
    {
        // The submask keeps the encoding and drops the container, so SF_FORMAT_WAV |
        // SF_FORMAT_PCM_24 gives 24.
        switch (format & SF_FORMAT_SUBMASK)
        {
            case SF_FORMAT_PCM_16:  return 16;
            case SF_FORMAT_PCM_24:  return 24;
            case SF_FORMAT_FLOAT:   return 32;
            default:                return 0;
        }
    }
}

void writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int format)
{
    SF_INFO info {};
    // libsndfile takes an integer rate, so 44100.5 is written as 44100.
    info.samplerate = (int) sampleRate;
    info.channels = audio.getNumChannels();
    info.format = format;

    SoundFile sound (sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info));
    ASSERT_NE (sound, nullptr) << sf_strerror (nullptr);

    // libsndfile takes interleaved frames, so 2 channels of 100 samples need 200 floats.
    std::vector<float> interleaved ((size_t) (audio.getNumSamples() * audio.getNumChannels()));
    juce::AudioData::interleaveSamples (juce::AudioData::NonInterleavedSource<Float> { audio.getArrayOfReadPointers(), audio.getNumChannels() },
                                        juce::AudioData::InterleavedDest<Float> { interleaved.data(), audio.getNumChannels() },
                                        audio.getNumSamples());
    // The count is in frames, one sample per channel, hence the comparison with getNumSamples.
    ASSERT_EQ (sf_writef_float (sound.get(), interleaved.data(), audio.getNumSamples()), audio.getNumSamples());
}

AudioFileContents readAudioFile (const juce::File& file, sf_count_t firstFrame, sf_count_t numFrames)
{
    SF_INFO info {};
    SoundFile sound (sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info));
    AudioFileContents contents;

    // A file that cannot be opened gives a non-fatal failure and empty contents with sample rate
    // 0.
    if (sound == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFullPathName() << ": " << sf_strerror (nullptr);
        return contents;
    }

    // A negative count reads to the end: from frame 100 of a 1000-frame file, 900 frames.
    if (numFrames < 0)
        numFrames = info.frames - firstFrame;

    EXPECT_EQ (sf_seek (sound.get(), firstFrame, SEEK_SET), firstFrame) << file.getFullPathName();
    std::vector<float> interleaved ((size_t) (numFrames * info.channels));
    const auto numRead = (int) sf_readf_float (sound.get(), interleaved.data(), numFrames);
    EXPECT_EQ (numRead, numFrames) << file.getFullPathName();

    // The buffer is sized to the frames actually read, so a short read returns no unfilled
    // samples.
    contents.audio.setSize (info.channels, numRead);
    juce::AudioData::deinterleaveSamples (juce::AudioData::InterleavedSource<Float> { interleaved.data(), info.channels },
                                          juce::AudioData::NonInterleavedDest<Float> { contents.audio.getArrayOfWritePointers(), info.channels },
                                          numRead);
    contents.sampleRate = info.samplerate;
    contents.container = info.format & SF_FORMAT_TYPEMASK;
    contents.bitsPerSample = bitsPerSampleOf (info.format);
    contents.isFloat = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
    contents.totalFrames = info.frames;
    return contents;
}

void makeLink (const juce::File& link, const juce::String& target)
{
    // The target is stored as given, so a relative target resolves from the link's folder; an
    // existing file at `link` makes symlink fail.
    ASSERT_EQ (symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0) << link.getFullPathName();
}

void setWavSampleRate (const juce::File& wav, juce::uint32 sampleRate)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (wav.loadFileAsData (bytes));

    // The rate follows the chunk's ID and size, the format tag and the channel count.
    const auto* begin = static_cast<const char*> (bytes.getData());
    const std::string id ("fmt ");
    // When "fmt " is absent, std::search returns the end and fmt equals the size, which the next
    // check rejects.
    const auto fmt = (int) (std::search (begin, begin + bytes.getSize(), id.begin(), id.end()) - begin);
    // ID (4), size (4), format tag (2) and channel count (2) put the rate at fmt + 12; the check
    // ensures its four bytes fit in the file.
    ASSERT_LT (fmt + 16, (int) bytes.getSize());
    // WAV stores the rate little-endian, so a big-endian host swaps it before the raw byte copy.
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (sampleRate);
    bytes.copyFrom (&littleEndian, fmt + 12, 4);
    ASSERT_TRUE (wav.replaceWithData (bytes.getData(), bytes.getSize()));
}

} // namespace kelvaro::test
