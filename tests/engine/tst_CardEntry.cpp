// The security code and expiry answers of detect --cvv and --expiry, on a fixed month.
#include "cards/CardEntry.h"

#include <gtest/gtest.h>

#include <string_view>

namespace ondrel {
namespace {

TEST(CardEntry, CodeHasTheBrandsSizeOrThreeToFourWhenUnknown)
{
    const TBrandTable& table = TBrandTable::Builtin();
    const TBrand* visa = table.Find("visa");
    const TBrand* amex = table.Find("american-express");
    ASSERT_TRUE(visa && amex);
    TBrand shortCode = *visa;
    shortCode.CodeSize = 2;
    struct TCase
    {
        std::string_view Code;
        const TBrand* Brand;
        bool Valid;
    };
    const TCase cases[] = {
        { "123", visa, true },
        { "12", visa, false },
        { "1234", visa, false },
        { "1234", amex, true },
        { "123", amex, false },
        { "123", nullptr, true },
        { "1234", nullptr, true },
        { "12", nullptr, false },
        { "12345", nullptr, false },
        { "", visa, false },
        { "12a", visa, false },
        { " 123", visa, false },
        { "12\xd9", nullptr, false }, // a byte past ASCII, not a digit anywhere
        // A brand of a shorter code still takes three digits, as payment forms do.
        { "12", &shortCode, true },
        { "123", &shortCode, true },
        { "1", &shortCode, false },
        { "1234", &shortCode, false },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CodeValid(c.Code, c.Brand), c.Valid)
            << '"' << c.Code << "\" size " << (c.Brand ? c.Brand->CodeSize : 0);
}

TEST(CardEntry, ExpiryFormsAndMonthsFromNowTo19YearsAhead)
{
    const TYearMonth now { 2026, 6 };
    struct TCase
    {
        std::string_view Text;
        bool Valid;
    };
    const TCase cases[] = {
        // Each form, this month.
        { "06/26", true },
        { "06/2026", true },
        { "0626", true },
        { "062026", true },
        { "06 26", true },
        { "06 2026", true },
        { "2026-06", true },
        { "2026-6", true },
        { "6/26", true },
        { "6 26", true },
        { "626", true },
        // The month before is past; the years run through 2045 and no further.
        { "05/26", false },
        { "05/2026", false },
        { "2026-5", false },
        { "12/25", false },
        { "01/45", true },
        { "12/2045", true },
        { "01/46", false },
        { "01/2046", false },
        // Months.
        { "00/30", false },
        { "13/30", false },
        { "0012/30", true },
        { "/30", false },
        { "12/", false },
        // Blanks go beside the slash, spaces between month and year, nowhere else.
        { "12 / 30", true },
        { "12\t/\t30", true },
        { " 12/30", false },
        { "12/30 ", false },
        { "12  30", true },
        { "12\t30", false },
        { " 12 30", false },
        { "12 30 ", false },
        { "12 3 0", false },
        { "1 2/30", false },
        { "12/30/1", false },
        // Year lengths and other separators.
        { "12/030", false },
        { "12/20301", false },
        { "12-30", false },
        { "2030-123", false },
        { "2030/12", false },
        { "12.30", false },
        { "", false },
        { "1230x", false },
        // Digits alone: 10 to 12 keep one month digit when the rest could still be a year.
        { "130", true }, // 1/30
        { "1130", true },
        { "12030", true }, // 1/2030
        { "122030", true },
        { "1203", false }, // 1/203
        { "120", false }, // 1/20, read as a year still typed
        { "11", false },
        { "7", false },
        { "72030", true },
        { "0730", true },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ExpiryValid(c.Text, now), c.Valid) << '"' << c.Text << '"';
}

TEST(CardEntry, ExpiryInDecemberAndJanuary)
{
    EXPECT_TRUE(ExpiryValid("12/26", { 2026, 12 }));
    EXPECT_FALSE(ExpiryValid("11/26", { 2026, 12 }));
    EXPECT_TRUE(ExpiryValid("01/27", { 2027, 1 }));
    EXPECT_TRUE(ExpiryValid("12/2046", { 2027, 1 }));
    EXPECT_FALSE(ExpiryValid("01/2047", { 2027, 1 }));
}

} // namespace
} // namespace ondrel
