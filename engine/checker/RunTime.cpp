/*
 * Converts between text and numbers, packs dates and times into a day count with a fraction, and
 * drives a small random generator. Bad numbers, dates and times end in EConvertError, so a
 * returned value has passed its range checks. Now reads CurrentClock and goes through EncodeDate
 * and EncodeTime; FormatDateTime turns a day count back into month and year. RandSeed is the state
 * shared by Randomize and Random, while the locale's separator is read once and kept.
 */
#include "checker/RunTime.h"

#include "checker/Clock.h"

#include <array>
#include <charconv>
#include <clocale>
#include <langinfo.h>
#include <locale.h>

namespace ondrel {

std::uint32_t RandSeed = 0;

namespace {

[[noreturn]] void ThrowNotAnInteger(std::string_view text)
{
    std::string message;
    message.reserve(text.size() + 34);
    message += '\'';
    message += text;
    message += "' is not a valid integer value";
    throw EConvertError(message);
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Indexed by month 1..12 for a common year, entry 0 being padding: March gives 59. EncodeDate adds
// the leap day itself.
constexpr std::array<std::uint16_t, 13> kDaysBeforeMonth = { 0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334 };

// The month must already be 1..12, as it indexes the table directly.
int DaysInMonth(int year, int month)
{
    static constexpr std::array<int, 13> days = { 0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return (month == 2 && IsGregorianLeapYear(year)) ? 29 : days[month];
}

char ReadLocaleDateSeparator()
{
    // The user's locale, read without touching the process-wide locale.
    locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (!user)
        return '/';
    const char* format = nl_langinfo_l(D_FMT, user);
    char separator = '/';
    for (const char* p = format; p && *p; ++p) {
        if (*p == '%') {
            // Skip the conversion and its optional E/O modifier.
            if (p[1] == 'E' || p[1] == 'O')
                ++p;
            // With the loop's own step this passes the conversion letter, so "%d.%m.%Y" yields
            // '.'. The test keeps a lone '%' at the end from running past the terminator.
            if (p[1])
                ++p;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(*p);
        // Only ASCII punctuation qualifies: the separator must fit one char, so bytes of a
        // multi-byte character are passed over.
        if (c > ' ' && c < 0x80 && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            separator = static_cast<char>(c);
            break;
        }
    }
    // The format belongs to the locale object, so it is freed only after the scan.
    freelocale(user);
    return separator;
}

} // namespace

std::int32_t StrToInt(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i == text.size())
        ThrowNotAnInteger(text);

    if (text[i] == '$') {
        ++i;
        if (i == text.size())
            ThrowNotAnInteger(text);
        std::uint64_t value = 0;
        for (; i < text.size(); ++i) {
            const int digit = HexValue(text[i]);
            if (digit < 0)
                ThrowNotAnInteger(text);
            value = value * 16 + static_cast<unsigned>(digit);
            // Checked after each digit, so the 64-bit value cannot overflow however long the text
            // is; leading zeros do no harm.
            if (value > 0xFFFFFFFFull)
                ThrowNotAnInteger(text);
        }
        // Up to 32 bits: $FFFFFFFF reads as -1.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }

    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        ThrowNotAnInteger(text);
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is refused.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            ThrowNotAnInteger(text);
        value = value * 10 + (c - '0');
        if (value > limit)
            ThrowNotAnInteger(text);
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::string IntToStr(std::int64_t value)
{
    // The longest result, the lowest 64-bit value, takes 20 characters, so to_chars always has
    // room.
    std::array<char, 24> buffer {};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string Trim(std::string_view text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    // Without the unsigned cast, bytes from 0x80 up could compare as negative and UTF-8 letters
    // would be trimmed away.
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
        --last;
    return std::string(text.substr(first, last - first));
}

bool IsGregorianLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

TDateTime EncodeDate(std::uint16_t year, std::uint16_t month, std::uint16_t day)
{
    // The month is tested before DaysInMonth uses it as an index; the order of these conditions
    // matters.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        throw EConvertError("Invalid argument to date encode");
    int dayOfYear = kDaysBeforeMonth[month] + day;
    if (month > 2 && IsGregorianLeapYear(year))
        ++dayOfYear;
    const int y = year - 1;
    // Days in the full years before, plus the day of the year, shifted so that 1899-12-30 is 0:
    // 692770 + 474 - 18 + 4 + 364 - 693594 = 0.
    return static_cast<TDateTime>(y * 365 + y / 4 - y / 100 + y / 400 + dayOfYear - 693594);
}

TDateTime EncodeTime(std::uint16_t hour, std::uint16_t minute, std::uint16_t second, std::uint16_t millisecond)
{
    if (hour > 23 || minute > 59 || second > 59 || millisecond > 999)
        throw EConvertError("Invalid argument to time encode");
    const std::uint32_t ms = hour * 3600000u + minute * 60000u + second * 1000u + millisecond;
    return static_cast<TDateTime>(ms) / 86400000.0;
}

TDateTime Now()
{
    // One reading serves both halves, so date and time cannot fall on different sides of midnight.
    const LocalDateTime t = CurrentClock().LocalNow();
    return EncodeDate(static_cast<std::uint16_t>(t.Year), static_cast<std::uint16_t>(t.Month),
               static_cast<std::uint16_t>(t.Day))
        + EncodeTime(static_cast<std::uint16_t>(t.Hour), static_cast<std::uint16_t>(t.Minute),
            static_cast<std::uint16_t>(t.Second), static_cast<std::uint16_t>(t.Millisecond));
}

char DateSeparator()
{
    // Later changes to the user's locale settings are not seen during the run.
    static const char separator = ReadLocaleDateSeparator();
    return separator;
}

std::string FormatDateTime(std::string_view format, TDateTime value)
{
    if (format != "mm/yyyy")
        throw std::invalid_argument("FormatDateTime supports only \"mm/yyyy\"");
    // The day number back to a civil date (Hinnant's civil-from-days, shifted from 1970-01-01 to
    // 1899-12-30). The integer part is the day also for negative values, as in this date format.
    const std::int64_t z = static_cast<std::int64_t>(value) + 693899;
    // An era is 400 years, 146097 days. Years here begin on 1 March, which puts the leap day last.
    // Day 0 gives z = 693899, era 4, doe 109511, yoe 299, doy 304, mp 9: December 1899.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t year = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, so they belong to the next civil
    // year.
    if (month <= 2)
        ++year;

    std::string text(7, '0');
    text[0] = static_cast<char>('0' + month / 10);
    text[1] = static_cast<char>('0' + month % 10);
    text[2] = DateSeparator();
    text[3] = static_cast<char>('0' + (year / 1000) % 10);
    text[4] = static_cast<char>('0' + (year / 100) % 10);
    text[5] = static_cast<char>('0' + (year / 10) % 10);
    text[6] = static_cast<char>('0' + year % 10);
    return text;
}

void Randomize()
{
    RandSeed = CurrentClock().UtcMillisecondsOfDay();
}

std::int32_t Random(std::int32_t n)
{
    // Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus.
    RandSeed = RandSeed * 134775813u + 1u;
    // The high half of the product scales the state without a division: from state 0, Random(100)
    // gives 0, then 3.
    return static_cast<std::int32_t>((static_cast<std::uint64_t>(RandSeed) * static_cast<std::uint32_t>(n)) >> 32);
}

} // namespace ondrel
