// `ondrel-cli mask` run as a program on what scan reads: UTF-16 masked in UTF-16 byte for byte, from
// a file and from a pipe that cuts it anywhere; compressed data, archives and documents refused with
// nothing written; and a stopped run that leaves the --output file as it was.
#include "CliProcess.h"
#include "TestArchive.h"
#include "TestText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ondrel::cli::test {
namespace {

using ondrel::test::Compress;
using ondrel::test::Member;
using ondrel::test::Utf16;
using ondrel::test::Write;

// Numbers beside a surrogate pair, after a lone surrogate, after CJK text, with separators; a run
// that fails Luhn and a short one stay as they are.
const std::u16string kText = u"pay 4111 1111 1111 1111 ok\r\n"
                             u"\xD83D\xDE00"
                             u"5555555555554444\xD83D\xDE00 x\n"
                             u"\xDC00"
                             u"6011111111111117\n"
                             u"ref 12345 and 1234567812345678\n"
                             u"\x4E2D\x6587 3782-822463-10005\n";
const std::u16string kFirst6 = u"pay 4111 11** **** 1111 ok\r\n"
                               u"\xD83D\xDE00"
                               u"555555******4444\xD83D\xDE00 x\n"
                               u"\xDC00"
                               u"601111******1117\n"
                               u"ref 12345 and 1234567812345678\n"
                               u"\x4E2D\x6587 3782-82****-*0005\n";
const std::u16string kLast4 = u"pay **** **** **** 1111 ok\r\n"
                              u"\xD83D\xDE00"
                              u"************4444\xD83D\xDE00 x\n"
                              u"\xDC00"
                              u"************1117\n"
                              u"ref 12345 and 1234567812345678\n"
                              u"\x4E2D\x6587 ****-******-*0005\n";

TEST(CliMask, MasksUtf16InUtf16KeepingEveryOtherByte)
{
    for (const bool bigEndian : { false, true }) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        TempFolder folder;
        WriteFile(folder.File("in.txt"), Utf16(kText, bigEndian));
        const CliResult r = RunCli({ "mask", folder.File("in.txt") });
        EXPECT_EQ(r.ExitStatus, 0);
        EXPECT_EQ(r.Err, "");
        EXPECT_EQ(r.Out, Utf16(kFirst6, bigEndian));
        EXPECT_EQ(RunCli({ "mask", "--keep", "last4", folder.File("in.txt") }).Out, Utf16(kLast4, bigEndian));
        // What mask wrote, scan no longer finds a number in.
        WriteFile(folder.File("masked.txt"), r.Out);
        const CliResult scan = RunCli({ "scan", folder.File("masked.txt") });
        EXPECT_EQ(scan.Out, "");
        EXPECT_NE(RunCli({ "scan", folder.File("in.txt") }).Out, "");
    }
}

// A pipe that hands the text on in pieces of odd sizes cuts code units and surrogate pairs in two
// and numbers anywhere; each line still comes out before the pipe is closed.
TEST(CliMask, MasksUtf16FromAPipeCutAnywhere)
{
    for (const bool bigEndian : { false, true }) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        const std::string input = Utf16(kText, bigEndian);
        const std::string expected = Utf16(kFirst6, bigEndian);
        TempFolder folder;
        const std::string fifo = folder.File("in");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        WriteFile(folder.File("out.txt"), "");
        CliLaunch launch { { "mask" }, "", folder.File("out.txt") };
        launch.StdinFile = fifo;
        // Open for reading too, so that neither side waits in its open.
        const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        CliProcess process(launch);
        // Enough of a start to tell UTF-16 by; then pieces of 1, 3, 5, ... bytes with pauses, so
        // that reads end where the pieces do.
        const std::size_t sizes[] = { 41, 1, 3, 5, 7, 11, 13, 2, 9 };
        std::size_t at = 0;
        for (std::size_t i = 0; at < input.size(); ++i) {
            const std::size_t size = std::min(sizes[i % std::size(sizes)], input.size() - at);
            ASSERT_EQ(::write(writer, input.data() + at, size), static_cast<ssize_t>(size));
            at += size;
            std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? 250 : 20));
        }
        std::string out;
        for (int i = 0; i < 1000 && out != expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            out = ReadFile(folder.File("out.txt"));
        }
        EXPECT_EQ(out, expected) << "before the end of the input";
        ::close(writer);
        const CliResult r = process.Wait();
        EXPECT_EQ(r.ExitStatus, 0);
        EXPECT_EQ(r.Err, "");
        EXPECT_EQ(ReadFile(folder.File("out.txt")), expected);
    }
}

