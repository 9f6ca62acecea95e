// The shuffle behind generate --unique: one to one on 0..N-1 for any N, and a different order for
// a different key.
#include "cards/KeyedPermutation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace ondrel {
namespace {

TEST(KeyedPermutation, EverySizeIsShuffledOneToOne)
{
    for (const std::uint64_t size : { 1u, 2u, 3u, 4u, 5u, 10u, 16u, 17u, 1000u, 4097u, 100000u }) {
        for (const std::uint64_t key : { 0u, 1u, 12345u }) {
            const TKeyedPermutation shuffle(size, key);
            std::vector<std::uint64_t> values(size);
            for (std::uint64_t i = 0; i < size; ++i)
                values[i] = shuffle(i);
            std::sort(values.begin(), values.end());
            std::vector<std::uint64_t> all(size);
            std::iota(all.begin(), all.end(), 0);
            ASSERT_EQ(values, all) << size << " key " << key;
        }
    }
}

TEST(KeyedPermutation, LargeSizeGivesDistinctValuesInRange)
{
    const std::uint64_t size = 1000000000000000ULL; // 10^15, just below a power of two's half
    const TKeyedPermutation shuffle(size, 9);
    std::vector<std::uint64_t> values;
    for (std::uint64_t i = 0; i < 200000; ++i) {
        values.push_back(shuffle(i));
        ASSERT_LT(values.back(), size);
    }
    std::sort(values.begin(), values.end());
    EXPECT_EQ(std::adjacent_find(values.begin(), values.end()), values.end());
    // Spread over the whole range, not bunched near the start.
    EXPECT_GT(values.back(), size / 2);
    EXPECT_LT(values.front(), size / 2);
}

TEST(KeyedPermutation, KeyChangesTheOrder)
{
    const TKeyedPermutation a(1000, 1);
    const TKeyedPermutation b(1000, 2);
    int same = 0;
    for (std::uint64_t i = 0; i < 1000; ++i)
        same += a(i) == b(i) ? 1 : 0;
    EXPECT_LT(same, 20);
    int fixed = 0;
    for (std::uint64_t i = 0; i < 1000; ++i)
        fixed += a(i) == i ? 1 : 0;
    EXPECT_LT(fixed, 20);
}

} // namespace
} // namespace ondrel
