// The card scanner: numbers planted in every form and beside other numbers are found at their line
// and column however the text is cut into blocks, look-alikes are not, mask hides exactly what scan
// finds, and neither holds more than a card's neighbourhood of an endless run of digits.
#include "cards/CardMasker.h"
#include "cards/CardScanner.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace ondrel {
namespace {

// One number a scan must report. Line and Column start at 1, and Column counts bytes. Text is the
// number as it was written, separators included.
struct TExpected
{
    std::uint64_t Line;
    std::uint64_t Column;
    std::string Brand;
    std::string Text;
    std::uint64_t CharColumn = 0; // in code points; 0: the same as Column
};

// Every finding the scanner gives for text fed in blocks of blockSize bytes (0: all at once).
std::vector<TCardFinding> ScanInBlocks(const std::string& text, std::size_t blockSize)
{
    std::vector<TCardFinding> found;
    TCardScanner scanner;
    const auto collect = [&found](const TCardFinding& finding) { found.push_back(finding); };
    // A block size of 0 would never move the loop on, so it is turned into one step longer than
    // the text, which feeds it whole.
    const std::size_t step = blockSize == 0 ? text.size() + 1 : blockSize;
    for (std::size_t at = 0; at < text.size(); at += step) {
        // A copy of its own, so that a read past the block's end is a read past an allocation.
        const std::string block = text.substr(at, step);
        scanner.Feed(block, collect);
    }
    // A number that reaches the end of the text could still go on in a next block. Finish tells
    // the scanner that nothing follows, so leaving it out would lose rows such as "at the very
    // end".
    scanner.Finish(collect);
    return found;
}

void ExpectFindings(const std::vector<TCardFinding>& found, const std::vector<TExpected>& expected)
{
    // A failed ASSERT leaves this function only, and the caller goes on with its next block size.
    // It also keeps the loop below from indexing past the shorter of the two lists.
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(expected[i].Text);
        EXPECT_EQ(found[i].Line, expected[i].Line);
        EXPECT_EQ(found[i].Column, expected[i].Column);
        EXPECT_EQ(found[i].CharColumn, expected[i].CharColumn != 0 ? expected[i].CharColumn : expected[i].Column);
        // Brand is a pointer and is followed on the next line, so a missing brand has to end the
        // check here.
        ASSERT_NE(found[i].Brand, nullptr);
        EXPECT_EQ(found[i].Brand->Name, expected[i].Brand);
        EXPECT_EQ(found[i].Text, expected[i].Text);
    }
}

// A text with the numbers to be found in it. Expected lists them in the order they stand in the
// text, since findings are compared by position.
struct TPlanted
{
    const char* Name;
    std::string Text;
    std::vector<TExpected> Expected;
};

