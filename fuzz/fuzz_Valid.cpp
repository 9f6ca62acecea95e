// The checker against a second, deliberately plain model of its rules. The card type, the number
// text, the expiry text and the local clock all come from the input; any difference between the
// two answers (the verdict, or the type and message of the error) is a finding. The model favours
// being easy to check by eye over speed: it builds the zero-padded digit string and walks it, and
// it counts days with the standard library's calendar instead of the engine's date arithmetic.
//
// Input: byte 0 the card type (any byte: values past the enumeration belong to no family),
// byte 1 the clock mode, bytes 2..10 the clock, byte 11 the length of the expiry text, then the
// expiry text, then the number text (the rest).
// Clock mode, low bit clear: bytes 2..10 give a local date and time directly. Low bit set: the
// clock stands at the expiry moment plus a signed millisecond offset (bytes 2..5, shifted right by
// byte 1 >> 3), so the fuzzer reaches the last millisecond of a month easily.
// Every input is also read at one millisecond before and at the expiry moment itself, so the
// boundary is tested whatever the input's clock.
// The batch check gets the number as the line reader hands it over, a view into a larger buffer:
// once followed by bytes drawn from the input (digits more often than not), once as the last bytes
// of a heap block of its exact size, where AddressSanitizer reports a read past the number.
#include "FuzzText.h"
#include "checker/BatchCheck.h"
#include "checker/Clock.h"
#include "checker/QxOndrel.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::int64_t kMsPerDay = 86400000;

class InputClock final : public ondrel::Clock
{
public:
    ondrel::LocalDateTime Local { 2026, 6, 15, 12, 0, 0, 0 };
    ondrel::LocalDateTime LocalNow() const override { return Local; }
    std::uint32_t UtcMillisecondsOfDay() const override { return 0; }
};

// ---- The model ----------------------------------------------------------------------------------

struct ModelError
{
    std::string Message;
};

// Blanks (code 32) in front; then an optional sign and decimal digits fitting 32 bits signed, or
// "$" and hexadecimal digits of at most 32 bits. Anything else is no integer.
std::int64_t ModelStrToInt(std::string_view piece)
{
    const ModelError notAnInteger { "'" + std::string(piece) + "' is not a valid integer value" };
    std::string_view rest = piece;
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    if (rest.empty())
        throw notAnInteger;
    if (rest.front() == '$') {
        rest.remove_prefix(1);
        if (rest.empty())
            throw notAnInteger;
        std::uint64_t value = 0;
        for (const char c : rest) {
            const std::string_view hex = "0123456789abcdef0123456789ABCDEF";
            const std::size_t at = hex.find(c);
            if (at == std::string_view::npos)
                throw notAnInteger;
            value = value * 16 + at % 16;
            if (value > 0xFFFFFFFFu)
                throw notAnInteger;
        }
        // 32 bits taken as a signed number: $FFFFFFFF is -1.
        return value > 0x7FFFFFFFu ? static_cast<std::int64_t>(value) - 0x100000000 : static_cast<std::int64_t>(value);
    }
    bool negative = false;
    if (rest.front() == '+' || rest.front() == '-') {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty())
        throw notAnInteger;
    std::int64_t value = 0;
    for (const char c : rest) {
        if (c < '0' || c > '9')
            throw notAnInteger;
        value = value * 10 + (c - '0');
        if (value > 2147483648)
            throw notAnInteger;
    }
    if (negative)
        value = -value;
    if (value > 2147483647)
        throw notAnInteger;
    return value;
}

bool CheckerLeapYear(std::int64_t year)
{
    if (year % 4 != 0)
        return false;
    if (year % 4000 == 0)
        return false;
    if (year % 100 != 0)
        return true;
    return year % 400 == 0;
}

// Days from 1970-01-01 by the standard calendar; the date must be a real one.
std::int64_t DayNumber(std::int64_t year, std::int64_t month, std::int64_t day)
{
    using namespace std::chrono;
    const year_month_day date { std::chrono::year(static_cast<int>(year)),
        std::chrono::month(static_cast<unsigned>(month)), std::chrono::day(static_cast<unsigned>(day)) };
    return sys_days(date).time_since_epoch().count();
}

