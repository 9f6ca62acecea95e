// The card-number primitives against plain models written digit by digit. The word-at-a-time
// versions go wrong at the edges of a word, so the texts cover every length around them, bytes
// just outside '0'..'9', and views that end before the bytes do.
#include "cards/CardNumber.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ondrel {
namespace {

// The reference for LuhnSum. It walks from the right, and lastDoubled says whether the rightmost
// digit is a doubled one: false for a complete number, true for digits that still lack their check
// digit. Empty text gives 0.
unsigned PlainLuhnSum(const std::string& digits, bool lastDoubled)
{
    unsigned sum = 0;
    for (std::size_t fromRight = 0; fromRight < digits.size(); ++fromRight) {
        unsigned digit = static_cast<unsigned>(digits[digits.size() - 1 - fromRight] - '0');
        // Places 0, 2, 4 from the right are doubled when lastDoubled is true, and places 1, 3, 5
        // otherwise.
        if ((fromRight % 2 == 0) == lastDoubled) {
            digit *= 2;
            // Taking off 9 equals adding the two digits of the product: 7 doubled is 14, and 14 -
            // 9 = 5 = 1 + 4.
            if (digit > 9)
                digit -= 9;
        }
        sum += digit;
    }
    return sum;
}

TEST(CardNumber, PublishedNumbersAndTheirCheckDigits)
{
    const struct
    {
        const char* Number;
        bool Valid;
    } cases[] = {
        { "79927398713", true },
        { "79927398710", false },
        { "4111111111111111", true },
        { "4111111111111112", false },
        { "378282246310005", true },
        { "6011000990139424", true },
        { "4222222222222", true },
        { "0", true },
        { "", true },
        { "6304000000000000001", false },
        { "4012888888881881", true },
    };
    for (const auto& c : cases) {
        const std::string number = c.Number;
        EXPECT_EQ(LuhnValid(number), c.Valid) << number;
        // An empty number counts as valid because its sum is 0, but it has no last digit to cut
        // off or compare, and back() on it would be undefined.
        if (c.Valid && !number.empty()) {
            EXPECT_EQ(LuhnCheckDigit(number.substr(0, number.size() - 1)), number.back()) << number;
        }
    }
}

// Every length up to five words and a half, both parities, random digits: as the plain sum, also
// when the digits are a view followed by more digits, and when they end a heap block of their size.
TEST(CardNumber, LuhnSumAsThePlainOneOnViews)
{
    // The fixed seed gives the same digits in each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (std::size_t length = 0; length <= 44; ++length) {
        for (int round = 0; round < 40; ++round) {
            std::string digits;
            for (std::size_t i = 0; i < length; ++i)
                digits += static_cast<char>('0' + random() % 10);
            // Nines after the view spoil the sum if they are read: a 9 adds 9 whether it is
            // doubled or not, since 18 - 9 = 9.
            const std::string buffer = digits + "9999999999";
            // The block has exactly the length of the digits, so reading a whole word past their
            // end leaves the allocation, where a memory checker can report it.
            const auto exact = std::make_unique<char[]>(length);
            std::copy(digits.begin(), digits.end(), exact.get());
            for (const bool lastDoubled : { false, true }) {
                const unsigned expected = PlainLuhnSum(digits, lastDoubled);
                ASSERT_EQ(LuhnSum(std::string_view(buffer).substr(0, length), lastDoubled), expected) << digits;
                ASSERT_EQ(LuhnSum(std::string_view(exact.get(), length), lastDoubled), expected) << digits;
            }
            const char check = LuhnCheckDigit(std::string_view(exact.get(), length));
            // Adding the check digit moves the former last digit to a doubled place, so the
            // complete number is summed with lastDoubled false and must give a multiple of 10.
            ASSERT_EQ(PlainLuhnSum(digits + check, false) % 10, 0U) << digits;
        }
    }
}

// One byte that is no digit, at every place of texts of every length around the word size, and the
// bytes next to '0' and '9' in ASCII and with the high bit set.
TEST(CardNumber, AllDigitsFindsTheOneOtherByte)
{
    for (std::size_t length = 0; length <= 26; ++length) {
        const std::string digits(length, '5');
        // One byte more than the digits need, to hold a byte just behind the view. It starts as
        // zero and then becomes 'x', and neither may change the answer.
        const auto exact = std::make_unique<char[]>(length + 1);
        std::copy(digits.begin(), digits.end(), exact.get());
        EXPECT_TRUE(AllDigits(std::string_view(exact.get(), length))) << length;
        exact[length] = 'x';
        EXPECT_TRUE(AllDigits(std::string_view(exact.get(), length))) << "the byte after counted, " << length;
        for (std::size_t at = 0; at < length; ++at) {
            // '/' and ':' are the neighbours of '0' and '9' in ASCII. '\xB0' and '\xB9' are '0'
            // and '9' with the high bit set, which a test that drops that bit would take for
            // digits.
            for (const char other : { '/', ':', '?', ' ', '\0', '\xB0', '\xB9', 'P' }) {
                std::string text = digits;
                text[at] = other;
                ASSERT_FALSE(AllDigits(text)) << length << " at " << at << " byte " << int(other);
            }
        }
    }
}

