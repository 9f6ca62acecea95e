// How standard input is cut into number texts, at every block size down to one byte, so that a
// line split across two reads, a CR at a block's edge or a line longer than the block is caught.
#include "LineReader.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace ondrel::cli {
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

class LineReaderSplit : public testing::TestWithParam<SplitCase>
{
};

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

} // namespace
} // namespace ondrel::cli
