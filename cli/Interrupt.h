// Stopping the long-running commands from outside: Ctrl-C, a kill or a closed terminal. The signal
// only raises a flag, and the search's message step turns it into the stop flag that the Stop
// buttons set in the windows, so the rows found so far are still written.
#pragma once

namespace ondrel::cli {

// Catches SIGINT, SIGTERM and SIGHUP while it lives (those not ignored when it starts) and restores
// the previous handling afterwards.
class TInterruptHandler
{
public:
    TInterruptHandler();
    ~TInterruptHandler();
    TInterruptHandler(const TInterruptHandler&) = delete;
    TInterruptHandler& operator=(const TInterruptHandler&) = delete;

    // True once one of the signals has arrived since the handler was installed.
    static bool Requested();
    // The first signal that arrived, 0 while none has.
    static int Signal();
    // 128 + Signal(), the status a shell reports for a program ended by that signal.
    static int ExitStatus();
};

} // namespace ondrel::cli
