// The one place where the engine reads the wall clock: local date-time for the
// expiry test and the UTC time of day that seeds the random generator.
// Tests install a fixed clock so boundaries can be hit exactly, without sleeping.
#pragma once

#include <cstdint>

namespace ondrel {

struct LocalDateTime
{
    int Year = 0; // 1..9999
    int Month = 0; // 1..12
    int Day = 0; // 1..31
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;
};

class Clock
{
public:
    virtual ~Clock() = default;
    virtual LocalDateTime LocalNow() const = 0;
    // Milliseconds since 00:00:00.000 UTC of the current day, below 86400000.
    virtual std::uint32_t UtcMillisecondsOfDay() const = 0;
};

// The clock in force: the system clock unless a test installed another one.
const Clock& CurrentClock();

// Installs `clock` (not owned) as the clock in force; nullptr restores the system clock.
void SetClock(const Clock* clock);

// Installs a clock for the lifetime of the guard and restores the previous one afterwards.
class ScopedClock
{
public:
    explicit ScopedClock(const Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    const Clock* m_previous;
};

} // namespace ondrel
