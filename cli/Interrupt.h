// Ctrl-C for the long-running commands: the signal only raises a flag, and the search's
// message step turns it into the stop flag that the Stop buttons set in the windows.
#pragma once

namespace ondrel::cli {

// Catches SIGINT while it lives and restores the previous handling afterwards.
class ScopedInterruptHandler
{
public:
    ScopedInterruptHandler();
    ~ScopedInterruptHandler();
    ScopedInterruptHandler(const ScopedInterruptHandler&) = delete;
    ScopedInterruptHandler& operator=(const ScopedInterruptHandler&) = delete;

    // True once SIGINT has arrived since the handler was installed.
    static bool Requested();
};

} // namespace ondrel::cli
