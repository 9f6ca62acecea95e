/*
 * Supplies the security code size and a ready-made table of expiry texts, which the constructor
 * fills once so that Write only copies five bytes.
 */
#include "cards/CardFields.h"

#include <stdexcept>
#include <string>

namespace ondrel {

int SecurityCodeSize(const TBrand* brand)
{
    return brand ? brand->CodeSize : 3;
}

TExpiryMonths::TExpiryMonths(int year, int month, int years)
{
    if (year < 0 || month < 1 || month > 12 || years < kMinExpiryYears || years > kMaxExpiryYears)
        throw std::invalid_argument("no expiry months from " + std::to_string(month) + "/" + std::to_string(year)
            + " for " + std::to_string(years) + " years");
    // Months are counted from year 0, so the year rolls over by itself: from 12/2025 the first is
    // 24312, which reads back as 01/26.
    const std::uint64_t first = static_cast<std::uint64_t>(year) * 12 + static_cast<std::uint64_t>(month - 1) + 1;
    m_count = static_cast<std::uint64_t>(years) * 12;
    for (std::uint64_t at = first; at < first + m_count; ++at) {
        const auto mm = static_cast<unsigned>(at % 12 + 1);
        const auto yy = static_cast<unsigned>(at / 12 % 100);
        m_texts.push_back({ static_cast<char>('0' + mm / 10), static_cast<char>('0' + mm % 10), '/',
            static_cast<char>('0' + yy / 10), static_cast<char>('0' + yy % 10) });
    }
}

} // namespace ondrel
