#include "files/FileWrite.h"

#include "files/StopSignals.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace ondrel {

bool WriteAll(int fd, std::string_view bytes)
{
    // A signal that cuts a pipe write short after some bytes gives a short count rather than EINTR;
    // either way the wait ends if a stop signal came during it.
    const int stopsBefore = StopSignalCount();
    const auto stopped = [stopsBefore] { return StopSignalCount() != stopsBefore; };
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            if (!bytes.empty() && stopped()) {
                errno = EINTR;
                return false;
            }
            continue;
        }
        if (written == 0) {
            // Not an error by the letter, but no progress either; treat it as a device that is full.
            errno = ENOSPC;
            return false;
        }
        if (errno == EINTR) {
            if (stopped())
                return false;
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        pollfd ready { fd, POLLOUT, 0 };
        while (::poll(&ready, 1, -1) < 0) {
            if (errno != EINTR || stopped())
                return false;
        }
        // POLLERR or POLLHUP: the next write reports what it is (EPIPE for a reader that left).
    }
    return true;
}

} // namespace ondrel
