// `ondrel-cli check` run as a program: its answers must be the checker's own, line by line, with
// the exit statuses and error lines that scripts rely on.
#include "CliProcess.h"
#include "checker/QxOndrel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace ondrel::cli::test {
namespace {

// A month far enough ahead that the number alone decides the verdict.
constexpr const char* kFuture = "12/2099";
// Long past, so a number that is good in itself comes out as expired.
constexpr const char* kPast = "01/2000";

// Asks the checker linked into the test, without starting the tool, and returns the word the tool
// should print for the same question. The card, expiry and number are set before Valid is called,
// since its verdict depends on them. Each call makes a new checker, so nothing carries over from
// one number to the next.
std::string EngineAnswer(TCardType card, const std::string& expiry, const std::string& number)
{
    TQxOndrel checker;
    checker.SetCard(card);
    checker.SetExpirationDate(expiry);
    checker.SetCardNumber(number);
    // Indexed by the result of Valid, so the order matters: 0 is valid, 1 invalid, 2 expired. A
    // further result would need its word here, or the lookup would run past the array.
    static const char* const names[] = { "valid", "invalid", "expired" };
    return names[checker.Valid()];
}

// One question put both to the tool and to the checker. CardOption and Card must name the same
// card type, because the tool gets the first and EngineAnswer the second.
struct CheckCase
{
    const char* Name;
    const char* CardOption; // as typed on the command line
    TCardType Card;
    std::string Expiry;
    std::string Number;
    // The verdict word alone; the expected exit status is derived from it.
    const char* Answer;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CheckCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.Name;
}

class CliCheckAnswers : public testing::TestWithParam<CheckCase>
{
};

TEST_P(CliCheckAnswers, AnswersAsTheCheckerDoes)
{
    const CheckCase& c = GetParam();
    const CliResult r = RunCli({ "check", "--card", c.CardOption, "--expiry", c.Expiry, c.Number });
    // The number comes back exactly as typed, blanks and dashes included, even though the verdict
    // ignores them.
    EXPECT_EQ(r.Out, std::string(c.Answer) + "\t" + c.Number + "\n");
    EXPECT_EQ(r.Err, "");
    // Invalid and expired share status 1; only the printed word tells them apart.
    EXPECT_EQ(r.ExitStatus, std::string(c.Answer) == "valid" ? 0 : 1);
    // Holds the table itself to the checker, so a wrong Answer cannot pass just because the tool
    // agrees with it.
    EXPECT_EQ(EngineAnswer(c.Card, c.Expiry, c.Number), c.Answer);
}

// In MoreThanSixteenDigits the first sixteen digits have the Luhn sum 30 and pass, while all
// twenty sum to 58 and would fail, so the valid answer shows that the tail is not counted.
// AmexOnly37 has the sum 3 + 8 + 9 = 20, so its prefix 34 is what gets it refused.
// PastMonthBadNumber shows that a bad number outranks a past date. The month $C is hexadecimal 12.
// The lambda turns Name into the test name, so names must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CliCheckAnswers,
    testing::Values(CheckCase { "VisaBare", "visa", ccVisa, kFuture, "4111111111111111", "valid" },
        CheckCase { "VisaBlanks", "visa", ccVisa, kFuture, "4111 1111 1111 1111", "valid" },
        CheckCase { "VisaDashes", "visa", ccVisa, kFuture, "4111-1111-1111-1111", "valid" },
        CheckCase { "VisaBadCheckDigitGrouped", "visa", ccVisa, kFuture, "4111 1111 1111 1112", "invalid" },
        CheckCase { "VisaNumberForMasterCard", "mastercard", ccMasterCard, kFuture, "4111111111111111", "invalid" },
        CheckCase { "VisaNumberForAmex", "amex", ccAmex, kFuture, "4111111111111111", "invalid" },
        CheckCase { "VisaNumberForDiscover", "discover", ccDiscover, kFuture, "4111111111111111", "invalid" },
        CheckCase { "ThirteenDigits", "visa", ccVisa, kFuture, "4222222222222", "valid" },
        CheckCase { "TwelveDigits", "visa", ccVisa, kFuture, "422222222222", "invalid" },
        CheckCase { "MoreThanSixteenDigits", "visa", ccVisa, kFuture, "41111111111111119876", "valid" },
        CheckCase { "Amex", "amex", ccAmex, kFuture, "370000000000002", "valid" },
        CheckCase { "Optima", "optima", ccOptima, kFuture, "370000000000002", "valid" },
        CheckCase { "AmexOnly37", "amex", ccAmex, kFuture, "340000000000009", "invalid" },
        CheckCase { "AmexNothingAfterThree", "amex", ccAmex, kFuture, "000000000000003", "invalid" },
        CheckCase { "MasterCard", "mastercard", ccMasterCard, kFuture, "5555555555554444", "valid" },
        CheckCase { "EuroCard", "eurocard", ccEuroCard, kFuture, "5555555555554444", "valid" },
        CheckCase { "Discover", "discover", ccDiscover, kFuture, "6011111111111117", "valid" },
        CheckCase { "Novous", "novous", ccNovous, kFuture, "6011111111111117", "valid" },
        CheckCase { "AllZeros", "visa", ccVisa, kFuture, "0000000000000000", "invalid" },
        CheckCase { "EmptyNumber", "visa", ccVisa, kFuture, "", "invalid" },
        CheckCase { "PastMonth", "visa", ccVisa, kPast, "4111111111111111", "expired" },
        CheckCase { "PastMonthBadNumber", "visa", ccVisa, kPast, "4111111111111112", "invalid" },
        CheckCase { "TwoDigitYearIs19xx", "visa", ccVisa, "12/05", "4111111111111111", "expired" },
        CheckCase { "HexMonth", "visa", ccVisa, "$C/2099", "4111111111111111", "valid" },
        CheckCase { "LeadingBlankMonth", "visa", ccVisa, " 9/2099", "4111111111111111", "valid" },
        CheckCase { "UpperCaseType", "VISA", ccVisa, kFuture, "4111111111111111", "valid" },
        CheckCase { "MixedCaseType", "MasterCard", ccMasterCard, kFuture, "5555555555554444", "valid" }),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.Name); });

