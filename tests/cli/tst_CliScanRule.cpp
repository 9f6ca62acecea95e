// Which numbers `ondrel-cli scan` reports and `ondrel-cli mask` hides among the other numbers and
// marks of real logs, links, JSON, CSV and card track data: each line in a file of its own, scan's
// line, column and brand, and mask's copy with the number hidden and every other byte the same.
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrel::cli::test {
namespace {

// One input with the results of both commands. An empty Findings means scan must print nothing and
// exit with 0, and Masked then equals Text.
struct TRuleCase
{
    // Shown by SCOPED_TRACE when a check fails, so it may hold blanks.
    const char* Name;
    std::string Text; // the file's contents
    // Each line starts with the colon after the path and must end in a newline; the test puts the
    // path in front.
    std::string Findings; // scan's lines after the path, masked
    std::string Masked; // mask's copy
};

// Built on the first call and kept for the run, so the returned reference stays valid.
const std::vector<TRuleCase>& Cases()
{
    // Columns count raw bytes from 1, escapes included: "GET /pay?next=%2Fpay%3Fcard%3D" is 30
    // bytes, so its number starts at 31. Separators stay where they are and only digits are
    // hidden: "41 1111 11111 111 11" keeps its first six and last four digits and becomes "41 1111
    // ***** *11 11". The 12-digit number shows three in front, not six. Near pairs mark the
    // limits: a D and more digits may follow a number but an x may not, and blanks or dashes may
    // group one but not both together.
    static const std::vector<TRuleCase> cases = {
        { "time of day", "2024-06-01 12:00:01 4111111111111111 ok\n", ":1:21: visa 411111******1111\n",
            "2024-06-01 12:00:01 411111******1111 ok\n" },
        { "seconds before", "2024-06-06 09:37:59 4698933725827092 ok\n", ":1:21: visa 469893******7092\n",
            "2024-06-06 09:37:59 469893******7092 ok\n" },
        { "count before", "qty 2 5555555555554444\n", ":1:7: mastercard 555555******4444\n",
            "qty 2 555555******4444\n" },
        { "expiry after", "x\nCard: 4111111111111111 12/27\n", ":2:7: visa 411111******1111\n",
            "x\nCard: 411111******1111 12/27\n" },
        { "expiry alone after", "4111111111111111 12/27\n", ":1:1: visa 411111******1111\n",
            "411111******1111 12/27\n" },
        { "track 1", "%B4111111111111111^DOE/JOHN^2712101000?\n", ":1:3: visa 411111******1111\n",
            "%B411111******1111^DOE/JOHN^2712101000?\n" },
        { "EMV tag 57", "4111111111111111D2712201123400000000\n", ":1:1: visa 411111******1111\n",
            "411111******1111D2712201123400000000\n" },
        { "URL-encoded link", "GET /pay?next=%2Fpay%3Fcard%3D4111111111111111\n", ":1:31: visa 411111******1111\n",
            "GET /pay?next=%2Fpay%3Fcard%3D411111******1111\n" },
        { "percent escape of digits", "q=%204111111111111111\n", ":1:6: visa 411111******1111\n",
            "q=%20411111******1111\n" },
        { "JSON escape", "{\"msg\":\"id\\n4111111111111111\\n\"}\n", ":1:13: visa 411111******1111\n",
            "{\"msg\":\"id\\n411111******1111\\n\"}\n" },
        { "terminal colours", "\x1b[1m4111111111111111\x1b[0m\n", ":1:5: visa 411111******1111\n",
            "\x1b[1m411111******1111\x1b[0m\n" },
        { "year after printed groups", "4111 1111 1111 1111 2024\n", ":1:1: visa 4111 11** **** 1111\n",
            "4111 11** **** 1111 2024\n" },
        { "CSV fields", "1,4111111111111111,visa\n", ":1:3: visa 411111******1111\n", "1,411111******1111,visa\n" },
        { "date before dashed groups", "2024-06-01 4111-1111-1111-1111\n", ":1:12: visa 4111-11**-****-1111\n",
            "2024-06-01 4111-11**-****-1111\n" },
        { "no-break spaces",
            "pan 4111\xC2\xA0"
            "1111\xC2\xA0"
            "1111\xC2\xA0"
            "1111\n",
            ":1:5: visa 4111\xC2\xA0"
            "11**\xC2\xA0****\xC2\xA0"
            "1111\n",
            "pan 4111\xC2\xA0"
            "11**\xC2\xA0****\xC2\xA0"
            "1111\n" },
        { "odd grouping", "41 1111 11111 111 11\n", ":1:1: visa 41 1111 ***** *11 11\n", "41 1111 ***** *11 11\n" },
        { "underscore", "card_4111111111111111.png\n", ":1:6: visa 411111******1111\n", "card_411111******1111.png\n" },
        { "12-digit maestro", "m 675923086325\n", ":1:3: maestro 675*****6325\n", "m 675*****6325\n" },
        { "glued to a word", "ref4111111111111111\n", "", "ref4111111111111111\n" },
        { "glued to a letter after", "4111111111111111x\n", "", "4111111111111111x\n" },
        { "20-digit run", "41111111111111111111\n", "", "41111111111111111111\n" },
        { "mixed separators", "4111 1111-1111 1111\n", "", "4111 1111-1111 1111\n" },
        { "decimal fraction", "0.5283812661704788\n", "", "0.5283812661704788\n" },
        { "phone number", "+49 1512 3456787\n", "", "+49 1512 3456787\n" },
        { "millisecond timestamp", "ts=1712345678901\n", "", "ts=1712345678901\n" },
    };
    return cases;
}

TEST(CliScanRule, ScanReportsAndMaskHidesTheSameNumbers)
{
    TempFolder folder;
    for (const TRuleCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        // The same file is overwritten for each case, so the path in the expected output does not
        // change.
        const std::string path = folder.File("line.txt");
        WriteFile(path, c.Text);
        const CliResult scan = RunCli({ "scan", path });
        EXPECT_EQ(scan.Err, "");
        // Finding something is status 1, not a failure of the command.
        EXPECT_EQ(scan.ExitStatus, c.Findings.empty() ? 0 : 1);
        std::string expected;
        // Puts the path before each line of Findings: ":2:7: visa ..." becomes "<path>:2:7: visa
        // ...". The newline at the end of each line is required, because without it find gives
        // npos, adding one wraps to 0 and the loop starts over.
        for (std::size_t at = 0; at < c.Findings.size();) {
            const std::size_t end = c.Findings.find('\n', at) + 1;
            expected += path + c.Findings.substr(at, end - at);
            at = end;
        }
        // The whole output is compared, so an extra finding fails as surely as a missing one.
        EXPECT_EQ(scan.Out, expected);

        const CliResult mask = RunCli({ "mask", path });
        EXPECT_EQ(mask.ExitStatus, 0) << mask.Err;
        // Comparing the complete copy also proves the bytes around the number unchanged, such as
        // the no-break spaces and the terminal escapes.
        EXPECT_EQ(mask.Out, c.Masked);
        // What mask writes, scan no longer finds.
        WriteFile(path, mask.Out);
        // The digits left in front and behind must not form a new number with their neighbours,
        // for example the last four with the year in "**** 1111 2024".
        EXPECT_EQ(RunCli({ "scan", path }).Out, "");
    }
}

} // namespace
} // namespace ondrel::cli::test
