// `kelvaro render --out-dir` with several files at once: each output exactly what the file
// rendered alone gives, a failing file reported while the others complete, every temporary
// removed when a signal stops the batch, and a progress line a terminal can read.

#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace kelvaro::test;

namespace
{
    const juce::StringArray typicalOptions { "--hf", "4.5", "--sub-bass", "8", "--bass", "3", "--tube", "on",
                                             "--saturation", "1.2", "--output", "-4", "--block-size", "100" };

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        return bytes;
    }

    juce::StringArray renderCommand (juce::StringArray files, const juce::StringArray& extra)
    {
        files.insert (0, "render");
        files.addArray (typicalOptions);
        files.addArray (extra);
        return files;
    }

    /** Files of different formats, rates, lengths and channel counts. */
    const std::pair<const char*, int> inputs[] {
        { "a.wav",  SF_FORMAT_WAV | SF_FORMAT_PCM_24 },
        { "b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
        { "c.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT },
        { "d.ogg",  SF_FORMAT_OGG | SF_FORMAT_VORBIS },
        { "e.wav",  SF_FORMAT_WAV | SF_FORMAT_PCM_16 },
    };

    void writeInputs (const ScratchFolder& scratch)
    {
        const double rates[] { 48000.0, 44100.0, 96000.0, 48000.0, 22050.0 };
        int seed = 1;

        for (const auto& [name, format] : inputs)
        {
            const auto rate = rates[seed - 1];
            writeAudioFile (scratch / name, makeNoise ((int) (rate * (0.3 + 0.1 * seed)), 1 + seed % 2, 0.3f, seed), rate, format);
            ++seed;
        }
    }

    juce::String stemOf (const juce::String& name)
    {
        return name.upToLastOccurrenceOf (".", false, false);
    }

    bool hasTemporaries (const ScratchFolder& scratch)
    {
        return scratch.listing().joinIntoString ("\n").contains ("_temp");
    }
}

TEST (BatchRender, EachOutputIsByteForByteWhatRenderingItsFileAloneWrites)
{
    ScratchFolder scratch;
    writeInputs (scratch);
    juce::StringArray names;

    for (const auto& [name, format] : inputs)
    {
        names.add (name);
        const auto alone = runTool (renderCommand ({ name, "alone-" + stemOf (name) + ".wav" }, {}), scratch.path());
        ASSERT_EQ (alone.exitCode, 0) << alone.err;
    }

    // Anything in a file that tells when it was written would differ from here on.
    juce::Thread::sleep (1100);

    for (const auto* jobs : { "1", "2", "5" })
    {
        SCOPED_TRACE (juce::String ("--jobs ") + jobs);
        const auto folder = juce::String ("batch-") + jobs;
        juce::StringArray files { "--out-dir", folder };
        files.addArray (names);

        const auto batch = runTool (renderCommand (files, { "--jobs", jobs }), scratch.path());
        ASSERT_EQ (batch.exitCode, 0) << batch.err;
        EXPECT_EQ (batch.err, "");

        // One summary line per file, in the order given, whichever finished first.
        const auto lines = juce::StringArray::fromLines (batch.out.trimEnd());
        ASSERT_EQ (lines.size(), names.size()) << batch.out;

        for (int i = 0; i < names.size(); ++i)
        {
            const auto stem = stemOf (names[i]);
            EXPECT_TRUE (lines[i].startsWith (folder + "/" + stem + ".wav: rendered ")) << lines[i];
            EXPECT_EQ (bytesOf (scratch / (folder + "/" + stem + ".wav")), bytesOf (scratch / ("alone-" + stem + ".wav"))) << stem;
        }
    }

    EXPECT_FALSE (hasTemporaries (scratch));
}

TEST (BatchRender, AFileThatFailsIsReportedTheOthersCompleteAndTheExitCodeIsItsOwn)
{
    ScratchFolder scratch;
    writeAudioFile (scratch / "a.wav", makeNoise (4800, 2, 0.5f, 1), 48000.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    writeAudioFile (scratch / "c.wav", makeNoise (9600, 1, 0.5f, 2), 48000.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

    // Finite, but 30 dB of INPUT takes it past the largest float: that render stops.
    auto loud = makeNoise (4800, 2, 0.1f, 3);
    loud.setSample (0, 2000, 3.0e38f);
    writeAudioFile (scratch / "loud.wav", loud, 48000.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

    for (const auto* name : { "a.wav", "c.wav" })
    {
        const auto alone = runTool ({ "render", name, juce::String ("alone-") + name, "--input", "30", "--output", "-30", "--float" },
                                    scratch.path());
        ASSERT_EQ (alone.exitCode, 0) << alone.err;
    }

    juce::Thread::sleep (1100);   // so that a time stamp in a file would differ

    const auto batch = runTool ({ "render", "--out-dir", "batch", "a.wav", "loud.wav", "c.wav", "--jobs", "2", "--input", "30",
                                  "--output", "-30", "--float", "--save-preset", "used.vstpreset" },
                                scratch.path());

    EXPECT_EQ (batch.exitCode, 6);
    EXPECT_TRUE (batch.err.startsWith ("kelvaro: cannot write batch/loud.wav: in the render, frame 2000, channel 1 is infinity"))
        << batch.err;
    EXPECT_EQ (juce::StringArray::fromLines (batch.err.trimEnd()).size(), 1) << batch.err;

    const auto lines = juce::StringArray::fromLines (batch.out.trimEnd());
    ASSERT_EQ (lines.size(), 2) << batch.out;
    EXPECT_TRUE (lines[0].startsWith ("batch/a.wav: rendered")) << lines[0];
    EXPECT_TRUE (lines[1].startsWith ("batch/c.wav: rendered")) << lines[1];

    EXPECT_EQ (bytesOf (scratch / "batch/a.wav"), bytesOf (scratch / "alone-a.wav"));
    EXPECT_EQ (bytesOf (scratch / "batch/c.wav"), bytesOf (scratch / "alone-c.wav"));
    EXPECT_FALSE ((scratch / "batch/loud.wav").exists());
    EXPECT_TRUE ((scratch / "used.vstpreset").existsAsFile()) << "the settings the written files were rendered with";
    EXPECT_FALSE (hasTemporaries (scratch));
}

TEST (BatchRender, ASignalStopsEveryFileAndRemovesEveryTemporary)
{
    ScratchFolder scratch;
    juce::StringArray command { "render", "--out-dir", "batch", "--jobs", "2", "--block-size", "4", "--tube", "on" };

    for (int i = 0; i < 4; ++i)
    {
        const auto name = "long" + juce::String (i) + ".wav";
        writeAudioFile (scratch / name, makeNoise (48000 * 60, 2, 0.3f, i + 1), 48000.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        command.add (name);
    }

    const auto before = scratch.listing();

    for (const auto& [signalNumber, exitCode, message] : { std::tuple { SIGINT, 130, "interrupted; 4 of 4 outputs were not written" },
                                                           std::tuple { SIGTERM, 143, "interrupted by SIGTERM; 4 of 4 outputs were not written" },
                                                           std::tuple { SIGUSR1, 138, "interrupted by SIGUSR1; 4 of 4 outputs were not written" } })
    {
        SCOPED_TRACE (message);
        auto render = startTool (command, scratch.path());

        // Every output's temporary is made before the first file is rendered; then give the
        // first two files time to be under way.
        for (int waited = 0; ! hasTemporaries (scratch) && waited < 60000; waited += 5)
            juce::Thread::sleep (5);

        ASSERT_TRUE (hasTemporaries (scratch)) << "the batch never started";
        juce::Thread::sleep (300);
        render.sendSignal (signalNumber);
        const auto run = render.wait();

        EXPECT_EQ (run.exitCode, exitCode);
        EXPECT_EQ (run.err, juce::String ("kelvaro: ") + message + "\n");
        EXPECT_EQ (run.out, "");

        // The folder it made is gone again with the temporaries in it.
        EXPECT_EQ (scratch.listing(), before);
    }
}

TEST (BatchRender, ATerminalSeesOneProgressLineThatGivesWayToMessagesAndIsClearedAtTheEnd)
{
    ScratchFolder scratch;
    writeInputs (scratch);

    const auto terminal = ::posix_openpt (O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE (terminal, 0);
    ASSERT_EQ (::grantpt (terminal), 0);
    ASSERT_EQ (::unlockpt (terminal), 0);
    const auto screen = ::open (::ptsname (terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE (screen, 0);

    // What the terminal shows, read as it comes so that the tool never waits on a full terminal.
    juce::MemoryOutputStream shown;
    std::thread reader ([&]
    {
        char bytes[4096];

        for (ssize_t n; (n = ::read (terminal, bytes, sizeof (bytes))) > 0;)
            shown.write (bytes, (size_t) n);
    });

    juce::StringArray command { "render", "--out-dir", "batch", "--jobs", "2", "--block-size", "8", "--tube", "on",
                                "a.wav", "b.flac", "c.aiff", "d.ogg", "e.wav", "missing.wav" };
    auto withMissingFile = runTool (command, scratch.path(), {}, { {}, -1, screen });
    command.removeString ("missing.wav");
    const auto run = runTool (command, scratch.path(), {}, { {}, -1, screen });

    ::close (screen);   // the reader sees the end once no one holds the terminal open
    reader.join();
    ::close (terminal);

    EXPECT_EQ (withMissingFile.exitCode, 3);
    ASSERT_EQ (run.exitCode, 0);
    EXPECT_EQ (juce::StringArray::fromLines (run.out.trimEnd()).size(), 5) << run.out;

    // (A debug build of the framework announces itself there too.)
    const auto text = shown.toString().replace (juce::SystemStats::getJUCEVersion() + "\r\n", {});
    EXPECT_TRUE (text.startsWith ("kelvaro: missing.wav: no such file\r\n")) << text;
    EXPECT_TRUE (text.contains ("\r5 of 5 files [################################] 100%")) << text;
    EXPECT_TRUE (text.endsWith ("\r\033[K")) << text;
}
