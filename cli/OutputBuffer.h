// Collects output in one large block and hands it to a file descriptor in few writes, so a
// million answers cost a handful of system calls.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

namespace ondrel::cli {

class TOutputBuffer
{
public:
    explicit TOutputBuffer(int fd, std::size_t capacity = std::size_t { 1 } << 20);
    TOutputBuffer(const TOutputBuffer&) = delete;
    TOutputBuffer& operator=(const TOutputBuffer&) = delete;

    void Append(std::string_view bytes)
    {
        if (bytes.size() > m_buffer.size() - m_used) {
            AppendSlow(bytes);
            return;
        }
        std::memcpy(m_buffer.data() + m_used, bytes.data(), bytes.size());
        m_used += bytes.size();
    }

    // prefix, text and a newline: one answer line, the form check writes a million times.
    void AppendLine(std::string_view prefix, std::string_view text)
    {
        const std::size_t size = prefix.size() + text.size() + 1;
        if (size > m_buffer.size() - m_used) {
            Append(prefix);
            Append(text);
            Append("\n");
            return;
        }
        char* p = m_buffer.data() + m_used;
        std::memcpy(p, prefix.data(), prefix.size());
        std::memcpy(p + prefix.size(), text.data(), text.size());
        p[size - 1] = '\n';
        m_used += size;
    }

    // Writes out what is held. A failed write throws ECliError "Stream write error".
    void Flush();

private:
    void AppendSlow(std::string_view bytes);

    int m_fd;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
};

// Writes all of bytes to fd, retrying short writes. False on failure (errno is set).
bool WriteAll(int fd, std::string_view bytes);

} // namespace ondrel::cli
