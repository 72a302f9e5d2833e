#include "Interruption.h"

#include <csignal>

namespace kelvaro::cli
{

namespace
{
    volatile std::sig_atomic_t caughtSignal = 0;

    void noteSignal (int signalNumber)
    {
        caughtSignal = signalNumber;
    }

    void handle (int signalNumber, void (*handler) (int))
    {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset (&action.sa_mask);
        action.sa_flags = 0;   // no SA_RESTART: an interrupted open() or read() returns
        sigaction (signalNumber, &action, nullptr);
    }

    juce::String signalName (int signalNumber)
    {
        switch (signalNumber)
        {
            case SIGTERM: return "SIGTERM";
            case SIGHUP:  return "SIGHUP";
            case SIGQUIT: return "SIGQUIT";
            case SIGPIPE: return "SIGPIPE";
            default:      return "signal " + juce::String (signalNumber);
        }
    }
}

void catchInterruptions()
{
    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE })
        handle (signalNumber, noteSignal);

    handle (SIGXFSZ, SIG_IGN);
}

bool wasInterrupted()
{
    return caughtSignal != 0;
}

void failIfInterrupted (const juce::String& consequence)
{
    const int signalNumber = caughtSignal;

    if (signalNumber == 0)
        return;

    if (signalNumber == SIGINT)
        fail (exitInterrupted, "interrupted; " + consequence);

    // The shell's convention for a process ended by a signal, which scripts test for.
    fail (static_cast<ExitCode> (128 + signalNumber), "interrupted by " + signalName (signalNumber) + "; " + consequence);
}

} // namespace kelvaro::cli
