// The card checker: holds a card family, a number text and an expiry text and answers,
// on every read of Valid, whether the number is valid, invalid or expired right now.
#pragma once

#include "checker/RunTime.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ondrel {

enum TCardType : std::uint8_t { ccAmex, ccOptima, ccVisa, ccMasterCard, ccEuroCard, ccDiscover, ccNovous };

enum TCardValidity : std::uint8_t { cvValid, cvInvalid, cvExpired };

// The word an answer shows for a verdict: "valid", "invalid" or "expired".
constexpr std::string_view VerdictName(TCardValidity validity)
{
    switch (validity) {
    case cvValid:
        return "valid";
    case cvInvalid:
        return "invalid";
    case cvExpired:
        return "expired";
    }
    return "invalid";
}

// Thrown when a stored description names a property or a value the checker does not have.
class EReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TQxOndrel
{
public:
    TQxOndrel();

    const std::string& Author() const { return m_author; }
    void SetAuthor(std::string_view) { } // accepted and discarded: stored descriptions carry a value

    TCardType Card() const { return m_card; }
    void SetCard(TCardType card) { m_card = card; }

    const std::string& CardNumber() const { return m_cardNumber; }
    void SetCardNumber(std::string_view number) { m_cardNumber.assign(number); }

    const std::string& ExpirationDate() const { return m_expirationDate; }
    void SetExpirationDate(std::string_view expiry) { m_expirationDate.assign(expiry); }

    // Recomputed from the current properties and clock on every read; may raise EConvertError.
    TCardValidity Valid();
    void SetValid(TCardValidity) { } // accepted and discarded, like Author

    // Sets a published property from its stored text form, as a stored window description does:
    // Card takes the enumeration name ("ccVisa"), Valid takes "cvValid"/"cvInvalid"/"cvExpired".
    void SetPublishedProperty(std::string_view name, std::string_view value);

    const std::string& Name() const { return m_name; }
    void SetName(std::string_view name) { m_name.assign(name); }

    // The moment an expiry text stands for, the last day of its month at 23:59:59.000, as a read of
    // Valid computes it; raises the same EConvertError. The command-line tool's batch check reads a
    // run's fixed expiry text once through this.
    static TDateTime ExpiryMoment(std::string_view expirationDate);

private:
    bool CheckNumber() const;
    void CalcExpiry();
    static bool IsLeap(std::int32_t year);
    bool NotExpired() const;

    std::string m_author;
    TCardType m_card = ccAmex;
    TDateTime m_expiry = 0.0;
    std::string m_expirationDate;
    std::string m_cardNumber;
    std::string m_name;
};

const char* CardTypeName(TCardType card);

// The checker's number rules, which Valid applies to CardNumber and the batch check to each number:
// only the bytes '0'..'9' count, at least 13 of them; the family's first significant digit (Amex
// and Optima the two digits 37, Visa 4, MasterCard and EuroCard 5, Discover and Novous 6); and the
// Luhn sum over the first 16 digits padded to 16 with zeros in front.
bool CheckerNumberPasses(TCardType card, std::string_view number);

} // namespace ondrel
