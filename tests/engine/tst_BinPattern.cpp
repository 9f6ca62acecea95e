// Numbers from a BIN pattern: every index gives a different number of the pattern that passes
// Luhn and together they are all such numbers; the brand a pattern lies in; refused patterns.
#include "cards/BinPattern.h"

#include "PlainLuhn.h"
#include "cards/CardGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace ondrel {
namespace {

const TBrandTable& Table()
{
    return TBrandTable::Builtin();
}

using test::LuhnRight;

// Every completion of the pattern that passes Luhn, by trying them all.
std::set<std::string> AllNumbers(std::string pattern, int length)
{
    pattern.resize(static_cast<std::size_t>(length), 'x');
    std::set<std::string> numbers;
    std::string number = pattern;
    const auto walk = [&](auto& self, std::size_t at) -> void {
        if (at == number.size()) {
            if (LuhnRight(number))
                numbers.insert(number);
            return;
        }
        if (pattern[at] != 'x' && pattern[at] != 'X')
            return self(self, at + 1);
        for (char digit = '0'; digit <= '9'; ++digit) {
            number[at] = digit;
            self(self, at + 1);
        }
    };
    walk(walk, 0);
    return numbers;
}

TEST(BinPattern, IndicesGiveExactlyTheNumbersOfThePatternThatPassLuhn)
{
    struct Case
    {
        const char* Pattern;
        int Length;
    };
    const Case cases[] = {
        { "4111111111111", 16 }, // drawn digits after the pattern, Luhn digit last
        { "411111111111xxx", 15 }, // the pattern's own length, x to the end
        { "4xx1121111111111", 16 }, // x inside, the last digit fixed: Luhn decided by the rightmost x
        { "4X11121X1111111x", 16 }, // either case
        { "37828224631x0005", 16 }, // one x, fixed check digit: exactly one completion
        { "5xxxxx1111111111110", 19 }, // doubled and plain positions at 19 digits
        { "4111111111111111", 16 }, // nothing drawn, passes Luhn
        { "4111111111111112", 16 }, // nothing drawn, fails Luhn: no numbers at all
        { "411111111", 12 },
    };
    for (const Case& c : cases) {
        TBinPattern pattern(Table(), c.Pattern);
        pattern.SetLength(c.Length);
        const std::set<std::string> expected = AllNumbers(c.Pattern, c.Length);
        ASSERT_EQ(pattern.Count(), expected.size()) << c.Pattern;
        std::set<std::string> got;
        for (std::uint64_t index = 0; index < pattern.Count(); ++index)
            got.insert(pattern.Number(index));
        EXPECT_EQ(got, expected) << c.Pattern;
    }
}

TEST(BinPattern, LargeSpaceCountsAndNumbersStayInPattern)
{
    TBinPattern pattern(Table(), "453590");
    pattern.SetLength(pattern.DefaultLength());
    EXPECT_EQ(pattern.Length(), 16);
    EXPECT_EQ(pattern.Count(), 1000000000u);
    TRandom64 random(3);
    for (int n = 0; n < 10000; ++n) {
        const std::string number = pattern.Number(random.Below(pattern.Count()));
        ASSERT_EQ(number.substr(0, 6), "453590");
        ASSERT_TRUE(LuhnRight(number)) << number;
    }
    TBinPattern widest(Table(), "xxxxxxxxxxxxxxxxxxx");
    widest.SetLength(19);
    EXPECT_EQ(widest.Count(), 1000000000000000000u);
    EXPECT_TRUE(LuhnRight(widest.Number(widest.Count() - 1)));
}

TEST(BinPattern, DefaultLength)
{
    const std::pair<const char*, int> cases[] = {
        { "453590", 16 }, // visa's usual length
        { "37", 15 }, // amex
        { "36", 16 }, // diners: 16 where the brand allows it
        { "4xxxxxxxxxxxx", 13 }, // ends in x: the pattern's own length
        { "45xx", 16 }, // too short to be a whole number: a prefix
        { "00", 16 }, // no brand
        { "xx", 16 }, // several brands
        { "45359012345678901", 17 }, // longer than the brand's usual length
    };
    for (const auto& [text, length] : cases)
        EXPECT_EQ(TBinPattern(Table(), text).DefaultLength(), length) << text;
}

TEST(BinPattern, BrandOfEveryNumberAgreesWithTheTable)
{
    // Patterns at every edge of the flattened table, with some digits turned into x; each answer is
    // compared with the brand of every leading value the pattern allows.
    TRandom64 random(11);
    for (const TPrefixSegment& segment : Table().Segments()) {
        for (const std::uint32_t edge : { segment.First, segment.Last, segment.First - 1, segment.Last + 1 }) {
            for (int trial = 0; trial < 4; ++trial) {
                std::string leading = std::to_string(edge);
                leading.insert(0, static_cast<std::size_t>(kPrefixResolution) - leading.size(), '0');
                for (int x = 0; x < trial; ++x)
                    leading[random.Below(leading.size())] = 'x';
                std::set<const TBrand*> owners;
                for (const std::string& number : AllNumbers(leading, kPrefixResolution + 1))
                    owners.insert(Table().BrandOfDigits(number.substr(0, kPrefixResolution)));
                TBinPattern pattern(Table(), leading);
                pattern.SetLength(16);
                const TPatternBrand brand = pattern.Brand();
                if (owners.size() == 1) {
                    EXPECT_FALSE(brand.Mixed) << leading;
                    EXPECT_EQ(brand.Brand, *owners.begin()) << leading;
                } else {
                    EXPECT_TRUE(brand.Mixed) << leading;
                }
            }
        }
    }
    EXPECT_EQ(TBinPattern(Table(), "4xxx12").Brand().Brand, Table().Find("visa"));
    EXPECT_EQ(TBinPattern(Table(), "0").Brand().Brand, nullptr);
    EXPECT_FALSE(TBinPattern(Table(), "0").Brand().Mixed);
    EXPECT_TRUE(TBinPattern(Table(), "x").Brand().Mixed);
}

TEST(BinPattern, RefusedPatternsAndLengths)
{
    for (const char* text : { "", "4111-11", "4111 11", "45y", "45359012345678901234", "\xc2\xb9" })
        EXPECT_THROW(TBinPattern(Table(), text), EBinPatternError) << text;
    TBinPattern pattern(Table(), "4111111111111111");
    EXPECT_THROW(pattern.SetLength(15), EBinPatternError); // shorter than the pattern
    EXPECT_THROW(pattern.SetLength(20), EBinPatternError);
    TBinPattern shortPattern(Table(), "4");
    EXPECT_THROW(shortPattern.SetLength(11), EBinPatternError);
    EXPECT_NO_THROW(shortPattern.SetLength(12));
}

} // namespace
} // namespace ondrel
