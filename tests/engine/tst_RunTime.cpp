// The run-time operations the checker and the search are built on: number texts, dates,
// the clock and the generator, down to the exact values and error texts.
#include "checker/RunTime.h"

#include "FakeClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

using namespace ondrel;
using ondrel::test::At;
using ondrel::test::FakeClock;

namespace {

// Text goes in unescaped, so blanks, tabs and high bytes must come back in the message byte for
// byte.
std::string NotAnInteger(const std::string& text)
{
    return "'" + text + "' is not a valid integer value";
}

// Passes only if the call raises EConvertError with exactly this message. An exception of another
// type is not caught here and fails the test through GoogleTest. Failures recorded here do not end
// the test, so a loop over rows goes on to its next row.
template<typename F> void ExpectConvertError(F&& call, const std::string& message)
{
    try {
        call();
        ADD_FAILURE() << "no EConvertError raised; expected \"" << message << "\"";
    } catch (const EConvertError& e) {
        // With a std::string on one side the characters are compared, even where what() gives a
        // plain pointer.
        EXPECT_EQ(e.what(), message);
    }
}

// ---- StrToInt ----

struct IntCase
{
    // Becomes the last part of the test's name, so it must be unique within the table and hold
    // only letters, digits or underscores.
    const char* name;
    std::string text;
    std::int32_t value;
};

// Named rows print as their name, in test output and in the names CTest shows.
void PrintTo(const IntCase& row, std::ostream* os)
{
    *os << row.name;
}

class StrToIntAccepts : public testing::TestWithParam<IntCase>
{
};

TEST_P(StrToIntAccepts, Value)
{
    // A refusal is not caught here: an EConvertError would escape and fail this row.
    EXPECT_EQ(StrToInt(GetParam().text), GetParam().value);
}

// Decimal texts cover the signed 32-bit range, while hex digits give a 32-bit pattern: $7FFFFFFF
// is the largest positive value, $80000000 wraps to INT32_MIN and $FFFFFFFF to -1. Leading zeros
// do not count towards a length limit, and $aB is 10 * 16 + 11 = 171.
INSTANTIATE_TEST_SUITE_P(RunTime, StrToIntAccepts,
    testing::Values(IntCase { "Zero", "0", 0 }, IntCase { "Plain", "123", 123 },
        IntCase { "LeadingBlanks", "   42", 42 }, IntCase { "Plus", "+7", 7 }, IntCase { "Minus", "-7", -7 },
        IntCase { "BlanksThenSign", "  -15", -15 }, IntCase { "MinusZero", "-0", 0 },
        IntCase { "LeadingZeros", "0009", 9 }, IntCase { "MaxInt", "2147483647", INT32_MAX },
        IntCase { "MinInt", "-2147483648", INT32_MIN }, IntCase { "MinIntWithZeros", "-0002147483648", INT32_MIN },
        IntCase { "HexUpper", "$FF", 255 }, IntCase { "HexLower", "$ff", 255 }, IntCase { "HexMixedCase", "$aB", 171 },
        IntCase { "HexOneDigit", "$A", 10 }, IntCase { "BlanksThenHex", "  $10", 16 },
        IntCase { "HexMaxPositive", "$7FFFFFFF", INT32_MAX }, IntCase { "HexHighBit", "$80000000", INT32_MIN },
        IntCase { "HexAllBits", "$FFFFFFFF", -1 }),
    [](const auto& info) { return std::string(info.param.name); });

struct TextCase
{
    const char* name;
    std::string text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TextCase.
void PrintTo(const TextCase& row, std::ostream* os)
{
    *os << row.name;
}

class StrToIntRefuses : public testing::TestWithParam<TextCase>
{
};

// The message quotes the whole text, leading blanks included.
TEST_P(StrToIntRefuses, WithWholeTextInMessage)
{
    ExpectConvertError([&] { StrToInt(GetParam().text); }, NotAnInteger(GetParam().text));
}

// Only blanks may come first, so a tab is refused, and nothing may follow the digits. A sign and a
// dollar exclude each other. The limits are missed by one: 2147483648 is INT32_MAX + 1, and
// $100000000 is 2^32, one more than eight hex digits can hold. The slash is the character just
// below '0'.
INSTANTIATE_TEST_SUITE_P(RunTime, StrToIntRefuses,
    testing::Values(TextCase { "Empty", "" }, TextCase { "BlanksOnly", "   " }, TextCase { "PlusAlone", "+" },
        TextCase { "MinusAlone", " -" }, TextCase { "DollarAlone", "$" }, TextCase { "DollarAfterMinus", "-$1" },
        TextCase { "DollarAfterPlus", "+$1" }, TextCase { "SignAfterDollar", "$-1" }, TextCase { "DoubleSign", "--1" },
        TextCase { "TrailingBlank", "12 " }, TextCase { "LeadingBlanksAndTrailingBlank", "  12 " },
        TextCase { "InnerBlank", "1 2" }, TextCase { "BlankAfterSign", "- 1" }, TextCase { "LeadingTab", "\t12" },
        TextCase { "TrailingLetter", "12x" }, TextCase { "DigitThenSlash", "1/" }, TextCase { "DecimalPoint", "1.0" },
        TextCase { "HexWithoutDollar", "FF" }, TextCase { "CStyleHex", "0x10" }, TextCase { "HexBadDigit", "$1G" },
        TextCase { "AboveMaxInt", "2147483648" }, TextCase { "BelowMinInt", "-2147483649" },
        TextCase { "Huge", "99999999999999999999" }, TextCase { "NineHexDigits", "$100000000" },
        TextCase { "HugeHex", "$FFFFFFFFFFFFFFFFF" }, TextCase { "HighByte", "1\xA9" }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- IntToStr, Trim ----

TEST(RunTime, IntToStrWritesPlainDecimal)
{
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(65000), "65000");
    EXPECT_EQ(IntToStr(-1), "-1");
    // The lowest 64-bit value has no positive counterpart, so negating it before writing the
    // digits would overflow.
    EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
}

TEST(RunTime, TrimDropsControlCodesAndBlanksAtBothEndsOnly)
{
    // The row with NULs passes its length, 3, because a string built from the bare literal would
    // end at the first NUL. Its literal is split because "\07" would be read as a single octal
    // escape.
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "", "" },
        { "   ", "" },
        { "  a b  ", "a b" },
        { "\t\r\n x\x01", "x" },
        { std::string("\0"
                      "7\0",
              3),
            "7" },
        { "!x!", "!x!" },
        // 0xA0 is the no-break space of the 8-bit code page: above 32, so it stays.
        { "\xA0x\xA0", "\xA0x\xA0" },
    };
    for (const auto& [text, trimmed] : cases) {
        // PrintToString escapes control codes, which would be invisible in the trace if written
        // raw.
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(Trim(text), trimmed);
    }
}

// ---- EncodeDate, EncodeTime ----

TEST(RunTime, EncodeDateCountsDaysFrom18991230)
{
    struct Row
    {
        int y, m, d;
        double days;
    };
    // 1900 has no 29 February: 1 January is day 2, and 31 + 28 days later 1 March is day 61. Dates
    // before the epoch count downwards from zero.
    const Row rows[] = { { 1899, 12, 30, 0 }, { 1899, 12, 31, 1 }, { 1900, 1, 1, 2 }, { 1900, 3, 1, 61 },
        { 1, 1, 1, -693593 }, { 1998, 9, 30, 36068 }, { 2000, 2, 29, 36585 }, { 2024, 2, 29, 45351 },
        { 2030, 12, 31, 47848 }, { 9999, 12, 31, 2958465 } };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.y << '-' << r.m << '-' << r.d);
        EXPECT_EQ(EncodeDate(r.y, r.m, r.d), r.days);
    }
}