struct ExpiryErrorCase
{
    const char* Name;
    std::string Expiry;
    // The message without the program name in front and the newline behind, which the test adds.
    std::string Message;
};

void PrintTo(const ExpiryErrorCase& c, std::ostream* os)
{
    *os << c.Name;
}

class CliCheckExpiryErrors : public testing::TestWithParam<ExpiryErrorCase>
{
};

// Whether the numbers come from arguments, from input or not at all, a malformed expiry text is
// reported the same way and no answer is printed.
TEST_P(CliCheckExpiryErrors, ReportsTheCheckersMessageAndPrintsNothing)
{
    const ExpiryErrorCase& c = GetParam();
    const std::string expected = "ondrel-cli: " + c.Message + "\n";
    const std::vector<std::string> base = { "check", "--card", "visa", "--expiry", c.Expiry };

    // Two numbers, one good and one bad, so an answer to either would show up in the output.
    std::vector<std::string> withNumbers = base;
    withNumbers.insert(withNumbers.end(), { "4111111111111111", "1" });
    // The last run has neither arguments nor input, so the expiry must be checked even when there
    // is no number to judge.
    for (const CliResult& r : { RunCli(withNumbers), RunCli(base, "4111111111111111\n"), RunCli(base) }) {
        // Status 2 keeps a malformed command apart from status 1, which reports a number that is
        // not valid.
        EXPECT_EQ(r.ExitStatus, 2);
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(r.Err, expected);
    }
}

// The month is the first two characters, which is why 1/2030 complains about '1/' and not about
// '1'. A blank after the digit is refused, though one before it is accepted in LeadingBlankMonth.
// The last three cases are proper integers that make no date, so they get the other message; -1 is
// such a year.
INSTANTIATE_TEST_SUITE_P(Cases, CliCheckExpiryErrors,
    testing::Values(ExpiryErrorCase { "Empty", "", "'' is not a valid integer value" },
        ExpiryErrorCase { "NoYear", "12/", "'' is not a valid integer value" },
        ExpiryErrorCase { "OneDigitMonth", "1/2030", "'1/' is not a valid integer value" },
        ExpiryErrorCase { "LetterInYear", "12/20x0", "'20x0' is not a valid integer value" },
        ExpiryErrorCase { "BlankAfterMonth", "1 /2030", "'1 ' is not a valid integer value" },
        ExpiryErrorCase { "MonthThirteen", "13/2030", "Invalid argument to date encode" },
        ExpiryErrorCase { "MonthZero", "00/2030", "Invalid argument to date encode" },
        ExpiryErrorCase { "NegativeYear", "12/-1", "Invalid argument to date encode" }),
    [](const testing::TestParamInfo<ExpiryErrorCase>& info) { return std::string(info.param.Name); });

