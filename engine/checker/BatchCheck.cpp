#include "checker/BatchCheck.h"

#include <array>
#include <cstring>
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

// A digit's contribution at weight 2, with 9 taken off a product above 9.
constexpr std::array<unsigned, 10> kDoubled = { 0, 2, 4, 6, 8, 1, 3, 5, 7, 9 };

// Whether 8 bytes are all ASCII digits: every high nibble 3, and no low nibble above 9 (adding 6
// would carry into the high nibble).
bool EightDigits(const unsigned char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u;
    constexpr std::uint64_t kThrees = 0x3030303030303030u;
    constexpr std::uint64_t kSixes = 0x0606060606060606u;
    return (word & kHigh) == kThrees && ((word + kSixes) & kHigh) == kThrees;
}

// Whether a text of 13 to 24 bytes is digits only, in three overlapping 8-byte steps.
bool AllDigits13To24(const unsigned char* text, std::size_t size)
{
    return EightDigits(text) && EightDigits(text + 8) && EightDigits(text + size - 8);
}

// The family rule on the first significant digit and the digit after it (-1: none).
bool FamilyAccepts(TCardType card, unsigned first, int follower)
{
    switch (card) {
    case ccAmex:
    case ccOptima:
        return first == 3 && follower == 7;
    case ccVisa:
        return first == 4;
    case ccMasterCard:
    case ccEuroCard:
        return first == 5;
    case ccDiscover:
    case ccNovous:
        return first == 6;
    default:
        return false;
    }
}

// The rules over the whole text, in one pass that keeps only what they look at and stops after
// the 16th digit (or the follower of a later first significant digit).
bool CheckNumberAnyLength(TCardType card, std::string_view number)
{
    const char* p = number.data();
    const char* const end = p + number.size();

    // Leading zeros add nothing to the sum and are skipped by the family rule; only their count
    // matters.
    std::size_t count = 0;
    unsigned first = 0;
    for (; p != end; ++p) {
        const unsigned digit = static_cast<unsigned char>(*p) - unsigned { '0' };
        if (digit > 9)
            continue;
        ++count;
        if (digit != 0) {
            first = digit;
            ++p;
            break;
        }
    }
    if (first == 0)
        return false; // no digit but zeros: no family begins with 0

    // Where a digit stands in the zero-padded string, and so its weight, depends on how many
    // digits there are, which is known only at the end. Both sums are kept: evenSum weighs the
    // digits at even indexes (from 0) by 2, oddSum those at odd indexes. Only the first 16 digits
    // enter the sum.
    unsigned evenSum = 0;
    unsigned oddSum = 0;
    const auto add = [&](std::size_t index, unsigned digit) {
        if (index >= 16)
            return;
        if (index % 2 == 0) {
            evenSum += kDoubled[digit];
            oddSum += digit;
        } else {
            evenSum += digit;
            oddSum += kDoubled[digit];
        }
    };
    add(count - 1, first);

    // The digit after the first significant one decides the two-digit families' beginning; there
    // is none when the first significant digit is the last.
    int follower = -1;
    for (; p != end; ++p) {
        const unsigned digit = static_cast<unsigned char>(*p) - unsigned { '0' };
        if (digit > 9)
            continue;
        follower = static_cast<int>(digit);
        add(count, digit);
        ++count;
        ++p;
        break;
    }
    // 16 digits are also enough for the length rule, so the scan stops there.
    for (; p != end && count < 16; ++p) {
        const unsigned digit = static_cast<unsigned char>(*p) - unsigned { '0' };
        if (digit > 9)
            continue;
        add(count, digit);
        ++count;
    }
    if (count < 13)
        return false;

    if (!FamilyAccepts(card, first, follower))
        return false;

    // Padding to 16 puts (16 - count) zeros in front: the first digit then stands at an even
    // position, weight 2, exactly when that number is even.
    const std::size_t pad = count < 16 ? 16 - count : 0;
    const unsigned sum = pad % 2 == 0 ? evenSum : oddSum;
    return sum % 10 == 0;
}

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
    // Fewer than 13 characters cannot hold 13 digits.
    if (number.size() < 13)
        return false;
    // Most texts are a plain run of 13 to 19 digits. For those, telling that they are takes three
    // 8-byte steps, and every digit's weight is known before it is read, so the sum is
    // straight-line code with no branch on each byte. Anything else (blanks, dashes, a long text)
    // takes the rules over the whole text.
    const auto* text = reinterpret_cast<const unsigned char*>(number.data());
    const std::size_t size = number.size();
    if (size > 24 || !AllDigits13To24(text, size))
        return CheckNumberAnyLength(m_card, number);

    std::size_t significant = 0;
    while (significant < size && text[significant] == '0')
        ++significant;
    // The first significant digit as the 16th or later: rare, and the follower lies beyond.
    if (significant >= 15)
        return CheckNumberAnyLength(m_card, number);
    const int follower = significant + 1 < size ? text[significant + 1] - '0' : -1;
    if (!FamilyAccepts(m_card, text[significant] - unsigned { '0' }, follower))
        return false;

    // The first 16 digits padded to 16 with zeros in front, then the weights 2,1,2,1,... from
    // the left, in straight-line code.
    const std::size_t used = size < 16 ? size : 16;
    std::array<unsigned char, 16> padded;
    padded.fill('0');
    std::memcpy(padded.data() + (16 - used), text, used);
    unsigned sum = 0;
    for (std::size_t i = 0; i < 16; i += 2)
        sum += kDoubled[padded[i] - unsigned { '0' }] + (padded[i + 1] - unsigned { '0' });
    return sum % 10 == 0;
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