// Each row is checked once with the plain finder, then with the scanner for both vector widths,
// eleven block sizes, and with and without bytes after it. A wrong expectation in the table
// therefore fails everywhere, while a fault at a block edge shows up under particular sizes.
TEST(CardScanner, FindsPlantedNumbersAtTheirLineAndColumnInAnyBlocks)
{
    // With 61 dots before it a number begins at offset 61, column 62, so three of its characters
    // lie before the 64-byte edge and the rest after it.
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
        { "odd grouping, the whole run", "41 1111 11111 111 11", { { 1, 1, "visa", "41 1111 11111 111 11" } } },
        { "trailing separator", "4111111111111111- 4111111111111111 -x",
            { { 1, 1, "visa", "4111111111111111" }, { 1, 19, "visa", "4111111111111111" } } },
        { "double separator ends the run", "12  4111111111111111", { { 1, 5, "visa", "4111111111111111" } } },
        { "time of day before", "2024-06-01 12:00:01 4111111111111111 ok", { { 1, 21, "visa", "4111111111111111" } } },
        { "seconds before, not an 18-digit run", "2024-06-06 09:37:59 4698933725827092 ok",
            { { 1, 21, "visa", "4698933725827092" } } },
        { "count before", "qty 2 5555555555554444", { { 1, 7, "mastercard", "5555555555554444" } } },
        { "digits a blank before", "12 4111111111111111", { { 1, 4, "visa", "4111111111111111" } } },
        { "expiry after", "Card: 4111111111111111 12/27", { { 1, 7, "visa", "4111111111111111" } } },
        { "digit a dash after", "4111111111111111-7", { { 1, 1, "visa", "4111111111111111" } } },
        { "year after printed groups", "4111 1111 1111 1111 2024", { { 1, 1, "visa", "4111 1111 1111 1111" } } },
        { "date before dashed groups", "2024-06-01 4111-1111-1111-1111", { { 1, 12, "visa", "4111-1111-1111-1111" } } },
        { "two printed numbers in one run", "4111 1111 1111 1111 5555 5555 5555 4444",
            { { 1, 1, "visa", "4111 1111 1111 1111" }, { 1, 21, "mastercard", "5555 5555 5555 4444" } } },
        { "printed 4-4-4-4-3", "6221 2600 0000 0000 001", { { 1, 1, "unionpay", "6221 2600 0000 0000 001" } } },
        { "amex printed after a count", "7 3782 822463 10005", { { 1, 3, "american-express", "3782 822463 10005" } } },
        { "no-break spaces",
            "pan 4111\xC2\xA0"
            "1111\xC2\xA0"
            "1111\xC2\xA0"
            "1111.",
            { { 1, 5, "visa",
                "4111\xC2\xA0"
                "1111\xC2\xA0"
                "1111\xC2\xA0"
                "1111" } } },
        { "CSV field", "1,4111111111111111,visa", { { 1, 3, "visa", "4111111111111111" } } },
        { "track 1", "%B4111111111111111^DOE/JOHN^2712101000?", { { 1, 3, "visa", "4111111111111111" } } },
        { "EMV tag 57", "57 4111111111111111D27122011234000000", { { 1, 4, "visa", "4111111111111111" } } },
        { "URL-encoded link", "GET /pay?next=%2Fpay%3Fcard%3D4111111111111111",
            { { 1, 31, "visa", "4111111111111111" } } },
        { "percent escape of digits", "q=%204111111111111111&x", { { 1, 6, "visa", "4111111111111111" } } },
        // Its 21 digits in a row are too many for one number until the escape's two are left out.
        { "percent escape before 19 digits", "q=%204111111111111110005\r\n",
            { { 1, 6, "visa", "4111111111111110005" } } },
        { "JSON escapes", R"({"msg":"id\n4111111111111111\n","t":"\t5555555555554444\r"})",
            { { 1, 13, "visa", "4111111111111111" }, { 1, 40, "mastercard", "5555555555554444" } } },
        { "terminal colours", "\x1b[1;32m4111111111111111\x1b[0m", { { 1, 8, "visa", "4111111111111111" } } },
        { "underscore is no letter", "card_4111111111111111.png id_5555555555554444_",
            { { 1, 6, "visa", "4111111111111111" }, { 1, 30, "mastercard", "5555555555554444" } } },
        { "full stop at the end", "paid with 4111111111111111.", { { 1, 11, "visa", "4111111111111111" } } },
        { "CR LF", "a\r\nbb\r\n  4111111111111111\r\n", { { 3, 3, "visa", "4111111111111111" } } },
        { "CR only", "a\rbb\r\r 5555555555554444", { { 4, 2, "mastercard", "5555555555554444" } } },
        { "LF CR", "\n\r4111111111111111", { { 3, 1, "visa", "4111111111111111" } } },
        { "binary around", std::string("\0\xff\x80", 3) + "4111111111111111" + std::string("\0\xfe", 2),
            { { 1, 4, "visa", "4111111111111111", 3 } } },
        { "characters of two, three and four bytes before",
            "Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x92\xB3 4111111111111111",
            { { 1, 18, "visa", "4111111111111111", 12 } } },
        // The count of the line may have passed the first number's start at a block's end: its own
        // no-break spaces are not counted before it, and are before the second.
        { "after a number with no-break spaces",
            "\xC3\xA9 4111\xC2\xA0"
            "1111\xC2\xA0"
            "1111\xC2\xA0"
            "1111\xC2\xA0x 5555555555554444\n\xC3\xA9 378282246310005",
            { { 1, 4, "visa",
                  "4111\xC2\xA0"
                  "1111\xC2\xA0"
                  "1111\xC2\xA0"
                  "1111",
                  3 },
                { 1, 30, "mastercard", "5555555555554444", 25 }, { 2, 4, "american-express", "378282246310005", 3 } } },
        { "many characters across word edges",
            std::string(50, 'a') +
                [] {
                    // Forty characters of three bytes each. With the 50 letters and the blank, 171
                    // bytes but only 91 characters come before the number, hence columns 172 and
                    // 92.
                    std::string text;
                    for (int i = 0; i < 40; ++i)
                        text += "\xE2\x82\xAC";
                    return text;
                }()
                + " 4111111111111111",
            { { 1, 172, "visa", "4111111111111111", 92 } } },
        { "across word edges", pad + "4111 1111 1111 1111\n" + pad + pad + "378282246310005",
            { { 1, 62, "visa", "4111 1111 1111 1111" }, { 2, 123, "american-express", "378282246310005" } } },
        { "at the very end", "4111111111111111", { { 1, 1, "visa", "4111111111111111" } } },
    };
    for (const TPlanted& row : rows) {
        SCOPED_TRACE(row.Name);
        // The plain finder gets the whole text at once and is held to the same table, so a failure
        // here points to the expectations or the shared rules and not to the cutting into blocks.
        ExpectFindings(PlainFindCards(row.Text), row.Expected);
        // Short texts are read byte by byte; with bytes after them, the 64-byte path reads them too.
        const std::string padded = row.Text + "\n" + std::string(100, '.');
        for (const bool wide : { false, true }) {
            // This call does the switching as well as naming the width: it takes the width asked
            // for and returns the one in use. Removing the trace line would leave the loop running
            // twice with the same setting.
            SCOPED_TRACE(scan_detail::UseWideVectors(wide) ? "32-byte vectors" : "16-byte vectors");
            // Size 1 cuts at each possible place, such as between CR and LF or inside a no-break
            // space. Sizes 63, 64 and 65 make the block edge drift against the 64-byte step or
            // fall on it.
            for (std::size_t blockSize : { 0, 1, 2, 3, 7, 13, 16, 63, 64, 65, 100 }) {
                SCOPED_TRACE(blockSize);
                ExpectFindings(ScanInBlocks(row.Text, blockSize), row.Expected);
                ExpectFindings(ScanInBlocks(padded, blockSize), row.Expected);
            }
        }
        // The width is a setting shared by all scanners, so it is put back for the tests that
        // follow. Failed checks in ExpectFindings do not skip this line, as they return from that
        // function alone.
        scan_detail::UseWideVectors(true);
    }
}

