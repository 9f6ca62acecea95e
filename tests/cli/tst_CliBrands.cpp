// `ondrel-cli brands` and --brands FILE run as a program: the table printed and read back, a user's
// brand in detect, generate and format, a bad file refused before any answer, the shipped file.
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace ondrel::cli::test {
namespace {

std::string WriteFile(const std::string& name, const std::string& text)
{
    const std::string path = testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

const std::string kPrivate = R"({"brands": [{"name": "private", "patterns": ["9999"], "lengths": [16]}]})";

TEST(CliBrands, PrintsTheTableInItsOrder)
{
    const CliResult text = RunCli({ "brands" });
    EXPECT_EQ(text.ExitStatus, 0);
    EXPECT_EQ(text.Out.substr(0, text.Out.find('\n', text.Out.find('\n') + 1) + 1),
        "visa\t4\t13,16,18,19\tyes\t4,8,12\tCVV\t3\n"
        "mastercard\t51-55,2221-2229,223-229,23-26,270-271,2720\t16\tyes\t4,8,12\tCVC\t3\n");
    const CliResult csv = RunCli({ "brands", "--format", "csv" });
    EXPECT_EQ(csv.Out.substr(0, csv.Out.find('\n')), "name,patterns,lengths,luhn,gaps,code,code-size\r");
}

// brands --format json is a brand file: read back, it gives the same table and the same JSON,
// with or without a file of the user's in between.
TEST(CliBrands, JsonReadsBackAsTheSameTable)
{
    for (const std::vector<std::string>& extra :
        { std::vector<std::string> {}, std::vector<std::string> { "--brands", WriteFile("private.json", kPrivate) } }) {
        std::vector<std::string> args { "brands", "--format", "json" };
        args.insert(args.end(), extra.begin(), extra.end());
        const CliResult first = RunCli(args);
        ASSERT_EQ(first.ExitStatus, 0) << first.Err;
        const CliResult again
            = RunCli({ "brands", "--format", "json", "--brands", WriteFile("table.json", first.Out) });
        EXPECT_EQ(again.ExitStatus, 0) << again.Err;
        EXPECT_EQ(again.Out, first.Out);
        const CliResult text = RunCli({ "brands", "--brands", WriteFile("table.json", first.Out) });
        EXPECT_EQ(text.Out.find("private") != std::string::npos, !extra.empty());
    }
}

TEST(CliBrands, FileBrandInDetectGenerateAndFormat)
{
    const std::string file = WriteFile("private.json", kPrivate);
    const CliResult detect = RunCli({ "detect", "--brands", file, "9999000000000004", "4111111111111111" });
    EXPECT_EQ(detect.Out, "private\tvalid\t9999000000000004\nvisa\tvalid\t4111111111111111\n");
    EXPECT_EQ(detect.ExitStatus, 0);

    const CliResult generate
        = RunCli({ "generate", "--brands", file, "--brand", "PRIVATE", "--count", "3", "--seed", "1" });
    ASSERT_EQ(generate.ExitStatus, 0) << generate.Err;
    const CliResult check = RunCli({ "detect", "--brands", file }, generate.Out);
    EXPECT_EQ(check.ExitStatus, 0) << check.Out;
    EXPECT_EQ(check.Out.substr(0, 8), "private\t");

    const CliResult bin = RunCli({ "generate", "--brands", file, "--bin", "9999", "--format", "csv", "--seed", "1" });
    EXPECT_EQ(bin.Out.substr(0, bin.Out.find(',', 14)), "brand,number\r\nprivate");

    // Without the file the brand is unknown: the name is refused as before.
    const CliResult unknown = RunCli({ "generate", "--brand", "private" });
    EXPECT_EQ(unknown.ExitStatus, 2);

    const CliResult format = RunCli({ "format", "--brands",
        WriteFile("gaps.json", R"({"brands": [{"name": "p", "patterns": ["9999"], "lengths": [16], "gaps": [2, 7]}]})"),
        "9999000000000004" });
    EXPECT_EQ(format.Out, "99 99000 000000004\n");

    // scan and mask find the file's brand in text; without the file its numbers are no card's.
    const std::string text = "paid with 9999000000000004 today\n";
    const CliResult scan = RunCli({ "scan", "--brands", file, "-" }, text);
    EXPECT_EQ(scan.Out, "(standard input):1:11: private 999900******0004\n");
    EXPECT_EQ(scan.ExitStatus, 1);
    EXPECT_EQ(RunCli({ "scan", "-" }, text).ExitStatus, 0);
    const CliResult mask = RunCli({ "mask", "--brands", file }, text);
    EXPECT_EQ(mask.Out, "paid with 999900******0004 today\n");
}

// A bad file is a usage error before any answer: nothing on standard output.
TEST(CliBrands, BadFileIsAUsageErrorWithNothingWritten)
{
    const std::string bad = WriteFile("bad.json",
        "{\"brands\": [\n  {\"name\": \"x\", \"patterns\": [\"9\"],\n"
        "   \"lengths\": [16, 20]}]}");
    const std::vector<std::vector<std::string>> commands = {
        { "detect", "--brands", bad, "4111111111111111" },
        { "detect", "--brands", bad, "--partial", "4" },
        { "format", "--brands", bad, "4111111111111111" },
        { "generate", "--brands", bad, "--brand", "visa" },
        { "brands", "--brands", bad },
        { "scan", "--brands", bad, "-" },
        { "mask", "--brands", bad },
    };
    for (const std::vector<std::string>& args : commands) {
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.ExitStatus, 2) << args[0];
        EXPECT_EQ(r.Out, "") << args[0];
        EXPECT_EQ(r.Err, "ondrel-cli: " + bad + ":3: a length outside 12 to 19: 20\n") << args[0];
    }
    const CliResult missing = RunCli({ "detect", "--brands", testing::TempDir() + "none.json", "4" });
    EXPECT_EQ(missing.ExitStatus, 2);
    EXPECT_EQ(missing.Err, "ondrel-cli: " + testing::TempDir() + "none.json: cannot be read\n");
    // A brand the file does not have is checked when the file is read.
    const CliResult brand = RunCli({ "generate", "--brands", WriteFile("private.json", kPrivate), "--brand", "x" });
    EXPECT_EQ(brand.ExitStatus, 2);
    EXPECT_EQ(brand.Err.substr(0, 29), "ondrel-cli: --brand: x not in");
}

// The file shipped with the package: each brand of it where the built-in ones leave it room.
TEST(CliBrands, ShippedMoreBrandsLoad)
{
    const CliResult r
        = RunCli({ "detect", "--brands", ONDREL_SOURCE_DIR "/packaging/brands/more-brands.json", "6000000000000007",
            "5019000000000008", "100000000000009", "6042010000000006", "8200000000000001", "6011000000000004" });
    EXPECT_EQ(r.Out,
        "rupay\tvalid\t6000000000000007\n"
        "dankort\tvalid\t5019000000000008\n"
        "uatp\tvalid\t100000000000009\n"
        "cabal\tvalid\t6042010000000006\n"
        "rupay\tvalid\t8200000000000001\n"
        "discover\tvalid\t6011000000000004\n");
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
}

} // namespace
} // namespace ondrel::cli::test
