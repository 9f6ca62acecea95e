#include "OutputBuffer.h"

#include "CliError.h"
#include "files/StopSignals.h"

#include <cerrno>
#include <cstring>

namespace ondrel::cli {

void ThrowWriteFailure()
{
    if (errno == EINTR)
        ThrowIfStopped();
    throw ECliError("Stream write error", kExitFault);
}

TOutputBuffer::TOutputBuffer(int fd, std::size_t capacity) : m_fd(fd), m_buffer(capacity > 0 ? capacity : 1) { }

void TOutputBuffer::AppendSlow(std::string_view bytes)
{
    Flush();
    if (bytes.size() >= m_buffer.size()) {
        if (!WriteAll(m_fd, bytes))
            ThrowWriteFailure();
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
    m_used = 0;
    if (!WriteAll(m_fd, std::string_view(m_buffer.data(), used)))
        ThrowWriteFailure();
}

} // namespace ondrel::cli
