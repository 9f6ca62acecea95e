// Stopping the long-running commands from outside: Ctrl-C, a kill or a closed terminal. The signal
// only raises a flag, and the search's message step turns it into the stop flag that the Stop
// buttons set in the windows, so the rows found so far are still written. A wait for a named pipe's
// reader or a stalled pipe ends at once with EStopped (the engine's stop request).
#pragma once

#include "files/StopSignals.h"

namespace ondrel::cli {

// The engine's stop request for SIGINT, SIGTERM and SIGHUP while it lives (those not ignored when it
// starts), with the status the tool then ends with.
class TInterruptHandler
{
public:
    TInterruptHandler() = default;
    TInterruptHandler(const TInterruptHandler&) = delete;
    TInterruptHandler& operator=(const TInterruptHandler&) = delete;

    // True once one of the signals has arrived since the handler was installed.
    static bool Requested() { return StopRequested(); }
    // The first signal that arrived, 0 while none has.
    static int Signal() { return StopSignal(); }
    // 128 + Signal(), the status a shell reports for a program ended by that signal.
    static int ExitStatus() { return 128 + StopSignal(); }

private:
    TStopRequest m_request;
};

} // namespace ondrel::cli
