/*
 * A signal handler sets a sig_atomic_t flag that wasInterrupted() reads; catchInterruptions()
 * installs it for SIGINT and SIGTERM and ignores SIGXFSZ.
 */
#include "Interruption.h"

#include <csignal>

namespace kelvaro::cli
{

namespace
{
    volatile std::sig_atomic_t interrupted = 0;

    void noteInterruption (int)
    {
        interrupted = 1;
    }
}

void catchInterruptions()
{
    std::signal (SIGINT, noteInterruption);
    std::signal (SIGTERM, noteInterruption);
    std::signal (SIGXFSZ, SIG_IGN);
}

bool wasInterrupted()
{
    return interrupted != 0;
}

} // namespace kelvaro::cli
