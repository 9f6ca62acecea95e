// Test card numbers of a brand table's brands for the command-line tool's generate command: uniform over
// every number that detect answers valid for the brand, reproducible from a 64-bit seed.
#pragma once

#include "cards/Brands.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

// The compilers this builds with all have it; -Wpedantic would otherwise object.
__extension__ typedef unsigned __int128 TUInt128;

// xoshiro256** with its state filled from a SplitMix64 sequence started at the seed: the same
// seed gives the same values on every machine.
class TRandom64
{
public:
    explicit TRandom64(std::uint64_t seed);

    std::uint64_t Next()
    {
        const std::uint64_t result = Rotl(m_state[1] * 5, 7) * 9;
        const std::uint64_t shifted = m_state[1] << 17;
        m_state[2] ^= m_state[0];
        m_state[3] ^= m_state[1];
        m_state[1] ^= m_state[2];
        m_state[0] ^= m_state[3];
        m_state[2] ^= shifted;
        m_state[3] = Rotl(m_state[3], 45);
        return result;
    }

    // Uniform in [0, bound), bound > 0: the high half of a 128-bit product, with the few draws
    // that would favour some values thrown away, so there is no modulo bias.
    std::uint64_t Below(std::uint64_t bound)
    {
        TUInt128 product = static_cast<TUInt128>(Next()) * bound;
        auto low = static_cast<std::uint64_t>(product);
        if (low < bound) {
            const std::uint64_t threshold = (0 - bound) % bound;
            while (low < threshold) {
                product = static_cast<TUInt128>(Next()) * bound;
                low = static_cast<std::uint64_t>(product);
            }
        }
        return static_cast<std::uint64_t>(product >> 64);
    }

private:
    static std::uint64_t Rotl(std::uint64_t value, int shift) { return (value << shift) | (value >> (64 - shift)); }

    std::array<std::uint64_t, 4> m_state;
};

// One step of SplitMix64: advances `state` and returns the next value.
std::uint64_t SplitMix64(std::uint64_t& state);

class TCardGenerator
{
public:
    // The brand is one of the table's; its numbers are the ones the table detects as that brand.
    // Raises std::invalid_argument when the brand does not allow that length.
    TCardGenerator(const TBrandTable& table, const TBrand& brand, int length, std::uint64_t seed);

    int Length() const { return m_length; }

    // Writes `count` lines, each `before`, a number and `after`, and returns the end. `out` must have
    // room for count * (before.size() + Length() + after.size()) bytes.
    char* Write(char* out, std::size_t count, std::string_view before, std::string_view after);

    std::string Next();

    // One draw of the index of a number, below Population(): the draw Write makes for each number.
    std::uint64_t DrawIndex() { return m_random.Below(m_population); }

    // Writes the number of that index (below Population()) at out, Length() bytes; distinct indices
    // give distinct numbers.
    void WriteIndex(std::uint64_t index, char* out) const;

    // How many numbers of this brand and length there are (the Luhn digit fixed by the others).
    std::uint64_t Population() const { return m_population; }

private:
    // A number without its check digit is one draw below m_population, shifted by the segment it
    // falls in onto that segment's leading digits.
    struct TStretch
    {
        std::uint64_t End; // draws below this (and not below the previous End) fall in this stretch
        std::uint64_t Shift;
    };

    template<int L> void WriteDrawn(std::uint64_t draw, char* out) const;
    template<int L> char* WriteLength(char* out, std::size_t count, std::string_view before, std::string_view after);

    int m_length;
    std::uint64_t m_population = 0;
    std::vector<TStretch> m_stretches;
    TRandom64 m_random;
};

} // namespace ondrel
