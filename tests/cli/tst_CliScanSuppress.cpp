// scan's suppressions: the inline mark, and a baseline keyed by a secret that survives moved lines.

#include "CliProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace ondrel::cli::test;

// Text goes in on standard input. Expected is the start of the single finding after the input's
// name, or empty when nothing may be reported.
struct TScanCase
{
    const char* Name;
    std::string Text;
    std::string Expected;
};

TEST(CliScanSuppress, TheInlineMarkSilencesItsOwnLineOnly)
{
    const std::vector<TScanCase> cases = {
        { "after", "4111111111111111 # ondrel:allow\n5555555555554444\n", "2:1: mastercard" },
        { "before", "// ondrel:allow 4111111111111111\r\n5555555555554444\r\n", "2:1: mastercard" },
        { "line above", "# ondrel:allow\n4111111111111111\n", "2:1: visa" },
        { "lone CR ends a line", "4111111111111111\r# ondrel:allow\n", "1:1: visa" },
        { "case matters", "4111111111111111 ONDREL:ALLOW\n", "1:1: visa" },
        { "no line end", "x 4111111111111111 <!-- ondrel:allow -->", "" },
        { "mark cut", "4111111111111111 ondrel:allo w\n", "1:1: visa" },
    };
    for (const TScanCase& c : cases) {
        const CliResult result = RunCli({ "scan" }, c.Text);
        if (c.Expected.empty()) {
            EXPECT_EQ(result.Out, "") << c.Name;
            EXPECT_EQ(result.ExitStatus, 0) << c.Name;
        } else {
            // Position 0 means that the output starts with this text, so no other finding came
            // before it.
            EXPECT_EQ(result.Out.find("(standard input):" + c.Expected), 0U) << c.Name << ": " << result.Out;
            // One newline means one finding, so the silenced number cannot have been printed after
            // the expected one.
            EXPECT_EQ(std::count(result.Out.begin(), result.Out.end(), '\n'), 1) << c.Name << ": " << result.Out;
        }
    }
}

TEST(CliScanSuppress, TheMarkIsSeenOnALineLongerThanTheFilterWindow)
{
    std::string line(200000, 'x');
    line.replace(100, 16, "4111111111111111");
    line += " ondrel:allow\n5555555555554444\n";
    const CliResult result = RunCli({ "scan" }, line);
    EXPECT_EQ(result.Out, "(standard input):2:1: mastercard 555555******4444\n");
}

TEST(CliScanSuppress, JsonSummaryNamesFilesNotRead)
{
    TempFolder folder;
    WriteFile(folder.File("a.txt"), "4111111111111111\n");
    const CliResult result = RunCli({ "scan", "--format", "json", folder.File("a.txt"), folder.File("missing") });
    // An unreadable file outranks a finding: the status is 2, although a.txt was read and its
    // number reported.
    EXPECT_EQ(result.ExitStatus, 2);
    // The summary is the last record; searching from the end takes it without the finding before
    // it.
    const std::string summary = result.Out.substr(result.Out.rfind("{\"type\":\"summary\""));
    // files counts the missing path too, while bytes counts only what was read: 16 digits and a
    // newline make 17.
    EXPECT_EQ(summary,
        "{\"type\":\"summary\",\"files\":2,\"bytes\":17,\"findings\":1,\"suppressed\":0,\"not_read_count\":1,"
        "\"not_read\":[{\"path\":\""
            + folder.File("missing") + "\",\"reason\":\"No such file or directory\"}]}\n");
}

