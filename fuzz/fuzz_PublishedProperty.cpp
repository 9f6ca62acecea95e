// A stored window description can name any property with any value. SetPublishedProperty must
// either set that one property to that value, accept and drop it (Author, Valid), or raise
// EReadError and change nothing; no other exception, and never a change to another property.
// Names and enumeration values that match a known one only when letter case is ignored may be
// taken either way (stored descriptions are often read without regard to case); whichever way,
// the same rules hold.
//
// Input: byte 0 the length of the name, then the name, then the value (the rest).
#include "checker/QxOndrel.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct Snapshot
{
    std::string Author;
    ondrel::TCardType Card;
    std::string CardNumber;
    std::string ExpirationDate;
    std::string Name;

    explicit Snapshot(const ondrel::TQxOndrel& c)
        : Author(c.Author())
        , Card(c.Card())
        , CardNumber(c.CardNumber())
        , ExpirationDate(c.ExpirationDate())
        , Name(c.Name())
    { }

    bool operator==(const Snapshot&) const = default;
};

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

constexpr std::array<std::string_view, 7> kCards
    = { "ccAmex", "ccOptima", "ccVisa", "ccMasterCard", "ccEuroCard", "ccDiscover", "ccNovous" };
constexpr std::array<std::string_view, 3> kValidities = { "cvValid", "cvInvalid", "cvExpired" };

// Index in `names` of the value, exactly (exact = true) or only when case is ignored; -1 if none.
template<std::size_t N> int Find(const std::array<std::string_view, N>& names, std::string_view value, bool& exact)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == value) {
            exact = true;
            return static_cast<int>(i);
        }
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (SameIgnoringCase(names[i], value)) {
            exact = false;
            return static_cast<int>(i);
        }
    }
    return -1;
}

[[noreturn]] void Fail(const char* what, std::string_view name)
{
    std::fprintf(stderr, "fuzz_PublishedProperty: %s (name of %zu bytes: \"%.*s\")\n", what, name.size(),
        static_cast<int>(name.size() > 60 ? 60 : name.size()), name.data());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t nameLength = data[0] <= size - 1 ? data[0] : size - 1;
    const std::string_view name(reinterpret_cast<const char*>(data + 1), nameLength);
    const std::string_view value(reinterpret_cast<const char*>(data + 1 + nameLength), size - 1 - nameLength);

    ondrel::TQxOndrel checker;
    checker.SetCardNumber("4111111111111111");
    checker.SetExpirationDate("12/2030");
    checker.SetName("CardVer");
    checker.SetCard(ondrel::ccDiscover);
    const Snapshot before(checker);

    // What the description says: the five published properties with a proper value must be taken.
    static constexpr std::array<std::string_view, 6> kProperties
        = { "Author", "Card", "CardNumber", "ExpirationDate", "Valid", "Name" };
    bool exactName = false;
    const int property = Find(kProperties, name, exactName);
    bool exactValue = true;
    const int card = property == 1 ? Find(kCards, value, exactValue) : -1;
    const int validity = property == 4 ? Find(kValidities, value, exactValue) : -1;
    const bool mustTake = exactName && exactValue && property >= 0 && property <= 4 && (property != 1 || card >= 0)
        && (property != 4 || validity >= 0);

    bool raised = false;
    try {
        checker.SetPublishedProperty(name, value);
    } catch (const ondrel::EReadError& e) {
        raised = true;
        if (std::string_view(e.what()).empty())
            Fail("EReadError without a message", name);
    } catch (...) {
        Fail("SetPublishedProperty raised something other than EReadError", name);
    }
    const Snapshot after(checker);
    if (raised) {
        if (mustTake)
            Fail("a published property with a proper value was refused", name);
        if (after != before)
            Fail("a refused property still changed the checker", name);
        return 0;
    }

    // Taken: exactly the named property holds the value, or nothing changed for Author and Valid.
    Snapshot expected = before;
    switch (property) {
    case 0: // Author: accepted and dropped
        break;
    case 1:
        if (card < 0)
            Fail("Card took a value that names no card type", name);
        expected.Card = static_cast<ondrel::TCardType>(card);
        break;
    case 2:
        expected.CardNumber = std::string(value);
        break;
    case 3:
        expected.ExpirationDate = std::string(value);
        break;
    case 4: // Valid: accepted and dropped, but only a validity's name
        if (validity < 0)
            Fail("Valid took a value that names no validity", name);
        break;
    case 5:
        expected.Name = std::string(value);
        break;
    default:
        Fail("an unknown property name was taken", name);
    }
    if (after != expected)
        Fail("the property taken does not hold the value given, or another property changed", name);
    return 0;
}
