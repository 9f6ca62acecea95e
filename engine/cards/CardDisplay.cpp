/*
 * Lays card digits out in groups and masks them for display. ShownDigits alone decides how many
 * digits stay readable; AppendMasked applies its answer to text with separators, and MaskDigits is
 * that same path for a bare run of digits.
 */
#include "cards/CardDisplay.h"

#include <algorithm>

namespace ondrel {

std::string GroupDigits(std::string_view digits, std::span<const int> gaps)
{
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 4 + 1);
    std::size_t gap = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0) {
            bool blank = false;
            // A gap is passed only once i reaches it, so gaps must ascend from 1: a 0 would block
            // those after it. Gaps 4 and 10 split 15 digits into 4, 6 and 5.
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

TShownDigits ShownDigits(std::size_t count, TMaskKeep keep)
{
    constexpr std::size_t kFirst = 6;
    constexpr std::size_t kLast = 4;
    TShownDigits shown;
    // The test keeps the unsigned subtraction from wrapping: 7 digits show 2, 5 or fewer none.
    shown.Last = count > kMaskHiddenDigits ? std::min(kLast, count - kMaskHiddenDigits) : 0;
    // Six and four of ten or fewer would be all of them: such a number keeps its start hidden.
    if (keep == TMaskKeep::First6Last4 && count > kFirst + kLast)
        shown.First = std::min(kFirst, count - shown.Last - kMaskHiddenDigits);
    return shown;
}

void AppendMasked(std::string& out, std::string_view text, TMaskKeep keep)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto count = static_cast<std::size_t>(std::count_if(text.begin(), text.end(), isDigit));
    const TShownDigits shown = ShownDigits(count, keep);
    // Written in place: this runs for every number scan prints and mask writes.
    const std::size_t at = out.size();
    out.resize(at + text.size());
    char* to = out.data() + at;
    std::size_t index = 0;
    for (const char c : text) {
        if (!isDigit(c)) {
            *to++ = c;
            continue;
        }
        *to++ = (index < shown.First || index + shown.Last >= count) ? c : '*';
        // Only digits advance index, so separators never shift which digits stay readable.
        ++index;
    }
}

std::string MaskDigits(std::string_view digits)
{
    std::string masked;
    masked.reserve(digits.size());
    AppendMasked(masked, digits, TMaskKeep::First6Last4);
    return masked;
}

} // namespace ondrel
