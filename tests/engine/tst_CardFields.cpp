// The expiry months and security codes of generate --fields.
#include "cards/CardFields.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace ondrel {
namespace {

// Checks the expiry months and security codes that are written into buffers the caller provides.
// Month hands Write five question marks, so a character left unwritten shows up in the comparison.
// The tests pin the first and last month of a range, the refused arguments, the code size by brand
// and the zero padding of codes.
std::string Month(const TExpiryMonths& months, std::uint64_t index)
{
    std::string text(5, '?');
    months.Write(index, text.data());
    return text;
}

TEST(CardFields, ExpiryMonthsRunFromNextMonthForTheYearsAsked)
{
    const TExpiryMonths december(2026, 12, 5);
    EXPECT_EQ(december.Count(), 60u);
    EXPECT_EQ(Month(december, 0), "01/27");
    // Five years give 60 months, so index 59 is the last and falls in the starting calendar month.
    EXPECT_EQ(Month(december, 59), "12/31");

    const TExpiryMonths march(2026, 3, 1);
    EXPECT_EQ(Month(march, 0), "04/26");
    EXPECT_EQ(Month(march, 11), "03/27");

    // Across the century the year stays two digits.
    const TExpiryMonths late(2090, 6, 19);
    EXPECT_EQ(Month(late, late.Count() - 1), "06/09");

    EXPECT_THROW(TExpiryMonths(2026, 1, 0), std::invalid_argument);
    EXPECT_THROW(TExpiryMonths(2026, 1, 20), std::invalid_argument);
    EXPECT_THROW(TExpiryMonths(2026, 13, 5), std::invalid_argument);
}

TEST(CardFields, SecurityCodes)
{
    EXPECT_EQ(SecurityCodeSize(TBrandTable::Builtin().Find("amex")), 4);
    EXPECT_EQ(SecurityCodeSize(TBrandTable::Builtin().Find("visa")), 3);
    EXPECT_EQ(SecurityCodeSize(nullptr), 3);
    std::string code(4, '?');
    WriteCode(7, 4, code.data());
    EXPECT_EQ(code, "0007");
    WriteCode(999, 3, code.data());
    EXPECT_EQ(code.substr(0, 3), "999");
}

} // namespace
} // namespace ondrel
