#include "Interrupt.h"

#include <array>
#include <csignal>

namespace ondrel::cli {

namespace {

constexpr std::array<int, 3> kSignals = { SIGINT, SIGTERM, SIGHUP };

volatile std::sig_atomic_t received = 0;
std::array<struct sigaction, kSignals.size()> previous {};

extern "C" void OnInterrupt(int signal)
{
    // The first one counts: a second Ctrl-C while the rows are being written changes nothing.
    if (received == 0)
        received = signal;
}

} // namespace

TInterruptHandler::TInterruptHandler()
{
    received = 0;
    struct sigaction action
    {
    };
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    // Restart interrupted calls: a signal must not turn a write of the card list into an error.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], nullptr, &previous[i]);
        // An ignored signal stays ignored: a run started with nohup, or in the background by a
        // script, must go on when the terminal closes or a Ctrl-C reaches the foreground job.
        if (previous[i].sa_handler != SIG_IGN)
            sigaction(kSignals[i], &action, nullptr);
    }
}

TInterruptHandler::~TInterruptHandler()
{
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        sigaction(kSignals[i], &previous[i], nullptr);
}

bool TInterruptHandler::Requested()
{
    return received != 0;
}

int TInterruptHandler::Signal()
{
    return received;
}

int TInterruptHandler::ExitStatus()
{
    return 128 + received;
}

} // namespace ondrel::cli
