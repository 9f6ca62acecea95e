// The other fields of a test card for generate --fields: an expiry month ahead of today and a
// security code of the brand's size, both drawn from the caller's random source.
#pragma once

#include "cards/Brands.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ondrel {

constexpr int kMinExpiryYears = 1;
constexpr int kMaxExpiryYears = 19;

// The digits of the card's security code: the brand's own size (four for American Express), three
// for numbers no brand claims.
int SecurityCodeSize(const TBrand* brand);

// Expiry months from the month after `month` of `year` (month 1 to 12) to `years` years ahead:
// 12 * years months, each as likely.
class TExpiryMonths
{
public:
    TExpiryMonths(int year, int month, int years);

    std::uint64_t Count() const { return m_count; }

    // Writes month `index` (below Count()) as MM/YY, 5 bytes.
    void Write(std::uint64_t index, char* out) const { std::memcpy(out, m_texts[index].data(), 5); }

private:
    std::uint64_t m_count;
    // Every month's text, made once: at most 228 of them, and a copy is all a record then costs.
    std::vector<std::array<char, 5>> m_texts;
};

// Writes value (below 10^size) as `size` digits with leading zeros.
inline void WriteCode(std::uint64_t value, int size, char* out)
{
    auto rest = static_cast<std::uint32_t>(value);
    for (int i = size - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
}

} // namespace ondrel
