// The card check for many numbers in a row with one card family and one expiry text, as the
// command-line tool's check runs it. Each answer is the one the card checker's Valid gives for
// that number at the moment it is asked; only what cannot change during the run is worked out once.
#pragma once

#include "checker/Clock.h"
#include "checker/QxOndrel.h"

#include <cstdint>
#include <string_view>

namespace ondrel {

// The wall clock as the batch check reads it: the UTC instant to the millisecond, and the local
// date and time of a whole UTC second. Local time is taken per whole second because the offset
// from UTC changes only at one.
class TimeSource
{
public:
    struct Instant
    {
        std::int64_t Second = 0; // since 1970-01-01 00:00:00 UTC
        std::uint32_t Millisecond = 0; // within that second, below 1000
    };

    virtual ~TimeSource() = default;
    virtual Instant UtcNow() const = 0;
    // The Millisecond of the result is not used.
    virtual LocalDateTime ToLocal(std::int64_t second) const = 0;
};

// The system's real-time clock and local time rules, read the way the system clock of Clock.h
// reads them.
const TimeSource& SystemTimeSource();

class TBatchCheck
{
public:
    // Converts the expiry text as every read of the checker's Valid would, raising the same
    // EConvertError for a text that is no date.
    TBatchCheck(TCardType card, std::string_view expiry, const TimeSource& time = SystemTimeSource());

    // The checker's answer for number now: the clock is read for every number that passes the
    // number check, and never for one that fails it.
    TCardValidity Valid(std::string_view number)
    {
        if (!CheckNumber(number))
            return cvInvalid;
        return LocalNow() < m_expiry ? cvValid : cvExpired;
    }

    // The number rules alone: digits kept, at least 13 of them, the family's first significant
    // digit, and the check-digit sum over the first 16 digits padded with zeros in front.
    bool CheckNumber(std::string_view number) const;

    TDateTime Expiry() const { return m_expiry; }

    // The local date and time now, as the run-time Now gives it from the system clock.
    TDateTime LocalNow();

private:
    TCardType m_card;
    TDateTime m_expiry;
    const TimeSource& m_time;
    // The local conversion of the last UTC second read.
    bool m_haveSecond = false;
    std::int64_t m_second = 0;
    TDateTime m_localDay = 0.0;
    std::uint32_t m_localMillisecondOfDay = 0;
};

} // namespace ondrel