TEST(CliCheck, AnswersArgumentsInOrder)
{
    // The empty argument is a number text of its own and gets its own line, with nothing after the
    // tab.
    const CliResult r = RunCli({ "check", "--card", "visa", "--expiry", kFuture, "4111111111111112", "4111111111111111",
        "", "4222222222222" });
    EXPECT_EQ(r.Out, "invalid\t4111111111111112\nvalid\t4111111111111111\ninvalid\t\nvalid\t4222222222222\n");
    EXPECT_EQ(r.ExitStatus, 1);
}

// The numbers are taken out of the command line before the options are parsed; what counts as a
// number and what as an option must stay as the option parser has it.
struct ArgumentsCase
{
    const char* Name;
    std::vector<std::string> Args; // after "check"
    std::string Out;
};

void PrintTo(const ArgumentsCase& c, std::ostream* os)
{
    *os << c.Name;
}

class CliCheckArguments : public testing::TestWithParam<ArgumentsCase>
{
};

TEST_P(CliCheckArguments, NumbersAndOptionsAsThePartsSay)
{
    const ArgumentsCase& c = GetParam();
    std::vector<std::string> args = { "check" };
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    // The input holds a number too, but arguments are present, so it must add no answer of its
    // own.
    const CliResult r = RunCli(args, "4111111111111111\n");
    // The exit status is left out because the cases differ in it: some print only valid answers,
    // others an invalid one.
    EXPECT_EQ(r.Out, c.Out);
    EXPECT_EQ(r.Err, "");
}

// A dash followed by digits is a number here, and so are "-" and "---". After "--" even --card and
// --help are answered as numbers. Cases without --expiry rely on the current month as the default.
INSTANTIATE_TEST_SUITE_P(Cases, CliCheckArguments,
    testing::Values(
        ArgumentsCase { "OptionsAfterNumbers", { "4111111111111111", "--card", "visa", "--expiry", kFuture, "1" },
            "valid\t4111111111111111\ninvalid\t1\n" },
        ArgumentsCase { "OptionsWithEquals", { "--card=visa", "4111111111111111", "--expiry=12/2099" },
            "valid\t4111111111111111\n" },
        // An empty attached value takes the next word, as the parser does.
        ArgumentsCase { "EmptyAttachedValue", { "--card=", "visa", "4111111111111111" }, "valid\t4111111111111111\n" },
        ArgumentsCase { "NegativeLookingNumber", { "--card", "visa", "--expiry", kFuture, "-4111111111111111" },
            "valid\t-4111111111111111\n" },
        ArgumentsCase { "DashAlone", { "--card", "visa", "-", "---" }, "invalid\t-\ninvalid\t---\n" },
        ArgumentsCase { "AfterDoubleDashEverythingIsANumber",
            { "--card", "visa", "--expiry", kFuture, "--", "--card", "4111111111111111", "--help" },
            "invalid\t--card\nvalid\t4111111111111111\ninvalid\t--help\n" },
        ArgumentsCase {
            "CommandNamesAreNumbersHere", { "--card", "visa", "random", "list" }, "invalid\trandom\ninvalid\tlist\n" }),
    [](const testing::TestParamInfo<ArgumentsCase>& info) { return std::string(info.param.Name); });

