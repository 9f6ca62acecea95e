#include "files/LineReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace ondrel {

namespace {

std::string SizeText(std::size_t bytes)
{
    constexpr std::size_t kMiB = std::size_t { 1 } << 20;
    if (bytes >= kMiB && bytes % kMiB == 0)
        return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

} // namespace

LineReader::LineReader(int fd, std::size_t blockSize, std::function<void()> beforeRead, std::size_t maxLineLength)
    : LineReader([fd](char* buffer, std::size_t size) -> std::ptrdiff_t { return ::read(fd, buffer, size); }, blockSize,
        std::move(beforeRead), maxLineLength)
{ }

LineReader::LineReader(
    ReadFunction read, std::size_t blockSize, std::function<void()> beforeRead, std::size_t maxLineLength)
    : m_read(std::move(read))
    , m_beforeRead(std::move(beforeRead))
    , m_blockSize(blockSize > 0 ? blockSize : 1)
    , m_maxLineLength(maxLineLength)
{ }

LineReader::~LineReader()
{
    std::free(m_buffer);
}

bool LineReader::Next(std::string_view& line)
{
    for (;;) {
        if (m_scanned < m_end) {
            if (const void* found = std::memchr(m_buffer + m_scanned, '\n', m_end - m_scanned)) {
                const auto newline = static_cast<std::size_t>(static_cast<const char*>(found) - m_buffer);
                std::size_t length = newline - m_begin;
                if (length > 0 && m_buffer[newline - 1] == '\r')
                    --length;
                if (length > m_maxLineLength)
                    ThrowTooLong();
                ++m_lineNumber;
                line = std::string_view(m_buffer + m_begin, length);
                m_begin = m_scanned = newline + 1;
                return true;
            }
            // Searched once: the next search starts where this one stopped.
            m_scanned = m_end;
        }
        // One byte more than the limit may still be the CR of a CR LF.
        if (m_end - m_begin > m_maxLineLength + 1)
            ThrowTooLong();
        if (m_eof) {
            if (m_begin == m_end)
                return false;
            // A last line without a newline keeps a trailing CR: only LF or CR LF end a line.
            const std::size_t length = m_end - m_begin;
            if (length > m_maxLineLength)
                ThrowTooLong();
            ++m_lineNumber;
            line = std::string_view(m_buffer + m_begin, length);
            m_begin = m_scanned = m_end;
            return true;
        }
        if (!Fill())
            m_eof = true;
    }
}

bool LineReader::Fill()
{
    // Keep the unfinished line, moved to the front. A long line is moved at most once: after
    // that it starts at the front.
    if (m_begin > 0) {
        std::memmove(m_buffer, m_buffer + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_scanned -= m_begin;
        m_begin = 0;
    }
    if (m_end == m_capacity)
        Grow();
    if (m_beforeRead)
        m_beforeRead();
    // At most one block at a time, so that a grown buffer's untouched part stays untouched.
    const std::size_t room = std::min(m_capacity - m_end, m_blockSize);
    for (;;) {
        const std::ptrdiff_t got = m_read(m_buffer + m_end, room);
        if (got > 0) {
            m_end += static_cast<std::size_t>(got);
            return true;
        }
        if (got == 0)
            return false;
        if (errno != EINTR)
            throw EInputError("Stream read error");
    }
}

void LineReader::Grow()
{
    // The buffer never needs more than the longest allowed line, its CR, and one block behind it.
    const std::size_t most = m_maxLineLength + 1 + m_blockSize;
    std::size_t capacity = m_capacity == 0 ? m_blockSize : std::min(m_capacity * 2, most);
    if (capacity <= m_capacity)
        capacity = m_capacity + m_blockSize;
    void* grown = std::realloc(m_buffer, capacity);
    if (!grown) {
        throw EInputError("not enough memory for line " + std::to_string(m_lineNumber + 1) + " of the input ("
            + SizeText(m_end - m_begin) + " read so far)");
    }
    m_buffer = static_cast<char*>(grown);
    m_capacity = capacity;
}

void LineReader::ThrowTooLong() const
{
    throw EInputError("line " + std::to_string(m_lineNumber + 1) + " of the input is longer than "
        + SizeText(m_maxLineLength) + "; no number text is that long");
}

} // namespace ondrel
