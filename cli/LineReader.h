// Splits a file descriptor's bytes into number texts, one per line, reading in large blocks so
// that checking a million lines is not dominated by the reading.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace ondrel::cli {

class LineReader
{
public:
    // beforeRead runs before every read of the descriptor; the check command flushes its answers
    // there, so someone typing numbers at a terminal sees each answer before typing the next.
    explicit LineReader(int fd, std::size_t blockSize = std::size_t { 1 } << 20, std::function<void()> beforeRead = {});

    // The next line without its final LF or CR LF; every other byte is kept. A last line without
    // a newline counts. The view stays valid until the next call. False at the end of the input;
    // a read error throws ECliError.
    bool Next(std::string_view& line);

private:
    bool Fill();

    int m_fd;
    std::vector<char> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_eof = false;
    std::function<void()> m_beforeRead;
};

} // namespace ondrel::cli
