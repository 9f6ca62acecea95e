// `ondrel-cli detect` run as a program: one answer per number from the arguments or from each line
// of the input, in every format, with the exit statuses scripts rely on.
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrel::cli::test {
namespace {

TEST(CliDetect, AnswersEachArgumentInOrder)
{
    // 6212345678901234 has the Luhn sum 62 and is still valid, so unionpay is not held to the
    // check digit. The trailing x makes its number invalid but leaves the brand recognised from
    // the digits.
    const CliResult r = RunCli({ "detect", "4111 1111 1111 1111", "6221-2600-0000-0000", "6212345678901234",
        "4111111111111112", "378282246310005x", "" });
    EXPECT_EQ(r.Out,
        "visa\tvalid\t4111 1111 1111 1111\n"
        "unionpay\tvalid\t6221-2600-0000-0000\n"
        "unionpay\tvalid\t6212345678901234\n"
        "visa\tinvalid\t4111111111111112\n"
        "american-express\tinvalid\t378282246310005x\n"
        "unknown\tinvalid\t\n");
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.ExitStatus, 1);
}

TEST(CliDetect, ExitStatusZeroOnlyWhenEveryAnswerIsValid)
{
    struct Case
    {
        std::vector<std::string> Args;
        std::string Input;
        int Status;
    };
    // Input without a byte has no number and gives 0, but an empty line is a number text and gives
    // 1, as in the fifth case.
    const Case cases[] = {
        { { "detect", "5555555555554444", "2200000000000004" }, "", 0 },
        { { "detect" }, "5555555555554444\r\n3530111333300000\n30569309025904", 0 },
        { { "detect" }, "", 0 },
        { { "detect", "--format", "csv" }, "", 0 },
        { { "detect" }, "5555555555554444\n\n", 1 },
        { { "detect", "5555555555554444", "1" }, "", 1 },
    };
    for (const Case& c : cases) {
        const CliResult r = RunCli(c.Args, c.Input);
        EXPECT_EQ(r.ExitStatus, c.Status) << r.Out << r.Err;
        EXPECT_EQ(r.Err, "");
    }
}

// Standard input: a final LF or CR LF ends a line, every other byte stays in the number text.
TEST(CliDetect, ReadsLinesOfStandardInput)
{
    const CliResult r
        = RunCli({ "detect" }, "6759649826438453\r\n 36227206271667\r\n 36227206271667\r\r\n62\n4111111111111111");
    // Of the two CRs before the LF only the last belongs to the line ending. The other stays in
    // the number, makes it invalid and is printed before the LF of the answer. The leading blank
    // does no harm.
    EXPECT_EQ(r.Out,
        "maestro\tvalid\t6759649826438453\n"
        "diners-club\tvalid\t 36227206271667\n"
        "diners-club\tinvalid\t 36227206271667\r\n"
        "maestro\tinvalid\t62\n"
        "visa\tvalid\t4111111111111111\n");
    EXPECT_EQ(r.ExitStatus, 1);
}

TEST(CliDetect, FormatsNameTheirFieldsAndQuoteTheText)
{
    // The third line starts with E9, which no continuation byte follows, so it is not UTF-8. The
    // next three bytes are a proper UTF-8 character, and a control byte and a backslash end the
    // line.
    const std::string input = "4111111111111111\n\"1,2\" \n\xE9\xE2\x82\xAC\x01\\\n";
    const CliResult csv = RunCli({ "detect", "--format", "csv" }, input);
    // E9 becomes C3 A9 and the character after it is kept, so conversion works piece by piece and
    // not on the whole text. The control byte and the backslash need no quotes in csv.
    EXPECT_EQ(csv.Out,
        "brand,verdict,number\r\n"
        "visa,valid,4111111111111111\r\n"
        "unknown,invalid,\"\"\"1,2\"\" \"\r\n"
        "unknown,invalid,\xC3\xA9\xE2\x82\xAC\x01\\\r\n");
    const CliResult json = RunCli({ "detect", "--format", "json" }, input);
    // JSON allows no raw control byte in a string, so 01 is written as an escape and the backslash
    // is doubled.
    EXPECT_EQ(json.Out,
        "{\"brand\":\"visa\",\"verdict\":\"valid\",\"number\":\"4111111111111111\"}\n"
        "{\"brand\":\"unknown\",\"verdict\":\"invalid\",\"number\":\"\\\"1,2\\\" \"}\n"
        "{\"brand\":\"unknown\",\"verdict\":\"invalid\",\"number\":\"\xC3\xA9\xE2\x82\xAC\\u0001\\\\\"}\n");
    const CliResult text = RunCli({ "detect", "--format", "text" }, input);
    EXPECT_EQ(text.Out,
        "visa\tvalid\t4111111111111111\n"
        "unknown\tinvalid\t\"1,2\" \n"
        "unknown\tinvalid\t\xE9\xE2\x82\xAC\x01\\\n");
}

// The reason is a field of its own in every format, between the verdict and the number.
TEST(CliDetect, ExplainGivesTheReasonInEveryFormat)
{
    // Only one reason is given even where several apply. 4111x is also too short but reports its
    // characters, and 411111111111 fails the Luhn check with the sum 24 but reports its length.
    // 9999999999999995 has the sum 140 and passes, so only its brand is at fault.
    const CliResult text = RunCli(
        { "detect", "--explain", "4111111111111111", "4111111111111112", "4111x", "9999999999999995", "411111111111" });
    EXPECT_EQ(text.ExitStatus, 1);
    EXPECT_EQ(text.Out,
        "visa\tvalid\tok\t4111111111111111\n"
        "visa\tinvalid\tluhn:1\t4111111111111112\n"
        "visa\tinvalid\tcharacters\t4111x\n"
        "unknown\tinvalid\tunknown-brand\t9999999999999995\n"
        "visa\tinvalid\tlength\t411111111111\n");
    const CliResult csv = RunCli({ "detect", "--explain", "--format", "csv", "4111111111111112" });
    EXPECT_EQ(csv.Out, "brand,verdict,reason,number\r\nvisa,invalid,luhn:1,4111111111111112\r\n");
    const CliResult json = RunCli({ "detect", "--explain", "--format", "json", "4111111111111111" });
    EXPECT_EQ(
        json.Out, "{\"brand\":\"visa\",\"verdict\":\"valid\",\"reason\":\"ok\",\"number\":\"4111111111111111\"}\n");
}

// The comma-separated brand list needs quoting in CSV; exit 0 only when every number may still
// become valid.
TEST(CliDetect, PartialListsBrandsAndCountsTowardTheStatus)
{
    // The empty text is the start of any number, so every brand is still open and it counts as
    // potentially valid.
    const CliResult some = RunCli({ "detect", "--partial", "6011", "60", "" });
    EXPECT_EQ(some.ExitStatus, 0);
    EXPECT_EQ(some.Out,
        "discover\tpotentially-valid\t6011\n"
        "discover,maestro,hipercard\tpotentially-valid\t60\n"
        "visa,mastercard,american-express,diners-club,discover,troy,jcb,unionpay,naranja,verve,maestro,elo,mir,"
        "hiper,hipercard\tpotentially-valid\t\n");
    const CliResult csv = RunCli({ "detect", "--partial", "--format", "csv", "60", "7", "4111111111111112" });
    EXPECT_EQ(csv.ExitStatus, 1);
    // No brand begins with 7, so its first field is empty and the status is 1. The last number
    // fails the Luhn check at sixteen digits, yet visa also has numbers of 18 and 19 digits, so
    // more typing may still make it valid.
    EXPECT_EQ(csv.Out,
        "brands,verdict,number\r\n\"discover,maestro,hipercard\",potentially-valid,60\r\n,invalid,7\r\n"
        "visa,potentially-valid,4111111111111112\r\n");
}

TEST(CliDetect, CodeAndExpiryFollowTheVerdictForEveryNumberAndCountTowardTheStatus)
{
    // 123 fits visa's code but not american-express's; the unknown number takes 3 or 4 digits.
    const CliResult text = RunCli(
        { "detect", "--explain", "--cvv", "123", "--expiry", "12/2040" }, "4111111111111111\n378282246310005\n1\n");
    EXPECT_EQ(text.Out,
        "visa\tvalid\tok\tvalid\tvalid\t4111111111111111\n"
        "american-express\tvalid\tok\tinvalid\tvalid\t378282246310005\n"
        "unknown\tinvalid\tunknown-brand\tvalid\tvalid\t1\n");
    EXPECT_EQ(text.ExitStatus, 1);

    // The number and the code are both good, so the past expiry alone brings the status to 1.
    const CliResult json
        = RunCli({ "detect", "--format", "json", "--cvv", "1234", "--expiry", "01/2000", "378282246310005" });
    EXPECT_EQ(json.Out,
        "{\"brand\":\"american-express\",\"verdict\":\"valid\",\"cvv\":\"valid\",\"expiry\":\"invalid\","
        "\"number\":\"378282246310005\"}\n");
    EXPECT_EQ(json.ExitStatus, 1);

    // The one brand a number typed so far is left with decides the code's size.
    const CliResult partial = RunCli({ "detect", "--partial", "--format", "csv", "--cvv", "1234", "37", "4" });
    EXPECT_EQ(partial.Out,
        "brands,verdict,cvv,number\r\n"
        "american-express,potentially-valid,valid,37\r\n"
        "\"visa,naranja,maestro,elo\",potentially-valid,valid,4\r\n");
    EXPECT_EQ(partial.ExitStatus, 0);

    // The expiry may also be written year first, with a month of one digit.
    const CliResult good = RunCli({ "detect", "--cvv", "737", "--expiry", "2040-1", "5555555555554444" });
    EXPECT_EQ(good.Out, "mastercard\tvalid\tvalid\tvalid\t5555555555554444\n");
    EXPECT_EQ(good.ExitStatus, 0);

    // An empty code counts as given: it gets its column and is invalid, instead of being treated
    // as a missing option.
    const CliResult empty = RunCli({ "detect", "--cvv", "", "5555555555554444" });
    EXPECT_EQ(empty.Out, "mastercard\tvalid\tinvalid\t5555555555554444\n");
    EXPECT_EQ(empty.ExitStatus, 1);
}

TEST(CliDetect, UsageErrors)
{
    const CliResult format = RunCli({ "detect", "--format", "yaml", "4111111111111111" });
    EXPECT_EQ(format.ExitStatus, 2);
    EXPECT_EQ(format.Out, "");
    EXPECT_EQ(format.Err, "ondrel-cli: --format: yaml not in {text,csv,json}\n");
    // The option --card belongs to check; detect finds the brand itself and refuses it.
    const CliResult option = RunCli({ "detect", "--card", "visa" });
    EXPECT_EQ(option.ExitStatus, 2);
    EXPECT_EQ(option.Out, "");
}

} // namespace
} // namespace ondrel::cli::test