TEST(CliCheck, ArgumentErrorsAsTheParserGivesThem)
{
    // Each command has a number next to its error, so an answer printed before the parser has
    // finished would be caught by the empty output check.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>> {
             { "check", "4111", "--card", "visa", "--bogus" },
             { "check", "--card", "visa", "4111", "-x" },
             { "check", "--card", "visa", "4111", "++", "1" },
             { "check", "4111", "--card" },
             // The value of --expiry, though it looks like an option or a negative number.
             { "check", "--card", "visa", "4111", "--expiry", "-1/2099" },
             { "check", "--expiry", "--card", "--card", "visa", "4111" },
             // The parser ends the command at a "--" after a number; the numbers taken first must not.
             { "check", "--card", "visa", "4111", "--", "1" },
         }) {
        // Names a failing command by its last word, as the loop has no case names.
        SCOPED_TRACE(args.back());
        const CliResult r = RunCli(args, "4111111111111111\n");
        EXPECT_EQ(r.ExitStatus, 2);
        EXPECT_EQ(r.Out, "");
        // One newline means one line of error, with no usage text after it.
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    }
    // Help wins over the numbers.
    const CliResult help = RunCli({ "check", "4111", "--help", "5555" });
    EXPECT_EQ(help.ExitStatus, 0);
    EXPECT_NE(help.Out.find("Usage: ondrel-cli check"), std::string::npos) << help.Out;
}

// Many numbers as arguments are answered as the same numbers on standard input are.
TEST(CliCheck, ManyArgumentsAnswerAsInputLines)
{
    std::vector<std::string> args = { "check", "--card", "visa", "--expiry", kFuture };
    std::string input;
    for (int i = 0; i < 20000; ++i) {
        // The last group runs from 1000 to 9999 and then starts again, so it keeps four digits and
        // the number sixteen. Index 9000 gives 1000 once more; repeated numbers must be answered
        // again, not merged.
        std::string number = "4111 1111 1111 " + std::to_string(1000 + i % 9000);
        args.push_back(number);
        input += number + "\n";
    }
    const CliResult fromArguments = RunCli(args);
    const CliResult fromInput = RunCli({ "check", "--card", "visa", "--expiry", kFuture }, input);
    EXPECT_EQ(fromArguments.ExitStatus, 1);
    EXPECT_EQ(fromArguments.Err, "");
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing two outputs of 20000
    // lines.
    EXPECT_TRUE(fromArguments.Out == fromInput.Out);
    // Equal outputs could both be cut short, so the number of lines is checked as well.
    EXPECT_EQ(std::count(fromArguments.Out.begin(), fromArguments.Out.end(), '\n'), 20000);
}

// The line limit stops an endless input long before memory runs out, naming the line; the lines
// before it are answered.
TEST(CliCheck, EndlessLineIsRefusedByNumber)
{
    // This declares a zeroed variable st. The word struct is needed because stat is also the name
    // of a function.
    struct stat st
    {
    };
    // Only a character device will do: an ordinary file of that name would come to an end.
    if (::stat("/dev/zero", &st) != 0 || !S_ISCHR(st.st_mode))
        GTEST_SKIP() << "no /dev/zero here";
    CliLaunch launch { { "check", "--card", "visa", "--expiry", kFuture }, {}, {} };
    launch.StdinFile = "/dev/zero";
    // Twice the default timeout, as the tool reads up to 256 MiB before it gives up. Should it
    // read on, Wait kills it and ExitStatus stays -1, which fails the next check.
    const CliResult r = CliProcess(launch).Wait(std::chrono::seconds(60));
    EXPECT_EQ(r.ExitStatus, 2);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "ondrel-cli: line 1 of the input is longer than 256 MiB; no number text is that long\n");
}

TEST(CliCheck, ExitStatusSaysWhetherEveryAnswerWasValid)
{
    // Ends with --expiry, so the lambda must append the expiry before any number.
    const std::vector<std::string> visa = { "check", "--card", "visa", "--expiry" };
    auto run = [&](const char* expiry, std::vector<std::string> numbers) {
        std::vector<std::string> args = visa;
        args.push_back(expiry);
        args.insert(args.end(), numbers.begin(), numbers.end());
        return RunCli(args).ExitStatus;
    };
    EXPECT_EQ(run(kFuture, { "4111111111111111", "4222222222222" }), 0);
    EXPECT_EQ(run(kFuture, { "4111111111111111", "4111111111111112" }), 1);
    EXPECT_EQ(run(kPast, { "4111111111111111" }), 1);
    EXPECT_EQ(RunCli({ "check", "--card", "visa" }, "").ExitStatus, 0); // no number at all
}

TEST(CliCheck, DefaultExpiryIsTheCurrentMonth)
{
    // Valid here means that a card is still good in the month it expires.
    const CliResult r = RunCli({ "check", "--card", "visa", "4111111111111111" });
    EXPECT_EQ(r.Out, "valid\t4111111111111111\n");
    EXPECT_EQ(r.ExitStatus, 0);
}

