/*
 * Reads unsigned decimal text by hand, digit by digit, so no locale, prefix or sign rule of a
 * library parser applies. ReadDecimalInRange adds the limits and the wording of a refusal on top
 * of ParseDecimal.
 */
#include "DecimalText.h"

#include <limits>

namespace ondrel::cli {

std::optional<std::uint64_t> ParseDecimal(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // Catches a lone "+" as well as an empty text.
    if (text.empty())
        return std::nullopt;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so value never wraps. At 1844674407370955161 a next digit 5
        // still fits and gives the maximum; a 6 lowers the limit to 1844674407370955160 and is
        // refused.
        if (value > (kMax - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::string> ReadDecimalInRange(
    std::string_view text, std::uint64_t min, std::uint64_t max, std::uint64_t& value)
{
    const std::optional<std::uint64_t> read = ParseDecimal(text);
    if (read && *read >= min && *read <= max) {
        value = *read;
        return std::nullopt;
    }
    // Digits beyond 64 bits are still a number, just far out of range.
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    const bool digitsOnly = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about a chain of + on a string here.
    std::string problem;
    // Overflowing digits have no parsed value either, but they skip this branch and get the range
    // message.
    if (!read && !digitsOnly) {
        problem += '\'';
        problem += text;
        problem += "' is not a plain decimal number";
        return problem;
    }
    problem += "Value ";
    problem += text;
    problem += " not in range ";
    problem += std::to_string(min);
    problem += " to ";
    problem += std::to_string(max);
    return problem;
}

} // namespace ondrel::cli