// Many rows are near twins of planted ones and differ in the one thing that rules them out.
// 6200000000000005 is found and 6200000000000001 is not, because its check digit is wrong. A full
// stop may follow a number, but a full stop and a digit make it a decimal. A D after the number
// needs a plausible expiry behind it, which D27 alone does not give.
TEST(CardScanner, LeavesLookAlikesAlone)
{
    // The run of 200 digits is longer than three 64-byte steps, so the scanner has to remember
    // across blocks that it is inside a run already too long.
    const std::string longText = std::string(200, '7') + " 4111";
    std::string smallGroups;
    // One hundred single digits with a blank after each make a run that keeps its separators
    // regular and never settles into the printed groups of a card.
    for (int i = 0; i < 100; ++i)
        smallGroups += std::to_string(i % 10) + " ";
    const std::vector<std::pair<const char*, std::string>> rows = {
        { "20-digit run", "41111111111111111111" },
        { "card inside a longer run", "941111111111111111" },
        { "glued to a letter before", "ref4111111111111111" },
        { "glued to a letter after", "4111111111111111x" },
        { "hex hash", "deadbeef4111111111111111cafe" },
        { "millisecond timestamp", "ts=1700000000000 1712345678901" },
        { "timestamp with more digits", "1700000000000-123" },
        { "phone numbers", "+1 415 555 0134 / 0049-30-1234567-89 / +49 1512 3456787" },
        { "after a plus", "+4111111111111111" },
        { "decimal fraction", "0.5283812661704788 1.4111111111111111" },
        { "followed by a dot and a digit", "4111111111111111.5" },
        { "D without an expiry", "4111111111111111D27 4111111111111111Dx" },
        { "backslash and another letter", "\\x4111111111111111" },
        { "a letter not ending an escape", "m4111111111111111 [1m4111111111111111" },
        { "letter of a percent escape not hex", "%G4111111111111111" },
        { "Luhn-invalid", "4111111111111112 5555-5555-5555-4445" },
        { "UnionPay without Luhn", "6200000000000001" },
        { "mixed separators", "4111 1111-1111 1111 / 4111-1111 1111 1111 4111 1111-1111-1111" },
        { "two separators", "4111  1111 1111 1111 4111 -1111 1111 1111" },
        { "unknown brand", "9111111111111111 1234567812345670" },
        { "too short", "41111111111 411111111116" },
        { "brand length not allowed", "555555555555444" },
        { "long digit run across blocks", longText },
        { "endless small groups", smallGroups },
        { "already masked", "411111******1111 4111 11** **** 1111 ************1111" },
    };
    for (const auto& [name, text] : rows) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(PlainFindCards(text).empty());
        // The brackets do not keep a number from being found, as the planted "(5555555555554444)"
        // shows, so an empty result still comes from the text itself. The opening one also shifts
        // the text by a byte against the 64-byte step.
        const std::string padded = "(" + text + ")" + std::string(100, '.');
        for (std::size_t blockSize : { 0, 1, 5, 64, 65 }) {
            scan_detail::UseWideVectors(blockSize % 2 == 0); // both widths of the 64-byte path
            EXPECT_TRUE(ScanInBlocks(text, blockSize).empty()) << blockSize;
            EXPECT_TRUE(ScanInBlocks(padded, blockSize).empty()) << blockSize;
        }
    }
    // Block size 65 was the last and left the narrow width set, so the wide one is asked for again
    // before other tests run.
    scan_detail::UseWideVectors(true);
}

