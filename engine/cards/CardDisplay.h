// How a card number is shown to people: its digits in the groups its brand prints them in, and
// masked so that only a few of its first and last digits are readable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ondrel {

// The digits with a blank after each gap (digit counts, ascending); the digits past the last gap
// stay one group. No gaps (no brand): groups of four all along.
std::string GroupDigits(std::string_view digits, std::span<const int> gaps);

// Which digits a masked number still shows; all others become '*', separators stay.
enum class TMaskKeep : std::uint8_t { First6Last4, Last4 };

// The fewest digits a masked number hides, whatever its length.
constexpr std::size_t kMaskHiddenDigits = 5;

struct TShownDigits
{
    std::size_t First = 0;
    std::size_t Last = 0;
};

// How many leading and trailing digits of a number of count digits stay readable: the first six
// (with First6Last4) and the last four, fewer where that would hide fewer than kMaskHiddenDigits
// (a 12-digit number shows 3 and 4); ten digits or fewer show no leading ones. Every masking in the
// program goes through here.
TShownDigits ShownDigits(std::size_t count, TMaskKeep keep);

// Appends text (a number as it stands, separators and all) with its hidden digits replaced by '*'.
void AppendMasked(std::string& out, std::string_view text, TMaskKeep keep);

// The digits (only digits) masked as AppendMasked masks them with First6Last4.
std::string MaskDigits(std::string_view digits);

} // namespace ondrel