// Every day of the calendar against the standard library's civil calendar, and the day after
// each month's last day refused.
TEST(RunTime, EncodeDateAgreesWithTheGregorianCalendarForEveryDay)
{
    using namespace std::chrono;
    const sys_days epoch = year { 1899 } / December / 30;
    for (int y = 1; y <= 9999; ++y) {
        for (unsigned m = 1; m <= 12; ++m) {
            const unsigned lastDay = static_cast<unsigned>(year_month_day_last(year { y } / month { m } / last).day());
            for (unsigned d = 1; d <= lastDay; ++d) {
                // The qualifier is needed because the variable being declared already hides the
                // library's day within its own initializer.
                const sys_days day = year { y } / month { m } / std::chrono::day { d };
                const double expected = static_cast<double>((day - epoch).count());
                // Days -693593 to 2958465 make 3,652,059 comparisons, so the first mismatch ends
                // the test instead of adding one failure per day.
                if (EncodeDate(y, m, d) != expected)
                    FAIL() << y << '-' << m << '-' << d << " gives " << EncodeDate(y, m, d) << ", not " << expected;
            }
            bool refused = false;
            try {
                // One past the month's end, such as 29 February in a common year or 32 December.
                // Only EConvertError counts as a refusal.
                EncodeDate(y, m, lastDay + 1);
            } catch (const EConvertError&) {
                refused = true;
            }
            if (!refused)
                FAIL() << y << '-' << m << '-' << lastDay + 1 << " accepted";
        }
    }
}

