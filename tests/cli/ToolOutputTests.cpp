// Where the kelvaro tool writes: only regular files, never over a device, FIFO or socket; every
// output known to be writable before the first is committed (a read-only file system, as root
// too); and standard output that cannot be written is a failure, a reader that has gone a quiet
// end, as for any Unix tool.

#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kelvaro::test;

namespace
{
    /** What a path is, links not followed: S_IFREG, S_IFIFO, ...; 0 when nothing is there. */
    mode_t kindOf (const juce::File& file)
    {
        struct stat status {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &status) == 0 ? (status.st_mode & S_IFMT) : 0;
    }

    /** Makes a node of a kind at the path; false when this process may not (a device needs root). */
    bool makeNode (const juce::File& file, mode_t kind)
    {
        const auto path = file.getFullPathName().toStdString();

        if (kind == S_IFIFO)
            return ::mkfifo (path.c_str(), 0666) == 0;

        if (kind == S_IFCHR)   // what /dev/null is: a write to it would be lost without a trace
            return ::mknod (path.c_str(), S_IFCHR | 0666, makedev (1, 3)) == 0;

        sockaddr_un address {};
        address.sun_family = AF_UNIX;

        if (path.size() >= sizeof (address.sun_path))
            return false;

        std::copy (path.begin(), path.end(), address.sun_path);
        const auto descriptor = ::socket (AF_UNIX, SOCK_STREAM, 0);
        const auto bound = ::bind (descriptor, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
        ::close (descriptor);
        return bound;
    }

    juce::String kindName (mode_t kind)
    {
        return kind == S_IFIFO ? "a FIFO (named pipe)" : kind == S_IFCHR ? "a character device" : "a socket";
    }

    /** A pipe whose reading end is closed: what `kelvaro ... | head -1` leaves once head is done. */
    struct PipeWithoutReader
    {
        PipeWithoutReader()
        {
            int ends[2];
            EXPECT_EQ (::pipe2 (ends, O_CLOEXEC), 0);
            ::close (ends[0]);
            writeEnd = ends[1];
        }

        ~PipeWithoutReader()   { ::close (writeEnd); }

        int writeEnd = -1;
    };

    bool isRoot()
    {
        return ::geteuid() == 0;
    }
}

TEST (ToolOutputs, ADeviceFifoOrSocketIsNeverReplacedNorWrittenTo)
{
    struct Case
    {
        const char* what;
        const char* node;    // made as each kind, before the run
        const char* named;   // as the message names it
        juce::StringArray arguments;
    };

    const Case cases[] {
        { "render output", "node.wav", "node.wav", { "render", "in.wav", "node.wav" } },
        { "render output through a link", "node.wav", "link.wav", { "render", "in.wav", "link.wav" } },
        { "preset saved by a render", "node.vstpreset", "node.vstpreset",
          { "render", "in.wav", "out.wav", "--save-preset", "node.vstpreset" } },
        { "output in a batch folder", "batch/in.wav", "batch/in.wav", { "render", "--out-dir", "batch", "in.wav" } },
        { "LV2 presets", "node.ttl", "node.ttl", { "presets", "--write-lv2", "node.ttl" } },
        { "one of the presets written", "factory/Kick Punch.vstpreset", "factory/Kick Punch.vstpreset",
          { "presets", "--write", "factory" } },
        { "presets folder", "node", "node", { "presets", "--write", "node" } },
        { "response table", "node.csv", "node.csv", { "response", "--hf", "3", "--csv", "node.csv" } },
    };

    for (const mode_t kind : { (mode_t) S_IFIFO, (mode_t) S_IFSOCK, (mode_t) S_IFCHR })   // a device last: only root may make one
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + " as " + kindName (kind));
            ScratchFolder scratch;
            writeAudioFile (scratch / "in.wav", makeNoise (4800, 2), 48000.0);
            ASSERT_TRUE ((scratch / "out.wav").replaceWithText ("an earlier render"));
            ASSERT_TRUE ((scratch / "batch").createDirectory());
            ASSERT_TRUE ((scratch / "factory").createDirectory());

            if (! makeNode (scratch / c.node, kind))
            {
                ASSERT_EQ (kind, S_IFCHR) << "cannot make " << c.node;
                GTEST_SKIP() << "making a device node needs root";
            }

            makeLink (scratch / "link.wav", "node.wav");
            const auto before = scratch.listing();

            // A FIFO that was opened for writing would keep the tool waiting: 124 from timeout.
            const auto run = runTool (c.arguments, scratch.path(), { "/usr/bin/timeout", "120" });

            EXPECT_EQ (run.exitCode, 2);
            EXPECT_TRUE (run.err.startsWith ("kelvaro: ")) << run.err;
            EXPECT_TRUE (run.err.startsWith ("kelvaro: " + juce::String (c.named) + " is " + kindName (kind)
                                             + ": kelvaro writes only regular files")) << run.err;
            EXPECT_EQ (run.out, "");
            EXPECT_EQ (kindOf (scratch / c.node), kind);
            EXPECT_EQ (scratch.listing(), before);
            EXPECT_EQ ((scratch / "out.wav").loadFileAsString(), "an earlier render");
        }
    }
}

