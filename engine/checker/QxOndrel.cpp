#include "checker/QxOndrel.h"

#include <array>

namespace ondrel {

namespace {

constexpr const char* kCredit = "TQxOndrel card checker by the Ondrel developers, Tessary, December 2026";

constexpr std::array<const char*, 7> kCardTypeNames
    = { "ccAmex", "ccOptima", "ccVisa", "ccMasterCard", "ccEuroCard", "ccDiscover", "ccNovous" };
constexpr std::array<const char*, 3> kValidityNames = { "cvValid", "cvInvalid", "cvExpired" };

} // namespace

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
    // One pass over the text, keeping only what the rules look at: the number of digits, the first
    // 16 digits (for the sum), and the first non-zero digit with the digit that follows it.
    std::array<unsigned char, 16> head {};
    std::size_t count = 0;
    int firstSignificant = -1;
    int afterSignificant = -1;
    for (const char c : m_cardNumber) {
        if (c < '0' || c > '9')
            continue;
        const int digit = c - '0';
        if (count < head.size())
            head[count] = static_cast<unsigned char>(digit);
        ++count;
        if (firstSignificant < 0) {
            if (digit != 0)
                firstSignificant = digit;
        } else if (afterSignificant < 0) {
            afterSignificant = digit;
        }
    }
    if (count < 13)
        return false;

    // Padding with zeros in front changes neither the first significant digit nor its follower.
    switch (m_card) {
    case ccAmex:
    case ccOptima:
        if (firstSignificant != 3 || afterSignificant != 7)
            return false;
        break;
    case ccVisa:
        if (firstSignificant != 4)
            return false;
        break;
    case ccMasterCard:
    case ccEuroCard:
        if (firstSignificant != 5)
            return false;
        break;
    case ccDiscover:
    case ccNovous:
        if (firstSignificant != 6)
            return false;
        break;
    default:
        return false;
    }

    // Weights 2,1,2,1,... over the first 16 characters of the zero-padded string.
    const std::size_t pad = count < 16 ? 16 - count : 0;
    int sum = 0;
    for (std::size_t position = pad; position < 16; ++position) {
        int product = head[position - pad] * (position % 2 == 0 ? 2 : 1);
        if (product > 9)
            product -= 9;
        sum += product;
    }
    return sum % 10 == 0;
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
