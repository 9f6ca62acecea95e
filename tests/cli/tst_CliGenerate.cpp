// `ondrel-cli generate` run as a program: the numbers a seed gives in every format and destination,
// numbers that detect accepts, usage errors, files, and stopping a long run.
#include "CliProcess.h"
#include "cards/Brands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ondrel::cli::test {
namespace {

const std::vector<std::string> kVisaSeed1
    = { "4702941540975537", "4520444576276862", "4574118289449728", "4391339469181706", "4697198698718303" };

std::vector<std::string> Lines(const std::string& text, const std::string& end = "\n")
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t stop; (stop = text.find(end, start)) != std::string::npos; start = stop + end.size())
        lines.push_back(text.substr(start, stop - start));
    EXPECT_EQ(start, text.size()) << "unfinished last line";
    return lines;
}

// Whatever the format, the destination or the count, a seed gives the same numbers in the same order.
TEST(CliGenerate, SeedGivesTheSameNumbersInEveryFormAndDestination)
{
    const std::vector<std::string> base = { "generate", "--brand", "visa", "--seed", "1", "--count" };
    const auto run = [&](const std::string& count, std::vector<std::string> more) {
        std::vector<std::string> args = base;
        args.push_back(count);
        args.insert(args.end(), more.begin(), more.end());
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.ExitStatus, 0) << r.Err;
        EXPECT_EQ(r.Err, "");
        return r.Out;
    };

    EXPECT_EQ(Lines(run("5", {})), kVisaSeed1);
    EXPECT_EQ(
        Lines(run("3", { "--format", "text" })), std::vector<std::string>(kVisaSeed1.begin(), kVisaSeed1.begin() + 3));

    std::string csv = "brand,number\r\n";
    std::string json;
    for (const std::string& number : kVisaSeed1) {
        csv += "visa," + number + "\r\n";
        json += R"({"brand":"visa","number":")" + number + "\"}\n";
    }
    EXPECT_EQ(run("5", { "--format", "csv" }), csv);
    EXPECT_EQ(run("5", { "--format", "json" }), json);

    TempFolder folder;
    EXPECT_EQ(run("5", { "--output", folder.File("numbers.txt") }), "");
    EXPECT_EQ(Lines(ReadFile(folder.File("numbers.txt"))), kVisaSeed1);

    // A larger count goes on with the same sequence, across the program's output blocks.
    const std::vector<std::string> many = Lines(run("200000", {}));
    ASSERT_EQ(many.size(), 200000u);
    EXPECT_EQ(std::vector<std::string>(many.begin(), many.begin() + 5), kVisaSeed1);
    const std::vector<std::string> fewer = Lines(run("70001", {}));
    EXPECT_TRUE(std::equal(fewer.begin(), fewer.end(), many.begin()));
}

TEST(CliGenerate, WithoutSeedRunsDiffer)
{
    const CliResult first = RunCli({ "generate", "--brand", "mastercard", "--count", "4" });
    const CliResult second = RunCli({ "generate", "--brand", "mastercard", "--count", "4" });
    EXPECT_EQ(first.ExitStatus, 0);
    EXPECT_EQ(Lines(first.Out).size(), 4u);
    EXPECT_NE(first.Out, second.Out);
}

// What generate makes at the brand's usual length, detect answers valid for that brand.
TEST(CliGenerate, DetectAcceptsEveryBrandsNumbers)
{
    for (const TBrand& brand : TBrandTable::Builtin().Brands()) {
        SCOPED_TRACE(brand.Name);
        const CliResult made = RunCli({ "generate", "--brand", std::string(brand.Name), "--count", "300" });
        ASSERT_EQ(made.ExitStatus, 0) << made.Err;
        const std::vector<std::string> numbers = Lines(made.Out);
        ASSERT_EQ(numbers.size(), 300u);
        for (const std::string& number : numbers)
            ASSERT_EQ(number.size(), static_cast<std::size_t>(brand.UsualLength())) << number;

        const CliResult detected = RunCli({ "detect" }, made.Out);
        EXPECT_EQ(detected.ExitStatus, 0);
        const std::vector<std::string> answers = Lines(detected.Out);
        ASSERT_EQ(answers.size(), numbers.size());
        for (std::size_t i = 0; i < numbers.size(); ++i)
            ASSERT_EQ(answers[i], std::string(brand.Name) + "\tvalid\t" + numbers[i]);
    }
    const CliResult longest = RunCli({ "generate", "--brand", "maestro", "--length", "19", "--count", "3" });
    for (const std::string& number : Lines(longest.Out))
        EXPECT_EQ(number.size(), 19u);
}

