#include "cards/KeyedPermutation.h"

#include "cards/CardGenerator.h"

#include <stdexcept>

namespace ondrel {

TKeyedPermutation::TKeyedPermutation(std::uint64_t size, std::uint64_t key) : m_size(size)
{
    if (size == 0)
        throw std::invalid_argument("a permutation of nothing");
    // The smallest power of two that holds every value, at least four so both parts have a bit.
    int bits = 2;
    while (bits < 64 && (std::uint64_t { 1 } << bits) < size)
        ++bits;
    m_lowBits = bits / 2;
    m_highBits = bits - m_lowBits;
    m_lowMask = (std::uint64_t { 1 } << m_lowBits) - 1;
    m_highMask = (std::uint64_t { 1 } << m_highBits) - 1;
    for (std::uint64_t& roundKey : m_keys)
        roundKey = SplitMix64(key);
}

} // namespace ondrel
