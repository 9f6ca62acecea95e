// A clock the engine tests control: a fixed local moment for the expiry test and a UTC
// millisecond of day for the generator's seed, optionally advancing by a step on every read.
#pragma once

#include "checker/Clock.h"

#include <cstdint>

namespace ondrel::test {

class FakeClock final : public Clock
{
public:
    LocalDateTime Local { 2026, 6, 15, 12, 0, 0, 0 };
    // Without a step every reseed sees the same millisecond, so every candidate is the same number.
    mutable std::uint32_t Utc = 0;
    std::uint32_t UtcStep = 1;
    mutable int LocalReads = 0;
    mutable int UtcReads = 0;

    LocalDateTime LocalNow() const override
    {
        ++LocalReads;
        return Local;
    }

    std::uint32_t UtcMillisecondsOfDay() const override
    {
        ++UtcReads;
        const std::uint32_t now = Utc;
        Utc = (Utc + UtcStep) % 86400000u;
        return now;
    }
};

inline LocalDateTime At(
    int year, int month, int day, int hour = 12, int minute = 0, int second = 0, int millisecond = 0)
{
    return LocalDateTime { year, month, day, hour, minute, second, millisecond };
}

} // namespace ondrel::test
