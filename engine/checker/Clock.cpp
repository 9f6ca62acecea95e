#include "checker/Clock.h"

#include <ctime>

namespace ondrel {

namespace {

class SystemClock final : public Clock
{
public:
    LocalDateTime LocalNow() const override
    {
        timespec ts {};
        clock_gettime(CLOCK_REALTIME, &ts);
        std::tm local {};
        localtime_r(&ts.tv_sec, &local);
        return LocalDateTime { local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
            local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000) };
    }

    std::uint32_t UtcMillisecondsOfDay() const override
    {
        timespec ts {};
        clock_gettime(CLOCK_REALTIME, &ts);
        const auto secondOfDay = static_cast<std::uint32_t>(ts.tv_sec % 86400);
        return secondOfDay * 1000u + static_cast<std::uint32_t>(ts.tv_nsec / 1000000);
    }
};

const SystemClock systemClock;
const Clock* current = &systemClock;

} // namespace

const Clock& CurrentClock()
{
    return *current;
}

void SetClock(const Clock* clock)
{
    current = clock ? clock : &systemClock;
}

ScopedClock::ScopedClock(const Clock& clock) : m_previous(current)
{
    current = &clock;
}

ScopedClock::~ScopedClock()
{
    current = m_previous;
}

} // namespace ondrel
