#include "cards/CardDisplay.h"

namespace ondrel {

std::string GroupDigits(std::string_view digits, std::span<const int> gaps)
{
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 4 + 1);
    std::size_t gap = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0) {
            bool blank = false;
            if (gaps.empty()) {
                blank = i % 4 == 0;
            } else if (gap < gaps.size() && static_cast<std::size_t>(gaps[gap]) == i) {
                blank = true;
                ++gap;
            }
            if (blank)
                grouped += ' ';
        }
        grouped += digits[i];
    }
    return grouped;
}

std::string MaskDigits(std::string_view digits)
{
    constexpr std::size_t kShownFirst = 6;
    constexpr std::size_t kShownLast = 4;
    std::string masked(digits);
    const std::size_t first = digits.size() > kShownFirst + kShownLast ? kShownFirst : 0;
    const std::size_t last = digits.size() > kShownLast ? digits.size() - kShownLast : 0;
    for (std::size_t i = first; i < last; ++i)
        masked[i] = '*';
    return masked;
}

} // namespace ondrel
