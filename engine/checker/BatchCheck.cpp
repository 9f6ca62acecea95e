#include "checker/BatchCheck.h"

#include <ctime>

namespace ondrel {

namespace {

class SystemTime final : public TimeSource
{
public:
    Instant UtcNow() const override
    {
        // The precise clock, not the coarse one: the coarse clock lags by up to a few milliseconds,
        // and the answer at the end of the expiry month must be right to the millisecond.
        timespec ts {};
        clock_gettime(CLOCK_REALTIME, &ts);
        return Instant { static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec / 1000000) };
    }

    LocalDateTime ToLocal(std::int64_t second) const override
    {
        const auto t = static_cast<std::time_t>(second);
        std::tm local {};
        localtime_r(&t, &local);
        return LocalDateTime { local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
            local.tm_sec, 0 };
    }
};

const SystemTime systemTime;

} // namespace

const TimeSource& SystemTimeSource()
{
    return systemTime;
}

TBatchCheck::TBatchCheck(TCardType card, std::string_view expiry, const TimeSource& time)
    : m_card(card), m_expiry(TQxOndrel::ExpiryMoment(expiry)), m_time(time)
{ }

bool TBatchCheck::CheckNumber(std::string_view number) const
{
    return CheckerNumberPasses(m_card, number);
}

TDateTime TBatchCheck::LocalNow()
{
    const TimeSource::Instant now = m_time.UtcNow();
    if (!m_haveSecond || now.Second != m_second) {
        const LocalDateTime t = m_time.ToLocal(now.Second);
        // The same conversions, and so the same errors, as the run-time Now: a leap second's
        // 23:59:60 is refused by the time encoding there too.
        const TDateTime day = EncodeDate(
            static_cast<std::uint16_t>(t.Year), static_cast<std::uint16_t>(t.Month), static_cast<std::uint16_t>(t.Day));
        (void)EncodeTime(static_cast<std::uint16_t>(t.Hour), static_cast<std::uint16_t>(t.Minute),
            static_cast<std::uint16_t>(t.Second), 0);
        m_localDay = day;
        m_localMillisecondOfDay = static_cast<std::uint32_t>(t.Hour) * 3600000u
            + static_cast<std::uint32_t>(t.Minute) * 60000u + static_cast<std::uint32_t>(t.Second) * 1000u;
        m_second = now.Second;
        m_haveSecond = true;
    }
    // Summed as the run-time Now sums the date and the time of day, so the value is the same
    // to the last bit.
    return m_localDay + static_cast<TDateTime>(m_localMillisecondOfDay + now.Millisecond) / 86400000.0;
}

} // namespace ondrel
