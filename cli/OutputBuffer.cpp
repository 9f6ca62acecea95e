/*
 * Gathers small pieces in one block, which is written out when the next piece does not fit or
 * Flush is called.
 */
#include "OutputBuffer.h"

#include "CliError.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace ondrel::cli {

TOutputBuffer::TOutputBuffer(int fd, std::size_t capacity) : m_fd(fd), m_buffer(capacity > 0 ? capacity : 1) { }

void TOutputBuffer::AppendSlow(std::string_view bytes)
{
    Flush();
    // With a capacity of 100, a piece of 100 bytes goes straight out and one of 99 is copied; the
    // flush above keeps the order.
    if (bytes.size() >= m_buffer.size()) {
        if (!WriteAll(m_fd, bytes))
            throw ECliError("Stream write error", kExitNotValid);
        return;
    }
    std::memcpy(m_buffer.data(), bytes.data(), bytes.size());
    m_used = bytes.size();
}

void TOutputBuffer::Flush()
{
    if (m_used == 0)
        return;
    const std::size_t used = m_used;
    // Emptied before the write, so a Flush after a failed one does not send these bytes again.
    m_used = 0;
    if (!WriteAll(m_fd, std::string_view(m_buffer.data(), used)))
        throw ECliError("Stream write error", kExitNotValid);
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace ondrel::cli