// Feeds a masker in pieces and gathers everything it writes in one string. Unlike ScanInBlocks it
// has no meaning for a block size of 0: the loop would not advance.
std::string MaskInBlocks(const std::string& text, std::size_t blockSize, TMaskKeep keep)
{
    TCardMasker masker(keep);
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += blockSize)
        masker.Feed(text.substr(at, blockSize), out);
    // The masker holds back digits that may still become a card, so without Finish the end of the
    // text would be missing from the result.
    masker.Finish(out);
    return out;
}

TEST(CardMasker, ReplacesOnlyTheNumbersAndIsIdempotent)
{
    // The length 26 is given because the text holds a zero byte, at which a plain literal would
    // end. It is made up of 5 bytes before the number, 19 of number with blanks, and CR LF.
    const std::string text = std::string("a\0b\xff 4111 1111 1111 1111\r\n", 26)
        + "3782-822463-10005\rx 6011111111111117, 4111111111111112 12";
    // The six digits shown run across the separator, as in "4111 11", and separators stay in
    // place, so the output is as long as the input. The last number fails the Luhn check and is
    // copied unchanged.
    const std::string first6 = std::string("a\0b\xff 4111 11** **** 1111\r\n", 26)
        + "3782-82****-*0005\rx 601111******1117, 4111111111111112 12";
    const std::string last4 = std::string("a\0b\xff **** **** **** 1111\r\n", 26)
        + "****-******-*0005\rx ************1117, 4111111111111112 12";
    for (std::size_t blockSize : { 1, 4, 17, 64, 1000 }) {
        SCOPED_TRACE(blockSize);
        EXPECT_EQ(MaskInBlocks(text, blockSize, TMaskKeep::First6Last4), first6);
        EXPECT_EQ(MaskInBlocks(text, blockSize, TMaskKeep::Last4), last4);
        // Masked text goes through again: what is left between the stars must not be taken for a
        // number and hidden further.
        EXPECT_EQ(MaskInBlocks(first6, blockSize, TMaskKeep::First6Last4), first6);
        EXPECT_EQ(MaskInBlocks(last4, blockSize, TMaskKeep::Last4), last4);
    }
}

