#include "cards/CardNumber.h"

#include <bit>
#include <cstring>

namespace ondrel {

namespace {

constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
constexpr std::uint64_t kZeros = '0' * kEveryByte;

std::uint64_t Load(const char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Whether 8 bytes are all ASCII digits: every high nibble 3, and no low nibble above 9 (adding 6
// would carry into the high nibble; with high nibbles of 3 nothing carries out of a byte).
bool EightDigits(std::uint64_t word)
{
    constexpr std::uint64_t kHigh = 0xF0 * kEveryByte;
    constexpr std::uint64_t kThrees = 0x30 * kEveryByte;
    return (word & kHigh) == kThrees && ((word + 6 * kEveryByte) & kHigh) == kThrees;
}

// The bytes of a word in memory order are its digits left to right; `doubled` selects the lanes
// the Luhn sum doubles. Every lane stays below 256 throughout, so no step carries between lanes.
unsigned EightDigitsLuhn(std::uint64_t word, std::uint64_t doubled)
{
    word -= '0' * kEveryByte;
    const std::uint64_t twice = word & doubled;
    word += twice;
    // A doubled digit of 5 or more is 10 or more after doubling: 9 comes off. Adding 3 sets bit 3
    // of a lane exactly for those digits.
    word -= ((twice + 3 * kEveryByte) >> 3 & kEveryByte) * 9;
    // Each lane is at most 9, so the total (at most 72) collects in the top lane.
    return static_cast<unsigned>((word * kEveryByte) >> 56);
}

void Store(char* bytes, std::uint64_t word)
{
    std::memcpy(bytes, &word, sizeof word);
}

} // namespace

bool AllDigits(std::string_view text)
{
    const char* p = text.data();
    std::size_t left = text.size();
    for (; left >= 8; p += 8, left -= 8) {
        if (!EightDigits(Load(p)))
            return false;
    }
    if (left == 0)
        return true;
    // The tail goes into a word of '0's: only the text's own bytes are read.
    char tail[8];
    std::memset(tail, '0', sizeof tail);
    std::memcpy(tail, p, left);
    return EightDigits(Load(tail));
}

unsigned LuhnSum(std::string_view digits, bool lastDoubled)
{
    // Words are taken from the right end, so in every word the last byte has the same place
    // relative to the last digit, and the same lanes are doubled: the even bytes of the word in
    // memory order when the last digit is not doubled, the odd ones when it is.
    constexpr bool kLittle = std::endian::native == std::endian::little;
    constexpr std::uint64_t kEvenBytes = kLittle ? 0x00FF00FF00FF00FFu : 0xFF00FF00FF00FF00u;
    const std::uint64_t doubled = lastDoubled ? ~kEvenBytes : kEvenBytes;

    const char* const begin = digits.data();
    std::size_t left = digits.size();
    unsigned sum = 0;
    for (; left >= 8; left -= 8)
        sum += EightDigitsLuhn(Load(begin + left - 8), doubled);
    if (left != 0 && digits.size() >= 8) {
        // The leading digits, right-aligned in a word of '0's, which add nothing: the first word of
        // the digits shifted so that its first `left` bytes come last, the place made filled with
        // '0's. Only the digits' own bytes are read.
        const unsigned made = 8 * static_cast<unsigned>(8 - left);
        const std::uint64_t first = Load(begin);
        const std::uint64_t head
            = kLittle ? first << made | (kZeros >> (64 - made)) : first >> made | (kZeros << (64 - made));
        sum += EightDigitsLuhn(head, doubled);
    } else if (left != 0) {
        // The leading digits, right-aligned in a word of '0's, which add nothing.
        char head[8];
        std::memset(head, '0', sizeof head);
        std::memcpy(head + 8 - left, begin, left);
        sum += EightDigitsLuhn(Load(head), doubled);
    }
    return sum;
}

namespace {

// The first digit other than 0 and the one after it, of a text of digits only.
void FindLeaders(std::string_view text, TNumberDigits& digits)
{
    // Most numbers start with their first significant digit.
    const std::size_t first = !text.empty() && text[0] != '0' ? 0 : text.find_first_not_of('0');
    if (first != std::string_view::npos) {
        digits.FirstSignificant = text[first] - '0';
        if (first + 1 < text.size())
            digits.Follower = text[first + 1] - '0';
    }
}

} // namespace

TNumberDigits ReadDigits(std::string_view text, TSeparators allowed)
{
    TNumberDigits digits;
    const std::size_t size = text.size();
    const char* const p = text.data();
    // Most texts are a plain run of 8 to 32 digits: looked at and kept a word at a time, the last
    // word overlapping the one before it, so that no byte is handled alone and nothing is called.
    if (size >= 8 && size <= TNumberDigits::kKept) {
        bool all = EightDigits(Load(p + size - 8));
        for (std::size_t i = 0; all && i + 8 < size; i += 8)
            all = EightDigits(Load(p + i));
        if (all) {
            char* const kept = digits.Kept.data();
            for (std::size_t i = 0; i + 8 < size; i += 8)
                Store(kept + i, Load(p + i));
            Store(kept + size - 8, Load(p + size - 8));
            digits.Count = size;
            FindLeaders(text, digits);
            return digits;
        }
    } else if (AllDigits(text)) {
        digits.Count = size;
        if (size != 0)
            std::memcpy(digits.Kept.data(), p, digits.Leading().size());
        FindLeaders(text, digits);
        return digits;
    }

    // Digits among other bytes: kept in one pass that does nothing else per digit; the leading
    // digits are then read from what was kept.
    const bool blanksAndDashes = allowed == TSeparators::BlanksAndDashes;
    char* const kept = digits.Kept.data();
    std::size_t count = 0;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) - unsigned { '0' } > 9) {
            if (!blanksAndDashes || (c != ' ' && c != '-'))
                digits.Clean = false;
            continue;
        }
        if (count < TNumberDigits::kKept)
            kept[count] = c;
        ++count;
    }
    digits.Count = count;
    FindLeaders(digits.Leading(), digits);
    if (digits.Follower < 0 && count > TNumberDigits::kKept) {
        // The kept digits are all zeros but perhaps the last: the leaders, or the follower of that
        // last one, lie among the digits not kept.
        std::size_t index = 0;
        for (const char c : text) {
            if (static_cast<unsigned char>(c) - unsigned { '0' } > 9)
                continue;
            if (index++ < TNumberDigits::kKept)
                continue;
            if (digits.FirstSignificant >= 0) {
                digits.Follower = c - '0';
                break;
            }
            if (c != '0')
                digits.FirstSignificant = c - '0';
        }
    }
    return digits;
}

std::string_view NumberTextProblem(const TNumberDigits& digits)
{
    if (!digits.Clean)
        return "is not a card number: only digits, blanks and dashes";
    if (digits.Count == 0)
        return "has no digits";
    static_assert(TNumberDigits::kKept == 32, "the message names the count");
    if (digits.Count > TNumberDigits::kKept)
        return "has more than 32 digits";
    return {};
}

} // namespace ondrel