bool IsRealDate(std::int64_t year, std::int64_t month, std::int64_t day)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    return std::chrono::year_month_day { std::chrono::year(static_cast<int>(year)),
        std::chrono::month(static_cast<unsigned>(month)), std::chrono::day(static_cast<unsigned>(day)) }
        .ok();
}

// The expiry moment in milliseconds from 1970-01-01 00:00 local time: the last day of the month at
// 23:59:59.000. Throws ModelError with the message the checker must raise.
std::int64_t ModelExpiry(std::string_view text)
{
    const std::int64_t month = ModelStrToInt(text.substr(0, 2));
    std::int64_t year = ModelStrToInt(text.size() > 3 ? text.substr(3, 4) : std::string_view());
    if (year >= 0 && year <= 99)
        year += 1900;
    std::int64_t lastDay = 31;
    if (month == 2)
        lastDay = CheckerLeapYear(year) ? 29 : 28;
    if (month == 4 || month == 6 || month == 9 || month == 11)
        lastDay = 30;
    if (!IsRealDate(year, month, lastDay))
        throw ModelError { "Invalid argument to date encode" };
    return DayNumber(year, month, lastDay) * kMsPerDay + (23 * 3600 + 59 * 60 + 59) * 1000;
}

bool ModelNumberPasses(std::uint8_t card, std::string_view text)
{
    std::string digits;
    for (const char c : text) {
        if (c >= '0' && c <= '9')
            digits += c;
    }
    if (digits.size() < 13)
        return false;
    while (digits.size() < 16)
        digits.insert(digits.begin(), '0');

    std::size_t first = 0;
    while (first < digits.size() && digits[first] == '0')
        ++first;
    if (first == digits.size())
        first = 0; // all zeros: "0" at the first position
    const char leading = digits[first];
    const bool hasNext = first + 1 < digits.size();

    bool familyOk = false;
    switch (card) {
    case 0: // Amex
    case 1: // Optima
        familyOk = leading == '3' && hasNext && digits[first + 1] == '7';
        break;
    case 2: // Visa
        familyOk = leading == '4';
        break;
    case 3: // MasterCard
    case 4: // EuroCard
        familyOk = leading == '5';
        break;
    case 5: // Discover
    case 6: // Novous
        familyOk = leading == '6';
        break;
    default: // no family
        break;
    }
    if (!familyOk)
        return false;

    const std::string_view weights = "2121212121212121";
    int sum = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        int product = (digits[i] - '0') * (weights[i] - '0');
        if (product > 9)
            product -= 9;
        sum += product;
    }
    return sum % 10 == 0;
}

std::int64_t MomentOf(const ondrel::LocalDateTime& t)
{
    return DayNumber(t.Year, t.Month, t.Day) * kMsPerDay + t.Hour * 3600000LL + t.Minute * 60000LL + t.Second * 1000LL
        + t.Millisecond;
}

std::optional<ondrel::LocalDateTime> LocalAt(std::int64_t moment)
{
    using namespace std::chrono;
    const std::int64_t dayNumber = moment >= 0 ? moment / kMsPerDay : -((-moment + kMsPerDay - 1) / kMsPerDay);
    const std::int64_t ms = moment - dayNumber * kMsPerDay;
    const year_month_day date { sys_days { days { dayNumber } } };
    const int year = static_cast<int>(date.year());
    if (year < 1 || year > 9999)
        return std::nullopt;
    return ondrel::LocalDateTime { year, static_cast<int>(static_cast<unsigned>(date.month())),
        static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(ms / 3600000),
        static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000) };
}

// ---- Comparing ----------------------------------------------------------------------------------

struct Answer
{
    enum Kind { Verdict, ConvertError, OtherError } What = Verdict;
    ondrel::TCardValidity Validity = ondrel::cvInvalid;
    std::string Message;

