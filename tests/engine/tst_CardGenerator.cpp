// Generation: every number is one detect accepts for the brand, the ranges are drawn in proportion
// to their sizes, and a seed's output is fixed.
#include "PlainLuhn.h"
#include "cards/CardGenerator.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace ondrel {
namespace {

using test::LuhnRight;

TEST(CardGenerator, EveryBrandAndLengthGivesNumbersDetectAccepts)
{
    const TBrandTable& table = TBrandTable::Builtin();
    for (const TBrand& brand : table.Brands()) {
        for (int length = 0; length < 32; ++length) {
            if (!brand.AllowsLength(static_cast<std::size_t>(length)))
                continue;
            TCardGenerator generator(table, brand, length, 7);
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
    const TBrandTable& table = TBrandTable::Builtin();
    EXPECT_THROW(TCardGenerator(table, *table.Find("amex"), 16, 1), std::invalid_argument);
    EXPECT_THROW(TCardGenerator(table, *table.Find("visa"), 14, 1), std::invalid_argument);
    EXPECT_THROW(TCardGenerator(table, *table.Find("maestro"), 20, 1), std::invalid_argument);
    EXPECT_THROW(TCardGenerator(table, *table.Find("maestro"), 6, 1), std::invalid_argument);
}

TEST(CardGenerator, BrandShadowedEverywhereIsRefused)
{
    TBrand wide;
    wide.Name = "wide";
    wide.Patterns = { { 60, 60, 2 } };
    wide.Lengths = 1U << 16;
    // The same pattern as an earlier brand: that brand wins every tie.
    TBrand hidden = wide;
    hidden.Name = "hidden";
    const TBrandTable table({ wide, hidden });
    EXPECT_THROW(TCardGenerator(table, table.Brands()[1], 16, 1), std::invalid_argument);
}

// The generator draws from its table's flattened segments; a copy made elsewhere is not in it.
TEST(CardGenerator, BrandNotFromTheTableIsRefused)
{
    const TBrandTable& table = TBrandTable::Builtin();
    const TBrand copy = *table.Find("visa");
    EXPECT_THROW(TCardGenerator(table, copy, 16, 1), std::invalid_argument);
    EXPECT_NO_THROW(TCardGenerator(table, *table.Find("visa"), 16, 1));
}

// A change to the generator, the table or the way draws become digits shows here first. The pins
// changed when the table moved to eight-digit resolution and to the credit-card-type brands.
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
            { "4702941540975537", "4520444576276862", "4574118289449728", "4391339469181706", "4697198698718303" } },
        { "american-express", 15, 0, { "372025259988357", "374955481850942", "342060399787903" } },
        { "unionpay", 19, 18446744073709551615ULL,
            { "8103479695093625658", "8135791967546779850", "6287291018037633770" } },
        { "visa", 13, 42, { "4083884584766", "4378982352631" } },
    };
    for (const Pinned& p : pinned) {
        const TBrandTable& table = TBrandTable::Builtin();
        TCardGenerator generator(table, *table.Find(p.Brand), p.Length, p.Seed);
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
    const TBrandTable& table = TBrandTable::Builtin();
    const TBrand& brand = *table.Find("jcb");
    TCardGenerator single(table, brand, 17, 99);
    TCardGenerator bulk(table, brand, 17, 99);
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
                { "27", 0.021 }, { "527572", 0.0 } } },
        { "discover", 19,
            { { "6011", 1.0 / 157 }, { "644", 10.0 / 157 }, { "649", 10.0 / 157 }, { "650031", 0.0 },
                { "65083700", 0.0 } } },
        { "diners-club", 14, { { "30", 60.0 / 360 }, { "36", 100.0 / 360 }, { "39", 100.0 / 360 } } },
        { "jcb", 16, { { "2131", 1.0 / 64 }, { "1800", 1.0 / 64 }, { "353", 10.0 / 64 } } },
        { "unionpay", 16, { { "627780", 0.0 } } },
        // Verve wins the ties inside this Maestro range, Elo its own longer patterns.
        { "maestro", 16, { { "506099", 0.0 }, { "504175", 0.0 }, { "509", 0.0 } } },
    };
    constexpr int kDraws = 60000;
    for (const Case& c : cases) {
        const TBrandTable& table = TBrandTable::Builtin();
        TCardGenerator generator(table, *table.Find(c.Brand), c.Length, 20261215);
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
    const TBrandTable& table = TBrandTable::Builtin();
    TCardGenerator drawn(table, *table.Find("diners"), 14, 5);
    TCardGenerator indexed(table, *table.Find("diners"), 14, 5);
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
        EXPECT_EQ(detection.Brand, table.Find("diners")) << number;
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
