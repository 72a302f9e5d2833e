/*
 * Sends all console text through one lock, so the status line on standard error is erased before
 * each text and drawn again after it, and texts from different threads never interleave. A failed
 * write to standard output stops the command at once, quietly when the pipe's reader has gone; a
 * failed write to standard error is only remembered, and exitCodeAfterWriting turns it into the
 * exit code at the end.
 */
#include "Console.h"
#include "Failure.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <unistd.h>

namespace kelvaro::cli
{

namespace
{
    juce::CriticalSection& consoleLock()
    {
        static juce::CriticalSection lock;
        return lock;
    }

    std::atomic<bool> readerGone { false };
    std::atomic<int> errorStreamFailure { 0 };   // errno of the first failed write to stderr
    juce::String statusLine;                     // guarded by consoleLock()

    /** Writes all bytes, on through interruptions by signals; 0 when done, else the errno. */
    int writeAll (int descriptor, const char* bytes, size_t numBytes)
    {
        while (numBytes > 0)
        {
            const auto written = ::write (descriptor, bytes, numBytes);

            if (written < 0 && errno == EINTR)
                continue;

            // A write of 0 bytes is reported as EIO so the loop cannot spin forever.
            if (written <= 0)
                return written < 0 ? errno : EIO;

            bytes += written;
            numBytes -= (size_t) written;
        }

        return 0;
    }

    bool statusLineIsShown()
    {
        return statusLine.isNotEmpty();
    }

    void writeError (const juce::String& text)
    {
        if (const auto error = writeAll (STDERR_FILENO, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        {
            auto expected = 0;
            // The exchange succeeds only while no error is stored, so only the first failure is
            // kept.
            errorStreamFailure.compare_exchange_strong (expected, error);
        }
    }

    void eraseStatusLine()
    {
        if (statusLineIsShown())
            writeError ("\r\033[K");
    }

    void drawStatusLine()
    {
        if (statusLineIsShown())
            writeError ("\r" + statusLine);
    }

    bool errorIsTerminal()
    {
        static const bool terminal = ::isatty (STDERR_FILENO) != 0;
        return terminal;
    }
}

void printOut (const juce::String& text)
{
    int error = 0;

    {
        const juce::ScopedLock lock (consoleLock());
        eraseStatusLine();
        error = writeAll (STDOUT_FILENO, text.toRawUTF8(), text.getNumBytesAsUTF8());
        drawStatusLine();
    }

    // The lock is released before stopping, and a gone reader is handled before any other error.
    if (error == EPIPE)
    {
        readerGone = true;
        stopQuietly (128 + SIGPIPE);
    }

    if (error != 0)
        fail (exitOutput, "cannot write to standard output: " + juce::String::fromUTF8 (std::strerror (error)));
}

void printError (const juce::String& text)
{
    const juce::ScopedLock lock (consoleLock());
    eraseStatusLine();
    writeError (text);
    drawStatusLine();
}

bool outputReaderHasGone()
{
    return readerGone;
}

void showStatusLine (const juce::String& text)
{
    // When standard error is not a terminal the line stays empty, so erasing and drawing do
    // nothing.
    if (! errorIsTerminal())
        return;

    const juce::ScopedLock lock (consoleLock());

    // An unchanged text is not drawn again, so frequent updates with the same text cost no writes.
    if (text == statusLine)
        return;

    eraseStatusLine();
    statusLine = text;
    drawStatusLine();
}

int exitCodeAfterWriting (int commandExitCode)
{
    // Removes the status line so nothing is left half-drawn when the tool ends.
    showStatusLine ({});

    // The framework logs through std::cerr (a debug build's banner and assertions).
    std::cerr.flush();
    const auto error = errorStreamFailure.load();
    const auto lost = error != 0 || std::cerr.fail();

    // A failing command keeps its own code; a successful one becomes 128 + SIGPIPE when standard
    // error's reader had gone, and exitOutput for any other lost write.
    if (commandExitCode != exitSuccess || ! lost)
        return commandExitCode;

    return error == EPIPE ? 128 + SIGPIPE : exitOutput;
}

} // namespace kelvaro::cli
