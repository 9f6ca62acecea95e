// `ondrel-cli scan` and `mask` run as a program: findings in path order with masked numbers in every
// format, folders, exclusions and links, the ignore list, the exit statuses, the same output for any
// -j (across files and within a file scanned in pieces), and mask byte for byte.
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ondrel::cli::test {
namespace {

TEST(CliScan, ReportsFindingsOfEachPathInOrder)
{
    TempFolder folder;
    WriteFile(folder.File("b.log"), "x\r\nid 4111 1111 1111 1111, 5555555555554444\n");
    ::mkdir(folder.File("dir").c_str(), 0755);
    ::mkdir(folder.File("dir/sub").c_str(), 0755);
    WriteFile(folder.File("dir/z.txt"), "3782-822463-10005");
    WriteFile(folder.File("dir/sub/a.txt"), "\r\r  6011111111111117");
    WriteFile(folder.File("dir/clean.txt"), "1700000000000 41111111111111111111");
    const CliResult r = RunCli({ "scan", folder.File("b.log"), folder.File("dir") });
    EXPECT_EQ(r.Out,
        folder.File("b.log") + ":2:4: visa 4111 11** **** 1111\n" + folder.File("b.log")
            + ":2:25: mastercard 555555******4444\n" + folder.File("dir/sub/a.txt")
            + ":3:3: discover 601111******1117\n" + folder.File("dir/z.txt") + ":1:1: amex 3782-82****-*0005\n");
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.ExitStatus, 1);

    const CliResult shown = RunCli({ "scan", "--show-numbers", "--exclude", "sub", "--exclude", "*.log",
        folder.File("dir"), folder.File("b.log") });
    // A file named on the command line is scanned whatever the globs say: they apply below a folder.
    EXPECT_EQ(shown.Out,
        folder.File("dir/z.txt") + ":1:1: amex 3782-822463-10005\n" + folder.File("b.log")
            + ":2:4: visa 4111 1111 1111 1111\n" + folder.File("b.log") + ":2:25: mastercard 5555555555554444\n");
    EXPECT_EQ(shown.ExitStatus, 1);
}

TEST(CliScan, WritesEveryFormatAndReadsStandardInput)
{
    const std::string input = "a,\"4111-1111-1111-1111\"\n";
    EXPECT_EQ(RunCli({ "scan" }, input).Out, "(standard input):1:4: visa 4111-11**-****-1111\n");
    EXPECT_EQ(RunCli({ "scan", "-", "--format", "csv" }, input).Out,
        "path,line,column,brand,number\r\n(standard input),1,4,visa,4111-11**-****-1111\r\n");
    EXPECT_EQ(RunCli({ "scan", "--format=json" }, input).Out,
        "{\"path\":\"(standard input)\",\"line\":\"1\",\"column\":\"4\",\"brand\":\"visa\",\"number\":"
        "\"4111-11**-****-1111\"}\n");
}

TEST(CliScan, ExitStatusIsTwoForAnUnreadablePathAndTheRestIsStillScanned)
{
    TempFolder folder;
    WriteFile(folder.File("card.txt"), "4111111111111111");
    WriteFile(folder.File("clean.txt"), "nothing here");
    WriteFile(folder.File("ignore.txt"), "# test cards\n4111 1111 1111 1111\n");
    struct Case
    {
        std::vector<std::string> Args;
        int Status;
        std::string Out;
        std::string Err;
    };
    const std::string missing = folder.File("missing");
    const Case cases[] = {
        { { "scan", folder.File("clean.txt") }, 0, "", "" },
        { { "scan", folder.File("card.txt") }, 1, folder.File("card.txt") + ":1:1: visa 411111******1111\n", "" },
        { { "scan", "--ignore", folder.File("ignore.txt"), folder.File("card.txt") }, 0, "", "" },
        { { "scan", missing, folder.File("clean.txt") }, 2, "",
            "ondrel-cli: " + missing + ": No such file or directory\n" },
        { { "scan", missing, folder.File("card.txt") }, 2, folder.File("card.txt") + ":1:1: visa 411111******1111\n",
            "ondrel-cli: " + missing + ": No such file or directory\n" },
        { { "scan", "--ignore", missing, folder.File("card.txt") }, 2, "",
            "ondrel-cli: " + missing + ": No such file or directory\n" },
        { { "scan", "-j", "0", folder.File("card.txt") }, 2, "", "" },
        { { "scan", "--format", "xml" }, 2, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.back());
        const CliResult r = RunCli(c.Args);
        EXPECT_EQ(r.ExitStatus, c.Status);
        EXPECT_EQ(r.Out, c.Out);
        if (!c.Err.empty()) {
            EXPECT_EQ(r.Err, c.Err);
        } else if (c.Status == 2) {
            EXPECT_EQ(r.Err.rfind("ondrel-cli: ", 0), 0U) << r.Err;
        }
    }
}

TEST(CliScan, FollowsLinksInsideFoldersOnlyWhenAsked)
{
    TempFolder folder;
    ::mkdir(folder.File("tree").c_str(), 0755);
    WriteFile(folder.File("outside.txt"), "5555555555554444\n");
    ASSERT_EQ(::symlink(folder.File("outside.txt").c_str(), folder.File("tree/link.txt").c_str()), 0);
    ASSERT_EQ(::symlink(folder.File("tree").c_str(), folder.File("tree/loop").c_str()), 0);
    EXPECT_EQ(RunCli({ "scan", folder.File("tree") }).ExitStatus, 0);
    const CliResult followed = RunCli({ "scan", "--follow", folder.File("tree") });
    EXPECT_EQ(followed.Out, folder.File("tree/link.txt") + ":1:1: mastercard 555555******4444\n");
    EXPECT_EQ(followed.ExitStatus, 1);
}

TEST(CliScan, SameOutputForAnyJobCountAcrossFilesAndPiecesOfALargeFile)
{
    TempFolder folder;
    // Over two pieces, so it is scanned in pieces; numbers and line ends right at the piece edges.
    const std::size_t piece = std::size_t { 8 } << 20;
    std::string large(2 * piece + 1000, '.');
    for (std::size_t at = 100; at + 200 < large.size(); at += 997 * 1024 + 13)
        large[at] = '\n';
    const auto plant
        = [&large](std::size_t at, const std::string& number) { large.replace(at, number.size(), number); };
    plant(piece - 8, "4111111111111111");
    plant(piece + 10, "\r5555 5555 5555 4444");
    plant(2 * piece - 1, "\n378282246310005");
    plant(2 * piece - 40, "41111111111111111111111");
    WriteFile(folder.File("large.txt"), large);
    for (int i = 0; i < 12; ++i) {
        std::string text(static_cast<std::size_t>(i) * 50, '-');
        text += "\n6011111111111117";
        std::string name = std::to_string(100 + i); // "100".."111", so that name order is number order
        name += ".txt";
        WriteFile(folder.File(name), text);
    }

    const CliResult one = RunCli({ "scan", "-j", "1", folder.Path() });
    EXPECT_EQ(one.ExitStatus, 1);

    const std::string expectedLarge = folder.File("large.txt") + ":10:220972: visa 411111******1111\n"
        + folder.File("large.txt") + ":11:1: mastercard 5555 55** **** 4444\n" + folder.File("large.txt")
        + ":20:1: amex 378282*****0005\n";
    EXPECT_NE(one.Out.find(expectedLarge), std::string::npos) << one.Out;
    for (const char* jobs : { "2", "3", "8" })
        EXPECT_EQ(RunCli({ "scan", "-j", jobs, folder.Path() }).Out, one.Out) << jobs;
}

TEST(CliMask, CopiesEverythingButTheNumbers)
{
    const std::string input
        = std::string("\0\xff 4111 1111 1111 1111\r\n", 25) + "3782-822463-10005\rlast 6011111111111117";
    const std::string first6
        = std::string("\0\xff 4111 11** **** 1111\r\n", 25) + "3782-82****-*0005\rlast 601111******1117";
    const std::string last4
        = std::string("\0\xff **** **** **** 1111\r\n", 25) + "****-******-*0005\rlast ************1117";
    const CliResult r = RunCli({ "mask" }, input);
    EXPECT_EQ(r.Out, first6);
    EXPECT_EQ(r.ExitStatus, 0);
    EXPECT_EQ(RunCli({ "mask", "--keep", "last4" }, input).Out, last4);
    EXPECT_EQ(RunCli({ "mask" }, first6).Out, first6);
    EXPECT_EQ(RunCli({ "scan" }, first6).ExitStatus, 0);

    TempFolder folder;
    WriteFile(folder.File("in.txt"), input);
    const CliResult toFile = RunCli({ "mask", "--output", folder.File("out.txt"), folder.File("in.txt") });
    EXPECT_EQ(toFile.ExitStatus, 0);
    EXPECT_EQ(ReadFile(folder.File("out.txt")), first6);
    EXPECT_EQ(RunCli({ "mask", folder.File("missing") }).ExitStatus, 2);
    EXPECT_EQ(RunCli({ "mask", "--keep", "first4" }).ExitStatus, 2);
}

TEST(CliMask, WritesEachLineBeforeTheInputEnds)
{
    // A child that keeps its input open: the masked line must come out before the input closes.
    TempFolder folder;
    const std::string fifo = folder.File("in");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WriteFile(folder.File("out.txt"), "");
    CliProcess process({ { "mask", fifo }, "", folder.File("out.txt") });
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "pay 4111111111111111\n", 21), 21);
    std::string out;
    for (int i = 0; i < 500 && out.empty(); ++i) {
        ::usleep(10000);
        out = ReadFile(folder.File("out.txt"));
    }
    EXPECT_EQ(out, "pay 411111******1111\n");
    ::close(writer);
    EXPECT_EQ(process.Wait().ExitStatus, 0);
}

} // namespace
} // namespace ondrel::cli::test