    bool operator==(const Answer& other) const
    {
        if (What != other.What)
            return false;
        if (What == Verdict)
            return Validity == other.Validity;
        // The checker's what() ends at a NUL byte, so compare up to the first one.
        return std::string_view(Message.c_str()) == std::string_view(other.Message.c_str());
    }
};

Answer ModelAnswer(std::uint8_t card, std::string_view number, std::string_view expiry, std::int64_t now)
{
    std::int64_t expiryMoment = 0;
    try {
        expiryMoment = ModelExpiry(expiry);
    } catch (const ModelError& e) {
        return { Answer::ConvertError, ondrel::cvInvalid, e.Message };
    }
    if (!ModelNumberPasses(card, number))
        return { Answer::Verdict, ondrel::cvInvalid, {} };
    return { Answer::Verdict, now < expiryMoment ? ondrel::cvValid : ondrel::cvExpired, {} };
}

Answer CheckerAnswer(ondrel::TQxOndrel& checker)
{
    try {
        return { Answer::Verdict, checker.Valid(), {} };
    } catch (const ondrel::EConvertError& e) {
        return { Answer::ConvertError, ondrel::cvInvalid, e.what() };
    } catch (const std::exception& e) {
        return { Answer::OtherError, ondrel::cvInvalid, e.what() };
    } catch (...) {
        return { Answer::OtherError, ondrel::cvInvalid, "(not a std::exception)" };
    }
}

void PrintText(const char* label, std::string_view text)
{
    std::fprintf(stderr, "  %s (%zu bytes): \"", label, text.size());
    ondrel::fuzz::PrintEscaped(text);
    std::fprintf(stderr, text.size() > 200 ? "\"...\n" : "\"\n");
}

void PrintAnswer(const char* label, const Answer& answer)
{
    static const char* const verdicts[] = { "cvValid", "cvInvalid", "cvExpired" };
    if (answer.What == Answer::Verdict)
        std::fprintf(stderr, "  %s: %s\n", label,
            answer.Validity <= ondrel::cvExpired ? verdicts[answer.Validity] : "(out of range)");
    else
        std::fprintf(stderr, "  %s: %s \"%s\"\n", label,
            answer.What == Answer::ConvertError ? "EConvertError" : "other exception", answer.Message.c_str());
}

void Report(const char* who, const Answer& engine, const Answer& model, std::uint8_t card, std::string_view number,
    std::string_view expiry, const ondrel::LocalDateTime& at)
{
    if (engine == model)
        return;
    std::fprintf(stderr, "fuzz_Valid: the %s and the model disagree\n  card type: %u\n", who, card);
    PrintText("number", number);
    PrintText("expiry", expiry);
    std::fprintf(stderr, "  local clock: %04d-%02d-%02d %02d:%02d:%02d.%03d\n", at.Year, at.Month, at.Day, at.Hour,
        at.Minute, at.Second, at.Millisecond);
    PrintAnswer("engine", engine);
    PrintAnswer("model ", model);
    std::abort();
}

void Compare(ondrel::TQxOndrel& checker, InputClock& clock, const ondrel::LocalDateTime& at, std::uint8_t card,
    std::string_view number, std::string_view expiry)
{
    clock.Local = at;
    Report(
        "checker", CheckerAnswer(checker), ModelAnswer(card, number, expiry, MomentOf(at)), card, number, expiry, at);
}

// The batch check's clock: a UTC instant, and local time as UTC plus an offset that depends only
// on the UTC second (one value before a switch second, another from it on), as the batch check
// assumes of the system's rules.
class InputTimeSource final : public ondrel::TimeSource
{
public:
    std::int64_t UtcMillisecond = 0; // since 1970-01-01 00:00:00.000 UTC
    std::int64_t SwitchSecond = 0;
    std::int64_t OffsetBefore = 0; // seconds
    std::int64_t OffsetFrom = 0;

    Instant UtcNow() const override
    {
        const std::int64_t second = FloorDiv(UtcMillisecond, 1000);
        return { second, static_cast<std::uint32_t>(UtcMillisecond - second * 1000) };
    }

