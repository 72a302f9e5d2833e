#pragma once

#include <juce_core/juce_core.h>

namespace kelvaro::cli
{

/** Writes text to standard output in one piece (several threads may print; each text stays
    whole). A write that fails stops the command: when the reader of a pipe has gone (EPIPE, as
    with `kelvaro presets | head -1`) quietly, with 128 + SIGPIPE as if the signal had ended the
    tool, as Unix tools end; otherwise (output) with the reason.
*/
void printOut (const juce::String& text);

/** Writes text to standard error in one piece. A failure cannot be reported anywhere: it is
    remembered, and exitCodeAfterWriting() turns a successful run into a failed one.
*/
void printError (const juce::String& text);

/** True once a write to standard output found its reader gone. */
bool outputReaderHasGone();

/** A line of progress kept at the bottom of a terminal on standard error: shown only when
    standard error is a terminal, taken away while anything else is printed and drawn again
    after it, so that messages and summary lines never run into it. An empty text removes it.
*/
void showStatusLine (const juce::String& text);

/** The exit code the tool ends with: the command's, unless it succeeded but something it
    wrote to standard error (or the framework's own logging there) was lost.
*/
int exitCodeAfterWriting (int commandExitCode);

} // namespace kelvaro::cli
