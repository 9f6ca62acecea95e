// How standard input is cut into number texts, at every block size down to one byte, so that a
// line split across two reads, a CR at a block's edge or a line longer than the block is caught.
#include "files/LineReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace ondrel {
namespace {

struct SplitCase
{
    const char* Name;
    std::string Input;
    std::vector<std::string> Lines;
};

void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.Name;
}

std::vector<std::string> Split(const std::string& input, std::size_t blockSize)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // Small inputs fit the pipe, so all of it can be written before reading.
    EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    LineReader reader(fds[0], blockSize);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.Next(line))
        lines.emplace_back(line);
    ::close(fds[0]);
    return lines;
}

// The input handed out in reads of the given sizes, in turn, however much the reader asks for.
class CutInput
{
public:
    CutInput(std::string input, std::vector<std::size_t> cuts) : m_input(std::move(input)), m_cuts(std::move(cuts)) { }

    std::ptrdiff_t Read(char* buffer, std::size_t size)
    {
        const std::size_t cut = m_cuts[m_reads++ % m_cuts.size()];
        const std::size_t n = std::min({ size, cut, m_input.size() - m_offset });
        std::memcpy(buffer, m_input.data() + m_offset, n);
        m_offset += n;
        return static_cast<std::ptrdiff_t>(n);
    }

private:
    std::string m_input;
    std::vector<std::size_t> m_cuts;
    std::size_t m_offset = 0;
    std::size_t m_reads = 0;
};

std::vector<std::string> ReadAll(LineReader& reader)
{
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.Next(line))
        lines.emplace_back(line);
    return lines;
}

class LineReaderSplit : public testing::TestWithParam<SplitCase>
{
};

// Reads that stop anywhere (a pipe hands out what has been written so far): a CR at the end of
// one read and its LF at the start of the next, a line over many reads.
TEST_P(LineReaderSplit, GivesTheSameLinesWhereverTheReadsAreCut)
{
    const SplitCase& c = GetParam();
    const std::vector<std::vector<std::size_t>> cutPatterns = { { 1 }, { 2 }, { 3, 1 }, { 1, 4, 2 }, { 7 } };
    for (const std::vector<std::size_t>& cuts : cutPatterns) {
        for (std::size_t blockSize : { 1, 4, 64 }) {
            SCOPED_TRACE("first cut " + std::to_string(cuts.front()) + ", block " + std::to_string(blockSize));
            CutInput input(c.Input, cuts);
            LineReader reader([&input](char* buffer, std::size_t size) { return input.Read(buffer, size); }, blockSize);
            EXPECT_EQ(ReadAll(reader), c.Lines);
        }
    }
}

TEST_P(LineReaderSplit, GivesTheSameLinesAtEveryBlockSize)
{
    const SplitCase& c = GetParam();
    for (std::size_t blockSize : { 1, 2, 3, 5, 8, 64, 1 << 20 }) {
        SCOPED_TRACE("block size " + std::to_string(blockSize));
        EXPECT_EQ(Split(c.Input, blockSize), c.Lines);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, LineReaderSplit,
    testing::Values(SplitCase { "Empty", "", {} }, SplitCase { "OneEmptyLine", "\n", { "" } },
        SplitCase { "LfLines", "4111\n5555\n", { "4111", "5555" } },
        SplitCase { "CrLfLines", "4111\r\n5555\r\n", { "4111", "5555" } },
        SplitCase { "LastLineWithoutNewline", "4111\n5555", { "4111", "5555" } },
        SplitCase { "EmptyLinesInBetween", "a\n\n\r\nb\n", { "a", "", "", "b" } },
        SplitCase { "OnlyOneCrRemoved", "a\r\r\n", { "a\r" } }, SplitCase { "CrInsideKept", "41\r11\n", { "41\r11" } },
        SplitCase { "LoneCrAtEndKept", "a\nb\r", { "a", "b\r" } },
        SplitCase { "OtherBytesKept", std::string("\xA9 4\t1\0 1\n", 9), { std::string("\xA9 4\t1\0 1", 8) } },
        SplitCase { "LongerThanBlock", "4111 1111 1111 1111 and more\nx", { "4111 1111 1111 1111 and more", "x" } }),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.Name); });

