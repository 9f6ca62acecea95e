#include "files/StopSignals.h"

#include <array>
#include <atomic>
#include <csignal>
#include <mutex>

#include <unistd.h>

namespace ondrel {

namespace {

constexpr std::array<int, 3> kStopSignals = { SIGINT, SIGTERM, SIGHUP };

// Every signal that ends the program by default and comes from outside it. The ones a fault raises
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) are not held: the program could not
// go on past them anyway.
constexpr std::array<int, 14> kHeldSignals = { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
    SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGPIPE };

// Read by every thread of a run while a handler writes them: atomics, lock-free so that a handler may
// touch them.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> g_stopSignal { 0 };
std::atomic<int> g_stopCount { 0 };
std::array<struct sigaction, kStopSignals.size()> g_beforeStop {};

std::atomic<int> g_heldSignal { 0 };
std::mutex g_holdMutex;
int g_holders = 0;
std::array<struct sigaction, kHeldSignals.size()> g_beforeHold {};
std::array<bool, kHeldSignals.size()> g_replaced {};

extern "C" void OnStopSignal(int signal)
{
    // The first one counts: a second Ctrl-C while the rows are being written changes nothing.
    int none = 0;
    g_stopSignal.compare_exchange_strong(none, signal);
    g_stopCount.fetch_add(1);
}

extern "C" void OnHeldSignal(int signal)
{
    int none = 0;
    g_heldSignal.compare_exchange_strong(none, signal);
}

// A handler that runs with all of `signals` blocked, so that one of them arriving while another is
// being recorded waits its turn.
template<std::size_t N>
struct sigaction HandlerAction(void (*handler)(int), const std::array<int, N>& signals, int flags)
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int signal : signals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = flags;
    return action;
}

bool AtDefault(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

} // namespace

TStopRequest::TStopRequest()
{
    g_stopSignal = 0;
    g_stopCount = 0;
    // No SA_RESTART: an open waiting for a named pipe's reader, or a write to a pipe nobody reads,
    // must return, or the request would wait with it.
    const struct sigaction action = HandlerAction(OnStopSignal, kStopSignals, 0);
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
        ::sigaction(kStopSignals[i], nullptr, &g_beforeStop[i]);
        if ((g_beforeStop[i].sa_flags & SA_SIGINFO) != 0 || g_beforeStop[i].sa_handler != SIG_IGN)
            ::sigaction(kStopSignals[i], &action, nullptr);
    }
}

TStopRequest::~TStopRequest()
{
    for (std::size_t i = 0; i < kStopSignals.size(); ++i)
        ::sigaction(kStopSignals[i], &g_beforeStop[i], nullptr);
}

bool StopRequested()
{
    return g_stopSignal != 0;
}

int StopSignal()
{
    return g_stopSignal;
}

int StopSignalCount()
{
    return g_stopCount;
}

void ThrowIfStopped()
{
    const int signal = g_stopSignal;
    if (signal != 0)
        throw EStopped(signal);
}

// A signal mask would hold a signal back only from the thread that sets it, and a program with
// other threads (the windows have several) would take it on one of those. A handler is the
// process's own, so the hold records the signal instead and sends it again at the end.
TSignalHold::TSignalHold()
{
    const std::lock_guard lock(g_holdMutex);
    if (g_holders++ > 0)
        return;
    g_heldSignal = 0;
    // Unlike a stop request, a held signal must not cut a system call of the save short.
    const struct sigaction action = HandlerAction(OnHeldSignal, kHeldSignals, SA_RESTART);
    for (std::size_t i = 0; i < kHeldSignals.size(); ++i) {
        g_replaced[i] = ::sigaction(kHeldSignals[i], nullptr, &g_beforeHold[i]) == 0 && AtDefault(g_beforeHold[i]);
        if (g_replaced[i])
            ::sigaction(kHeldSignals[i], &action, nullptr);
    }
}

TSignalHold::~TSignalHold()
{
    const std::lock_guard lock(g_holdMutex);
    if (--g_holders > 0)
        return;
    for (std::size_t i = 0; i < kHeldSignals.size(); ++i) {
        if (g_replaced[i])
            ::sigaction(kHeldSignals[i], &g_beforeHold[i], nullptr);
        g_replaced[i] = false;
    }
    const int signal = g_heldSignal;
    g_heldSignal = 0;
    // Sent to the process, as it came: a thread that blocks it leaves it to another, or keeps it
    // pending as it would have been.
    if (signal != 0)
        ::kill(::getpid(), signal);
}

} // namespace ondrel
