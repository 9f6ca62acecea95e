// How a card number is shown to people: its digits in the groups its brand prints them in, and
// masked so that only the first six and the last four digits are readable.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ondrel {

// The digits with a blank after each gap (digit counts, ascending); the digits past the last gap
// stay one group. No gaps (no brand): groups of four all along.
std::string GroupDigits(std::string_view digits, std::span<const int> gaps);

// The digits with every one but the first six and the last four as '*'; a number of ten digits
// or fewer shows only its last four, since six and four would be all of it.
std::string MaskDigits(std::string_view digits);

} // namespace ondrel