TEST(LineReader, RunsTheHookBeforeEveryRead)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "1\n2\n", 4), 4);
    ::close(fds[1]);
    int reads = 0;
    LineReader reader(fds[0], 2, [&reads] { ++reads; });
    std::string_view line;
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(reads, 1); // the first line answered before the second read
    while (reader.Next(line)) { }
    EXPECT_EQ(reads, 3); // two blocks of data and the end of input
    ::close(fds[0]);
}

struct LimitCase
{
    const char* Name;
    std::string Input;
    std::size_t LinesBefore; // answered before the refusal
    int RefusedLine; // 0: all lines pass
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.Name;
}

class LineReaderLimit : public testing::TestWithParam<LimitCase>
{
};

// With a limit of 8 bytes: the limit counts the line without its LF or CR LF.
TEST_P(LineReaderLimit, RefusesALineOverTheLimitNamingIt)
{
    const LimitCase& c = GetParam();
    for (std::size_t blockSize : { 1, 3, 64 }) {
        SCOPED_TRACE("block size " + std::to_string(blockSize));
        CutInput input(c.Input, { 5 });
        LineReader reader(
            [&input](char* buffer, std::size_t size) { return input.Read(buffer, size); }, blockSize, {}, 8);
        std::size_t lines = 0;
        std::string_view line;
        try {
            while (reader.Next(line))
                ++lines;
            EXPECT_EQ(c.RefusedLine, 0);
        } catch (const EInputError& e) {
            EXPECT_EQ(std::string(e.what()),
                "line " + std::to_string(c.RefusedLine)
                    + " of the input is longer than 8 bytes; no number text is "
                      "that long");
        }
        EXPECT_EQ(lines, c.LinesBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, LineReaderLimit,
    testing::Values(LimitCase { "AtTheLimit", "12345678\n", 1, 0 },
        LimitCase { "AtTheLimitWithCrLf", "12345678\r\n", 1, 0 },
        LimitCase { "LastLineAtTheLimit", "a\n12345678", 2, 0 }, LimitCase { "OneOver", "123456789\n", 0, 1 },
        LimitCase { "OneOverWithCrLf", "123456789\r\n", 0, 1 },
        LimitCase { "ThirdLineOver", "a\nb\n1234567890123\nc\n", 2, 3 },
        LimitCase { "LastLineOver", "a\n123456789", 1, 2 },
        // Only LF or CR LF end a line: a last CR is kept and counts.
        LimitCase { "LastLineOverByItsCr", "12345678\r", 0, 1 }),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.Name); });

// An endless line is refused once it is past the limit, not when memory runs out.
TEST(LineReader, StopsReadingAnEndlessLine)
{
    std::size_t given = 0;
    LineReader reader(
        [&given](char* buffer, std::size_t size) {
            std::memset(buffer, '4', size);
            given += size;
            return static_cast<std::ptrdiff_t>(size);
        },
        16, {}, 1000);
    std::string_view line;
    EXPECT_THROW(reader.Next(line), EInputError);
    EXPECT_LE(given, 1000u + 1 + 2 * 16);
}

TEST(LineReader, ReadErrorIsAStreamReadError)
{
    int calls = 0;
    LineReader reader(
        [&calls](char* buffer, std::size_t) -> std::ptrdiff_t {
            // An interrupted read is tried again; then one line, then a failure.
            if (++calls == 1) {
                errno = EINTR;
                return -1;
            }
            if (calls == 2) {
                std::memcpy(buffer, "1\n2", 3);
                return 3;
            }
            errno = EIO;
            return -1;
        },
        64);
    std::string_view line;
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line, "1");
    try {
        reader.Next(line);
        ADD_FAILURE() << "no error";
    } catch (const EInputError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
}

} // namespace
} // namespace ondrel