TEST (ToolOutputs, StandardOutputThatCannotBeWrittenIsAFailureAndAReaderThatHasGoneAQuietEnd)
{
    const juce::StringArray commands[] {
        { "presets" },
        { "info" },
        { "--help" },
        { "--version" },
        { "help", "render" },
        { "render", "in.wav", "out.wav", "--bass", "2" },
        { "render", "--out-dir", "batch", "in.wav", "in2.wav", "--jobs", "2" },
        { "response", "--hf", "3", "--csv", "r.csv", "--points", "20" },
        { "presets", "--write", "factory" },
    };

    ScratchFolder scratch;
    writeAudioFile (scratch / "in.wav", makeNoise (4800, 2), 48000.0);
    writeAudioFile (scratch / "in2.wav", makeNoise (4800, 1), 48000.0);

    const auto full = ::open ("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE (full, 0);

    for (const auto& command : commands)
    {
        SCOPED_TRACE (command.joinIntoString (" "));

        const auto fullDisk = runTool (command, scratch.path(), {}, { {}, full });
        EXPECT_EQ (fullDisk.exitCode, 6);
        EXPECT_EQ (fullDisk.err, "kelvaro: cannot write to standard output: No space left on device\n");

        const PipeWithoutReader pipe;
        const auto readerGone = runTool (command, scratch.path(), {}, { {}, pipe.writeEnd });
        EXPECT_EQ (readerGone.exitCode, 141);
        EXPECT_EQ (readerGone.err, "");
    }

    ::close (full);

    // A failure that cannot even be reported keeps its exit code.
    const auto fullError = ::open ("/dev/full", O_WRONLY | O_CLOEXEC);
    const auto unreported = runTool ({ "render", "missing.wav", "out.wav" }, scratch.path(), {}, { {}, -1, fullError });
    EXPECT_EQ (unreported.exitCode, 3);
    ::close (fullError);

    EXPECT_FALSE (scratch.listing().joinIntoString (" ").contains ("_temp")) << scratch.listing().joinIntoString (" ");
}

/* Root writes into any folder whatever its permissions, but not into a read-only file system:
   only making the outputs' temporaries tells, and it must tell before anything is committed.
   The read-only mount is made in a mount namespace of the tool's own.
*/
TEST (ToolOutputs, AReadOnlyFileSystemIsFoundBeforeAnyOutputIsCommitted)
{
    if (! isRoot())
        GTEST_SKIP() << "mounting a read-only file system needs root";

    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        const char* message;
    };

    const Case cases[] {
        { "preset saved after the render", { "render", "in.wav", "out.wav", "--save-preset", "ro/p.vstpreset" },
          "cannot write ro/p.vstpreset: Read-only file system" },
        { "render", { "render", "in.wav", "ro/out.wav" }, "cannot write ro/out.wav: Read-only file system" },
        { "batch folder", { "render", "--out-dir", "ro", "in.wav" }, "cannot write ro/in.wav: Read-only file system" },
        { "batch folder to make", { "render", "--out-dir", "ro/new", "in.wav" }, "cannot create folder ro/new" },
        { "LV2 presets after the preset files", { "presets", "--write", "factory", "--write-lv2", "ro/presets.ttl" },
          "cannot write ro/presets.ttl: Read-only file system" },
        { "table after the chart", { "response", "--hf", "3", "--png", "chart.png", "--csv", "ro/r.csv" },
          "cannot write ro/r.csv: Read-only file system" },
        { "demo", { "demo", "--out-dir", "ro" }, "cannot write ro/bassline.wav: Read-only file system" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScratchFolder scratch;
        writeAudioFile (scratch / "in.wav", makeNoise (4800, 2), 48000.0);
        ASSERT_TRUE ((scratch / "out.wav").replaceWithText ("an earlier render"));
        ASSERT_TRUE ((scratch / "ro").createDirectory());
        const auto before = scratch.listing();

        juce::StringArray command { "/usr/bin/unshare", "--mount", "/bin/sh", "-c",
                                    "mount -t tmpfs -o ro kelvaro-test ro && exec \"$@\"", "sh", toolPath() };
        command.addArray (c.arguments);
        const auto run = runProgram (command, scratch.path());

        if (run.err.contains ("mount: ") || run.err.contains ("unshare: "))
            GTEST_SKIP() << "cannot mount here: " << run.err;

        EXPECT_EQ (run.exitCode, 6);
        EXPECT_TRUE (run.err.contains (c.message)) << run.err;
        EXPECT_EQ (run.out, "");
        EXPECT_EQ ((scratch / "out.wav").loadFileAsString(), "an earlier render");
        EXPECT_EQ (scratch.listing(), before);
    }
}
