// Plain decimal option values: what a person writes is read as written, everything else refused.
#include "DecimalText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ondrel::cli {
namespace {

// A text and what ParseDecimal must make of it. An empty Value means refused, which is different
// from the number 0.
struct DecimalCase
{
    const char* Name;
    const char* Text;
    std::optional<std::uint64_t> Value;
};

// The largest value is the top of an unsigned 64-bit integer; one more must be refused and not
// wrap round to 0. "000" is a valid zero, and "010" is ten where octal would give eight. A single
// plus sign is accepted, but blanks are not trimmed on either side.
const DecimalCase kCases[] = {
    { "plain", "65000", 65000 },
    { "leading_zero_is_not_octal", "010", 10 },
    { "zeros_only", "000", 0 },
    { "plus_sign", "+16", 16 },
    { "largest", "18446744073709551615", 18446744073709551615ULL },
    { "one_above_largest", "18446744073709551616", std::nullopt },
    { "far_above_largest", "99999999999999999999999", std::nullopt },
    { "empty", "", std::nullopt },
    { "sign_alone", "+", std::nullopt },
    { "minus", "-1", std::nullopt },
    { "two_signs", "++1", std::nullopt },
    { "hex", "0x10", std::nullopt },
    { "fraction", "1.5", std::nullopt },
    { "exponent", "1e3", std::nullopt },
    { "blank_before", " 5", std::nullopt },
    { "blank_inside", "1 0", std::nullopt },
    { "blank_after", "5 ", std::nullopt },
    { "digit_suffix", "10k", std::nullopt },
};

TEST(DecimalText, ReadsPlainDecimalOnly)
{
    for (const DecimalCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        // Comparing optionals checks both at once: whether the text was accepted and, if so, its
        // value.
        EXPECT_EQ(ParseDecimal(c.Text), c.Value);
    }
}

struct RangeCase
{
    const char* Name;
    const char* Text;
    std::optional<std::string> Problem; // none: read as Value
    // What the output variable must hold afterwards; it is 0 in the refused cases, the value it
    // starts with.
    std::uint64_t Value;
};

// Both limits belong to the range. ParseDecimal gives no value for a number beyond 64 bits or for
// "0x10", yet the messages differ: the first is still a number and out of range, the second is no
// number at all.
const RangeCase kRangeCases[] = {
    { "lowest", "1", std::nullopt, 1 },
    { "highest_with_zeros", "+065000", std::nullopt, 65000 },
    { "below", "0", "Value 0 not in range 1 to 65000", 0 },
    { "above", "65001", "Value 65001 not in range 1 to 65000", 0 },
    { "beyond_64_bits_is_still_a_number", "99999999999999999999999",
        "Value 99999999999999999999999 not in range 1 to 65000", 0 },
    { "not_a_number", "0x10", "'0x10' is not a plain decimal number", 0 },
    { "negative", "-5", "'-5' is not a plain decimal number", 0 },
};

TEST(DecimalText, ReadsInRangeOrSaysWhy)
{
    for (const RangeCase& c : kRangeCases) {
        SCOPED_TRACE(c.Name);
        // Set anew for each case, so that a value accepted earlier cannot show up in a refused
        // one.
        std::uint64_t value = 0;
        EXPECT_EQ(ReadDecimalInRange(c.Text, 1, 65000, value), c.Problem);
        EXPECT_EQ(value, c.Value);
    }
}

} // namespace
} // namespace ondrel::cli
