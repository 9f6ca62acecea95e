// Card numbers in UTF-16 without a byte-order mark: found in either byte order at even and odd
// offsets, inside binary bytes and across blocks, each once; never glued across a byte that is no
// UTF-16; text without a NUL found exactly as the byte scanner finds it; and masked in UTF-16.
#include "cards/CardMasker.h"
#include "cards/WideTextScan.h"

#include "TestText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrel {
namespace {

std::string Little(std::string_view text)
{
    return test::Utf16Unmarked(text);
}

std::string Big(std::string_view text)
{
    return test::Utf16Unmarked(text, true);
}

struct TFound
{
    std::uint64_t Offset;
    std::string Text;
    TTextWidth Width;
    std::uint64_t Line = 1;
    std::uint64_t Column = 0; // 0: not looked at

    bool operator==(const TFound&) const = default;
};

void PrintTo(const TFound& found, std::ostream* os)
{
    *os << found.Offset << ' ' << found.Text << (found.Width == TTextWidth::Utf16 ? " utf16" : " bytes") << ' '
        << found.Line << ':' << found.Column;
}

std::vector<TFound> Scan(const std::string& bytes, std::size_t blockSize, bool columns)
{
    std::vector<TFound> found;
    TWideTextScan scan;
    const auto collect = [&](const TCardFinding& finding, TTextWidth width) {
        found.push_back(
            { finding.Offset, finding.Text, width, columns ? finding.Line : 1, columns ? finding.Column : 0 });
    };
    const std::size_t step = blockSize == 0 ? bytes.size() + 1 : blockSize;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        const std::string block = bytes.substr(at, step); // its own allocation, for ASan
        scan.FeedWidths(block, collect);
    }
    scan.FinishWidths(collect);
    return found;
}

struct TCase
{
    const char* Name;
    std::string Bytes;
    std::vector<TFound> Expected;
};

constexpr auto kWide = TTextWidth::Utf16;
constexpr auto kByte = TTextWidth::Bytes;

TEST(WideTextScan, FindsEachUtf16NumberOnceInAnyBlocks)
{
    const std::string visa = "4111111111111111";
    const std::string binary("\x8F\x13\xFF\x00\x00\x7F\x02", 7);
    const std::vector<TCase> cases = {
        { "little-endian at an even offset", Little("card " + visa + ";"), { { 10, visa, kWide } } },
        { "little-endian at an odd offset", std::string("\x01") + Little("card " + visa + ";"),
            { { 11, visa, kWide } } },
        { "big-endian at an odd offset", Big("card " + visa + ";"), { { 11, visa, kWide } } },
        { "big-endian at an even offset", std::string("\x01") + Big("card " + visa + ";"), { { 12, visa, kWide } } },
        // Read big-endian from the next offset the same digits end in the '7' of the binary after.
        { "between binary bytes", binary + Little(visa) + "\x37\x41\x99", { { 7, visa, kWide } } },
        { "big-endian between binary bytes", binary + std::string("\x35") + Big(visa) + "\x42",
            { { 9, visa, kWide } } },
        { "with blanks", Little("n 5500 0000 0000 0004\r\n"), { { 4, "5500 0000 0000 0004", kWide } } },
        { "with dashes", Big("4111-1111-1111-1111"), { { 1, "4111-1111-1111-1111", kWide } } },
        { "with no-break spaces",
            Little("4111\xA0"
                   "1111\xA0"
                   "1111\xA0"
                   "1111"),
            { { 0,
                "4111\xC2\xA0"
                "1111\xC2\xA0"
                "1111\xC2\xA0"
                "1111",
                kWide } } },
        // A code unit whose high byte is not 0 ends the chain: the halves are no number.
        { "a chain broken by a wide character", Little("41111111") + std::string("\x41\x42") + Little("11111111"), {} },
        { "a chain broken by a lone byte", Little("41111111") + std::string("\x41") + Little("11111111"), {} },
        { "digits glued to a letter", Little("id" + visa), {} },
        // The first character of a chain is no character of the big-endian reading from the next offset.
        { "a letter that begins a chain", Little("x" + visa), { { 2, visa, kWide } } },
        { "two numbers in the two byte orders", Little(visa + " ") + std::string("\x01") + Big(" 5555555555554444"),
            { { 0, visa, kWide }, { 38, "5555555555554444", kWide } } },
        { "bytes and UTF-16 in one stream", visa + std::string("\n") + Little("5555555555554444"),
            { { 0, visa, kByte }, { 17, "5555555555554444", kWide } } },
        { "UTF-16 before bytes", Little("5555555555554444") + "\x01\x02 " + visa,
            { { 0, "5555555555554444", kWide }, { 35, visa, kByte } } },
    };
    for (const TCase& c : cases) {
        for (const std::size_t block : { 0, 1, 2, 3, 5, 16 }) {
            SCOPED_TRACE(std::string(c.Name) + ", blocks of " + std::to_string(block));
            EXPECT_EQ(Scan(c.Bytes, block, false), c.Expected);
        }
    }
}

