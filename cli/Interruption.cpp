#include "Interruption.h"
#include "Console.h"
#include "OutputFiles.h"

#include <csignal>
#include <cstring>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace kelvaro::cli
{

namespace
{
    volatile std::sig_atomic_t caughtSignal = 0;

    // The signals whose default action ends the process, apart from the faults below.
    const int stopSignals[] { SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT,
                              SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR };

    // Sent by the kernel when an instruction fails (and by abort()): returning from the handler
    // would run the instruction again. Sent by another process, they are stop signals too.
    const int faultSignals[] { SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS };

    struct sigaction previousFaultActions[std::size (faultSignals)];

    std::vector<int> signalsToNote()
    {
        std::vector<int> signals (std::begin (stopSignals), std::end (stopSignals));

        for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
            signals.push_back (signalNumber);

        return signals;
    }

    void noteSignal (int signalNumber)
    {
        caughtSignal = signalNumber;
    }

    void handleFault (int signalNumber, siginfo_t* info, void*)
    {
        const auto sentByAnotherProcess = info->si_code <= 0 && info->si_pid != ::getpid();

        if (sentByAnotherProcess)
        {
            noteSignal (signalNumber);
            return;
        }

        removeTemporaryOutputsAtOnce();

        // Handled from now on as before: when the instruction runs again (or abort() raises the
        // signal again), the default action or a sanitizer's handler takes it.
        for (size_t i = 0; i < std::size (faultSignals); ++i)
            if (faultSignals[i] == signalNumber)
                ::sigaction (signalNumber, &previousFaultActions[i], nullptr);
    }

    /** Without SA_RESTART in the action's flags: an interrupted open() or read() returns. */
    void install (int signalNumber, struct sigaction action, struct sigaction* previous = nullptr)
    {
        sigemptyset (&action.sa_mask);
        ::sigaction (signalNumber, &action, previous);
    }

    juce::String signalName (int signalNumber)
    {
        if (const auto* abbreviation = ::sigabbrev_np (signalNumber))
            return "SIG" + juce::String (abbreviation);

        if (signalNumber >= SIGRTMIN && signalNumber <= SIGRTMAX)
            return "SIGRTMIN+" + juce::String (signalNumber - SIGRTMIN);

        return "signal " + juce::String (signalNumber);
    }
}

void catchInterruptions()
{
    struct sigaction note {};
    note.sa_handler = noteSignal;

    for (const auto signalNumber : signalsToNote())
        install (signalNumber, note);

    struct sigaction fault {};
    fault.sa_sigaction = handleFault;
    fault.sa_flags = SA_SIGINFO;

    for (size_t i = 0; i < std::size (faultSignals); ++i)
        install (faultSignals[i], fault, &previousFaultActions[i]);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    install (SIGXFSZ, ignore);
}

void leaveInterruptionsToTheMainThread()
{
    sigset_t signals;
    sigemptyset (&signals);

    for (const auto signalNumber : signalsToNote())
        sigaddset (&signals, signalNumber);

    ::pthread_sigmask (SIG_BLOCK, &signals, nullptr);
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

    if (signalNumber == SIGPIPE && outputReaderHasGone())
        stopQuietly (128 + SIGPIPE);

    if (signalNumber == SIGINT)
        fail (exitInterrupted, "interrupted; " + consequence);

    // The shell's convention for a process ended by a signal, which scripts test for.
    fail (static_cast<ExitCode> (128 + signalNumber), "interrupted by " + signalName (signalNumber) + "; " + consequence);
}

} // namespace kelvaro::cli
