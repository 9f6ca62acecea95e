// Generation: every number is one detect accepts for the brand, the ranges are drawn in proportion
// to their sizes, and a seed's output is fixed.
#include "cards/CardGenerator.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace ondrel {
namespace {

bool LuhnRight(const std::string& number)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < number.size(); ++i) {
        unsigned digit = static_cast<unsigned>(number[number.size() - 1 - i] - '0');
        if (i % 2 == 1)
            digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
        sum += digit;
    }
    return sum % 10 == 0;
}

TEST(CardGenerator, EveryBrandAndLengthGivesNumbersDetectAccepts)
{
    for (const TBrand& brand : Brands()) {
        for (int length = 0; length < 32; ++length) {
            if (!brand.AllowsLength(static_cast<std::size_t>(length)))
                continue;
            TCardGenerator generator(brand, length, 7);
            for (int n = 0; n < 3000; ++n) {
                const std::string number = generator.Next();
                ASSERT_EQ(number.size(), static_cast<std::size_t>(length)) << brand.Name;
                const TDetection detection = DetectCard(number);
                ASSERT_EQ(detection.Brand, &brand) << number;
                ASSERT_TRUE(detection.Valid) << number;
                // UnionPay's detect does not look at the digit, but its numbers are made with one.
                ASSERT_TRUE(LuhnRight(number)) << number;
            }
        }
    }
}

TEST(CardGenerator, LengthTheBrandDoesNotAllowIsRefused)
{
    EXPECT_THROW(TCardGenerator(*FindBrand("amex"), 16, 1), std::invalid_argument);
    EXPECT_THROW(TCardGenerator(*FindBrand("visa"), 14, 1), std::invalid_argument);
    EXPECT_THROW(TCardGenerator(*FindBrand("maestro"), 20, 1), std::invalid_argument);
    EXPECT_THROW(TCardGenerator(*FindBrand("maestro"), 6, 1), std::invalid_argument);
}

// The generator draws from the flattened table of Brands(); a copy made elsewhere is not in it.
TEST(CardGenerator, BrandNotFromTheTableIsRefused)
{
    const TBrand copy = *FindBrand("visa");
    EXPECT_THROW(TCardGenerator(copy, 16, 1), std::invalid_argument);
    EXPECT_NO_THROW(TCardGenerator(*FindBrand("visa"), 16, 1));
}

// A change to the generator, the table or the way draws become digits shows here first.
TEST(CardGenerator, SeedGivesFixedNumbers)
{
    struct Pinned
    {
        const char* Brand;
        int Length;
        std::uint64_t Seed;
        std::vector<std::string> First;
    };
    const Pinned pinned[] = {
        { "visa", 16, 1,
            { "4702921833158850", "4520436619938854", "4574105700019727", "4391328602041901", "4697178416559965" } },
        { "amex", 15, 0, { "372025259988357", "374955481850942", "342060399787903" } },
        { "unionpay", 19, 18446744073709551615ULL,
            { "6259510128772647952", "6278604027325478492", "6254671293335874547" } },
        { "visa", 13, 42, { "4083862971050", "4378980250662" } },
    };
    for (const Pinned& p : pinned) {
        TCardGenerator generator(*FindBrand(p.Brand), p.Length, p.Seed);
        for (const std::string& expected : p.First)
            EXPECT_EQ(generator.Next(), expected) << p.Brand << " " << p.Length << " seed " << p.Seed;
    }
}

TEST(CardGenerator, SplitMix64MatchesItsPublishedSequence)
{
    std::uint64_t state = 1234567;
    const std::uint64_t expected[] = { 6457827717110365317ULL, 3203168211198807973ULL, 9817491932198370423ULL,
        4593380528125082431ULL, 16408922859458223821ULL };
    for (const std::uint64_t value : expected)
        EXPECT_EQ(SplitMix64(state), value);
}

TEST(CardGenerator, BulkWriteIsTheSameSequenceAsOneByOne)
{
    const TBrand& brand = *FindBrand("discover");
    TCardGenerator single(brand, 17, 99);
    TCardGenerator bulk(brand, 17, 99);
    std::string lines(100 * (1 + 17 + 2), '\0');
    char* end = bulk.Write(lines.data(), 100, "<", ">\n");
    ASSERT_EQ(end, lines.data() + lines.size());
    std::string expected;
    for (int n = 0; n < 100; ++n) {
        expected += '<';
        expected += single.Next();
        expected += ">\n";
    }
    EXPECT_EQ(lines, expected);
}

