// The card scanner: numbers planted in every form are found at their line and column however the
// text is cut into blocks, look-alikes are not, and mask hides exactly what scan finds.
#include "cards/CardMasker.h"
#include "cards/CardScanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrel {
namespace {

struct TExpected
{
    std::uint64_t Line;
    std::uint64_t Column;
    std::string Brand;
    std::string Text;
};

// Every finding the scanner gives for text fed in blocks of blockSize bytes (0: all at once).
std::vector<TCardFinding> ScanInBlocks(const std::string& text, std::size_t blockSize)
{
    std::vector<TCardFinding> found;
    TCardScanner scanner;
    const auto collect = [&found](const TCardFinding& finding) { found.push_back(finding); };
    const std::size_t step = blockSize == 0 ? text.size() + 1 : blockSize;
    for (std::size_t at = 0; at < text.size(); at += step) {
        // A copy of its own, so that a read past the block's end is a read past an allocation.
        const std::string block = text.substr(at, step);
        scanner.Feed(block, collect);
    }
    scanner.Finish(collect);
    return found;
}

void ExpectFindings(const std::vector<TCardFinding>& found, const std::vector<TExpected>& expected)
{
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(expected[i].Text);
        EXPECT_EQ(found[i].Line, expected[i].Line);
        EXPECT_EQ(found[i].Column, expected[i].Column);
        ASSERT_NE(found[i].Brand, nullptr);
        EXPECT_EQ(found[i].Brand->Name, expected[i].Brand);
        EXPECT_EQ(found[i].Text, expected[i].Text);
    }
}

struct TPlanted
{
    const char* Name;
    std::string Text;
    std::vector<TExpected> Expected;
};

TEST(CardScanner, FindsPlantedNumbersAtTheirLineAndColumnInAnyBlocks)
{
    const std::string pad(61, '.'); // puts the next number across a 64-byte word and block edges
    const std::vector<TPlanted> rows = {
        { "visa16", "card 4111111111111111.", { { 1, 6, "visa", "4111111111111111" } } },
        { "visa13", "4222222222222", { { 1, 1, "visa", "4222222222222" } } },
        { "visa19", "=4111111111111111110=", { { 1, 2, "visa", "4111111111111111110" } } },
        { "mastercard", "(5555555555554444)", { { 1, 2, "mastercard", "5555555555554444" } } },
        { "mastercard 2-series", "a 2223000048400011 b", { { 1, 3, "mastercard", "2223000048400011" } } },
        { "amex grouped", "3782 822463 10005", { { 1, 1, "american-express", "3782 822463 10005" } } },
        { "amex dashes", "x\n3782-822463-10005", { { 2, 1, "american-express", "3782-822463-10005" } } },
        { "discover", "6011 1111 1111 1117", { { 1, 1, "discover", "6011 1111 1111 1117" } } },
        { "unionpay 19", "6221260000000000001", { { 1, 1, "unionpay", "6221260000000000001" } } },
        { "jcb", "\"3530111333300000\"", { { 1, 2, "jcb", "3530111333300000" } } },
        { "diners", "36227206271667", { { 1, 1, "diners-club", "36227206271667" } } },
        { "maestro 13", "5018000000007", { { 1, 1, "maestro", "5018000000007" } } },
        { "maestro", "6759-6498-2643-8453", { { 1, 1, "maestro", "6759-6498-2643-8453" } } },
        { "unionpay with Luhn", "6200000000000005", { { 1, 1, "unionpay", "6200000000000005" } } },
        { "mir", "2200000000000004", { { 1, 1, "mir", "2200000000000004" } } },
        { "single-digit groups", "4 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1",
            { { 1, 1, "visa", "4 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1" } } },
        { "trailing separator", "4111111111111111- 4111111111111111 -x",
            { { 1, 1, "visa", "4111111111111111" }, { 1, 19, "visa", "4111111111111111" } } },
        { "double separator ends the run", "12  4111111111111111", { { 1, 5, "visa", "4111111111111111" } } },
        { "CR LF", "a\r\nbb\r\n  4111111111111111\r\n", { { 3, 3, "visa", "4111111111111111" } } },
        { "CR only", "a\rbb\r\r 5555555555554444", { { 4, 2, "mastercard", "5555555555554444" } } },
        { "LF CR", "\n\r4111111111111111", { { 3, 1, "visa", "4111111111111111" } } },
        { "binary around", std::string("\0\xff\x80", 3) + "4111111111111111" + std::string("\0\xfe", 2),
            { { 1, 4, "visa", "4111111111111111" } } },
        { "across word edges", pad + "4111 1111 1111 1111\n" + pad + pad + "378282246310005",
            { { 1, 62, "visa", "4111 1111 1111 1111" }, { 2, 123, "american-express", "378282246310005" } } },
        { "at the very end", "4111111111111111", { { 1, 1, "visa", "4111111111111111" } } },
    };
    for (const TPlanted& row : rows) {
        SCOPED_TRACE(row.Name);
        ExpectFindings(PlainFindCards(row.Text), row.Expected);
        // Short texts are read byte by byte; with bytes after them, the 64-byte path reads them too.
        const std::string padded = row.Text + "\n" + std::string(100, '.');
        for (std::size_t blockSize : { 0, 1, 2, 3, 7, 13, 16, 63, 64, 65, 100 }) {
            SCOPED_TRACE(blockSize);
            ExpectFindings(ScanInBlocks(row.Text, blockSize), row.Expected);
            ExpectFindings(ScanInBlocks(padded, blockSize), row.Expected);
        }
    }
}