// The expiry months generate may give today, as MM/YY, for years ahead.
std::set<std::string> ExpiryMonths(int years)
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    std::set<std::string> months;
    int month = local.tm_year * 12 + local.tm_mon + 1; // months since 1900, the next one
    for (int i = 0; i < years * 12; ++i, ++month) {
        const unsigned mm = static_cast<unsigned>(month % 12 + 1);
        const unsigned yy = static_cast<unsigned>((month / 12 + 1900) % 100);
        months.insert({ static_cast<char>('0' + mm / 10), static_cast<char>('0' + mm % 10), '/',
            static_cast<char>('0' + yy / 10), static_cast<char>('0' + yy % 10) });
    }
    return months;
}

std::vector<std::string> Split(const std::string& line, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t stop; (stop = line.find(separator, start)) != std::string::npos; start = stop + 1)
        parts.push_back(line.substr(start, stop - start));
    parts.push_back(line.substr(start));
    return parts;
}

// Every field in the order asked for; the numbers are those plain generate gives for the seed, so
// asking for more fields never changes them.
TEST(CliGenerate, FieldsInOrderAroundTheSeedsNumbers)
{
    const CliResult r = RunCli(
        { "generate", "--brand", "visa", "--seed", "1", "--count", "300", "--fields", "cvv,number,brand,expiry" });
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    const std::vector<std::string> lines = Lines(r.Out);
    ASSERT_EQ(lines.size(), 300u);
    const std::set<std::string> months = ExpiryMonths(5);
    std::set<std::string> seenMonths;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> fields = Split(lines[i], '\t');
        ASSERT_EQ(fields.size(), 4u) << lines[i];
        EXPECT_EQ(fields[0].size(), 3u);
        EXPECT_EQ(fields[0].find_first_not_of("0123456789"), std::string::npos);
        if (i < kVisaSeed1.size()) {
            EXPECT_EQ(fields[1], kVisaSeed1[i]);
        }
        EXPECT_EQ(fields[2], "visa");
        EXPECT_EQ(months.count(fields[3]), 1u) << fields[3];
        seenMonths.insert(fields[3]);
    }
    EXPECT_GT(seenMonths.size(), 40u); // spread over the 60 months, not stuck on a few

    // csv and json name the fields; American Express has four-digit codes.
    const CliResult csv = RunCli({ "generate", "--brand", "amex", "--seed", "2", "--count", "3", "--fields",
        "number,cvv,expiry", "--expiry-years", "1", "--format", "csv" });
    const std::vector<std::string> rows = Lines(csv.Out, "\r\n");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "number,cvv,expiry");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string> fields = Split(rows[i], ',');
        ASSERT_EQ(fields.size(), 3u);
        EXPECT_EQ(fields[1].size(), 4u);
        EXPECT_EQ(ExpiryMonths(1).count(fields[2]), 1u);
    }
    const CliResult json = RunCli(
        { "generate", "--bin", "00", "--seed", "2", "--count", "1", "--fields", "brand,cvv", "--format", "json" });
    EXPECT_EQ(json.Out.substr(0, 26), R"({"brand":"unknown","cvv":")");
    EXPECT_EQ(json.Out.size(), 26u + 3 + 3);
}

