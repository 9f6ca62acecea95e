// The command line itself: help, version, and the usage errors that must end with exit status 2
// and a single line on standard error, before any work is done.
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ondrel::cli::test {
namespace {

// Compares the full line, so a new version number has to be entered here too.
TEST(CliUsage, VersionLine)
{
    const CliResult r = RunCli({ "--version" });
    EXPECT_EQ(r.ExitStatus, 0);
    EXPECT_EQ(r.Out, "ondrel-cli 1.40\n");
    EXPECT_EQ(r.Err, "");
}

TEST(CliUsage, HelpForTheToolAndEachCommand)
{
    // Both spellings of the option are tried on list; the tool itself and the other commands are
    // asked with the long one.
    const std::vector<std::vector<std::string>> calls
        = { { "--help" }, { "check", "--help" }, { "random", "--help" }, { "list", "--help" }, { "list", "-h" } };
    for (const auto& args : calls) {
        SCOPED_TRACE(args.front());
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.ExitStatus, 0);
        EXPECT_NE(r.Out.find("Usage: ondrel-cli"), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find("--"), std::string::npos);
        EXPECT_EQ(r.Err, "");
    }
    // An option of list itself must appear, so that a general help text printed for every command
    // would not pass.
    EXPECT_NE(RunCli({ "list", "--help" }).Out.find("--count"), std::string::npos);
}

// One faulty command line. Name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores; GoogleTest rejects blanks and dashes there.
struct UsageCase
{
    const char* Name;
    std::vector<std::string> Args;
    const char* Mentions; // a word the error line must contain
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes. It has to stay in the namespace of UsageCase.
void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.Name;
}

// Adds nothing of its own; it ties the parameter type to the tests, so that each case runs and is
// reported as a separate test.
class CliUsageErrors : public testing::TestWithParam<UsageCase>
{
};

TEST_P(CliUsageErrors, OneLineAndStatusTwo)
{
    const UsageCase& c = GetParam();
    // Input that would be answered if the command ran.
    const CliResult r = RunCli(c.Args, "4111111111111111\n");
    EXPECT_EQ(r.ExitStatus, 2);
    EXPECT_EQ(r.Out, "");
    // Has to be fatal: back() further down is undefined on an empty string.
    ASSERT_FALSE(r.Err.empty());
    // rfind from position 0 can match only at the start, so this tests for the prefix without
    // searching the rest of the text.
    EXPECT_EQ(r.Err.rfind("ondrel-cli: ", 0), 0u) << r.Err;
    // Together with the next check this means exactly one line: a single newline, and it is the
    // last byte.
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    EXPECT_EQ(r.Err.back(), '\n');
    EXPECT_NE(r.Err.find(c.Mentions), std::string::npos) << r.Err;
}

// The limits are tried from just outside: 12 and 17 digits around the allowed 13 to 16, and counts
// 0 and 65001 around 1 to 65000. Where Mentions holds a longer phrase, it fixes the wording as
// well, including the value as it was typed: "012" is named as 012, not as 12. A number too large
// for 64 bits is reported as out of range and not as malformed. The lambda turns Name into the
// test's name.
INSTANTIATE_TEST_SUITE_P(Cases, CliUsageErrors,
    testing::Values(UsageCase { "NoCommand", {}, "command" },
        UsageCase { "UnknownCommand", { "verify", "--card", "visa" }, "verify" },
        UsageCase { "UnknownToolOption", { "--bogus" }, "--bogus" },
        UsageCase { "UnknownCommandOption", { "check", "--card", "visa", "--bogus" }, "--bogus" },
        UsageCase { "MissingCard", { "check", "4111111111111111" }, "--card" },
        UsageCase { "CardWithoutValue", { "check", "--card" }, "--card" },
        UsageCase { "UnknownCard", { "check", "--card", "diners", "1" }, "diners" },
        UsageCase { "RandomMissingCard", { "random" }, "--card" },
        UsageCase { "DigitsTooFew", { "random", "--card", "visa", "--digits", "12" }, "--digits" },
        UsageCase { "DigitsTooMany", { "random", "--card", "visa", "--digits", "17" }, "--digits" },
        UsageCase { "DigitsNotANumber", { "random", "--card", "visa", "--digits", "x" }, "--digits" },
        UsageCase { "ListDigitsOutOfRange", { "list", "--card", "visa", "--count", "1", "--digits", "0" }, "--digits" },
        UsageCase { "ListMissingCount", { "list", "--card", "visa" }, "--count" },
        UsageCase { "CountZero", { "list", "--card", "visa", "--count", "0" }, "--count" },
        // Counts and lengths are plain decimal: what the option parser would read another way is refused,
        // naming the option and the text.
        UsageCase { "CountHex", { "list", "--card", "visa", "--count", "0x10" }, "--count: '0x10' is not a plain" },
        UsageCase { "CountNegative", { "list", "--card", "visa", "--count", "-5" }, "--count" },
        UsageCase { "CountFraction", { "list", "--card", "visa", "--count", "1.5" }, "'1.5'" },
        UsageCase { "CountExponent", { "list", "--card", "visa", "--count", "1e3" }, "'1e3'" },
        UsageCase { "CountBlankInside", { "list", "--card", "visa", "--count", "1 0" }, "'1 0'" },
        UsageCase { "CountEmpty", { "list", "--card", "visa", "--count", "" }, "--count: '' is not" },
        UsageCase { "CountBinary", { "list", "--card", "visa", "--count", "0b11" }, "'0b11'" },
        UsageCase { "CountFarTooMany", { "list", "--card", "visa", "--count", "99999999999999999999999" },
            "--count: Value 99999999999999999999999 not in range 1 to 65000" },
        UsageCase { "DigitsLeadingZeroStillOutOfRange", { "random", "--card", "visa", "--digits", "012" },
            "--digits: Value 012 not in range 13 to 16" },
        UsageCase { "DigitsHex", { "random", "--card", "visa", "--digits", "0x0F" }, "--digits: '0x0F'" },
        UsageCase { "DigitsTwoSigns", { "random", "--card", "visa", "--digits", "++16" }, "'++16'" },
        UsageCase { "CountTooMany", { "list", "--card", "visa", "--count", "65001" }, "--count" },
        UsageCase { "ListUnknownCard", { "list", "--card", "", "--count", "1" }, "--card" }),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.Name); });

