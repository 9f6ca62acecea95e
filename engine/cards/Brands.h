// Today's card brands for the command-line tool's detect and generate commands: which issuer
// prefixes and lengths make a number a brand's, kept as one table of data.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace ondrel {

// The numbers whose first Digits digits lie in [Low, High].
struct TPrefixRange
{
    std::uint32_t Low;
    std::uint32_t High;
    std::uint8_t Digits;
};

struct TBrand
{
    std::string_view Name;
    std::span<const TPrefixRange> Prefixes;
    std::uint32_t Lengths; // bit n set: n digits allowed
    std::uint8_t UsualLength;
    bool Luhn; // whether detect insists on the Luhn check digit

    bool AllowsLength(std::size_t length) const { return length < 32 && (Lengths >> length & 1U) != 0; }
};

// The brands in their fixed order: visa mastercard amex discover jcb diners maestro unionpay mir.
std::span<const TBrand> Brands();

// The brand of that exact name, or none.
const TBrand* FindBrand(std::string_view name);

// The brand whose longest prefix matches the leading digits, or none. `digits` holds only '0'..'9'.
const TBrand* BrandOfDigits(std::string_view digits);

struct TDetection
{
    const TBrand* Brand = nullptr; // none: unknown
    bool Valid = false;
};

// A number text may hold ASCII digits, blanks and dashes. Any other byte makes it invalid; its brand
// is still read from its digits. Valid: a known brand, a length the brand allows, and a right Luhn
// digit where the brand uses one.
TDetection DetectCard(std::string_view text);

// The widest prefix in the table, in digits; every brand's lengths are longer than this.
constexpr int kPrefixResolution = 6;

// A run of numbers sharing one brand by longest prefix: the kPrefixResolution-digit leading values
// First..Last all belong to Brand (an index into Brands()).
struct TPrefixSegment
{
    std::uint32_t First;
    std::uint32_t Last;
    std::uint8_t Brand;
};

// The table flattened: every kPrefixResolution-digit leading value that some brand owns, in
// ascending segments that do not overlap; a value inside a longer prefix belongs to that prefix's
// brand only.
std::span<const TPrefixSegment> PrefixSegments();

} // namespace ondrel