// A BIN pattern keeps its digits, fills the rest, and the numbers pass detect; brands follow the
// digits, unknown where no brand claims them.
TEST(CliGenerate, NumbersFromABinPattern)
{
    struct Case
    {
        std::vector<std::string> Args;
        std::string Prefix;
        std::size_t Length;
        std::string Brand;
    };
    const Case cases[] = {
        { { "--bin", "453590" }, "453590", 16, "visa" },
        { { "--bin", "4xxx12xxxxxxxxxx" }, "4", 16, "" }, // visa or elo, by the digits
        { { "--bin", "37" }, "37", 15, "american-express" },
        { { "--bin", "453590", "--length", "19" }, "453590", 19, "visa" },
        { { "--bin", "37", "--brand", "AMEX" }, "37", 15, "american-express" },
        { { "--bin", "00" }, "00", 16, "unknown" },
        { { "--bin", "4111111111111111" }, "4111111111111111", 16, "visa" }, // nothing drawn
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = { "generate", "--seed", "5", "--count", "200", "--fields", "brand,number" };
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const CliResult r = RunCli(args);
        ASSERT_EQ(r.ExitStatus, 0) << r.Err;
        std::string numbers;
        for (const std::string& line : Lines(r.Out)) {
            const std::vector<std::string> fields = Split(line, '\t');
            ASSERT_EQ(fields.size(), 2u);
            EXPECT_EQ(fields[1].size(), c.Length) << fields[1];
            EXPECT_EQ(fields[1].rfind(c.Prefix, 0), 0u) << fields[1];
            if (!c.Brand.empty()) {
                EXPECT_EQ(fields[0], c.Brand) << fields[1];
            }
            numbers += fields[1] + "\n";
        }
        if (c.Brand != "unknown") {
            // detect's own brand and verdict for every number.
            const CliResult detect = RunCli({ "detect" }, numbers);
            EXPECT_EQ(detect.ExitStatus, 0) << detect.Out;
        }
    }
    // The pattern's fixed digits, x in either case, stay where they are.
    const CliResult mixed = RunCli({ "generate", "--bin", "4X11121X1111111x", "--count", "50", "--seed", "3" });
    for (const std::string& number : Lines(mixed.Out)) {
        ASSERT_EQ(number.size(), 16u);
        EXPECT_EQ(number.substr(0, 1) + number.substr(2, 5) + number.substr(8, 7), "4111211111111") << number;
    }
}

// --unique: the whole space of a pattern comes out once each, and a seed fixes the order.
TEST(CliGenerate, UniqueGivesEveryNumberOnce)
{
    const CliResult all
        = RunCli({ "generate", "--bin", "4111111111xxxxxx", "--unique", "--count", "100000", "--seed", "8" });
    ASSERT_EQ(all.ExitStatus, 0) << all.Err;
    const std::vector<std::string> numbers = Lines(all.Out);
    ASSERT_EQ(numbers.size(), 100000u);
    EXPECT_EQ(std::set<std::string>(numbers.begin(), numbers.end()).size(), 100000u);
    // Not in counting order.
    EXPECT_FALSE(std::is_sorted(numbers.begin(), numbers.begin() + 100));

    const CliResult again
        = RunCli({ "generate", "--bin", "4111111111xxxxxx", "--unique", "--count", "10", "--seed", "8" });
    EXPECT_EQ(Lines(again.Out), std::vector<std::string>(numbers.begin(), numbers.begin() + 10));

    const CliResult brand = RunCli({ "generate", "--brand", "mir", "--unique", "--count", "50000", "--seed", "1" });
    ASSERT_EQ(brand.ExitStatus, 0) << brand.Err;
    const std::vector<std::string> mir = Lines(brand.Out);
    EXPECT_EQ(std::set<std::string>(mir.begin(), mir.end()).size(), mir.size());
    const CliResult detect = RunCli({ "detect" }, brand.Out);
    EXPECT_EQ(detect.ExitStatus, 0);
}

struct UsageCase
{
    const char* Name;
    std::vector<std::string> Args;
    std::string Message;
};

void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.Name;
}

class CliGenerateUsage : public testing::TestWithParam<UsageCase>
{
};