TEST(WideTextScan, MatchesThePlainReading)
{
    std::string bytes = std::string("\x03\x00\x01") + Little("id 4111 1111 1111 1111, 6011000990139424\r\n")
        + Big("%3D4111111111111111 5500-0000-0000-0004") + std::string("\x00\x00\x00\x31", 4)
        + Little("+4111111111111111 3.4111111111111111 378282246310005D2512");
    std::vector<TFound> expected;
    for (const TCardFinding& finding : PlainFindWideCards(bytes))
        expected.push_back({ finding.Offset, finding.Text, kWide });
    ASSERT_GE(expected.size(), 5U);
    for (const std::size_t block : { 0, 1, 2, 7, 64 })
        EXPECT_EQ(Scan(bytes, block, false), expected) << "blocks of " << block;
}

// Until a NUL comes the byte scanner alone runs: what it finds, where, is what TCardScanner finds.
TEST(WideTextScan, TextWithoutANulIsFoundAsTheByteScannerFindsIt)
{
    const std::string texts[] = {
        "a\r\nb\rc\n 4111 1111 1111 1111\r\n\r5555555555554444 x 6011000990139424",
        std::string(300, 'x') + "\n4111111111111111" + std::string(1000, '7'),
        "",
    };
    for (const std::string& text : texts) {
        std::vector<TFound> expected;
        for (const TCardFinding& finding : PlainFindCards(text))
            expected.push_back({ finding.Offset, finding.Text, kByte, finding.Line, finding.Column });
        for (const std::size_t block : { 0, 1, 3, 64 })
            EXPECT_EQ(Scan(text, block, true), expected) << "blocks of " << block;
    }
}

// Lines end at LF, CR LF, a lone CR and UTF-16's CR NUL LF, and a line starts after a NUL that
// follows its line end: the first character of a UTF-16 line is in column 1, the n-th in 2n + 1.
TEST(WideTextScan, CountsLinesOfTheRawBytes)
{
    const std::string visa = "4111111111111111";
    const std::string mixed = "x\n" + visa + "\r\n" + std::string(1, '\0') + Little("\r\nab\r\n " + visa);
    // "x\n" + 16 digits + "\r\n" + NUL, then "\r\0\n\0a\0b\0\r\0\n\0 \0" before the digits.
    const std::uint64_t wideAt = 2 + 16 + 2 + 1 + 14;
    for (const std::size_t block : { 0, 1, 2, 5 }) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        EXPECT_EQ(Scan(mixed, block, true),
            (std::vector<TFound> { { 2, visa, kByte, 2, 1 }, { wideAt, visa, kWide, 5, 3 } }));
        EXPECT_EQ(Scan(Big("a\r\n" + visa), block, true), (std::vector<TFound> { { 7, visa, kWide, 2, 1 } }));
    }
}

