// Card numbers from an issuer prefix pattern for generate --bin: fixed digits and `x` for drawn
// ones, every number of the pattern that passes Luhn counted and reached by an index.
#pragma once

#include "cards/Brands.h"
#include "cards/CardNumber.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ondrel {

// A pattern that is no pattern, or a length it cannot have; the message says which.
class EBinPatternError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

constexpr int kMinBinLength = kMinCardLength;
constexpr int kMaxBinLength = kMaxCardLength;

// Every number of the pattern shares one brand (Brand; nullptr for none), or they do not (Mixed).
struct TPatternBrand
{
    const TBrand* Brand = nullptr;
    bool Mixed = false;
};

class TBinPattern
{
public:
    // `pattern`: 1 to 19 digits and `x` (either case). Raises EBinPatternError otherwise. The table
    // names the brands; it must outlive the pattern.
    TBinPattern(const TBrandTable& table, std::string_view pattern);

    // The length a number takes when none is asked for: the pattern's own when it ends in `x`, else
    // the usual length of the one brand all its numbers share, else 16.
    int DefaultLength() const;

    // Fixes the length, kMinBinLength to kMaxBinLength and not shorter than the pattern; raises
    // EBinPatternError otherwise. Until then the pattern has no numbers.
    void SetLength(int length);
    int Length() const { return m_length; }

    // The brand by longest prefix of every number the pattern (at its length) can give.
    TPatternBrand Brand() const;

    // How many numbers of the pattern pass Luhn: 10^(drawn digits - 1), or 0 or 1 when nothing is
    // drawn.
    std::uint64_t Count() const { return m_count; }

    // Writes the number of that index (below Count()) at out, Length() bytes. Indices map one to one
    // onto the numbers.
    void Write(std::uint64_t index, char* out) const
    {
        std::memcpy(out, m_template.data(), static_cast<std::size_t>(m_length));
        unsigned weight = m_fixedWeight;
        // Two digits of the index a step: half the divisions.
        int i = 0;
        for (; i + 1 < m_drawn; i += 2) {
            const auto pair = static_cast<unsigned>(index % 100);
            index /= 100;
            const Slot low = m_slots[static_cast<std::size_t>(i)];
            const Slot high = m_slots[static_cast<std::size_t>(i + 1)];
            out[low.Position] = static_cast<char>('0' + pair % 10);
            out[high.Position] = static_cast<char>('0' + pair / 10);
            weight += Weight(low.Doubled, pair % 10) + Weight(high.Doubled, pair / 10);
        }
        if (i < m_drawn) {
            const auto digit = static_cast<unsigned>(index % 10);
            const Slot slot = m_slots[static_cast<std::size_t>(i)];
            out[slot.Position] = static_cast<char>('0' + digit);
            weight += Weight(slot.Doubled, digit);
        }
        if (m_solve >= 0) {
            const unsigned need = (10 - weight % 10) % 10;
            out[m_solve] = static_cast<char>('0' + (m_solveDoubled ? kHalvedDigit[need] : need));
        }
    }

    std::string Number(std::uint64_t index) const;

private:
    struct Slot
    {
        std::uint8_t Position;
        bool Doubled;
    };

    // A digit's Luhn weight, plain and doubled (CardNumber's table), and the digit whose doubled
    // weight is the index.
    static constexpr std::array<std::array<std::uint8_t, 10>, 2> kWeight = [] {
        std::array<std::array<std::uint8_t, 10>, 2> weight {};
        for (std::uint8_t d = 0; d < 10; ++d) {
            weight[0][d] = d;
            weight[1][d] = kLuhnDoubled[d];
        }
        return weight;
    }();
    static std::uint8_t Weight(bool doubled, unsigned digit) { return kWeight[doubled ? 1 : 0][digit]; }
    static constexpr std::array<std::uint8_t, 10> kHalvedDigit = { 0, 5, 1, 6, 2, 7, 3, 8, 4, 9 };

    const TBrandTable* m_table;
    std::string m_pattern; // digits and 'x' only
    int m_length = 0;
    std::array<char, kMaxBinLength> m_template {};
    std::array<Slot, kMaxBinLength> m_slots {}; // the drawn positions, right to left
    int m_drawn = 0;
    int m_solve = -1; // the position whose digit makes the Luhn sum right; none when all are fixed
    bool m_solveDoubled = false;
    unsigned m_fixedWeight = 0;
    std::uint64_t m_count = 0;
};

} // namespace ondrel
