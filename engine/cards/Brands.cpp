#include "cards/Brands.h"

#include "cards/CardNumber.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

namespace ondrel {

namespace {

constexpr std::uint32_t LengthSet(std::initializer_list<int> lengths)
{
    std::uint32_t set = 0;
    for (const int length : lengths)
        set |= std::uint32_t { 1 } << length;
    return set;
}

constexpr std::uint32_t LengthSpan(int first, int last)
{
    std::uint32_t set = 0;
    for (int length = first; length <= last; ++length)
        set |= std::uint32_t { 1 } << length;
    return set;
}

// Issuer prefixes from the public issuer-number tables, compared with them in December 2026. Those
// tables disagree at the edges; these ranges are what the tool promises its users, so a change here
// changes what their scripts get.
constexpr TPrefixRange kVisa[] = { { 4, 4, 1 } };
constexpr TPrefixRange kMastercard[] = { { 51, 55, 2 }, { 2221, 2720, 4 } };
constexpr TPrefixRange kAmex[] = { { 34, 34, 2 }, { 37, 37, 2 } };
constexpr TPrefixRange kDiscover[] = { { 6011, 6011, 4 }, { 644, 649, 3 }, { 65, 65, 2 }, { 622126, 622925, 6 } };
constexpr TPrefixRange kJcb[] = { { 3528, 3589, 4 } };
constexpr TPrefixRange kDiners[] = { { 300, 305, 3 }, { 3095, 3095, 4 }, { 36, 36, 2 }, { 38, 39, 2 } };
constexpr TPrefixRange kMaestro[] = { { 5018, 5018, 4 }, { 5020, 5020, 4 }, { 5038, 5038, 4 }, { 5893, 5893, 4 },
    { 6304, 6304, 4 }, { 6759, 6759, 4 }, { 6761, 6763, 4 } };
constexpr TPrefixRange kUnionPay[] = { { 62, 62, 2 } };
constexpr TPrefixRange kMir[] = { { 2200, 2204, 4 } };

// UnionPay issues cards without a valid Luhn digit, so detect does not ask for one there.
constexpr std::array<TBrand, 9> kBrands = { {
    { "visa", kVisa, LengthSet({ 13, 16, 19 }), 16, true },
    { "mastercard", kMastercard, LengthSet({ 16 }), 16, true },
    { "amex", kAmex, LengthSet({ 15 }), 15, true },
    { "discover", kDiscover, LengthSpan(16, 19), 16, true },
    { "jcb", kJcb, LengthSpan(16, 19), 16, true },
    { "diners", kDiners, LengthSpan(14, 19), 14, true },
    { "maestro", kMaestro, LengthSpan(12, 19), 16, true },
    { "unionpay", kUnionPay, LengthSpan(16, 19), 16, false },
    { "mir", kMir, LengthSpan(16, 19), 16, true },
} };

std::vector<TPrefixSegment> BuildSegments()
{
    struct Scaled
    {
        std::uint32_t First;
        std::uint32_t Last;
        std::uint8_t Digits;
        std::uint8_t Brand;
    };
    std::vector<Scaled> ranges;
    std::vector<std::uint32_t> cuts;
    for (std::size_t brand = 0; brand < kBrands.size(); ++brand) {
        for (const TPrefixRange& range : kBrands[brand].Prefixes) {
            const auto scale = static_cast<std::uint32_t>(Pow10(kPrefixResolution - range.Digits));
            const Scaled scaled { range.Low * scale, (range.High + 1) * scale - 1, range.Digits,
                static_cast<std::uint8_t>(brand) };
            ranges.push_back(scaled);
            cuts.push_back(scaled.First);
            cuts.push_back(scaled.Last + 1);
        }
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    // Between two neighbouring cuts every value is covered by the same ranges, so the longest of
    // them owns the whole piece.
    std::vector<TPrefixSegment> segments;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const Scaled* owner = nullptr;
        for (const Scaled& range : ranges) {
            if (range.First <= cuts[i] && cuts[i] <= range.Last && (!owner || range.Digits > owner->Digits))
                owner = &range;
        }
        if (!owner)
            continue;
        if (!segments.empty() && segments.back().Brand == owner->Brand && segments.back().Last + 1 == cuts[i])
            segments.back().Last = cuts[i + 1] - 1;
        else
            segments.push_back({ cuts[i], cuts[i + 1] - 1, owner->Brand });
    }
    return segments;
}

const std::vector<TPrefixSegment>& Segments()
{
    static const std::vector<TPrefixSegment> segments = BuildSegments();
    return segments;
}

} // namespace

std::span<const TBrand> Brands()
{
    return kBrands;
}

const TBrand* FindBrand(std::string_view name)
{
    for (const TBrand& brand : kBrands) {
        if (brand.Name == name)
            return &brand;
    }
    return nullptr;
}

const TBrand* BrandOfDigits(std::string_view digits)
{
    if (digits.size() >= static_cast<std::size_t>(kPrefixResolution)) {
        std::uint32_t leading = 0;
        for (int i = 0; i < kPrefixResolution; ++i)
            leading = leading * 10 + static_cast<std::uint32_t>(digits[static_cast<std::size_t>(i)] - '0');
        const auto& segments = Segments();
        const auto after = std::upper_bound(segments.begin(), segments.end(), leading,
            [](std::uint32_t value, const TPrefixSegment& segment) { return value < segment.First; });
        if (after == segments.begin())
            return nullptr;
        const TPrefixSegment& segment = *(after - 1);
        return leading <= segment.Last ? &kBrands[segment.Brand] : nullptr;
    }
    // Too short for the flattened table: only the prefixes that fit in the digits there are.
    const TBrand* found = nullptr;
    int foundDigits = 0;
    for (const TBrand& brand : kBrands) {
        for (const TPrefixRange& range : brand.Prefixes) {
            if (range.Digits > digits.size() || range.Digits <= foundDigits)
                continue;
            std::uint32_t leading = 0;
            for (std::size_t i = 0; i < range.Digits; ++i)
                leading = leading * 10 + static_cast<std::uint32_t>(digits[i] - '0');
            if (range.Low <= leading && leading <= range.High) {
                found = &brand;
                foundDigits = range.Digits;
            }
        }
    }
    return found;
}

TDetection DetectCard(std::string_view text)
{
    const TNumberDigits digits = ReadDigits(text, TSeparators::BlanksAndDashes);
    const std::string_view leading = digits.Leading();
    TDetection result;
    result.Brand = BrandOfDigits(leading.substr(0, kPrefixResolution));
    // Every length a brand allows is below TNumberDigits::kKept, so then all the digits are kept.
    if (!result.Brand || !digits.Clean || !result.Brand->AllowsLength(digits.Count))
        return result;
    result.Valid = !result.Brand->Luhn || LuhnValid(leading);
    return result;
}

std::span<const TPrefixSegment> PrefixSegments()
{
    return Segments();
}

} // namespace ondrel
