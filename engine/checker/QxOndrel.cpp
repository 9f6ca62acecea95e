#include "checker/QxOndrel.h"

#include "cards/CardNumber.h"

#include <array>

namespace ondrel {

namespace {

constexpr const char* kCredit = "TQxOndrel card checker by the Ondrel developers, Tessary, December 2026";

constexpr std::array<const char*, 7> kCardTypeNames
    = { "ccAmex", "ccOptima", "ccVisa", "ccMasterCard", "ccEuroCard", "ccDiscover", "ccNovous" };
constexpr std::array<const char*, 3> kValidityNames = { "cvValid", "cvInvalid", "cvExpired" };

// Padding with zeros in front changes neither the first significant digit nor its follower, so
// the family rule reads them from the digits as they are.
bool FamilyAccepts(TCardType card, int first, int follower)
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

} // namespace

bool CheckerNumberPasses(TCardType card, std::string_view number)
{
    // Fewer bytes cannot hold 13 digits.
    if (number.size() < 13)
        return false;
    const TNumberDigits digits = ReadDigits(number, TSeparators::None);
    if (digits.Count < 13 || !FamilyAccepts(card, digits.FirstSignificant, digits.Follower))
        return false;
    // The zeros in front add nothing to the sum, and padding to 16 puts the last of the first 16
    // digits at the 16th place, which the sum does not double: their plain Luhn check.
    return LuhnValid(digits.Leading().substr(0, 16));
}

const char* CardTypeName(TCardType card)
{
    return card < kCardTypeNames.size() ? kCardTypeNames[card] : "";
}

TQxOndrel::TQxOndrel() : m_author(kCredit), m_cardNumber("0")
{
    m_card = ccAmex;
    m_expirationDate = FormatDateTime("mm/yyyy", Now());
}

void TQxOndrel::SetPublishedProperty(std::string_view name, std::string_view value)
{
    if (name == "Author") {
        SetAuthor(value);
    } else if (name == "Card") {
        for (std::size_t i = 0; i < kCardTypeNames.size(); ++i) {
            if (value == kCardTypeNames[i]) {
                SetCard(static_cast<TCardType>(i));
                return;
            }
        }
        throw EReadError("Invalid property value");
    } else if (name == "CardNumber") {
        SetCardNumber(value);
    } else if (name == "ExpirationDate") {
        SetExpirationDate(value);
    } else if (name == "Valid") {
        for (std::size_t i = 0; i < kValidityNames.size(); ++i) {
            if (value == kValidityNames[i]) {
                SetValid(static_cast<TCardValidity>(i));
                return;
            }
        }
        throw EReadError("Invalid property value");
    } else if (name == "Name") {
        SetName(value);
    } else {
        throw EReadError("Property " + std::string(name) + " does not exist");
    }
}

TCardValidity TQxOndrel::Valid()
{
    // The expiry goes first, so a malformed expiry text raises whatever the number is.
    CalcExpiry();
    if (!CheckNumber())
        return cvInvalid;
    return NotExpired() ? cvValid : cvExpired;
}

bool TQxOndrel::CheckNumber() const
{
    return CheckerNumberPasses(m_card, m_cardNumber);
}

void TQxOndrel::CalcExpiry()
{
    m_expiry = ExpiryMoment(m_expirationDate);
}

TDateTime TQxOndrel::ExpiryMoment(std::string_view text)
{
    const std::int32_t month = StrToInt(text.substr(0, 2));
    std::int32_t year = StrToInt(text.size() > 3 ? text.substr(3, 4) : std::string_view());
    if (year >= 0 && year <= 99)
        year += 1900;

    std::uint16_t lastDay = 31;
    switch (month) {
    case 2:
        lastDay = IsLeap(year) ? 29 : 28;
        break;
    case 4:
    case 6:
    case 9:
    case 11:
        lastDay = 30;
        break;
    default:
        break;
    }
    // The date encoder takes 16-bit values: a negative month or year wraps round and is refused there.
    return EncodeDate(static_cast<std::uint16_t>(year), static_cast<std::uint16_t>(month), lastDay)
        + EncodeTime(23, 59, 59, 0);
}

bool TQxOndrel::IsLeap(std::int32_t year)
{
    if (year % 4 != 0)
        return false;
    if (year % 4000 == 0)
        return false;
    if (year % 100 != 0)
        return true;
    return year % 400 == 0;
}

bool TQxOndrel::NotExpired() const
{
    return Now() < m_expiry;
}

} // namespace ondrel