TEST(WideTextScan, RestartedLinesCountFromTheRestart)
{
    TWideTextScan scan;
    const auto ignore = [](const TCardFinding&) {};
    scan.Feed(Little("a\nb\n"), ignore);
    EXPECT_EQ(scan.LineEnds(), 2U);
    scan.RestartLines();
    std::vector<TCardFinding> found;
    scan.Feed(Little("c\n 4111111111111111\n"), [&](const TCardFinding& finding) { found.push_back(finding); });
    scan.Finish([&](const TCardFinding& finding) { found.push_back(finding); });
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].Line, 2U);
    EXPECT_EQ(found[0].Column, 3U);
    EXPECT_EQ(scan.LineEnds(), 2U);
    EXPECT_EQ(scan.LineStart(), 8U + 40U); // past the NUL after the last LF
}

std::string MaskInBlocks(const std::string& bytes, std::size_t blockSize, TMaskKeep keep = TMaskKeep::First6Last4)
{
    TWideTextMasker masker(keep);
    std::string out;
    const std::size_t step = blockSize == 0 ? bytes.size() + 1 : blockSize;
    for (std::size_t at = 0; at < bytes.size(); at += step)
        masker.Feed(bytes.substr(at, step), out);
    masker.Finish(out);
    return out;
}

TEST(WideTextMasker, HidesUtf16DigitsKeepingTheirNuls)
{
    const std::string binary("\x8F\x00\x13\xFF", 4);
    const struct
    {
        std::string In;
        std::string Out;
    } cases[] = {
        { Little("pan 4111 1111 1111 1111\r\n"), Little("pan 4111 11** **** 1111\r\n") },
        { std::string("\x01") + Big("4111111111111111") + "\x01",
            std::string("\x01") + Big("411111******1111") + "\x01" },
        { binary + Little("5555555555554444") + binary, binary + Little("555555******4444") + binary },
        { Little("4111\xA0"
                 "1111\xA0"
                 "1111\xA0"
                 "1111"),
            Little("4111\xA0"
                   "11**\xA0****\xA0"
                   "1111") },
        { std::string("4111111111111111 ") + Little("4111111111111111"),
            std::string("411111******1111 ") + Little("411111******1111") },
    };
    for (const auto& c : cases) {
        for (const std::size_t block : { 0, 1, 2, 3, 7 }) {
            EXPECT_EQ(MaskInBlocks(c.In, block), c.Out) << "blocks of " << block;
            // What mask wrote holds no number scan finds.
            EXPECT_TRUE(Scan(MaskInBlocks(c.In, block), 0, false).empty());
        }
    }
    EXPECT_EQ(MaskInBlocks(Little("4111111111111111"), 0, TMaskKeep::Last4), Little("************1111"));
}

// A pipe's UTF-16LE line is written out whole as soon as it has come, the NUL of its line end too,
// at an even or an odd offset.
TEST(WideTextMasker, HoldsNothingBackAfterALittleEndianLineEnd)
{
    for (const std::string& line : { Little("pan 4111111111111111\r\n"), std::string("\x01") + Little("a 1\n") }) {
        TWideTextMasker masker;
        std::string out;
        masker.Feed(line, out);
        EXPECT_EQ(out.size(), line.size());
    }
}

TEST(WideTextMasker, TextWithoutANulIsMaskedAsTheByteMaskerMasksIt)
{
    const std::string text
        = "a 4111 1111 1111 1111\r\nb 5555555555554444 c " + std::string(500, '1') + " 6011000990139424";
    TCardMasker plain;
    std::string expected;
    plain.Feed(text, expected);
    plain.Finish(expected);
    for (const std::size_t block : { 0, 1, 3, 64 })
        EXPECT_EQ(MaskInBlocks(text, block), expected) << "blocks of " << block;
}

} // namespace
} // namespace ondrel