TEST(CardScanner, LeavesLookAlikesAlone)
{
    const std::string longText = std::string(200, '7') + " 4111";
    const std::vector<std::pair<const char*, std::string>> rows = {
        { "20-digit run", "41111111111111111111" },
        { "card inside a longer run", "941111111111111111" },
        { "glued to a letter before", "x4111111111111111" },
        { "glued to a letter after", "4111111111111111b" },
        { "underscore", "id_4111111111111111 4111111111111111_" },
        { "hex hash", "deadbeef4111111111111111cafe" },
        { "millisecond timestamp", "ts=1700000000000 1712345678901" },
        { "timestamp with more digits", "1700000000000-123" },
        { "phone numbers", "+1 415 555 0134 / 0049-30-1234567-89" },
        { "Luhn-invalid", "4111111111111112 5555-5555-5555-4445" },
        { "UnionPay without Luhn", "6200000000000001" },
        { "mixed separators", "4111-1111 1111 1111 4111 1111-1111-1111" },
        { "separator then more digits before", "12 4111111111111111" },
        { "separator then more digits after", "4111111111111111-7" },
        { "unknown brand", "9111111111111111 1234567812345670" },
        { "too short", "41111111111 411111111116" },
        { "brand length not allowed", "555555555555444" },
        { "long digit run across blocks", longText },
        { "already masked", "411111******1111 4111 11** **** 1111 ************1111" },
    };
    for (const auto& [name, text] : rows) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(PlainFindCards(text).empty());
        const std::string padded = "(" + text + ")" + std::string(100, '.');
        for (std::size_t blockSize : { 0, 1, 5, 64, 65 }) {
            EXPECT_TRUE(ScanInBlocks(text, blockSize).empty()) << blockSize;
            EXPECT_TRUE(ScanInBlocks(padded, blockSize).empty()) << blockSize;
        }
    }
}

std::string MaskInBlocks(const std::string& text, std::size_t blockSize, TMaskKeep keep)
{
    TCardMasker masker(keep);
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += blockSize)
        masker.Feed(text.substr(at, blockSize), out);
    masker.Finish(out);
    return out;
}

TEST(CardMasker, ReplacesOnlyTheNumbersAndIsIdempotent)
{
    const std::string text = std::string("a\0b\xff 4111 1111 1111 1111\r\n", 26)
        + "3782-822463-10005\rx 6011111111111117, 4111111111111112 12";
    const std::string first6 = std::string("a\0b\xff 4111 11** **** 1111\r\n", 26)
        + "3782-82****-*0005\rx 601111******1117, 4111111111111112 12";
    const std::string last4 = std::string("a\0b\xff **** **** **** 1111\r\n", 26)
        + "****-******-*0005\rx ************1117, 4111111111111112 12";
    for (std::size_t blockSize : { 1, 4, 17, 64, 1000 }) {
        SCOPED_TRACE(blockSize);
        EXPECT_EQ(MaskInBlocks(text, blockSize, TMaskKeep::First6Last4), first6);
        EXPECT_EQ(MaskInBlocks(text, blockSize, TMaskKeep::Last4), last4);
        EXPECT_EQ(MaskInBlocks(first6, blockSize, TMaskKeep::First6Last4), first6);
        EXPECT_EQ(MaskInBlocks(last4, blockSize, TMaskKeep::Last4), last4);
    }
}

TEST(CardMasker, WritesACompleteLineWithoutWaitingForMore)
{
    TCardMasker masker;
    std::string out;
    masker.Feed("pay 4111111111111111\n", out);
    EXPECT_EQ(out, "pay 411111******1111\n");
    masker.Feed("next 5555", out);
    EXPECT_EQ(out, "pay 411111******1111\nnext "); // the digits may go on
}

} // namespace
} // namespace ondrel
