/*
 * Hands out lines as views into one buffer. Next looks for an LF between m_begin and m_end, and
 * Fill reads more when there is none. Fill may move or grow the buffer, which is why a view does
 * not outlive the next call.
 */
#include "LineReader.h"

#include "CliError.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace ondrel::cli {

// At least one byte, because Fill grows the buffer by doubling and 0 would stay 0.
LineReader::LineReader(int fd, std::size_t blockSize, std::function<void()> beforeRead)
    : m_fd(fd), m_buffer(blockSize > 0 ? blockSize : 1), m_beforeRead(std::move(beforeRead))
{ }

bool LineReader::Next(std::string_view& line)
{
    for (;;) {
        const char* begin = m_buffer.data() + m_begin;
        const std::size_t available = m_end - m_begin;
        if (const void* found = available ? std::memchr(begin, '\n', available) : nullptr) {
            const char* newline = static_cast<const char*>(found);
            std::size_t length = static_cast<std::size_t>(newline - begin);
            // For "12" CR LF the length drops from 3 to 2, while m_begin still moves past all 4
            // bytes.
            if (length > 0 && begin[length - 1] == '\r')
                --length;
            line = std::string_view(begin, length);
            m_begin += static_cast<std::size_t>(newline - begin) + 1;
            return true;
        }
        if (m_eof) {
            if (available == 0)
                return false;
            // A last line without a newline keeps a trailing CR: only LF or CR LF end a line.
            line = std::string_view(begin, available);
            m_begin = m_end;
            return true;
        }
        // The end of the input only sets the flag; the next round hands out a last line without an
        // LF.
        if (!Fill())
            m_eof = true;
    }
}

bool LineReader::Fill()
{
    // Keep the unfinished line, moved to the front; a line longer than the buffer grows it.
    if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    // With no room left, read would be asked for 0 bytes and its 0 would pass for the end of the
    // input.
    if (m_end == m_buffer.size())
        m_buffer.resize(m_buffer.size() * 2);
    if (m_beforeRead)
        m_beforeRead();
    for (;;) {
        const ssize_t got = ::read(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end);
        if (got > 0) {
            m_end += static_cast<std::size_t>(got);
            return true;
        }
        if (got == 0)
            return false;
        if (errno != EINTR)
            throw ECliError("Stream read error", kExitUsage);
    }
}

} // namespace ondrel::cli
