// The other fields of a test card for generate --fields: an expiry month ahead of today and a
// security code of the brand's size, both drawn from the caller's random source.
#pragma once

#include "cards/Brands.h"

#include <cstdint>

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
    void Write(std::uint64_t index, char* out) const
    {
        const std::uint64_t month = m_first + index;
        const auto mm = static_cast<unsigned>(month % 12 + 1);
        const auto yy = static_cast<unsigned>(month / 12 % 100);
        out[0] = static_cast<char>('0' + mm / 10);
        out[1] = static_cast<char>('0' + mm % 10);
        out[2] = '/';
        out[3] = static_cast<char>('0' + yy / 10);
        out[4] = static_cast<char>('0' + yy % 10);
    }

private:
    std::uint64_t m_first; // months since year 0, January
    std::uint64_t m_count;
};

// Writes value (below 10^size) as `size` digits with leading zeros.
inline void WriteCode(std::uint64_t value, int size, char* out)
{
    for (int i = size - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

} // namespace ondrel