TEST(CliScanSuppress, BaselineSurvivesMovedLinesAndOnlyUnderItsKey)
{
    TempFolder folder;
    const std::string file = folder.File("src.txt");
    const std::string base = folder.File("base.json");
    // This key ends in a newline on purpose; the environment variable further down holds the same
    // key without one.
    WriteFile(folder.File("key"), "first key\n");
    WriteFile(folder.File("other"), "second key");
    WriteFile(file, "a 4111111111111111\nb 5555555555554444\n");

    const CliResult written = RunCli({ "scan", "--key-file", folder.File("key"), "--write-baseline", base, file });
    // Writing a baseline accepts the findings, so the status is 0 and nothing is printed, although
    // the file holds two numbers.
    EXPECT_EQ(written.ExitStatus, 0) << written.Err;
    EXPECT_EQ(written.Out, "");
    const std::string text = ReadFile(base);
    // The baseline must give away neither the full number nor its first six digits; the last four
    // are kept in the clear.
    EXPECT_EQ(text.find("4111111111111111"), std::string::npos);
    EXPECT_EQ(text.find("411111"), std::string::npos);
    EXPECT_NE(text.find("\"last4\": \"4444\""), std::string::npos) << text;

    // Lines inserted and reformatted above, and one new number: only the new one is reported.
    WriteFile(file, "new\n\n  b 5555 5555 5555 4444\nx\na 4111111111111111\nc 378282246310005\n");
    CliResult moved = RunCli({ "scan", "--key-file", folder.File("key"), "--baseline", base, file });
    EXPECT_EQ(moved.ExitStatus, 1);
    EXPECT_EQ(moved.Out, file + ":6:3: american-express 378282*****0005\n");

    // The key in the environment, the same bytes without the line end: the same baseline.
    ::setenv("ONDREL_SCAN_KEY", "first key", 1);
    // If the newline of the key file were part of the key, this run would match nothing and report
    // three numbers.
    moved = RunCli({ "scan", "--baseline", base, file });
    EXPECT_EQ(moved.Out, file + ":6:3: american-express 378282*****0005\n");
    ::unsetenv("ONDREL_SCAN_KEY");

    // Another key suppresses nothing and says so; the same number in another file is new.
    const CliResult other = RunCli({ "scan", "--key-file", folder.File("other"), "--baseline", base, file });
    // Three lines: the two numbers in the baseline and the new one, all reported under the wrong
    // key.
    EXPECT_EQ(std::count(other.Out.begin(), other.Out.end(), '\n'), 3) << other.Out;
    EXPECT_NE(other.Err.find("another key"), std::string::npos) << other.Err;
    WriteFile(folder.File("copy.txt"), "5555555555554444\n");
    const CliResult copied
        = RunCli({ "scan", "--key-file", folder.File("key"), "--baseline", base, folder.File("copy.txt") });
    // The number is in the baseline but under another path, so it still counts as a finding.
    EXPECT_EQ(copied.ExitStatus, 1);
}

TEST(CliScanSuppress, BaselineWithoutAKeyOrWithABadFileIsAUsageError)
{
    TempFolder folder;
    WriteFile(folder.File("a.txt"), "4111111111111111\n");
    WriteFile(folder.File("bad.json"), "{\"version\": 1, \"entries\": [");
    WriteFile(folder.File("key"), "k");
    ::unsetenv("ONDREL_SCAN_KEY");
    // In order: a baseline without a key, writing one without a key, a valid key with JSON that
    // breaks off, and a key file that does not exist. The environment key is cleared first, or it
    // could stand in for the key the first two cases must lack.
    const std::vector<std::vector<std::string>> cases = {
        { "scan", "--baseline", folder.File("bad.json"), folder.File("a.txt") },
        { "scan", "--write-baseline", folder.File("out.json"), folder.File("a.txt") },
        { "scan", "--key-file", folder.File("key"), "--baseline", folder.File("bad.json"), folder.File("a.txt") },
        { "scan", "--key-file", folder.File("none"), "--baseline", folder.File("bad.json"), folder.File("a.txt") },
    };
    for (const auto& args : cases) {
        const CliResult result = RunCli(args);
        // The third argument labels the case in a failure message, so each case needs at least
        // three.
        EXPECT_EQ(result.ExitStatus, 2) << args[2];
        // a.txt holds a number, so empty output shows that the command stopped without reporting
        // from a run it could not set up.
        EXPECT_EQ(result.Out, "") << args[2];
        EXPECT_FALSE(result.Err.empty()) << args[2];
    }
}

} // namespace
