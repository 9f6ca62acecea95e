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
    m_first = static_cast<std::uint64_t>(year) * 12 + static_cast<std::uint64_t>(month - 1) + 1;
    m_count = static_cast<std::uint64_t>(years) * 12;
}

} // namespace ondrel
