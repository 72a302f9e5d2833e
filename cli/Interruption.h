#pragma once

#include "Failure.h"

namespace kelvaro::cli
{

/** From now on Ctrl+C (SIGINT), SIGTERM, SIGHUP, SIGQUIT and SIGPIPE only note the signal; long
    loops and every output's commit check for it, so that the tool stops cleanly and removes its
    temporary output as the stack unwinds. The handlers are installed without SA_RESTART: a
    system call waiting when a signal arrives returns (EINTR) instead of waiting on.

    A full disk quota (SIGXFSZ) turns into a write error for the same reason instead of ending
    the process mid-file.
*/
void catchInterruptions();

/** True once one of those signals arrived. */
bool wasInterrupted();

/** Stops the command (see fail()) when a signal arrived: "interrupted; <consequence>" with
    exit code 130 for Ctrl+C, "interrupted by SIGTERM; <consequence>" with 128 + the signal's
    number for the others.
*/
void failIfInterrupted (const juce::String& consequence);

} // namespace kelvaro::cli
