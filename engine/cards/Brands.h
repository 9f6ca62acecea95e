// The card brands that detect, generate and format work with: a run-time table of issuer prefixes,
// lengths, grouping and security codes, built in or extended from a user's file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ondrel {

// The widest pattern a table may hold, in digits; the flattened table works at this resolution.
constexpr int kPrefixResolution = 8;

// The numbers whose first Digits digits, read as one decimal value, lie in [Low, High]. A single
// prefix has Low == High. Digits is 1..kPrefixResolution; leading zeros count as digits.
struct TBrandPattern
{
    std::uint32_t Low = 0;
    std::uint32_t High = 0;
    std::uint8_t Digits = 0;

    bool operator==(const TBrandPattern&) const = default;
};

// The shortest and longest number a brand may allow.
constexpr int kMinCardLength = 12;
constexpr int kMaxCardLength = 19;

struct TBrand
{
    std::string Name;
    // In the order they are tried: the first that matches a number is the brand's match for it.
    std::vector<TBrandPattern> Patterns;
    std::uint32_t Lengths = 0; // bit n set: n digits allowed, n in kMinCardLength..kMaxCardLength
    bool Luhn = true; // whether a valid number needs a right Luhn check digit
    std::vector<int> Gaps; // digit counts after which a grouped number has a blank, ascending
    std::string CodeName; // what the brand calls its security code, e.g. CVV
    int CodeSize = 3;

    bool AllowsLength(std::size_t length) const { return length < 32 && (Lengths >> length & 1U) != 0; }
    // What generate makes when asked for no length: 16 where allowed, otherwise the shortest.
    int UsualLength() const;
    int LongestLength() const;
};

// Why detect answers as it does, the first of these that applies.
enum class TDetectReason : std::uint8_t {
    Ok,
    Characters, // a byte other than a digit, a blank or a dash
    UnknownBrand,
    Length, // the brand does not allow this many digits
    Luhn, // the check digit is wrong; RightDigit has the one that would be right
};

struct TDetection
{
    const TBrand* Brand = nullptr; // none: unknown
    bool Valid = false;
    TDetectReason Reason = TDetectReason::UnknownBrand;
    char RightDigit = 0; // with TDetectReason::Luhn
};

// What a number typed so far could still become.
struct TPartialAnswer
{
    std::vector<const TBrand*> Brands; // in table order; one alone once it is certain
    bool PotentiallyValid = false;
};

// A run of numbers sharing one brand: the kPrefixResolution-digit leading values First..Last all
// belong to Brand (an index into TBrandTable::Brands()).
struct TPrefixSegment
{
    std::uint32_t First;
    std::uint32_t Last;
    std::uint16_t Brand;
};

// Raised for a table that cannot work: a name twice, a pattern or length out of bounds.
class EBrandTableError : public std::exception
{
public:
    explicit EBrandTableError(std::string message) : m_message(std::move(message)) { }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

class TBrandTable
{
public:
    // Brands in the order ties between equally long matches are decided. Raises EBrandTableError.
    explicit TBrandTable(std::vector<TBrand> brands);

    // The fifteen brands payment forms test against, in their order (see Brands.cpp).
    static const TBrandTable& Builtin();

    std::span<const TBrand> Brands() const { return m_brands; }
    std::size_t IndexOf(const TBrand& brand) const { return static_cast<std::size_t>(&brand - m_brands.data()); }

    // The brand of that name in any letter case, or by an old short name (amex, diners), or none.
    const TBrand* Find(std::string_view name) const;

    // The brand a number of these digits ('0'..'9' only) belongs to, or none. Each brand's match is
    // its first pattern that the digits hold in full; the longest match wins, the earlier brand on
    // a tie.
    const TBrand* BrandOfDigits(std::string_view digits) const;

    // A number text may hold ASCII digits, blanks and dashes. Any other byte makes it invalid; its
    // brand is still read from its digits. Valid: a known brand, a length the brand allows, and a
    // right Luhn digit where the brand uses one.
    TDetection Detect(std::string_view text) const;

    // The brands a number typed so far may become, and whether it may still become a valid one.
    // Each brand's match is its first pattern compatible with the digits; once every brand's match
    // is typed in full only the best remains.
    TPartialAnswer Partial(std::string_view text) const;

    // The table flattened: every kPrefixResolution-digit leading value that some brand owns, in
    // ascending segments that do not overlap.
    std::span<const TPrefixSegment> Segments() const { return m_segments; }

    // The lengths some brand allows to a number whose first four digits, read as one value, are
    // head (0..9999): bit i for kMinCardLength + i digits. A quick no before the brand is sought.
    std::uint8_t LengthsByHead(std::uint32_t head) const { return m_lengthsByHead[head]; }

private:
    std::vector<TBrand> m_brands;
    std::vector<TPrefixSegment> m_segments;
    std::vector<std::uint8_t> m_lengthsByHead;
};

// The built-in table's answers, for callers that do not take a user's table.
inline TDetection DetectCard(std::string_view text)
{
    return TBrandTable::Builtin().Detect(text);
}

} // namespace ondrel
