// `ondrel-cli random`: one search on the checker, the number that ended it and its answer.
#include "CliProcess.h"
#include "checker/QxOndrel.h"

#include <gtest/gtest.h>

#include <string>

namespace ondrel::cli::test {
namespace {

struct RandomCase
{
    const char* CardOption;
    TCardType Card;
    int Digits;
    const char* Prefix; // what the family rule demands of the number's start
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RandomCase; without it a failing case is shown as raw bytes.
void PrintTo(const RandomCase& c, std::ostream* os)
{
    *os << c.CardOption << ' ' << c.Digits;
}

class CliRandomFamilies : public testing::TestWithParam<RandomCase>
{
};

TEST_P(CliRandomFamilies, PrintsANumberTheCheckerAccepts)
{
    const RandomCase& c = GetParam();
    std::vector<std::string> args = { "random", "--card", c.CardOption, "--expiry", "12/2099" };
    // Rows of 16 digits leave the option out, so they also pin 16 as the default length.
    if (c.Digits != 16)
        args.insert(args.end(), { "--digits", std::to_string(c.Digits) });
    const CliResult r = RunCli(args);
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    // A search from position 0 only is a starts-with test. It has to stop the test on failure:
    // back() needs a non-empty string and the cut below relies on this prefix.
    ASSERT_EQ(r.Out.rfind("valid\t", 0), 0u) << r.Out;
    ASSERT_EQ(r.Out.back(), '\n');
    // Drops the 6 characters of "valid" and its tab, and the final line end: 23 bytes of output
    // leave 23 - 7 = 16 digits.
    const std::string number = r.Out.substr(6, r.Out.size() - 7);
    EXPECT_EQ(number.size(), static_cast<std::size_t>(c.Digits));
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(number.rfind(c.Prefix, 0), 0u) << number;

    // The number is judged again by the checker in this process, with the same card and month, so
    // the tool's own word is not the only evidence.
    TQxOndrel checker;
    checker.SetCard(c.Card);
    checker.SetExpirationDate("12/2099");
    checker.SetCardNumber(number);
    EXPECT_EQ(checker.Valid(), cvValid) << number;

    const CliResult confirmed = RunCli({ "check", "--card", c.CardOption, "--expiry", "12/2099", number });
    EXPECT_EQ(confirmed.Out, "valid\t" + number + "\n");
}

INSTANTIATE_TEST_SUITE_P(Families, CliRandomFamilies,
    testing::Values(RandomCase { "amex", ccAmex, 16, "37" }, RandomCase { "optima", ccOptima, 15, "37" },
        RandomCase { "visa", ccVisa, 16, "4" }, RandomCase { "VISA", ccVisa, 13, "4" },
        RandomCase { "mastercard", ccMasterCard, 16, "5" }, RandomCase { "eurocard", ccEuroCard, 14, "5" },
        RandomCase { "discover", ccDiscover, 16, "6" }, RandomCase { "novous", ccNovous, 16, "6" }),
    [](const testing::TestParamInfo<RandomCase>& info) {
        // Test names must be unique and alphanumeric; the rows give names such as visa16 and
        // VISA13.
        return std::string(info.param.CardOption) + std::to_string(info.param.Digits);
    });

TEST(CliRandom, PastMonthEndsExpired)
{
    const CliResult r = RunCli({ "random", "--card", "visa", "--expiry", "01/2000" });
    ASSERT_EQ(r.ExitStatus, 1) << r.Err;
    // The 4 is already the number's first digit, so the cut below starts at 8, right after the
    // tab: 25 bytes give 25 - 9 = 16 digits.
    ASSERT_EQ(r.Out.rfind("expired\t4", 0), 0u) << r.Out;
    const std::string number = r.Out.substr(8, r.Out.size() - 9);
    EXPECT_EQ(number.size(), 16u);
    // It passed the number check: only the month stood in its way.
    EXPECT_EQ(RunCli({ "check", "--card", "visa", "--expiry", "12/2099", number }).ExitStatus, 0);
}

TEST(CliRandom, MalformedExpiryIsReportedWithNothingPrinted)
{
    // The message quotes just the year part, and the status is 2, where a well-formed past month
    // gives 1.
    const CliResult r = RunCli({ "random", "--card", "visa", "--expiry", "12/20x0" });
    EXPECT_EQ(r.ExitStatus, 2);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "ondrel-cli: '20x0' is not a valid integer value\n");
}

} // namespace
} // namespace ondrel::cli::test
