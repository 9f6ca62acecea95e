// A keyed one-to-one shuffle of 0..N-1, for generate --unique: walking the indices 0, 1, 2, ...
// through it gives every value at most once, in an order that looks random, in constant memory.
#pragma once

#include <array>
#include <cstdint>

namespace ondrel {

class TKeyedPermutation
{
public:
    // size >= 1; the key picks one of the shuffles.
    TKeyedPermutation(std::uint64_t size, std::uint64_t key);

    std::uint64_t Size() const { return m_size; }

    // The value at index (below Size()).
    std::uint64_t operator()(std::uint64_t index) const
    {
        // A Feistel network is one to one on its power-of-two domain; values that land past the
        // size are sent through again until one lands inside, which keeps it one to one on 0..N-1
        // (cycle walking). The domain is less than twice the size, so that is under two passes on
        // average.
        std::uint64_t value = index;
        do
            value = Shuffle(value);
        while (value >= m_size);
        return value;
    }

private:
    static constexpr int kRounds = 3;

    // One multiply a round: the rounds, not each one's function, do the mixing, and a number
    // generator is not a cipher.
    static std::uint64_t Mix(std::uint64_t value)
    {
        value *= 0x9E3779B97F4A7C15ULL;
        return value ^ (value >> 29);
    }

    std::uint64_t Shuffle(std::uint64_t value) const
    {
        // Each round changes the high part by a function of the low part, then swaps the parts: the
        // low part moves to the top, so the next round changes the other bits.
        for (int round = 0; round < kRounds; ++round) {
            const std::uint64_t low = value & m_lowMask;
            const std::uint64_t high = value >> m_lowBits;
            const std::uint64_t changed = (high ^ Mix(low + m_keys[static_cast<std::size_t>(round)])) & m_highMask;
            value = (low << m_highBits) | changed;
        }
        return value;
    }

    std::uint64_t m_size;
    int m_lowBits;
    int m_highBits;
    std::uint64_t m_lowMask;
    std::uint64_t m_highMask;
    std::array<std::uint64_t, kRounds> m_keys;
};

} // namespace ondrel
