// `ondrel-cli list`: the card list window's run and the card list file, written whole or not at
// all, also when the run is stopped with Ctrl-C.
#include "CliProcess.h"
#include "checker/CardListFile.h"
#include "checker/QxOndrel.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ondrel::cli::test {
namespace {

// The rows of a card list file, read back from its number lines.
std::vector<CardListRow> RowsOf(const std::string& bytes)
{
    std::vector<CardListRow> rows;
    std::size_t start = 0;
    for (int line = 1;; ++line) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos)
            break;
        const std::string text = bytes.substr(start, end - start);
        start = end + 2;
        if (line <= 3)
            continue;
        const std::size_t blank = text.find(' ');
        if (blank == std::string::npos)
            break;
        rows.push_back(CardListRow { text.substr(0, blank), text.substr(blank + 1) });
    }
    return rows;
}

// The file must be exactly what the engine makes of its rows, and every row a number that passes.
void ExpectCardListFile(const std::string& bytes, TCardType card, std::size_t digits, const char* expiry)
{
    const std::vector<CardListRow> rows = RowsOf(bytes);
    EXPECT_TRUE(bytes == CardListFileBytes(rows)) << bytes;
    TQxOndrel checker;
    checker.SetCard(card);
    checker.SetExpirationDate(expiry);
    for (const CardListRow& row : rows) {
        EXPECT_EQ(row.Number.size(), digits) << row.Number;
        checker.SetCardNumber(row.Number);
        EXPECT_EQ(checker.Valid(), cvValid) << row.Number;
    }
}

TEST(CliList, WritesTheCardListFile)
{
    TempFolder folder;
    const std::string file = folder.File("cards.txt");
    const CliResult r = RunCli({ "list", "--card", "visa", "--count", "3", "--expiry", "12/2099", "--output", file });
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "");
    const std::string bytes = ReadFile(file);
    EXPECT_EQ(RowsOf(bytes).size(), 3u);
    ExpectCardListFile(bytes, ccVisa, 16, "12/2099");
    EXPECT_EQ(bytes.size(), 18u + 20 + 44 + 3 * 20);
    EXPECT_EQ(folder.Entries(), std::vector<std::string> { "cards.txt" }); // no temporary file left
}

TEST(CliList, WritesToStandardOutputWithoutFile)
{
    const CliResult r
        = RunCli({ "list", "--card", "MasterCard", "--digits", "13", "--count", "2", "--expiry", "12/2099" });
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(RowsOf(r.Out).size(), 2u);
    ExpectCardListFile(r.Out, ccMasterCard, 13, "12/2099");
}

TEST(CliList, PastMonthListsNoCard)
{
    const CliResult r = RunCli({ "list", "--card", "visa", "--count", "2", "--expiry", "01/2000" });
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_TRUE(r.Out == CardListFileBytes({})) << r.Out;
}

TEST(CliList, ReplacesAnExistingFileKeepingItsPermissions)
{
    TempFolder folder;
    const std::string file = folder.File("cards.txt");
    WriteFile(file, "an older list\r\n");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const CliResult r
        = RunCli({ "list", "--card", "discover", "--count", "1", "--expiry", "12/2099", "--output", file });
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    const std::string bytes = ReadFile(file);
    EXPECT_EQ(RowsOf(bytes).size(), 1u);
    ExpectCardListFile(bytes, ccDiscover, 16, "12/2099");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(folder.Entries(), std::vector<std::string> { "cards.txt" });
}

// Renaming over a symbolic link would replace the link; the file it points to is the one meant.
TEST(CliList, ReplacesTheFileALinkPointsTo)
{
    TempFolder folder;
    const std::string file = folder.File("cards.txt");
    const std::string link = folder.File("latest.txt");
    WriteFile(file, "an older list\r\n");
    ASSERT_EQ(::symlink("cards.txt", link.c_str()), 0);
    const CliResult r = RunCli({ "list", "--card", "visa", "--count", "1", "--expiry", "12/2099", "--output", link });
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    struct stat st
    {
    };
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(RowsOf(ReadFile(file)).size(), 1u);
    EXPECT_EQ(folder.Entries(), (std::vector<std::string> { "cards.txt", "latest.txt" }));
}

