#pragma once

#include "Failure.h"

namespace kelvaro::cli
{

/** From now on every signal that would end the tool and can be caught only notes that it came:
    Ctrl+C (SIGINT), SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
    SIGVTALRM, SIGPROF, SIGPOLL (SIGIO), SIGPWR, SIGSTKFLT, the real-time signals, and SIGSEGV, SIGBUS,
    SIGFPE, SIGILL, SIGTRAP, SIGSYS and SIGABRT when another process sends them. Long loops and
    every output's commit check for it, so that the tool stops cleanly and removes its temporary
    outputs as the stack unwinds. The handlers are installed without SA_RESTART: a system call
    waiting when a signal arrives returns (EINTR) instead of waiting on.

    A real fault (SIGSEGV, SIGBUS, ... raised by the processor, or abort()) cannot be unwound
    from: the handler removes the temporary outputs at once and leaves the fault to what would
    have handled it otherwise (the default action, or a sanitizer's report).

    A full disk quota (SIGXFSZ) turns into a write error instead of ending the process mid-file.
*/
void catchInterruptions();

/** Blocks, in the calling thread, the signals catchInterruptions() notes, so that they are
    delivered to the main thread, whose waits they cut short. For the tool's worker threads.
*/
void leaveInterruptionsToTheMainThread();

/** True once one of those signals arrived. */
bool wasInterrupted();

/** Stops the command (see fail()) when a signal arrived: "interrupted; <consequence>" with
    exit code 130 for Ctrl+C, "interrupted by SIGTERM; <consequence>" with 128 + the signal's
    number for the others. A SIGPIPE that came with a write to standard output whose reader
    has gone stops it quietly, as that ends any Unix tool.
*/
void failIfInterrupted (const juce::String& consequence);

} // namespace kelvaro::cli
