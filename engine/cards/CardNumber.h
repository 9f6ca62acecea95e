// The rules every card number shares, written once for detect, the generator and the card checker:
// reading the digits out of a number text, the Luhn sum and check digit, and powers of ten.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ondrel {

// A digit's Luhn weight where the sum doubles it: twice the digit, less 9 when that is above 9.
inline constexpr std::array<std::uint8_t, 10> kLuhnDoubled = { 0, 2, 4, 6, 8, 1, 3, 5, 7, 9 };

constexpr std::uint64_t Pow10(int exponent)
{
    std::uint64_t value = 1;
    while (exponent-- > 0)
        value *= 10;
    return value;
}

// Which bytes besides digits a number text may hold and still be a clean one.
enum class TSeparators : std::uint8_t { None, BlanksAndDashes };

// What the digits of a number text come to. Every byte '0'..'9' is a digit, in order; other bytes
// are skipped, and make the text unclean unless they are allowed separators.
struct TNumberDigits
{
    // Enough for every number length any rule here looks at in full.
    static constexpr std::size_t kKept = 32;

    std::size_t Count = 0; // all the digits of the text
    bool Clean = true;
    int FirstSignificant = -1; // the first digit other than 0; -1: none
    int Follower = -1; // the digit right after that one; -1: none
    std::array<char, kKept> Kept {}; // the first digits, as characters

    // The first min(Count, kKept) digits.
    std::string_view Leading() const { return { Kept.data(), Count < kKept ? Count : kKept }; }
};

TNumberDigits ReadDigits(std::string_view text, TSeparators allowed);

// Why a number text's digits cannot be taken as a number to format or complete, in words to follow
// the quoted text ("has no digits"), or empty: only digits, blanks and dashes, 1 to kKept digits.
std::string_view NumberTextProblem(const TNumberDigits& digits);

// Whether every byte of the text is '0'..'9' (true for an empty text).
bool AllDigits(std::string_view text);

// The Luhn sum of a run of digits ('0'..'9' only), counting positions from the right: the last
// digit is doubled when lastDoubled, then every second one to the left of it.
unsigned LuhnSum(std::string_view digits, bool lastDoubled);

// Whether the digits, the last one a check digit, pass the Luhn check.
inline bool LuhnValid(std::string_view digits)
{
    return LuhnSum(digits, false) % 10 == 0;
}

// The check digit to follow a body whose Luhn sum, with its last digit doubled, is bodySum.
constexpr char LuhnCheckDigitForSum(unsigned bodySum)
{
    return static_cast<char>('0' + (10 - bodySum % 10) % 10);
}

// The check digit that makes body followed by it pass the Luhn check.
inline char LuhnCheckDigit(std::string_view body)
{
    return LuhnCheckDigitForSum(LuhnSum(body, true));
}

} // namespace ondrel