// A text with what ReadDigits must report for it. First is the first digit that is not zero and
// Follower the digit after it, each -1 if there is none. Count covers the whole text, while
// Leading holds 32 digits at most.
struct DigitsCase
{
    const char* Name;
    std::string Text;
    TSeparators Allowed;
    std::size_t Count;
    bool Clean;
    int First;
    int Follower;
    std::string Leading;
};

// googletest finds this by the argument's type and prints the name in its messages instead of the
// bytes of the struct.
void PrintTo(const DigitsCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ReadDigitsCases : public testing::TestWithParam<DigitsCase>
{
};

// Clean turns false at a byte that is neither a digit nor an allowed separator, yet the digits
// behind it are still counted: "41/11" gives a count of 4 and the leading digits 4111.
TEST_P(ReadDigitsCases, GivesCountSignificantDigitsAndLeading)
{
    const DigitsCase& c = GetParam();
    const TNumberDigits digits = ReadDigits(c.Text, c.Allowed);
    EXPECT_EQ(digits.Count, c.Count);
    EXPECT_EQ(digits.Clean, c.Clean);
    EXPECT_EQ(digits.FirstSignificant, c.First);
    EXPECT_EQ(digits.Follower, c.Follower);
    EXPECT_EQ(digits.Leading(), c.Leading);
}

// Longer than the 32 digits that are kept, so Count and Leading must differ: 40 against the first
// 32.
const std::string k40 = "1234567890123456789012345678901234567890";

// The rows with 31 or 35 zeros put the significant digits around the end of what is kept. With 31
// zeros the 5 is digit 32 and the 8 is digit 33, so the 5 is the last one in Leading and the 8 is
// known through Follower alone. With 35 zeros both lie beyond, and Leading is all zeros. In "0
// 03-7" the follower 7 is found across the dash. The high bytes B4 and B1 are not digits, so
// HighBytes counts one.
INSTANTIATE_TEST_SUITE_P(Texts, ReadDigitsCases,
    testing::Values(DigitsCase { "Empty", "", TSeparators::None, 0, true, -1, -1, "" },
        DigitsCase { "Plain", "4111111111111111", TSeparators::None, 16, true, 4, 1, "4111111111111111" },
        DigitsCase { "ZerosOnly", "0000000000000", TSeparators::None, 13, true, -1, -1, "0000000000000" },
        DigitsCase { "LastIsSignificant", "0003", TSeparators::None, 4, true, 3, -1, "0003" },
        DigitsCase { "FollowerAfterSeparator", "0 03-7", TSeparators::BlanksAndDashes, 4, true, 3, 7, "0037" },
        DigitsCase { "SeparatorNotAllowed", "41 11", TSeparators::None, 4, false, 4, 1, "4111" },
        DigitsCase { "OtherByte", "41/11", TSeparators::BlanksAndDashes, 4, false, 4, 1, "4111" },
        DigitsCase { "HighBytes", "\xB4\xB1\x34", TSeparators::BlanksAndDashes, 1, false, 4, -1, "4" },
        DigitsCase { "LongPlain", k40, TSeparators::None, 40, true, 1, 2, k40.substr(0, 32) },
        DigitsCase { "SignificantPastKept", std::string(35, '0') + "58", TSeparators::None, 37, true, 5, 8,
            std::string(32, '0') },
        DigitsCase { "SignificantPastKeptGrouped", std::string(35, '0') + " 5-8", TSeparators::BlanksAndDashes, 37,
            true, 5, 8, std::string(32, '0') },
        DigitsCase { "FollowerPastKept", std::string(31, '0') + "5-8", TSeparators::BlanksAndDashes, 33, true, 5, 8,
            std::string(31, '0') + "5" },
        DigitsCase { "GroupedShort", "4111 1111-1111 1111", TSeparators::None, 16, false, 4, 1, "4111111111111111" },
        DigitsCase { "PlainOf8", "00000037", TSeparators::None, 8, true, 3, 7, "00000037" },
        DigitsCase { "PlainOf32", "09999999999999999999999999999999", TSeparators::None, 32, true, 9, 9,
            "09999999999999999999999999999999" }));

} // namespace
} // namespace ondrel