TEST(CliList, MalformedExpiryLeavesAnExistingFileAlone)
{
    TempFolder folder;
    const std::string file = folder.File("cards.txt");
    WriteFile(file, "an older list\r\n");
    const CliResult r = RunCli({ "list", "--card", "visa", "--count", "3", "--expiry", "13/2099", "--output", file });
    EXPECT_EQ(r.ExitStatus, 2);
    EXPECT_EQ(r.Err, "ondrel-cli: Invalid argument to date encode\n");
    EXPECT_EQ(ReadFile(file), "an older list\r\n");
    EXPECT_EQ(folder.Entries(), std::vector<std::string> { "cards.txt" });
}

// The file is known to be uncreatable before the run: the 65000 cards (nearly two hours) never start.
TEST(CliList, UncreatableFileIsReportedAtOnce)
{
    TempFolder folder;
    const std::vector<std::string> names
        = { folder.File("missing/cards.txt"), "/proc/ondrel-cards.txt", folder.Path(), "" };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        CliProcess process(CliLaunch { { "list", "--card", "visa", "--count", "65000", "--output", name }, {}, {} });
        const CliResult r = process.Wait(std::chrono::seconds(10));
        EXPECT_EQ(r.ExitStatus, 1);
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(r.Err, "ondrel-cli: Cannot create file " + name + "\n");
    }
    EXPECT_TRUE(folder.Entries().empty());
}

TEST(CliList, FullDeviceIsAStreamWriteError)
{
    struct stat before
    {
    };
    if (::stat("/dev/full", &before) != 0 || !S_ISCHR(before.st_mode))
        GTEST_SKIP() << "no /dev/full here";

    const CliResult toFile = RunCli({ "list", "--card", "visa", "--count", "1", "--output", "/dev/full" });
    EXPECT_EQ(toFile.ExitStatus, 1);
    EXPECT_EQ(toFile.Err, "ondrel-cli: Stream write error\n");

    const CliResult toOutput
        = RunCli(CliLaunch { { "list", "--card", "visa", "--count", "1" }, {}, std::string("/dev/full") });
    // A failed write of standard output is a fault, apart from the file named with --output.
    EXPECT_EQ(toOutput.ExitStatus, 2);
    EXPECT_EQ(toOutput.Err, "ondrel-cli: Stream write error\n");

    // Written through, never replaced by a regular file.
    struct stat after
    {
    };
    ASSERT_EQ(::stat("/dev/full", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
}

// Ctrl-C, a kill and a closed terminal all stop the run the way the Stop button does.
class CliListStopped : public testing::TestWithParam<int>
{
};

TEST_P(CliListStopped, WritesTheRowsFoundSoFarButLeavesTheOutputFileAsItWas)
{
    const int signal = GetParam();
    for (const bool toFile : { false, true }) {
        SCOPED_TRACE(toFile ? "--output" : "standard output");
        TempFolder folder;
        const std::string file = folder.File("cards.txt");
        WriteFile(file, "the old list\n");
        CliLaunch launch { { "list", "--card", "visa", "--count", "65000", "--expiry", "12/2099" }, {}, {} };
        if (toFile) {
            launch.Args.push_back("--output");
            launch.Args.push_back(file);
        }
        CliProcess process(launch);
        // Each card costs a search and a 100 ms pause: a few rows by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        process.Signal(signal);
        const CliResult r = process.Wait(std::chrono::seconds(10));
        EXPECT_EQ(r.Signal, 0);
        EXPECT_EQ(r.ExitStatus, 128 + signal);
        EXPECT_EQ(r.Err, "");
        if (toFile) {
            // A list cut short is not the list the file was named for.
            EXPECT_EQ(r.Out, "");
            EXPECT_EQ(ReadFile(file), "the old list\n");
        } else {
            EXPECT_GE(RowsOf(r.Out).size(), 1u);
            ExpectCardListFile(r.Out, ccVisa, 16, "12/2099");
        }
        EXPECT_EQ(folder.Entries(), std::vector<std::string> { "cards.txt" });
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, CliListStopped, testing::Values(SIGINT, SIGTERM, SIGHUP),
    [](const testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

} // namespace
} // namespace ondrel::cli::test
