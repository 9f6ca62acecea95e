// Luhn's check read the way the rule is written, digit by digit from the right: the oracle the
// engine's tests hold generated numbers to, apart from the engine's own sum.
#pragma once

#include <cstddef>
#include <string>

namespace ondrel::test {

inline bool LuhnRight(const std::string& number)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < number.size(); ++i) {
        unsigned digit = static_cast<unsigned>(number[number.size() - 1 - i] - '0');
        if (i % 2 == 1)
            digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
        sum += digit;
    }
    return sum % 10 == 0;
}

} // namespace ondrel::test
