#include "cards/CardGenerator.h"

#include "cards/CardNumber.h"

#include <cstring>
#include <functional>
#include <stdexcept>

namespace ondrel {

namespace {

struct TDigitPairs
{
    char Text[200]; // "00" to "99"
    std::uint8_t Luhn[100]; // the pair's Luhn weight when its right digit is a doubled one
};

constexpr TDigitPairs MakeDigitPairs()
{
    TDigitPairs pairs {};
    for (int value = 0; value < 100; ++value) {
        pairs.Text[2 * value] = static_cast<char>('0' + value / 10);
        pairs.Text[2 * value + 1] = static_cast<char>('0' + value % 10);
        pairs.Luhn[value] = static_cast<std::uint8_t>(value / 10 + kLuhnDoubled[static_cast<std::size_t>(value % 10)]);
    }
    return pairs;
}

constexpr TDigitPairs kPairs = MakeDigitPairs();

// Puts the 8 digits of value (below 10^8) at out and returns their Luhn weight.
inline unsigned EightDigits(char* out, std::uint32_t value)
{
    const std::uint32_t high = value / 10000;
    const std::uint32_t low = value % 10000;
    const std::uint32_t pairs[4] = { high / 100, high % 100, low / 100, low % 100 };
    unsigned weight = 0;
    for (int i = 0; i < 4; ++i) {
        std::memcpy(out + 2 * i, kPairs.Text + 2 * pairs[i], 2);
        weight += kPairs.Luhn[pairs[i]];
    }
    return weight;
}

} // namespace

std::uint64_t SplitMix64(std::uint64_t& state)
{
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

TRandom64::TRandom64(std::uint64_t seed)
{
    for (std::uint64_t& word : m_state)
        word = SplitMix64(seed);
}

TCardGenerator::TCardGenerator(const TBrandTable& table, const TBrand& brand, int length, std::uint64_t seed)
    : m_length(length), m_random(seed)
{
    if (length <= kPrefixResolution || length > 19 || !brand.AllowsLength(static_cast<std::size_t>(length)))
        throw std::invalid_argument(brand.Name + " numbers have no length " + std::to_string(length));
    // The flattened table knows its own brands by their place in it; a brand from elsewhere has
    // patterns that table does not hold.
    const std::span<const TBrand> brands = table.Brands();
    // std::less orders any two pointers, also ones into different objects, where < does not.
    const std::less<const TBrand*> before;
    if (brands.empty() || before(&brand, brands.data()) || !before(&brand, brands.data() + brands.size()))
        throw std::invalid_argument(brand.Name + " is not one of the table's brands");
    const std::size_t brandIndex = table.IndexOf(brand);
    // Every leading value the brand owns takes the same number of bodies, so drawing one index over
    // all of them weights each range by its size and never lands in another brand's longer prefix.
    const std::uint64_t bodies = Pow10(length - 1 - kPrefixResolution);
    std::uint64_t owned = 0;
    for (const TPrefixSegment& segment : table.Segments()) {
        if (segment.Brand != brandIndex)
            continue;
        const std::uint64_t size = segment.Last - segment.First + 1;
        m_stretches.push_back({ (owned + size) * bodies, (segment.First - owned) * bodies });
        owned += size;
    }
    m_population = owned * bodies;
    if (m_population == 0)
        throw std::invalid_argument(brand.Name + " owns no numbers: longer patterns of other brands cover all of its");
}

template<int L> inline void TCardGenerator::WriteDrawn(std::uint64_t draw, char* out) const
{
    static_assert(L >= kMinCardLength && L <= kMaxCardLength && L > kPrefixResolution);
    const TStretch* stretch = m_stretches.data();
    while (draw >= stretch->End)
        ++stretch;
    // The number without its check digit, L - 1 digits, written as 18 with leading zeros so the
    // pairs line up from the right: the right digit of every pair is one the Luhn sum doubles.
    const std::uint64_t value = draw + stretch->Shift;
    char digits[18];
    const auto top = static_cast<std::uint32_t>(value / 10000000000000000ULL);
    const std::uint64_t rest = value % 10000000000000000ULL;
    std::memcpy(digits, kPairs.Text + 2 * top, 2);
    unsigned weight = kPairs.Luhn[top];
    weight += EightDigits(digits + 2, static_cast<std::uint32_t>(rest / 100000000));
    weight += EightDigits(digits + 10, static_cast<std::uint32_t>(rest % 100000000));
    std::memcpy(out, digits + 18 - (L - 1), L - 1);
    out[L - 1] = LuhnCheckDigitForSum(weight);
}

template<int L>
char* TCardGenerator::WriteLength(char* out, std::size_t count, std::string_view before, std::string_view after)
{
    const std::uint64_t population = m_population;
    for (std::size_t n = 0; n < count; ++n) {
        const std::uint64_t draw = m_random.Below(population);
        std::memcpy(out, before.data(), before.size());
        out += before.size();
        WriteDrawn<L>(draw, out);
        out += L;
        std::memcpy(out, after.data(), after.size());
        out += after.size();
    }
    return out;
}

void TCardGenerator::WriteIndex(std::uint64_t index, char* out) const
{
    switch (m_length) {
    case 12:
        return WriteDrawn<12>(index, out);
    case 13:
        return WriteDrawn<13>(index, out);
    case 14:
        return WriteDrawn<14>(index, out);
    case 15:
        return WriteDrawn<15>(index, out);
    case 16:
        return WriteDrawn<16>(index, out);
    case 17:
        return WriteDrawn<17>(index, out);
    case 18:
        return WriteDrawn<18>(index, out);
    default:
        return WriteDrawn<19>(index, out);
    }
}

char* TCardGenerator::Write(char* out, std::size_t count, std::string_view before, std::string_view after)
{
    // The loop copies the affixes unconditionally; an empty view may have no data pointer at all.
    if (before.empty())
        before = std::string_view("", 0);
    if (after.empty())
        after = std::string_view("", 0);
    switch (m_length) {
    case 12:
        return WriteLength<12>(out, count, before, after);
    case 13:
        return WriteLength<13>(out, count, before, after);
    case 14:
        return WriteLength<14>(out, count, before, after);
    case 15:
        return WriteLength<15>(out, count, before, after);
    case 16:
        return WriteLength<16>(out, count, before, after);
    case 17:
        return WriteLength<17>(out, count, before, after);
    case 18:
        return WriteLength<18>(out, count, before, after);
    default:
        return WriteLength<19>(out, count, before, after);
    }
}

std::string TCardGenerator::Next()
{
    std::string number(static_cast<std::size_t>(m_length), '0');
    Write(number.data(), 1, {}, {});
    return number;
}

} // namespace ondrel