// At least five digits stay hidden whatever the length, wherever a number is masked.
TEST(CardMasker, HidesAtLeastFiveDigits)
{
    struct TRow
    {
        const char* Text;
        const char* First6Last4;
        const char* Last4;
    };
    // The last four are shown first, five digits are then set aside as hidden, and leading digits
    // come from what remains, up to six. For 13 digits that is 13 - 4 - 5 = 4 leading ones, and
    // from 15 on the limit of six applies. Short numbers give up trailing digits too: seven digits
    // show two, and five show none. The row with mixed separators would not be found by a scan,
    // but AppendMasked masks what it is handed and keeps each separator.
    const TRow rows[] = {
        { "675923086325", "675*****6325", "********6325" }, // 12 digits: three shown first
        { "5018000000007", "5018*****0007", "*********0007" },
        { "36227206271667", "36227*****1667", "**********1667" },
        { "378282246310005", "378282*****0005", "***********0005" },
        { "4111-1111 1111 1111", "4111-11** **** 1111", "****-**** **** 1111" },
        { "6759-2308-6325", "675*-****-6325", "****-****-6325" },
        { "4111111111", "******1111", "******1111" }, // ten or fewer: no leading digits
        { "411111111", "*****1111", "*****1111" },
        { "4111111", "*****11", "*****11" },
        { "41111", "*****", "*****" },
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Text);
        std::string first6;
        AppendMasked(first6, row.Text, TMaskKeep::First6Last4);
        EXPECT_EQ(first6, row.First6Last4);
        std::string last4;
        AppendMasked(last4, row.Text, TMaskKeep::Last4);
        EXPECT_EQ(last4, row.Last4);
        std::string digits(row.Text);
        // MaskDigits is given bare digits here, so the separators are taken out of the input.
        digits.erase(
            std::remove_if(digits.begin(), digits.end(), [](char c) { return c < '0' || c > '9'; }), digits.end());
        // The expected text loses its dashes and blanks only. The stars have to stay, because
        // MaskDigits must hide the same digits as the First6Last4 form does.
        std::string expected(row.First6Last4);
        expected.erase(std::remove_if(expected.begin(), expected.end(), [](char c) { return c == '-' || c == ' '; }),
            expected.end());
        EXPECT_EQ(MaskDigits(digits), expected);
    }
    // With blocks of five bytes the 12-digit number is spread over several of them, and the masker
    // must know its full length before it can tell how many leading digits to show.
    EXPECT_EQ(MaskInBlocks("maestro 675923086325.\n", 5, TMaskKeep::First6Last4), "maestro 675*****6325.\n");
}

// Runs of digits that can never hold a card, or hold one only every so often, are written out as
// they come: the masker holds a card's neighbourhood at most, and the scanner's settled offset
// keeps up.
TEST(CardMasker, HoldsLittleOfAnEndlessRun)
{
    struct TRow
    {
        const char* Name;
        std::string Unit; // repeated without end
    };
    const TRow rows[] = {
        { "one long group", std::string(4096, '7') },
        { "single digits", "1 2 3 4 5 6 7 8 9 0 " },
        { "printed groups", "1111 2222 3333 4444 " },
        { "no-break spaces", "12\xC2\xA0" },
        { "dashed pairs", "12-34-" },
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        TCardMasker masker;
        std::string block;
        // Whole units are appended, so the block ends where a unit ends and feeding it again
        // continues the pattern without a seam. The 20-byte units give 65540 bytes.
        while (block.size() < 65536)
            block += row.Unit;
        std::uint64_t fed = 0;
        std::uint64_t written = 0;
        std::size_t mostHeld = 0;
        // The output string is new in each round and only its size is added up, so the test does
        // not itself gather the 4 MiB.
        for (int i = 0; i < 64; ++i) { // 4 MiB
            std::string out;
            masker.Feed(block, out);
            fed += block.size();
            written += out.size();
            mostHeld = std::max(mostHeld, masker.HeldBytes());
        }
        // The limit does not depend on how much was fed. A masker that waited for the end of the
        // run would hold megabytes here.
        EXPECT_LE(mostHeld, 64U);
        // Masking puts one star in place of one digit, so lengths do not change, and whatever has
        // been fed but not written must still be held.
        EXPECT_EQ(fed - written, masker.HeldBytes());
        std::string out;
        masker.Finish(out);
        // After Finish nothing may be left over or written twice: the bytes written equal the
        // bytes fed.
        EXPECT_EQ(written + out.size(), fed);
    }
}

TEST(CardMasker, WritesACompleteLineWithoutWaitingForMore)
{
    // Neither step calls Finish, because the point is what comes out while the input is still
    // open, as when someone follows a log line by line.
    TCardMasker masker;
    std::string out;
    masker.Feed("pay 4111111111111111\n", out);
    EXPECT_EQ(out, "pay 411111******1111\n");
    masker.Feed("next 5555", out);
    // Feed appends to out, so the first line is still there. The text up to the blank is written
    // at once, and the four digits stay in the masker.
    EXPECT_EQ(out, "pay 411111******1111\nnext "); // the digits may go on
}

} // namespace
} // namespace ondrel
