// The batch check must give the card checker's own answer for every number, expiry text and
// instant: it converts the expiry once and the local time once per UTC second, so the tests aim at
// what that could get wrong: the number rules it has apart, the expiry texts and their errors, the
// last millisecond of the month, and a change of the local offset between two reads.
#include "checker/BatchCheck.h"

#include "FakeClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace ondrel;
using ondrel::test::FakeClock;

namespace {

// Days since 1970-01-01 and back, for the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

LocalDateTime CivilFromSeconds(std::int64_t seconds)
{
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yoe + era * 400 + (month <= 2));
    return LocalDateTime { year, month, day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
        static_cast<int>(rest % 60), 0 };
}

std::int64_t UtcSeconds(int year, int month, int day, int hour, int minute, int second)
{
    return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// A zone whose offset from UTC is Before until the UTC second ChangeAt and After from then on.
class FakeZoneTime final : public TimeSource
{
public:
    Instant Now;
    std::int64_t ChangeAt = INT64_MAX;
    std::int32_t Before = 0;
    std::int32_t After = 0;

    Instant UtcNow() const override { return Now; }
    LocalDateTime ToLocal(std::int64_t second) const override
    {
        return CivilFromSeconds(second + (second < ChangeAt ? Before : After));
    }
};

// Runs both checkers at the fake zone's current instant: the card checker sees the same moment
// through the installed clock. An error is part of the answer.
class Agreement
{
public:
    FakeZoneTime Time;

    std::string Checker(TCardType card, const std::string& expiry, const std::string& number)
    {
        FakeClock clock;
        clock.Local = Time.ToLocal(Time.Now.Second);
        clock.Local.Millisecond = static_cast<int>(Time.Now.Millisecond);
        ScopedClock use(clock);
        return Answer([&] {
            // Made here, as its construction reads the clock too.
            TQxOndrel checker;
            checker.SetCard(card);
            checker.SetExpirationDate(expiry);
            checker.SetCardNumber(number);
            return checker.Valid();
        });
    }

    static std::string Batch(TBatchCheck& batch, const std::string& number)
    {
        return Answer([&] { return batch.Valid(number); });
    }

    template<typename Read> static std::string Answer(Read read)
    {
        try {
            static const char* const names[] = { "valid", "invalid", "expired" };
            return names[read()];
        } catch (const EConvertError& e) {
            return std::string("error: ") + e.what();
        }
    }
};

constexpr TCardType kAllCards[] = { ccAmex, ccOptima, ccVisa, ccMasterCard, ccEuroCard, ccDiscover, ccNovous };

TEST(BatchCheck, NumberRulesAsTheChecker)
{
    const std::string valid16 = "4" + std::string(15, '1');
    const std::vector<std::string> numbers = {
        valid16,
        "4111 1111 1111 1111",
        "4111-1111-1111-1111",
        "4111 1111 1111 1112",
        "4" + std::string(12, '2'), // 13 digits, padded to 16
        "37" + std::string(12, '0') + "2",
        "34" + std::string(12, '0') + "9",
        std::string(15, '0') + "3", // no digit after the 3
        std::string(14, '0') + "37",
        "4" + std::string(11, '1'), // 12 digits
        std::string(16, '0'),
        valid16 + "9876543210", // digits after the 16th are not summed
        std::string(20, '0') + "4", // significant digit past the 16th: nothing summed
        std::string(20, '0') + "37",
        std::string(20, '0') + "3",
        "0000 " + valid16,
        "000" + std::string(1, '5') + "105105105105100",
        "6011000990139424",
        "5105105105105100",
        "378282246310005",
        "37828224631000",
        "",
        "abc",
        std::string("4\0"
                    "111111111111111",
            17),
        "\xB4\xB1" + valid16,
        "-" + valid16,
        std::string(1000, '4'),
    };
    Agreement both;
    for (const TCardType card : kAllCards) {
        TBatchCheck batch(card, "12/2099", both.Time);
        for (const std::string& number : numbers) {
            SCOPED_TRACE(std::string(CardTypeName(card)) + " '" + number + "'");
            EXPECT_EQ(Agreement::Batch(batch, number), both.Checker(card, "12/2099", number));
        }
    }
}

// Digit strings of every length around the rules' limits, with separators anywhere, against the
// checker: the shortcut for plain digit runs, the padding and the stop after 16 digits must hold
// for all.
TEST(BatchCheck, RandomNumbersAsTheChecker)
{
    std::mt19937 random(20261215);
    // Every other text digits only, as most input is, which takes the batch check's shortcut.
    // ':' and '?' sit just above the digits in ASCII, '/' just below.
    const std::string mixed = "0000123456789 -/:?x";
    const std::string digits = "0123456789";
    Agreement both;
    TQxOndrel checker;
    checker.SetExpirationDate("12/2099");
    for (const TCardType card : kAllCards) {
        checker.SetCard(card);
        TBatchCheck batch(card, "12/2099", both.Time);
        int agreedValid = 0;
        for (int i = 0; i < 30000; ++i) {
            std::string number;
            // Mostly a family's beginning, so that the check digit decides often enough.
            static const char* const starts[] = { "37", "4", "5", "6", "0", "", "000000000000000", "0000000000000000" };
            number += starts[random() % 8];
            const std::string& alphabet = i % 2 == 0 ? digits : mixed;
            const std::size_t length = random() % 26;
            for (std::size_t k = 0; k < length; ++k)
                number += alphabet[random() % alphabet.size()];
            checker.SetCardNumber(number);
            const bool expected = checker.Valid() == cvValid;
            ASSERT_EQ(batch.CheckNumber(number), expected) << CardTypeName(card) << " '" << number << "'";
            agreedValid += expected;
        }
        EXPECT_GT(agreedValid, 100) << "too few valid numbers to show anything";
    }
}

// The check sees a number as a view into the line reader's buffer: the bytes after it are the next
// lines or stale ones, and must not decide the answer. Each number is read where digits follow it
// that would make it valid for the family, and as the last bytes of a heap block of its exact size,
// where reading one byte more is an error AddressSanitizer reports.
TEST(BatchCheck, BytesAfterTheNumberDecideNothing)
{
    const std::vector<std::string> numbers = {
        std::string(13, '0'),
        std::string(14, '0'),
        std::string(15, '0'),
        std::string(16, '0'),
        std::string(24, '0'),
        std::string(14, '0') + "3", // the follower of 3 would be the byte after
        std::string(12, '0') + "4", // 13 digits
        "4" + std::string(12, '2'),
        "4" + std::string(15, '1'),
        "4111111111111",
        "0000 0000 0000 0",
    };
    // What follows decides nothing: a family's beginning repeated, for every family.
    const std::string after[]
        = { "4444444444444444\n", "5555555555555555\n", "6666666666666666\n", "7777777777777777\n" };
    Agreement both;
    for (const TCardType card : kAllCards) {
        TBatchCheck batch(card, "12/2099", both.Time);
        for (const std::string& number : numbers) {
            SCOPED_TRACE(std::string(CardTypeName(card)) + " '" + number + "'");
            const std::string expected = both.Checker(card, "12/2099", number);
            for (const std::string& next : after) {
                const std::string buffer = number + next;
                EXPECT_EQ(
                    Agreement::Answer([&] { return batch.Valid(std::string_view(buffer).substr(0, number.size())); }),
                    expected)
                    << "followed by " << next;
            }
            const auto exact = std::make_unique<char[]>(number.size());
            std::copy(number.begin(), number.end(), exact.get());
            EXPECT_EQ(
                Agreement::Answer([&] { return batch.Valid(std::string_view(exact.get(), number.size())); }), expected);
        }
    }
}

TEST(BatchCheck, ExpiryTextsAndErrorsAsTheChecker)
{
    struct Row
    {
        std::string Expiry;
        // The UTC (here also local) instant: the last day of the month, a second before the end.
        int Year, Month, Day;
    };
    const std::vector<Row> rows = {
        { "12/2030", 2030, 12, 31 },
        { "12-2030", 2030, 12, 31 },
        { "12/2030xyz", 2030, 12, 31 },
        { " 9/2030", 2030, 9, 30 },
        { "$A/2030", 2030, 10, 31 },
        { "02/2024", 2024, 2, 29 },
        { "02/2100", 2100, 2, 28 },
        { "02/2000", 2000, 2, 29 },
        { "02/4000", 4000, 2, 28 }, // the checker's own leap rule: one day short of the calendar
        { "12/05", 1905, 12, 31 },
        { "", 2030, 1, 1 },
        { "12/", 2030, 1, 1 },
        { "1/2030", 2030, 1, 1 },
        { "12/20x0", 2030, 1, 1 },
        { "1 /2030", 2030, 1, 1 },
        { "00/2030", 2030, 1, 1 },
        { "13/2030", 2030, 1, 1 },
        { "-1/2030", 2030, 1, 1 },
        { "12/-1", 2030, 1, 1 },
    };
    const std::string number = "4" + std::string(15, '1');
    for (const Row& row : rows) {
        SCOPED_TRACE("'" + row.Expiry + "'");
        Agreement both;
        std::string constructed = "constructed";
        try {
            TBatchCheck probe(ccVisa, row.Expiry, both.Time);
        } catch (const EConvertError& e) {
            constructed = std::string("error: ") + e.what();
        }
        both.Time.Now = { UtcSeconds(row.Year, row.Month, row.Day, 23, 59, 58), 999 };
        const std::string answer = both.Checker(ccVisa, row.Expiry, number);
        if (answer.rfind("error: ", 0) == 0) {
            // The checker raises on every read, whatever the number: the batch check once, up front.
            EXPECT_EQ(constructed, answer);
            EXPECT_EQ(both.Checker(ccVisa, row.Expiry, "1"), answer);
            continue;
        }
        ASSERT_EQ(constructed, "constructed");
        TBatchCheck batch(ccVisa, row.Expiry, both.Time);
        const std::vector<std::pair<int, std::uint32_t>> instants = { { 58, 999 }, { 59, 0 }, { 59, 999 } };
        for (const auto& [second, millisecond] : instants) {
            both.Time.Now = { UtcSeconds(row.Year, row.Month, row.Day, 23, 59, second), millisecond };
            EXPECT_EQ(Agreement::Batch(batch, number), both.Checker(ccVisa, row.Expiry, number))
                << "at 23:59:" << second << "." << millisecond;
        }
    }
}

// A run of reads at given UTC instants, in order, on one batch check, each compared with the
// checker at the same moment. The batch check keeps its local conversion from one read to the next,
// which is what these runs try to catch out.
struct ClockCase
{
    const char* Name;
    std::int32_t Before; // offset from UTC in seconds until ChangeAt
    std::int32_t After;
    std::int64_t ChangeAt;
    std::vector<std::pair<std::int64_t, std::uint32_t>> Reads; // UTC second and millisecond
    std::vector<const char*> Answers;
};

void PrintTo(const ClockCase& c, std::ostream* os)
{
    *os << c.Name;
}

class BatchCheckClock : public testing::TestWithParam<ClockCase>
{
};

TEST_P(BatchCheckClock, AnswersAsTheCheckerAtEveryRead)
{
    const ClockCase& c = GetParam();
    ASSERT_EQ(c.Reads.size(), c.Answers.size());
    Agreement both;
    both.Time.Before = c.Before;
    both.Time.After = c.After;
    both.Time.ChangeAt = c.ChangeAt;
    const std::string number = "4" + std::string(15, '1');
    TBatchCheck batch(ccVisa, "03/2026", both.Time);
    for (std::size_t i = 0; i < c.Reads.size(); ++i) {
        both.Time.Now = { c.Reads[i].first, c.Reads[i].second };
        SCOPED_TRACE("read " + std::to_string(i));
        const std::string checker = both.Checker(ccVisa, "03/2026", number);
        EXPECT_EQ(Agreement::Batch(batch, number), checker);
        EXPECT_EQ(checker, c.Answers[i]); // the case itself is what it says
        // An invalid number is answered without the clock, even one that cannot be read.
        EXPECT_EQ(Agreement::Batch(batch, "4111"), "invalid");
    }
}

const std::int64_t kEnd = UtcSeconds(2026, 3, 31, 23, 59, 59); // 03/2026 ends here, local
constexpr std::int32_t kHour = 3600;

INSTANTIATE_TEST_SUITE_P(Instants, BatchCheckClock,
    testing::Values(
        ClockCase { "LastMillisecondsInUtc", 0, 0, INT64_MAX,
            { { kEnd - 1, 0 }, { kEnd - 1, 998 }, { kEnd - 1, 999 }, { kEnd, 0 }, { kEnd, 999 }, { kEnd + 1, 0 } },
            { "valid", "valid", "valid", "expired", "expired", "expired" } },
        ClockCase { "LastMillisecondsEastOfUtc", kHour, kHour, INT64_MAX,
            { { kEnd - kHour - 1, 999 }, { kEnd - kHour, 0 }, { kEnd - kHour, 999 } },
            { "valid", "expired", "expired" } },
        // Clocks go forward one hour at the instant the month would still have a second left.
        ClockCase { "OffsetForwardAcrossTheEnd", kHour, 2 * kHour, kEnd - kHour,
            { { kEnd - kHour - 1, 500 }, { kEnd - kHour - 1, 999 }, { kEnd - kHour, 0 }, { kEnd - kHour, 1 } },
            { "valid", "valid", "expired", "expired" } },
        // Clocks go back one hour just after the end: local time is inside the month again.
        ClockCase { "OffsetBackAcrossTheEnd", 2 * kHour, kHour, kEnd - 2 * kHour + 1,
            { { kEnd - 2 * kHour, 0 }, { kEnd - 2 * kHour, 999 }, { kEnd - 2 * kHour + 1, 0 },
                { kEnd - kHour - 1, 999 }, { kEnd - kHour, 0 } },
            { "expired", "expired", "valid", "valid", "expired" } },
        ClockCase { "ClockSetBack", 0, 0, INT64_MAX,
            { { kEnd, 0 }, { kEnd - 86400, 0 }, { kEnd, 0 }, { kEnd - 1, 999 } },
            { "expired", "valid", "expired", "valid" } },
        // A local date the date encoding refuses raises for a number that passes, as Now does.
        ClockCase { "LocalDateOutOfRange", 0, 0, INT64_MAX, { { UtcSeconds(10000, 1, 1, 0, 0, 0), 0 } },
            { "error: Invalid argument to date encode" } }),
    [](const testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.Name); });

// The system source reads what the system clock of Clock.h reads.
TEST(BatchCheck, SystemTimeIsTheLocalTime)
{
    TBatchCheck batch(ccVisa, "12/2099", SystemTimeSource());
    const TDateTime before = Now();
    const TDateTime now = batch.LocalNow();
    const TDateTime after = Now();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

} // namespace
