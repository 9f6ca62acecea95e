// `ondrel-cli format` and `ondrel-cli complete` run as a program: grouping by each brand's gaps,
// masking, the check digit, and an error line for each text that is no number.
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrel::cli::test {
namespace {

TEST(CliFormat, GroupsByTheBrandsGaps)
{
    struct Case
    {
        const char* Number;
        const char* Grouped;
        const char* Masked;
    };
    const Case cases[] = {
        { "378282246310005", "3782 822463 10005", "3782 82**** *0005" }, // american-express: 4 and 10
        { "30569309025904", "3056 930902 5904", "3056 9***** 5904" }, // diners-club: 4 and 10
        { "4111111111111111", "4111 1111 1111 1111", "4111 11** **** 1111" },
        { "4111-1111 1111-1111", "4111 1111 1111 1111", "4111 11** **** 1111" }, // separators dropped
        { "4111111111111111110", "4111 1111 1111 1111110", "4111 11** **** ***1110" }, // past the last gap
        { "6221261111117766", "6221 2611 1111 7766", "6221 26** **** 7766" }, // unionpay
        { "0000123456789012345", "0000 1234 5678 9012 345", "0000 12** **** ***2 345" }, // no brand: fours
        { "4111111111", "4111 1111 11", "**** **11 11" }, // too short for six and four
    };
    for (const Case& c : cases) {
        const CliResult plain = RunCli({ "format", c.Number });
        EXPECT_EQ(plain.ExitStatus, 0) << plain.Err;
        EXPECT_EQ(plain.Out, std::string(c.Grouped) + "\n");
        const CliResult masked = RunCli({ "format", "--mask", c.Number });
        EXPECT_EQ(masked.Out, std::string(c.Masked) + "\n");
    }
}

TEST(CliFormat, CompleteAppendsTheLuhnDigit)
{
    const CliResult r = RunCli({ "complete", "411111111111111", "3782 8224-6310 00", "7992739871", "0" });
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(r.Out, "4111111111111111\n378282246310005\n79927398713\n00\n");
    // Completed numbers pass detect.
    const CliResult detect = RunCli({ "detect", "4111111111111111", "378282246310005" });
    EXPECT_EQ(detect.ExitStatus, 0);
}

// A bad text is an error line in its place, the others are still answered, and the status is 1;
// csv and json name the text as given and the answer.
TEST(CliFormat, BadTextsAndFormats)
{
    for (const char* command : { "format", "complete" }) {
        const CliResult r = RunCli({ command }, "4111 1111 1111 111\n41x1\n\n37828224631000\n");
        EXPECT_EQ(r.ExitStatus, 1);
        EXPECT_EQ(r.Err,
            "ondrel-cli: '41x1' is not a card number: only digits, blanks and dashes\n"
            "ondrel-cli: '' has no digits\n");
        EXPECT_EQ(r.Out.find('x'), std::string::npos);
    }
    const CliResult csv = RunCli({ "format", "--format", "csv", "4111 1111-1111 1111" });
    EXPECT_EQ(csv.Out, "number,formatted\r\n4111 1111-1111 1111,4111 1111 1111 1111\r\n");
    const CliResult json = RunCli({ "complete", "--format", "json", "41111111111111 1" });
    EXPECT_EQ(json.Out,
        R"({"number":"41111111111111 1","completed":"4111111111111111"})"
        "\n");
    const CliResult tooLong = RunCli({ "complete", std::string(33, '1') });
    EXPECT_EQ(tooLong.ExitStatus, 1);
    EXPECT_EQ(tooLong.Err, "ondrel-cli: '" + std::string(33, '1') + "' has more than 32 digits\n");
}

} // namespace
} // namespace ondrel::cli::test