    ondrel::LocalDateTime ToLocal(std::int64_t second) const override
    {
        return LocalAt((second + Offset(second)) * 1000).value_or(ondrel::LocalDateTime { 1, 1, 1, 0, 0, 0, 0 });
    }

    std::int64_t Offset(std::int64_t second) const { return second < SwitchSecond ? OffsetBefore : OffsetFrom; }

    // The local moment the batch check should see now, in the model's milliseconds.
    std::int64_t LocalMoment() const { return UtcMillisecond + Offset(FloorDiv(UtcMillisecond, 1000)) * 1000; }

    static std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
};

// The batch check, made once and read at each of the local moments in turn, the UTC instant being
// the moment less the offset of the time before the switch; where the offset changes, the local
// moment it really sees is what the model is asked about.
void CompareBatch(std::uint8_t card, std::string_view number, std::string_view expiry, const std::int64_t (&moments)[5],
    std::size_t count, std::uint8_t offsets)
{
    static const std::int64_t kHours[4] = { 0, 0, 3600, -3600 };
    InputTimeSource time;
    time.OffsetBefore = kHours[offsets & 3];
    time.OffsetFrom = kHours[offsets >> 2 & 3];
    time.SwitchSecond = InputTimeSource::FloorDiv(moments[count > 2 ? 2 : 0], 1000) - time.OffsetBefore;

    std::optional<ondrel::TBatchCheck> batch;
    Answer made;
    try {
        batch.emplace(static_cast<ondrel::TCardType>(card), expiry, time);
    } catch (const ondrel::EConvertError& e) {
        made = { Answer::ConvertError, ondrel::cvInvalid, e.what() };
    } catch (const std::exception& e) {
        made = { Answer::OtherError, ondrel::cvInvalid, e.what() };
    }
    for (std::size_t i = 0; i < count; ++i) {
        time.UtcMillisecond = moments[i] - time.OffsetBefore * 1000;
        const std::optional<ondrel::LocalDateTime> local = LocalAt(time.LocalMoment());
        if (!local)
            continue;
        Answer engine = made;
        if (batch) {
            try {
                engine = { Answer::Verdict, batch->Valid(number), {} };
            } catch (const std::exception& e) {
                engine = { Answer::OtherError, ondrel::cvInvalid, e.what() };
            }
        }
        Report(
            "batch check", engine, ModelAnswer(card, number, expiry, time.LocalMoment()), card, number, expiry, *local);
    }
}

// Bytes to follow the number in its buffer: from a small generator seeded with the whole input,
// half of them digits, since a digit read past the number is what would change an answer.
std::string BytesAfter(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t state = 0xCBF29CE484222325u;
    for (std::size_t i = 0; i < size; ++i)
        state = (state ^ data[i]) * 0x100000001B3u;
    std::string bytes;
    for (int i = 0; i < 32; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes += (state & 1) ? static_cast<char>('0' + (state >> 8) % 10) : static_cast<char>(state >> 16);
    }
    return bytes;
}

// A new checker: Amex, number "0", and the clock's month and year as "mm" + separator + "yyyy"
// (the separator is the locale's, which the checker never reads). Before 1899-12-30 "now" is a
// negative day number plus the time of day, and the date format takes the integer part of that sum
// as the day, so a moment after midnight there reads as the following day.
void CheckDefaults(const ondrel::TQxOndrel& checker, const ondrel::LocalDateTime& at)
{
    const std::string& text = checker.ExpirationDate();
    const std::int64_t msOfDay = MomentOf(at) - DayNumber(at.Year, at.Month, at.Day) * kMsPerDay;
    const bool beforeDayZero = DayNumber(at.Year, at.Month, at.Day) < DayNumber(1899, 12, 30);
    const ondrel::LocalDateTime shown
        = beforeDayZero && msOfDay > 0 ? LocalAt(MomentOf(at) - msOfDay + kMsPerDay).value_or(at) : at;
    char month[3];
    char year[5];
    std::snprintf(month, sizeof month, "%02d", shown.Month);
    std::snprintf(year, sizeof year, "%04d", shown.Year);
    if (checker.Card() != ondrel::ccAmex || checker.CardNumber() != "0" || checker.Author().empty() || text.size() != 7
        || text.substr(0, 2) != month || text.substr(3) != year) {
        std::fprintf(stderr, "fuzz_Valid: a new checker's properties are not the defaults\n");
        PrintText("expiry", text);
        std::fprintf(stderr, "  local clock: %04d-%02d-%02d\n", at.Year, at.Month, at.Day);
        std::abort();
    }
}