TEST(RunTime, EncodeDateRefusesWhatIsNoDate)
{
    struct Row
    {
        const char* name;
        // Sixteen unsigned bits, so that a negative part arrives wrapped: -1 becomes 65535, beyond
        // the last year, month and day.
        std::uint16_t y, m, d;
    };
    const Row rows[] = {
        { "YearZero", 0, 1, 1 },
        { "Year10000", 10000, 1, 1 },
        { "MonthZero", 2024, 0, 1 },
        { "Month13", 2024, 13, 1 },
        { "DayZero", 2024, 1, 0 },
        { "April31", 2024, 4, 31 },
        { "Feb29NonLeap", 2023, 2, 29 },
        { "Feb29Century", 1900, 2, 29 },
        { "Feb30Leap", 2024, 2, 30 },
        { "WrappedNegativeYear", static_cast<std::uint16_t>(-1), 1, 1 },
        { "WrappedNegativeMonth", 2024, static_cast<std::uint16_t>(-1), 1 },
        { "WrappedNegativeDay", 2024, 1, static_cast<std::uint16_t>(-1) },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ExpectConvertError([&] { EncodeDate(r.y, r.m, r.d); }, "Invalid argument to date encode");
    }
}

TEST(RunTime, GregorianLeapRule)
{
    // Years divisible by 4 but not by 100, and the century years 1600, 2000 and 4000, which 400
    // divides.
    for (const int year : { 4, 1996, 2000, 2024, 1600, 4000 }) {
        SCOPED_TRACE(year);
        EXPECT_TRUE(IsGregorianLeapYear(year));
    }
    // Centuries that 400 does not divide are common years, as are years that 4 does not divide.
    for (const int year : { 1, 1900, 2023, 2100, 1800, 3900 }) {
        SCOPED_TRACE(year);
        EXPECT_FALSE(IsGregorianLeapYear(year));
    }
}

TEST(RunTime, EncodeTimeIsTheFractionOfTheDay)
{
    // 23:59:59 is 86399 seconds, or 86399000 of the day's 86400000 milliseconds. The comparison is
    // exact, so adding up separately rounded fractions for hours, minutes and seconds could miss
    // it in the last bit.
    EXPECT_EQ(EncodeTime(23, 59, 59, 0), 86399000.0 / 86400000.0);
    // The last millisecond must stay below a whole day, or adding it to a date would give the next
    // date.
    EXPECT_LT(EncodeTime(23, 59, 59, 999), 1.0);
    EXPECT_EQ(EncodeTime(0, 0, 0, 0), 0.0);
    EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_LT(EncodeTime(23, 59, 58, 999), EncodeTime(23, 59, 59, 0));
}

TEST(RunTime, EncodeTimeRefusesOutOfRangeParts)
{
    // Each row has a single part one step past its highest value, the others being zero.
    const std::uint16_t rows[][4] = { { 24, 0, 0, 0 }, { 0, 60, 0, 0 }, { 0, 0, 60, 0 }, { 0, 0, 0, 1000 } };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r[0] << ':' << r[1] << ':' << r[2] << '.' << r[3]);
        ExpectConvertError([&] { EncodeTime(r[0], r[1], r[2], r[3]); }, "Invalid argument to time encode");
    }
}

// ---- Now, FormatDateTime ----

TEST(RunTime, NowIsTheLocalDateAndTimeOfTheClockToTheMillisecond)
{
    FakeClock clock;
    // Declared after the clock, so it is destroyed first and the previous clock is back before
    // this one goes away.
    const ScopedClock use(clock);
    clock.Local = At(2026, 6, 15, 12, 0, 0, 0);
    EXPECT_EQ(Now(), EncodeDate(2026, 6, 15) + 0.5);
    clock.Local = At(2024, 2, 29, 23, 59, 59, 999);
    // Compared exactly, so Now() has to round as this sum of whole days and day fraction does.
    EXPECT_EQ(Now(), EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 59, 999));
}

TEST(RunTime, ScopedClockRestoresThePreviousClock)
{
    FakeClock outer;
    FakeClock inner;
    // At() with a date alone means noon, hence the 0.5 in the expectations below.
    outer.Local = At(2001, 1, 1);
    inner.Local = At(2002, 2, 2);
    const ScopedClock useOuter(outer);
    {
        const ScopedClock useInner(inner);
        EXPECT_EQ(Now(), EncodeDate(2002, 2, 2) + 0.5);
    }
    EXPECT_EQ(Now(), EncodeDate(2001, 1, 1) + 0.5);
}