TEST(CliCheck, ReadsOneNumberTextPerInputLine)
{
    // CR LF and LF both end a line, and the two empty lines count as numbers. The CR inside 41 and
    // 11 stays, as does the byte A9, which is not valid UTF-8 by itself. The text after the last
    // newline still counts, which makes seven answers.
    const std::string input = std::string("4111111111111111\r\n4111 1111 1111 1112\r\n\r\n\n41\r11\n\xA9 4111\nlast");
    const CliResult r = RunCli({ "check", "--card", "visa", "--expiry", kFuture }, input);
    EXPECT_EQ(r.Out,
        "valid\t4111111111111111\n"
        "invalid\t4111 1111 1111 1112\n"
        "invalid\t\n"
        "invalid\t\n"
        "invalid\t41\r11\n"
        "invalid\t\xA9 4111\n"
        "invalid\tlast\n");
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.ExitStatus, 1);
}

// A number of zeros only has no first significant digit, so no family, whatever the longer line
// before it left in the read buffer; the last line, without a newline, ends the input.
TEST(CliCheck, ZerosAfterALongerLineAreInvalid)
{
    // Zeros have the Luhn sum 0, which divides by ten, so the check digit alone would let them
    // pass. Each zero line is shorter than the one before it: after thirteen zeros a reader that
    // ran on would meet a leftover 4, the leading digit of visa.
    const struct
    {
        const char* Card;
        const char* Input;
        const char* Out;
    } cases[] = {
        { "visa", "4444444444444444\n0000000000000", "invalid\t4444444444444444\ninvalid\t0000000000000\n" },
        { "mastercard", "5555555555555555\n00000000000000", "invalid\t5555555555555555\ninvalid\t00000000000000\n" },
        { "discover", "6666666666666666\n000000000000000", "invalid\t6666666666666666\ninvalid\t000000000000000\n" },
    };
    for (const auto& c : cases) {
        const CliResult r = RunCli({ "check", "--card", c.Card, "--expiry", kFuture }, c.Input);
        EXPECT_EQ(r.Out, c.Out) << c.Card;
        EXPECT_EQ(r.ExitStatus, 1) << c.Card;
    }
}

TEST(CliCheck, AllValidInputExitsZero)
{
    // The second line has no newline, so its answer also depends on the end of input closing a
    // line.
    const CliResult r
        = RunCli({ "check", "--card", "mastercard", "--expiry", kFuture }, "5555555555554444\n5555-5555-5555-4444");
    EXPECT_EQ(r.Out, "valid\t5555555555554444\nvalid\t5555-5555-5555-4444\n");
    EXPECT_EQ(r.ExitStatus, 0);
}

// Several read blocks of input: every line answered once, in order, and as the checker answers it.
TEST(CliCheck, LongInputKeepsEveryLine)
{
    std::vector<std::string> numbers;
    std::string input;
    for (int i = 0; i < 150000; ++i) {
        std::string number = "4111 1111 1111 " + std::to_string(1000 + i % 9000);
        // Every third line ends in CR LF. Three lines thus take 20 + 20 + 21 = 61 bytes, an odd
        // number, so line ends fall at shifting places in read blocks of an even size.
        if (i % 3 == 0)
            number += "\r";
        input += number + "\n";
        // Takes the CR off again under the same condition, since the answer repeats the number
        // without its line ending.
        if (i % 3 == 0)
            number.pop_back();
        numbers.push_back(number);
    }
    const CliResult r = RunCli({ "check", "--card", "visa", "--expiry", kFuture }, input);
    // The first number, ending in 1000, has the Luhn sum 26 and is invalid, so the status must be
    // 1. Any other status stops the test before 150000 checker runs.
    ASSERT_EQ(r.ExitStatus, 1);
    std::string expected;
    for (const std::string& number : numbers)
        expected += EngineAnswer(ccVisa, kFuture, number) + "\t" + number + "\n";
    EXPECT_TRUE(r.Out == expected) << "the answers differ from the checker's";
    EXPECT_NE(expected.find("valid\t4111 1111 1111 1111\n"), std::string::npos);
}

} // namespace
} // namespace ondrel::cli::test