TEST_P(CliGenerateUsage, OneLineAndStatusTwo)
{
    const UsageCase& c = GetParam();
    std::vector<std::string> args = { "generate" };
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.ExitStatus, 2);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "ondrel-cli: " + c.Message + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, CliGenerateUsage,
    testing::Values(UsageCase { "NoBrand", {}, "--brand or --bin is required" },
        UsageCase { "UnknownBrand", { "--brand", "optima" },
            "--brand: optima not in "
            "{visa,mastercard,american-express,diners-club,discover,troy,jcb,unionpay,naranja,verve,maestro,elo,mir,"
            "hiper,hipercard}" },
        UsageCase { "LengthNotTheBrands", { "--brand", "amex", "--length", "16" },
            "--length: 16 is not a length of american-express numbers (15)" },
        UsageCase { "VisaLengths", { "--brand", "visa", "--length", "14" },
            "--length: 14 is not a length of visa numbers (13, 16, 18 or 19)" },
        UsageCase { "LengthTwenty", { "--brand", "maestro", "--length", "20" },
            "--length: 20 is not a length of maestro numbers (12, 13, 14, 15, 16, 17, 18 or 19)" },
        UsageCase {
            "CountZero", { "--brand", "visa", "--count", "0" }, "--count: Value 0 not in range 1 to 1000000000" },
        UsageCase { "CountTooMany", { "--brand", "visa", "--count", "1000000001" },
            "--count: Value 1000000001 not in range 1 to 1000000000" },
        UsageCase {
            "CountHex", { "--brand", "visa", "--count", "0x10" }, "--count: '0x10' is not a plain decimal number" },
        UsageCase {
            "CountFraction", { "--brand", "visa", "--count", "1.5" }, "--count: '1.5' is not a plain decimal number" },
        UsageCase {
            "CountBlank", { "--brand", "visa", "--count", " 5" }, "--count: ' 5' is not a plain decimal number" },
        UsageCase {
            "SeedNegative", { "--brand", "visa", "--seed", "-1" }, "--seed: '-1' is not a plain decimal number" },
        UsageCase { "SeedBeyond64Bits", { "--brand", "visa", "--seed", "18446744073709551616" },
            "--seed: Value 18446744073709551616 not in range 0 to 18446744073709551615" },
        UsageCase { "UnknownFormat", { "--brand", "visa", "--format", "xml" }, "--format: xml not in {text,csv,json}" },
        UsageCase { "BinNotDigits", { "--bin", "4111-11" }, "--bin: a BIN pattern holds only digits and x" },
        UsageCase { "BinLongerThanLength", { "--bin", "41111111111111", "--length", "13" },
            "--bin: the BIN pattern 41111111111111 is longer than 13 digits" },
        UsageCase { "BinLengthTooShort", { "--bin", "4", "--length", "11" },
            "--bin: numbers from a BIN pattern have 12 to 19 digits, not 11" },
        UsageCase { "BinOutsideBrand", { "--bin", "4xxx", "--brand", "visa" },
            "--bin: not every number of the BIN pattern 4xxx is a visa number" },
        UsageCase { "BinLengthNotTheBrands", { "--bin", "37", "--brand", "amex", "--length", "16" },
            "--bin: 16 is not a length of american-express numbers (15)" },
        UsageCase { "BinNoneLuhn", { "--bin", "4111111111111112" },
            "--bin: no number of the BIN pattern 4111111111111112 passes the Luhn check" },
        UsageCase { "UniqueCountBeyondTheSpace", { "--bin", "4111111111xxxxxx", "--unique", "--count", "100001" },
            "--count 100001 is more than the 100000 different numbers there are" },
        UsageCase { "UnknownField", { "--brand", "visa", "--fields", "number,pin" },
            "--fields: 'pin' is not a field (brand, number, expiry, cvv)" },
        UsageCase {
            "FieldTwice", { "--brand", "visa", "--fields", "number,number" }, "--fields: 'number' is there twice" },
        UsageCase { "EmptyField", { "--brand", "visa", "--fields", "number," },
            "--fields: '' is not a field (brand, number, expiry, cvv)" },
        UsageCase { "ExpiryYearsZero", { "--brand", "visa", "--expiry-years", "0" },
            "--expiry-years: Value 0 not in range 1 to 19" }),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.Name); });

