#include "cards/BinPattern.h"

#include "cards/CardNumber.h"

#include <algorithm>
#include <span>

namespace ondrel {

namespace {

// The one owner of the leading values First..Last (kPrefixResolution digits), or Mixed when the
// table gives them to more than one (nobody counts as an owner).
TPatternBrand OwnerOf(const TBrandTable& table, std::uint32_t first, std::uint32_t last)
{
    const std::span<const TPrefixSegment> segments = table.Segments();
    const auto after = std::upper_bound(segments.begin(), segments.end(), first,
        [](std::uint32_t value, const TPrefixSegment& segment) { return value < segment.First; });
    if (after != segments.begin() && first <= (after - 1)->Last) {
        const TPrefixSegment& segment = *(after - 1);
        if (last <= segment.Last)
            return { &table.Brands()[segment.Brand], false };
        return { nullptr, true };
    }
    // In a gap: owned by nobody unless the next segment starts before the end.
    if (after != segments.end() && after->First <= last)
        return { nullptr, true };
    return { nullptr, false };
}

// Walks the pattern's leading digits, a fixed digit or each of ten for an `x`, stopping wherever the
// values still open all have one owner: a few dozen steps even for a pattern of only `x`.
TPatternBrand BrandBelow(const TBrandTable& table, std::string_view leading, std::size_t depth, std::uint32_t prefix)
{
    const std::uint32_t scale = static_cast<std::uint32_t>(Pow10(kPrefixResolution - static_cast<int>(depth)));
    const TPatternBrand owner = OwnerOf(table, prefix * scale, (prefix + 1) * scale - 1);
    if (!owner.Mixed || depth == leading.size())
        return owner;
    const char c = leading[depth];
    if (c != 'x')
        return BrandBelow(table, leading, depth + 1, prefix * 10 + static_cast<std::uint32_t>(c - '0'));
    TPatternBrand found;
    for (std::uint32_t digit = 0; digit < 10; ++digit) {
        const TPatternBrand below = BrandBelow(table, leading, depth + 1, prefix * 10 + digit);
        if (below.Mixed || (digit > 0 && below.Brand != found.Brand))
            return { nullptr, true };
        found = below;
    }
    return found;
}

} // namespace

TBinPattern::TBinPattern(const TBrandTable& table, std::string_view pattern) : m_table(&table)
{
    if (pattern.empty() || pattern.size() > static_cast<std::size_t>(kMaxBinLength))
        throw EBinPatternError("a BIN pattern has 1 to " + std::to_string(kMaxBinLength) + " digits and x");
    for (const char c : pattern) {
        if (c >= '0' && c <= '9')
            m_pattern += c;
        else if (c == 'x' || c == 'X')
            m_pattern += 'x';
        else
            throw EBinPatternError("a BIN pattern holds only digits and x");
    }
}

TPatternBrand TBinPattern::Brand() const
{
    std::string leading = m_pattern.substr(0, kPrefixResolution);
    leading.resize(kPrefixResolution, 'x');
    return BrandBelow(*m_table, leading, 0, 0);
}

int TBinPattern::DefaultLength() const
{
    // A short pattern ending in x ("45xx") reads as a prefix, not as the whole number.
    if (m_pattern.back() == 'x' && m_pattern.size() >= static_cast<std::size_t>(kMinBinLength))
        return static_cast<int>(m_pattern.size());
    const TPatternBrand brand = Brand();
    if (brand.Brand && !brand.Mixed)
        return std::max<int>(brand.Brand->UsualLength(), static_cast<int>(m_pattern.size()));
    return std::max<int>(16, static_cast<int>(m_pattern.size()));
}

void TBinPattern::SetLength(int length)
{
    if (length < kMinBinLength || length > kMaxBinLength)
        throw EBinPatternError("numbers from a BIN pattern have " + std::to_string(kMinBinLength) + " to "
            + std::to_string(kMaxBinLength) + " digits, not " + std::to_string(length));
    if (static_cast<std::size_t>(length) < m_pattern.size())
        throw EBinPatternError(
            "the BIN pattern " + m_pattern + " is longer than " + std::to_string(length) + " digits");
    m_length = length;
    m_drawn = 0;
    m_solve = -1;
    m_fixedWeight = 0;
    // The rightmost drawn position is the one Luhn decides: any digit there can be made right, as
    // doubling is a one-to-one map of the ten digits. Every other drawn position takes one decimal
    // digit of the index, the lowest on the right.
    for (int position = length - 1; position >= 0; --position) {
        const bool doubled = (length - 1 - position) % 2 == 1;
        const char c = static_cast<std::size_t>(position) < m_pattern.size()
            ? m_pattern[static_cast<std::size_t>(position)]
            : 'x';
        if (c != 'x') {
            m_template[static_cast<std::size_t>(position)] = c;
            const auto digit = static_cast<unsigned>(c - '0');
            m_fixedWeight += doubled ? kLuhnDoubled[digit] : digit;
            continue;
        }
        m_template[static_cast<std::size_t>(position)] = '0';
        if (m_solve < 0) {
            m_solve = position;
            m_solveDoubled = doubled;
        } else {
            m_slots[static_cast<std::size_t>(m_drawn++)] = { static_cast<std::uint8_t>(position), doubled };
        }
    }
    if (m_solve >= 0)
        m_count = Pow10(m_drawn);
    else
        m_count = m_fixedWeight % 10 == 0 ? 1 : 0;
}

std::string TBinPattern::Number(std::uint64_t index) const
{
    std::string number(static_cast<std::size_t>(m_length), '0');
    Write(index, number.data());
    return number;
}

} // namespace ondrel