// What mask could not write back as it came is refused whole: exit 2, one line naming the kind,
// nothing on standard output, and no --output file made or changed.
TEST(CliMask, RefusesCompressedDataArchivesAndDocumentsWritingNothing)
{
    const std::string text = "pay 4111111111111111\n";
    const std::vector<Member> members { { "a.txt", text } };
    const std::vector<Member> document { { "[Content_Types].xml", "<Types/>" },
        { "word/document.xml", "<w:t>4111111111111111</w:t>" } };
    struct TCase
    {
        const char* File;
        std::string Bytes;
        const char* Kind;
    };
    const TCase cases[] = {
        { "a.gz", Compress("gzip", text), "gzip-compressed data" },
        { "a.bz2", Compress("bzip2", text), "bzip2-compressed data" },
        { "a.xz", Compress("xz", text), "xz-compressed data" },
        { "a.zst", Compress("zstd", text), "zstd-compressed data" },
        { "a.zip", Write("zip", "", members), "a zip archive" },
        { "a.tar", Write("tar", "", members), "a tar archive" },
        { "a.tar.gz", Write("tar", "gzip", members), "gzip-compressed data" },
        { "a.docx", Write("zip", "", document), "an office document" },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.File);
        TempFolder folder;
        const std::string in = folder.File(row.File);
        WriteFile(in, row.Bytes);
        WriteFile(folder.File("old.txt"), "the old text\n");
        const std::vector<std::string> before = folder.Entries();

        for (const char* output : { "old.txt", "new.txt" }) {
            const CliResult r = RunCli({ "mask", "--output", folder.File(output), in });
            EXPECT_EQ(r.ExitStatus, 2);
            EXPECT_EQ(r.Out, "");
            EXPECT_NE(r.Err.find(in + ": " + row.Kind), std::string::npos) << r.Err;
            EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
            EXPECT_EQ(ReadFile(folder.File("old.txt")), "the old text\n");
            EXPECT_EQ(folder.Entries(), before);
        }
        const CliResult piped = RunCli({ "mask" }, row.Bytes);
        EXPECT_EQ(piped.ExitStatus, 2);
        EXPECT_EQ(piped.Out, "");
        EXPECT_NE(piped.Err.find(std::string("standard input: ") + row.Kind), std::string::npos) << piped.Err;
    }
}

// A stop in the middle of `mask --output f` leaves f as it was, however much was copied: the
// writer keeps the pipe open after megabytes have gone through, so the stop always finds the run
// half done.
TEST(CliMask, AStopLeavesTheOutputFileAsItWas)
{
    std::string block;
    while (block.size() < (std::size_t { 1 } << 20))
        block += "2024-06-01 pay 4111111111111111 ok\n";
    for (const int signal : { SIGINT, SIGTERM }) {
        SCOPED_TRACE(sigabbrev_np(signal));
        TempFolder folder;
        const std::string file = folder.File("data.txt");
        WriteFile(file, "the old data\n");
        const std::string fifo = folder.File("in");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        CliLaunch launch { { "mask", "--output", file }, "", std::nullopt };
        launch.StdinFile = fifo;
        // Open for reading too, so that neither side waits in its open.
        const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        CliProcess process(launch);
        // Each write waits until the pipe has room: after eight of them mask has read at least
        // six megabytes and written them to its temporary file.
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(::write(writer, block.data(), block.size()), static_cast<ssize_t>(block.size()));
        process.Signal(signal);
        const CliResult r = process.Wait();
        ::close(writer);
        EXPECT_EQ(r.Signal, 0);
        EXPECT_EQ(r.ExitStatus, 128 + signal);
        EXPECT_EQ(r.Err, "");
        // Not compared with EXPECT_EQ: a replaced file would be megabytes of message.
        const std::string after = ReadFile(file);
        EXPECT_TRUE(after == "the old data\n") << "the file now holds " << after.size() << " bytes";
        EXPECT_EQ(folder.Entries(), (std::vector<std::string> { "data.txt", "in" }));
    }
}

// mask --output on the file it reads: the file is replaced by its masked copy once the run ends.
TEST(CliMask, MasksAFileInPlace)
{
    TempFolder folder;
    const std::string file = folder.File("data.txt");
    WriteFile(file, "pay 4111111111111111\n");
    const CliResult r = RunCli({ "mask", "--output", file, file });
    EXPECT_EQ(r.ExitStatus, 0);
    EXPECT_EQ(ReadFile(file), "pay 411111******1111\n");
    EXPECT_EQ(folder.Entries(), std::vector<std::string> { "data.txt" });
}

} // namespace
} // namespace ondrel::cli::test