ondrel::LocalDateTime AbsoluteClock(const std::uint8_t* b)
{
    const int year = 1 + (b[0] | b[1] << 8) % 9999;
    const int month = 1 + b[2] % 12;
    int length = 31;
    while (!IsRealDate(year, month, length))
        --length;
    return { year, month, 1 + b[3] % length, b[4] % 24, b[5] % 60, b[6] % 60, (b[7] | b[8] << 8) % 1000 };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static InputClock clock;
    static const ondrel::ScopedClock use(clock);
    constexpr std::size_t kHeader = 12;
    if (size < kHeader)
        return 0;
    const std::uint8_t card = data[0];
    const std::uint8_t mode = data[1];
    const std::size_t expiryLength = std::min<std::size_t>(data[11], size - kHeader);
    const std::string expiry(reinterpret_cast<const char*>(data + kHeader), expiryLength);
    const std::string number(
        reinterpret_cast<const char*>(data + kHeader + expiryLength), size - kHeader - expiryLength);

    std::optional<std::int64_t> expiryMoment;
    try {
        expiryMoment = ModelExpiry(expiry);
    } catch (const ModelError&) { }

    std::optional<ondrel::LocalDateTime> at;
    if ((mode & 1) && expiryMoment) {
        const auto raw = static_cast<std::int32_t>(static_cast<std::uint32_t>(data[2] | data[3] << 8 | data[4] << 16)
            | static_cast<std::uint32_t>(data[5]) << 24);
        at = LocalAt(*expiryMoment + (raw >> (mode >> 3)));
    }
    if (!at)
        at = AbsoluteClock(data + 2);

    clock.Local = *at; // the checker's default expiry text comes from the clock
    ondrel::TQxOndrel checker;
    CheckDefaults(checker, *at);
    checker.SetCard(static_cast<ondrel::TCardType>(card));
    checker.SetCardNumber(number);
    checker.SetExpirationDate(expiry);
    Compare(checker, clock, *at, card, number, expiry);
    if (expiryMoment) {
        // The same checker again, one millisecond before the end and at the end: nothing may carry
        // over from the read before.
        if (const auto before = LocalAt(*expiryMoment - 1))
            Compare(checker, clock, *before, card, number, expiry);
        if (const auto end = LocalAt(*expiryMoment))
            Compare(checker, clock, *end, card, number, expiry);
    }
    // The batch check at the same moments, then back to the first two: its clock may go back too.
    std::int64_t moments[5] = { MomentOf(*at), 0, 0, 0, 0 };
    std::size_t count = 1;
    if (expiryMoment) {
        moments[count++] = *expiryMoment - 1;
        moments[count++] = *expiryMoment;
        moments[count++] = *expiryMoment - 1;
        moments[count++] = MomentOf(*at);
    }
    CompareBatch(card, number, expiry, moments, count, data[10]);
    const std::string buffered = number + BytesAfter(data, size);
    CompareBatch(card, std::string_view(buffered).substr(0, number.size()), expiry, moments, count, data[10]);
    const std::unique_ptr<char[]> exact(new char[number.size()]);
    std::copy(number.begin(), number.end(), exact.get());
    CompareBatch(card, std::string_view(exact.get(), number.size()), expiry, moments, count, data[10]);

    if (checker.Card() != card || checker.CardNumber() != number || checker.ExpirationDate() != expiry) {
        std::fprintf(stderr, "fuzz_Valid: reading Valid changed a property\n");
        std::abort();
    }
    return 0;
}