// Leading zeros and a plus sign change nothing: 010 is ten, never eight.
TEST(CliUsage, CountAndDigitsAreReadAsDecimal)
{
    // Read as octal, 013 would be 11 and fall below the smallest length of 13, so success alone
    // shows that it was taken as decimal. The plus sign and the zero in +03 leave a count of 3.
    const CliResult list
        = RunCli({ "list", "--card", "visa", "--count", "+03", "--digits", "013", "--expiry", "12/2099" });
    ASSERT_EQ(list.ExitStatus, 0) << list.Err;
    // Three rows of 13 digits after the three heading lines.
    EXPECT_EQ(std::count(list.Out.begin(), list.Out.end(), '\n'), 3 + 3) << list.Out;
    // The third row begins with its number on a line of its own, after the CR LF of the row
    // before.
    EXPECT_NE(list.Out.find("\r\n3 "), std::string::npos) << list.Out;

    // Octal 016 would be 14, a length that is allowed, so here the exit status proves nothing and
    // the size of the output has to decide.
    const CliResult random = RunCli({ "random", "--card", "visa", "--digits", "016", "--expiry", "12/2099" });
    ASSERT_EQ(random.ExitStatus, 0) << random.Err;
    // Six bytes of "valid" and tab, 16 digits and one closing byte make 23; a number of 14 digits
    // would give 21.
    EXPECT_EQ(random.Out.size(), std::string("valid\t").size() + 16 + 1) << random.Out;
}

} // namespace
} // namespace ondrel::cli::test
