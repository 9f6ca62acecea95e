#include "cards/CardEntry.h"

#include <algorithm>
#include <ctime>

namespace ondrel {

namespace {

constexpr int kMaxExpiryYearsAhead = 19;

bool AllDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The blanks forms allow around an expiry's slash: ASCII whitespace.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view TrimBlanks(std::string_view text, bool front, bool back)
{
    while (front && !text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (back && !text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A month of digits, leading zeros allowed: 1 to 12, or 0 when it is none.
int MonthOf(std::string_view text)
{
    if (text.empty() || !AllDigits(text))
        return 0;
    text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
    if (text.empty() || text.size() > 2)
        return 0;
    const int month = text.size() == 1 ? text[0] - '0' : (text[0] - '0') * 10 + (text[1] - '0');
    return month <= 12 ? month : 0;
}

struct TYearAnswer
{
    bool Valid = false;
    bool MayBecomeValid = false; // a year still being typed
    int Year = 0;
};

// Two or four digits; two-digit years are of this century. The years forms read as not yet
// complete (MayBecomeValid) decide how digits without a separator split into month and year.
TYearAnswer YearOf(std::string_view text, TYearMonth now)
{
    if (text.empty())
        return { false, true, 0 };
    if (!AllDigits(text))
        return { false, false, 0 };
    const int century = now.Year / 100;
    const auto two = [](std::string_view d) { return (d[0] - '0') * 10 + (d[1] - '0'); };
    switch (text.size()) {
    case 1:
        return { false, true, 0 };
    case 3:
        return { false, two(text) == century, 0 };
    case 2: {
        // Typed so far: the first digits of a four-digit year.
        if (two(text) == century)
            return { false, true, 0 };
        const int year = century * 100 + two(text);
        const bool valid = year >= now.Year && year <= now.Year + kMaxExpiryYearsAhead;
        return { valid, valid, year };
    }
    case 4: {
        const int year = two(text) * 100 + two(text.substr(2));
        const bool valid = year >= now.Year && year <= now.Year + kMaxExpiryYearsAhead;
        return { valid, valid, year };
    }
    default:
        return { false, false, 0 };
    }
}

// Digits without a separator: how many of the leading ones are the month.
std::size_t MonthDigits(std::string_view text, TYearMonth now)
{
    if (text.empty())
        return 0;
    if (text[0] == '0')
        return 2;
    if (text[0] >= '2' && text[0] <= '9')
        return 1;
    if (text[0] == '1') {
        if (text.size() > 1 && text[1] >= '3' && text[1] <= '9')
            return 1;
        // 10, 11 or 12: one digit when the rest could be a year, e.g. 12030 is 1/2030.
        return YearOf(text.substr(1), now).MayBecomeValid ? 1 : 2;
    }
    return text.size() > 5 ? 2 : 1;
}

bool MonthYearValid(std::string_view month, std::string_view year, TYearMonth now)
{
    const int m = MonthOf(month);
    const TYearAnswer y = YearOf(year, now);
    if (m == 0 || !y.Valid)
        return false;
    return y.Year != now.Year || m >= now.Month;
}

} // namespace

TYearMonth LocalYearMonth()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    return { local.tm_year + 1900, local.tm_mon + 1 };
}

bool CodeValid(std::string_view code, const TBrand* brand)
{
    if (!AllDigits(code))
        return false;
    const std::size_t shortest = brand ? static_cast<std::size_t>(brand->CodeSize) : 3;
    const std::size_t longest = std::max<std::size_t>(brand ? static_cast<std::size_t>(brand->CodeSize) : 4, 3);
    return code.size() >= shortest && code.size() <= longest;
}

bool ExpiryValid(std::string_view text, TYearMonth now)
{
    // YYYY-M or YYYY-MM.
    if ((text.size() == 6 || text.size() == 7) && text[4] == '-' && AllDigits(text.substr(0, 4))
        && AllDigits(text.substr(5)))
        return MonthYearValid(text.substr(5), text.substr(0, 4), now);
    if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
        const std::string_view year = TrimBlanks(text.substr(slash + 1), true, false);
        if (year.find('/') != std::string_view::npos)
            return false;
        return MonthYearValid(TrimBlanks(text.substr(0, slash), false, true), year, now);
    }
    if (std::any_of(text.begin(), text.end(), IsBlank)) {
        // Month and year apart by one or more spaces; any other blank leaves no valid split.
        const std::size_t gap = text.find(' ');
        if (gap == std::string_view::npos)
            return false;
        const std::size_t year = text.find_first_not_of(' ', gap);
        if (year == std::string_view::npos)
            return false;
        return MonthYearValid(text.substr(0, gap), text.substr(year), now);
    }
    const std::size_t monthDigits = std::min(MonthDigits(text, now), text.size());
    return MonthYearValid(text.substr(0, monthDigits), text.substr(monthDigits), now);
}

} // namespace ondrel