TEST(CliGenerate, LeadingZerosAndPlusAreDecimal)
{
    const CliResult r = RunCli(
        { "generate", "--brand", "visa", "--length", "013", "--count", "+010", "--seed", "00018446744073709551615" });
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    const std::vector<std::string> numbers = Lines(r.Out);
    ASSERT_EQ(numbers.size(), 10u);
    EXPECT_EQ(numbers[0].size(), 13u);
}

TEST(CliGenerate, UncreatableFileIsReportedBeforeTheRun)
{
    TempFolder folder;
    for (const std::string& name : { folder.File("missing/numbers.txt"), folder.Path() }) {
        SCOPED_TRACE(name);
        CliProcess process(
            CliLaunch { { "generate", "--brand", "visa", "--count", "1000000000", "--output", name }, {}, {} });
        const CliResult r = process.Wait(std::chrono::seconds(10));
        EXPECT_EQ(r.ExitStatus, 1);
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(r.Err, "ondrel-cli: Cannot create file " + name + "\n");
    }
    EXPECT_TRUE(folder.Entries().empty());
}

TEST(CliGenerate, ReplacesAnExistingFileWhole)
{
    TempFolder folder;
    const std::string file = folder.File("numbers.csv");
    WriteFile(file, "old contents\n");
    const CliResult r
        = RunCli({ "generate", "--brand", "visa", "--seed", "1", "--count", "2", "--format", "csv", "--output", file });
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(ReadFile(file), "brand,number\r\nvisa," + kVisaSeed1[0] + "\r\nvisa," + kVisaSeed1[1] + "\r\n");
    EXPECT_EQ(folder.Entries(), std::vector<std::string> { "numbers.csv" });
}

// True once a child of this process holds a file open in the folder (the save module's temporary
// file has no name there, but /proc shows where it lives).
bool ChildWritesIn(const std::string& folder)
{
    std::ifstream children("/proc/self/task/" + std::to_string(::getpid()) + "/children");
    for (int pid; children >> pid;) {
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        DIR* dir = ::opendir(fds.c_str());
        if (!dir)
            continue;
        bool found = false;
        while (const dirent* entry = ::readdir(dir)) {
            char target[4096];
            const ssize_t size = ::readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
            found = found
                || (size > 0 && std::string(target, static_cast<std::size_t>(size)).rfind(folder + "/", 0) == 0);
        }
        ::closedir(dir);
        if (found)
            return true;
    }
    return false;
}

// A stopped run is no list of the numbers asked for: the --output file keeps what it held, and
// the temporary file goes.
TEST(CliGenerate, SignalLeavesTheOutputFileAsItWas)
{
    for (const int signal : { SIGINT, SIGTERM, SIGHUP }) {
        SCOPED_TRACE(signal);
        TempFolder folder;
        const std::string file = folder.File("numbers.txt");
        WriteFile(file, "the old numbers\n");
        CliProcess process(CliLaunch {
            { "generate", "--brand", "visa", "--seed", "1", "--count", "1000000000", "--output", file }, {}, {} });
        // The handler is in place before the file is opened.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!ChildWritesIn(folder.Path()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        process.Signal(signal);
        const CliResult r = process.Wait(std::chrono::seconds(20));
        EXPECT_EQ(r.Signal, 0);
        EXPECT_EQ(r.ExitStatus, 128 + signal);
        EXPECT_EQ(r.Err, "");
        EXPECT_EQ(ReadFile(file), "the old numbers\n");
        EXPECT_EQ(folder.Entries(), std::vector<std::string> { "numbers.txt" });
    }
}

} // namespace
} // namespace ondrel::cli::test
