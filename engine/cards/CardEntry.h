// The other things a payment form takes with a card number: the security code and the expiry
// date, answered as the forms' usual checks answer them.
#pragma once

#include "cards/Brands.h"

#include <string_view>

namespace ondrel {

// A calendar month in local time, Month 1 to 12.
struct TYearMonth
{
    int Year = 0;
    int Month = 0;
};

// This month on the machine's clock, in local time.
TYearMonth LocalYearMonth();

// A security code is ASCII digits only, as many as the brand's code has; any of 3 or 4 when no
// brand is known (brand none). Forms accept up to 3 digits for a brand of a shorter code.
bool CodeValid(std::string_view code, const TBrand* brand);

// An expiry is a month and a year: MM/YY, MM/YYYY (blanks allowed beside the slash), MMYY,
// MMYYYY, MM YY, MM YYYY, YYYY-MM; a month may have one digit or leading zeros. A two-digit year
// is 20YY. It is valid through the last day of its month, from `now` to 19 years after it.
bool ExpiryValid(std::string_view text, TYearMonth now);

} // namespace ondrel
