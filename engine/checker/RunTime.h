// The run-time operations the card checker and the random search rely on:
// text/number conversion, date encoding, the clock and the random generator,
// with the exact rules and error texts the program's messages depend on.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ondrel {

// Days since 1899-12-30, the time of day as the fraction.
using TDateTime = double;

// A text that is no number, or an impossible date. what() is the exact message the user sees.
class EConvertError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Leading blanks (code 32 only) are skipped; then "[+|-]digits" fitting 32 bits signed, or
// "$hexdigits" of at most 32 bits. Anything else: "'<text>' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);

std::string IntToStr(std::int64_t value);

// Without the characters of code 32 and below at either end.
std::string Trim(std::string_view text);

// Arguments are 16-bit unsigned: a negative value arrives wrapped round and is refused.
// Raises "Invalid argument to date encode" for anything outside the Gregorian calendar 1..9999.
TDateTime EncodeDate(std::uint16_t year, std::uint16_t month, std::uint16_t day);

// Raises "Invalid argument to time encode" for an hour above 23, minute or second above 59,
// millisecond above 999.
TDateTime EncodeTime(std::uint16_t hour, std::uint16_t minute, std::uint16_t second, std::uint16_t millisecond);

// Local date and time from the clock in force.
TDateTime Now();

bool IsGregorianLeapYear(int year);

// The date separator of the user's locale, "/" when the locale names none.
char DateSeparator();

// Supports the one format the program uses, "mm/yyyy": two-digit month, the locale's date
// separator in place of "/", four-digit year. Other formats raise std::invalid_argument.
std::string FormatDateTime(std::string_view format, TDateTime value);

// The generator's state, shared by the whole program.
extern std::uint32_t RandSeed;

// Seeds the generator with the UTC time of day in milliseconds.
void Randomize();

// Next value of the linear congruential generator (multiplier 0x08088405), scaled to 0..n-1.
std::int32_t Random(std::int32_t n);

} // namespace ondrel
