#include "Interrupt.h"

#include <csignal>

namespace ondrel::cli {

namespace {

volatile std::sig_atomic_t interrupted = 0;
struct sigaction previous
{
};

extern "C" void OnInterrupt(int)
{
    interrupted = 1;
}

} // namespace

ScopedInterruptHandler::ScopedInterruptHandler()
{
    interrupted = 0;
    struct sigaction action
    {
    };
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Restart interrupted calls: a Ctrl-C must not turn a write of the card list into an error.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previous);
}

ScopedInterruptHandler::~ScopedInterruptHandler()
{
    sigaction(SIGINT, &previous, nullptr);
}

bool ScopedInterruptHandler::Requested()
{
    return interrupted != 0;
}

} // namespace ondrel::cli