// Each range of a brand gets a share of the numbers in proportion to how many it holds, and none
// comes from a range another brand owns by a longer prefix. A fixed seed keeps it from flaking;
// the bound is far wider than the spread of 60000 draws.
TEST(CardGenerator, RangesAreDrawnInProportionToTheirSizes)
{
    struct Share
    {
        const char* Prefix; // a number in the range begins with it
        double Fraction;
    };
    struct Case
    {
        const char* Brand;
        int Length;
        std::vector<Share> Shares;
    };
    const Case cases[] = {
        { "mastercard", 16,
            { { "51", 0.1 }, { "52", 0.1 }, { "55", 0.1 }, { "22", 0.079 }, { "23", 0.1 }, { "26", 0.1 },
                { "27", 0.021 } } },
        { "discover", 19,
            { { "6011", 100.0 / 16900 }, { "644", 1000.0 / 16900 }, { "649", 1000.0 / 16900 },
                { "65", 10000.0 / 16900 }, { "622", 800.0 / 16900 } } },
        { "diners", 14,
            { { "30", 6100.0 / 36100 }, { "3095", 100.0 / 36100 }, { "36", 10000.0 / 36100 },
                { "38", 10000.0 / 36100 } } },
        { "maestro", 12, { { "5018", 1.0 / 9 }, { "5893", 1.0 / 9 }, { "676", 3.0 / 9 } } },
        { "unionpay", 16,
            { { "622", 200.0 / 9200 }, { "62213", 0.0 }, { "6225", 0.0 }, { "62290", 0.0 }, { "6229", 74.0 / 9200 } } },
        { "jcb", 16, { { "352", 2.0 / 62 }, { "353", 10.0 / 62 }, { "358", 10.0 / 62 } } },
    };
    constexpr int kDraws = 60000;
    for (const Case& c : cases) {
        TCardGenerator generator(*FindBrand(c.Brand), c.Length, 20261215);
        std::vector<int> hits(c.Shares.size());
        for (int n = 0; n < kDraws; ++n) {
            const std::string number = generator.Next();
            for (std::size_t s = 0; s < c.Shares.size(); ++s)
                hits[s] += number.rfind(c.Shares[s].Prefix, 0) == 0 ? 1 : 0;
        }
        for (std::size_t s = 0; s < c.Shares.size(); ++s) {
            const double fraction = static_cast<double>(hits[s]) / kDraws;
            if (c.Shares[s].Fraction == 0.0)
                EXPECT_EQ(hits[s], 0) << c.Brand << " " << c.Shares[s].Prefix;
            else
                EXPECT_NEAR(fraction, c.Shares[s].Fraction, 0.01) << c.Brand << " " << c.Shares[s].Prefix;
        }
    }
}

// --unique walks indices instead of drawing them: each index must be its own number, and a draw
// written by index must be the number Write gives for the same seed.
TEST(CardGenerator, IndicesGiveDistinctNumbersAndMatchTheDraws)
{
    TCardGenerator drawn(*FindBrand("diners"), 14, 5);
    TCardGenerator indexed(*FindBrand("diners"), 14, 5);
    std::set<std::string> seen;
    std::string number(14, '?');
    for (int n = 0; n < 2000; ++n) {
        indexed.WriteIndex(indexed.DrawIndex(), number.data());
        ASSERT_EQ(number, drawn.Next());
    }
    const TCardGenerator& generator = drawn;
    for (const std::uint64_t index : { std::uint64_t { 0 }, generator.Population() - 1 }) {
        generator.WriteIndex(index, number.data());
        const TDetection detection = DetectCard(number);
        EXPECT_EQ(detection.Brand, FindBrand("diners")) << number;
        EXPECT_TRUE(detection.Valid) << number;
    }
    // Neighbouring indices across the table's segments stay distinct.
    for (std::uint64_t index = 0; index < generator.Population(); index += generator.Population() / 50000) {
        generator.WriteIndex(index, number.data());
        ASSERT_TRUE(seen.insert(number).second) << number;
    }
}

} // namespace
} // namespace ondrel
