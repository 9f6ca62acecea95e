// `ondrel-cli check --format`: the same verdicts as the plain lines, as csv or json records.
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrel::cli::test {
namespace {

TEST(CliCheckFormat, SameVerdictsInEveryFormat)
{
    const std::vector<std::string> base = { "check", "--card", "visa", "--expiry", "12/2099" };
    // One plain number ended by CR LF, one with a comma and one with quotes around the byte E9, so
    // that csv and json both have something to escape.
    const std::string input = "4111111111111111\r\n4111,1111\n\"\xE9\"\n";
    // Runs the same three numbers from input or as arguments and returns the output. Two of them
    // are invalid, so status 1 is expected whatever the format.
    const auto run = [&](std::vector<std::string> more, bool fromInput) {
        std::vector<std::string> args = base;
        args.insert(args.end(), more.begin(), more.end());
        if (!fromInput)
            args.insert(args.end(), { "4111111111111111", "4111,1111", "\"\xE9\"" });
        const CliResult r = RunCli(args, fromInput ? input : std::string());
        EXPECT_EQ(r.ExitStatus, 1);
        EXPECT_EQ(r.Err, "");
        return r.Out;
    };
    for (const bool fromInput : { true, false }) {
        SCOPED_TRACE(fromInput ? "input" : "arguments");
        // Plain text repeats the byte E9 unchanged, while csv and json below turn it into C3 A9,
        // its UTF-8 form.
        EXPECT_EQ(run({}, fromInput), "valid\t4111111111111111\ninvalid\t4111,1111\ninvalid\t\"\xE9\"\n");
        EXPECT_EQ(run({ "--format", "text" }, fromInput), run({}, fromInput));
        // The comma forces quotes around the field, and quotes within it are doubled. Records end
        // in CR LF, unlike the LF of the other formats.
        EXPECT_EQ(run({ "--format", "csv" }, fromInput),
            "verdict,number\r\nvalid,4111111111111111\r\ninvalid,\"4111,1111\"\r\ninvalid,\"\"\"\xC3\xA9\"\"\"\r\n");
        EXPECT_EQ(run({ "--format", "json" }, fromInput),
            "{\"verdict\":\"valid\",\"number\":\"4111111111111111\"}\n"
            "{\"verdict\":\"invalid\",\"number\":\"4111,1111\"}\n"
            "{\"verdict\":\"invalid\",\"number\":\"\\\"\xC3\xA9\\\"\"}\n");
    }
    // The option may come after the numbers as well.
    const CliResult after
        = RunCli({ "check", "--card", "visa", "--expiry", "12/2099", "4111111111111111", "--format", "json" });
    EXPECT_EQ(after.Out, "{\"verdict\":\"valid\",\"number\":\"4111111111111111\"}\n");
    EXPECT_EQ(after.ExitStatus, 0);
}

TEST(CliCheckFormat, EmptyRunAndUnknownFormat)
{
    // With no numbers csv still prints its header, while json, which has none, prints nothing.
    EXPECT_EQ(RunCli({ "check", "--card", "amex", "--format", "csv" }).Out, "verdict,number\r\n");
    EXPECT_EQ(RunCli({ "check", "--card", "amex", "--format", "json" }).Out, "");
    const CliResult bad = RunCli({ "check", "--card", "amex", "--format", "xml", "370000000000002" });
    EXPECT_EQ(bad.ExitStatus, 2);
    // The format is refused before the number is judged, so not even a header appears.
    EXPECT_EQ(bad.Out, "");
    EXPECT_EQ(bad.Err, "ondrel-cli: --format: xml not in {text,csv,json}\n");
}

} // namespace
} // namespace ondrel::cli::test