TEST(RunTime, DateSeparatorIsOnePrintableNonDigit)
{
    const char separator = DateSeparator();
    // Where char is signed, a separator above 127 would be negative and fail without the cast.
    EXPECT_GT(static_cast<unsigned char>(separator), ' ');
    // A digit would run into the month and the year on either side of it.
    EXPECT_FALSE(separator >= '0' && separator <= '9');
}

TEST(RunTime, FormatDateTimeWritesMonthSeparatorAndFourDigitYear)
{
    // Expected texts are built with the separator in force, so the rows hold whichever one that
    // is.
    const std::string sep(1, DateSeparator());
    struct Row
    {
        int y, m, d;
        double time;
        std::string text;
    };
    // The time of day must not reach the text: 0.999 on 31 December 2026 still gives that month
    // and year. Years below 1000 are padded, 45 to 0045, and dates before the epoch have negative
    // day numbers.
    const Row rows[] = {
        { 1998, 9, 15, 0.0, "09" + sep + "1998" },
        { 2026, 12, 31, 0.999, "12" + sep + "2026" },
        { 2024, 2, 29, 0.5, "02" + sep + "2024" },
        { 1899, 12, 30, 0.0, "12" + sep + "1899" },
        { 1, 1, 1, 0.0, "01" + sep + "0001" },
        { 999, 10, 3, 0.25, "10" + sep + "0999" },
        { 45, 3, 1, 0.0, "03" + sep + "0045" },
        { 9999, 12, 31, 0.99, "12" + sep + "9999" },
        { 1600, 3, 1, 0.0, "03" + sep + "1600" },
        { 2000, 1, 1, 0.0, "01" + sep + "2000" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(FormatDateTime("mm/yyyy", EncodeDate(r.y, r.m, r.d) + r.time), r.text);
    }
}

TEST(RunTime, FormatDateTimeRefusesOtherFormats)
{
    // Only the exception's type is checked, not its text.
    EXPECT_THROW(FormatDateTime("dd/mm/yyyy", 0.0), std::invalid_argument);
}

// ---- Randomize, Random ----

// Expected values worked out independently: seed := seed * 134775813 + 1 mod 2^32,
// result := (seed * n) >> 32.
TEST(RunTime, RandomFollowsTheGeneratorFromAKnownSeed)
{
    struct Row
    {
        std::uint32_t seed;
        std::vector<std::int32_t> digits;
        // The seed after each draw, which is also the one the draw used. From seed 0 the third is
        // 3698175007, and 36981750070 >> 32 gives the digit 8.
        std::vector<std::uint32_t> seeds;
    };
    const Row rows[] = {
        { 0, { 0, 0, 8, 2, 2, 6, 3, 1 },
            { 1u, 134775814u, 3698175007u, 870078620u, 1172187917u, 2884733762u, 1368768587u, 694906232u } },
        { 12345678, { 6, 5, 1, 9, 3, 3, 2, 3 },
            { 2689212039u, 2238198948u, 458069813u, 3961735178u, 1579520051u, 1320033536u, 945459457u, 1553029382u } },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.seed);
        // The generator's state is global, so each row sets it before drawing.
        RandSeed = r.seed;
        for (std::size_t i = 0; i < r.digits.size(); ++i) {
            EXPECT_EQ(Random(10), r.digits[i]) << "draw " << i;
            EXPECT_EQ(RandSeed, r.seeds[i]) << "draw " << i;
        }
    }
}

TEST(RunTime, RandomUsesTheUpperHalfOfTheFull64BitProduct)
{
    RandSeed = 0xFFFFFFFFu;
    // The seed becomes 2^32 - 134775813 + 1 = 4160191484. Multiplied by 2^31 - 1 it far exceeds 32
    // bits, so a product cut to 32 bits would lose the result.
    EXPECT_EQ(Random(INT32_MAX), 2080095741);
    EXPECT_EQ(RandSeed, 4160191484u);
    RandSeed = 0;
    // With n = 1 the product stays below 2^32, so the shift leaves 0 whatever the seed.
    EXPECT_EQ(Random(1), 0);
}

TEST(RunTime, RandomizeSeedsFromTheUtcMillisecondOfDay)
{
    FakeClock clock;
    const ScopedClock use(clock);
    clock.UtcStep = 0;
    // The first, an inner and the last millisecond of a day, 86400000 - 1.
    for (const std::uint32_t ms : { 0u, 12345678u, 86399999u }) {
        SCOPED_TRACE(ms);
        clock.Utc = ms;
        // Differs from all three expected seeds, so a Randomize() that left the seed alone would
        // fail.
        RandSeed = 0xDEADBEEF;
        Randomize();
        EXPECT_EQ(RandSeed, ms);
    }
    // Covers all three calls: seeding never asks for the local time.
    EXPECT_EQ(clock.LocalReads, 0);
}

} // namespace
