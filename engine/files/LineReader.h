// Splits an input's bytes into number texts, one per line, reading in large blocks so that
// checking a million lines is not dominated by the reading. Each byte is looked at once however
// the input is cut into reads, and a long line costs little more memory than its own length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace ondrel {

// Input that cannot be read to the end: a failed read, a line over the limit, no memory for a line.
// what() is the whole message.
class EInputError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class LineReader
{
public:
    // Reads up to size bytes into buffer: the count read, 0 at the end of the input, or -1 with
    // errno set on failure.
    using ReadFunction = std::function<std::ptrdiff_t(char* buffer, std::size_t size)>;

    // No number text is anywhere near this long; the limit stops an endless input (/dev/zero)
    // with a clear message long before memory runs out.
    static constexpr std::size_t kMaxLineLength = std::size_t { 256 } << 20;
    static constexpr std::size_t kBlockSize = std::size_t { 1 } << 20;

    // beforeRead runs before every read of the input; the check command flushes its answers
    // there, so someone typing numbers at a terminal sees each answer before typing the next.
    explicit LineReader(int fd, std::size_t blockSize = kBlockSize, std::function<void()> beforeRead = {},
        std::size_t maxLineLength = kMaxLineLength);
    LineReader(ReadFunction read, std::size_t blockSize, std::function<void()> beforeRead = {},
        std::size_t maxLineLength = kMaxLineLength);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its final LF or CR LF; every other byte is kept. A last line without
    // a newline counts. The view stays valid until the next call. False at the end of the input.
    // Throws ECliError: a read error, a line longer than the limit (exit status 2, naming the
    // line), or a line that does not fit in memory.
    bool Next(std::string_view& line);

    // Lines returned so far.
    std::uint64_t LineNumber() const { return m_lineNumber; }

private:
    bool Fill();
    void Grow();
    [[noreturn]] void ThrowTooLong() const;

    ReadFunction m_read;
    std::function<void()> m_beforeRead;
    std::size_t m_blockSize;
    std::size_t m_maxLineLength;
    // Allocated with malloc so that it grows without being filled with zeros first, and, once
    // large, by remapping pages rather than copying them.
    char* m_buffer = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_begin = 0; // where the unfinished line starts
    std::size_t m_scanned = 0; // how far the unfinished line has been searched for its LF
    std::size_t m_end = 0;
    std::uint64_t m_lineNumber = 0;
    bool m_eof = false;
};

} // namespace ondrel
