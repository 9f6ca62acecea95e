// Arbitrary card type, number text and expiry text into the checker: every read of Valid must
// answer one of the three values or raise EConvertError, and leave the properties as they were.
// Input: byte 0 the card type (any byte, so also types outside the enumeration), byte 1 the
// length of the expiry text, then the expiry text, then the number text.
#include "Clock.h"
#include "QxOndrel.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A fixed local moment keeps runs reproducible; the fuzzer's input decides the rest.
class FixedClock final : public ondrel::Clock
{
public:
    ondrel::LocalDateTime LocalNow() const override { return { 2026, 6, 15, 12, 0, 0, 0 }; }
    std::uint32_t UtcMillisecondsOfDay() const override { return 43200000; }
};

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz_Valid: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const FixedClock clock;
    static const ondrel::ScopedClock use(clock);
    if (size < 2)
        return 0;
    const auto card = static_cast<ondrel::TCardType>(data[0]);
    const std::size_t expiryLength = data[1] <= size - 2 ? data[1] : size - 2;
    const std::string expiry(reinterpret_cast<const char*>(data + 2), expiryLength);
    const std::string number(reinterpret_cast<const char*>(data + 2 + expiryLength), size - 2 - expiryLength);

    ondrel::TQxOndrel checker;
    checker.SetCard(card);
    checker.SetCardNumber(number);
    checker.SetExpirationDate(expiry);
    try {
        const ondrel::TCardValidity answer = checker.Valid();
        if (answer != ondrel::cvValid && answer != ondrel::cvInvalid && answer != ondrel::cvExpired)
            Fail("Valid answered a value outside the enumeration");
        // Fewer than 13 digits can never pass.
        std::size_t digits = 0;
        for (const char c : number)
            digits += c >= '0' && c <= '9';
        if (digits < 13 && answer != ondrel::cvInvalid)
            Fail("a number of fewer than 13 digits passed");
    } catch (const ondrel::EConvertError& e) {
        // what() stops at a NUL byte, so the message is checked only for texts without one.
        const std::string message = e.what();
        if (expiry.find('\0') == std::string::npos && message != "Invalid argument to date encode"
            && message.find("' is not a valid integer value") == std::string::npos)
            Fail("EConvertError with an unexpected message");
    } catch (...) {
        Fail("Valid raised something other than EConvertError");
    }
    if (checker.Card() != card || checker.CardNumber() != number || checker.ExpirationDate() != expiry)
        Fail("reading Valid changed a property");
    return 0;
}
