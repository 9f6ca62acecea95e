// The signals that ask the program to stop, for the whole process: a stop request that ends a
// blocking wait of a save or a write, and a hold that keeps a save from being cut in two.
#pragma once

#include <stdexcept>
#include <string>

namespace ondrel {

// A wait for a file or a pipe that a stop request ended. The command-line tool turns it into the
// exit status 128 + Signal(); nothing the save made is left behind.
class EStopped : public std::runtime_error
{
public:
    explicit EStopped(int signal) : std::runtime_error("stopped by signal " + std::to_string(signal)), m_signal(signal)
    { }

    int Signal() const { return m_signal; }

private:
    int m_signal;
};

// Catches SIGINT, SIGTERM and SIGHUP while it lives (those not ignored when it starts: a run under
// nohup goes on when the terminal closes) and restores the previous handling afterwards. The
// handler records the first signal only, and is installed without SA_RESTART, so that a call
// blocked on a pipe or a named pipe returns and the caller can give up.
class TStopRequest
{
public:
    TStopRequest();
    ~TStopRequest();
    TStopRequest(const TStopRequest&) = delete;
    TStopRequest& operator=(const TStopRequest&) = delete;
};

// True once a stop was requested since the last TStopRequest was installed.
bool StopRequested();
// The first signal that asked to stop, 0 while none has.
int StopSignal();
// How many stop signals arrived since then: a wait that began after the first one (the rows found
// before a Ctrl-C being written out) ends only at the next.
int StopSignalCount();

// A system call interrupted by a signal (EINTR) is tried again, unless a stop was requested:
// then this raises EStopped.
void ThrowIfStopped();

// Holds back, for the whole process and not only the calling thread, every signal whose default
// action would end the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM and the like) and
// that is at its default action when the hold begins; one that arrives meanwhile is raised again
// once the last hold ends, and then ends the program as it would have. Signals the program ignores
// or handles itself are left alone. Holds may overlap, also from several threads.
class TSignalHold
{
public:
    TSignalHold();
    ~TSignalHold();
    TSignalHold(const TSignalHold&) = delete;
    TSignalHold& operator=(const TSignalHold&) = delete;
};

} // namespace ondrel
