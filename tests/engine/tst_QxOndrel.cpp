// The card checker: the number rules per family, the expiry text and its moment, the errors a
// malformed expiry raises, and the published properties.
#include "checker/QxOndrel.h"

#include "FakeClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace ondrel;
using ondrel::test::At;
using ondrel::test::FakeClock;

namespace {

constexpr const char* kFuture = "12/2030";
const std::string kVisa = "4" + std::string(15, '1');

class QxOndrelTest : public testing::Test
{
protected:
    QxOndrelTest() : use(clock) { }

    TCardValidity Check(TCardType card, const std::string& number, const std::string& expiry)
    {
        checker.SetCard(card);
        checker.SetCardNumber(number);
        checker.SetExpirationDate(expiry);
        return checker.Valid();
    }

    FakeClock clock; // 2026-06-15 12:00 local
    ScopedClock use;
    TQxOndrel checker;
};

// ---- The number check ----

struct NumberCase
{
    const char* name;
    TCardType card;
    std::string number;
    TCardValidity answer;
};

void PrintTo(const NumberCase& row, std::ostream* os)
{
    *os << row.name;
}

class NumberCheck : public QxOndrelTest, public testing::WithParamInterface<NumberCase>
{
};

TEST_P(NumberCheck, Answer)
{
    EXPECT_EQ(Check(GetParam().card, GetParam().number, kFuture), GetParam().answer);
}

const std::string k10Zeros(10, '0');
const std::string k12Zeros(12, '0');

INSTANTIATE_TEST_SUITE_P(QxOndrel, NumberCheck,
    testing::Values(
        // A 4 and fifteen 1s passes the sum; only Visa takes 4 as the first digit.
        NumberCase { "VisaOnes", ccVisa, kVisa, cvValid },
        NumberCase { "VisaOnesAsMasterCard", ccMasterCard, kVisa, cvInvalid },
        NumberCase { "VisaOnesAsAmex", ccAmex, kVisa, cvInvalid },
        NumberCase { "VisaOnesAsDiscover", ccDiscover, kVisa, cvInvalid },
        NumberCase { "VisaBadCheckDigit", ccVisa, "4111111111111112", cvInvalid },
        // Only digits count: blanks, dashes, letters and 8-bit characters are dropped.
        NumberCase { "VisaWithBlanks", ccVisa, "4111 1111 1111 1111", cvValid },
        NumberCase { "VisaWithDashes", ccVisa, "4111-1111-1111-1111", cvValid },
        NumberCase { "VisaWithLettersAndHighBytes", ccVisa,
            " 4111x1111\xB9"
            "1111\xA0"
            "1111 ",
            cvValid },
        NumberCase { "VisaBadCheckDigitWithDashes", ccVisa, "4111-1111-1111-1112", cvInvalid },
        // 13 digits are padded to 16 with zeros in front, which add nothing to the sum.
        NumberCase { "Visa13Digits", ccVisa, "4" + std::string(12, '2'), cvValid },
        NumberCase { "Visa13DigitsTypedZeros", ccVisa,
            "000"
            "4" + std::string(12, '2'),
            cvValid },
        NumberCase { "Visa14Digits", ccVisa, "42222222222226", cvValid },
        NumberCase { "Visa14DigitsBadCheck", ccVisa, "42222222222225", cvInvalid },
        // Twelve digits never pass, however right their sum.
        NumberCase { "TwelveDigitsRightSum", ccVisa, "400000000002", cvInvalid },
        NumberCase { "TwelveDigitsPaddedWithLetters", ccVisa, "4000-0000-0002-xx", cvInvalid },
        // Only the first 16 digits are summed.
        NumberCase { "VisaPlusThreeDigits", ccVisa, kVisa + "999", cvValid },
        NumberCase { "VisaPlusManyDigits", ccVisa, kVisa + "12345678901234567890", cvValid },
        NumberCase { "BadSeventeenthDigitIgnored", ccVisa, "41111111111111111", cvValid },
        // Amex and Optima: 3 followed by 7.
        NumberCase { "Amex15Digits", ccAmex, "37" + k12Zeros + "2", cvValid },
        NumberCase { "Optima15Digits", ccOptima, "37" + k12Zeros + "2", cvValid },
        NumberCase { "Amex16Digits", ccAmex, "3700000000000007", cvValid },
        NumberCase { "AmexCommonTestNumber", ccAmex, "378282246310005", cvValid },
        NumberCase { "Amex34IsRefused", ccAmex, "34" + k12Zeros + "9", cvInvalid },
        NumberCase { "Optima34IsRefused", ccOptima, "34" + k12Zeros + "9", cvInvalid },
        NumberCase { "AmexRightSumThreeThenZero", ccAmex, "300000000000007", cvInvalid },
        NumberCase { "AmexNothingFollowsTheThree", ccAmex, std::string(15, '0') + "3", cvInvalid },
        NumberCase { "AmexSevenFollowsAfterDashes", ccAmex, "3-7" + k12Zeros + "2", cvValid },
        NumberCase { "AmexAsVisa", ccVisa, "37" + k12Zeros + "2", cvInvalid },
        // MasterCard and EuroCard: 5; Discover and Novus: 6.
        NumberCase { "MasterCard", ccMasterCard, "5500000000000004", cvValid },
        NumberCase { "EuroCard", ccEuroCard, "5500000000000004", cvValid },
        NumberCase { "MasterCardAsVisa", ccVisa, "5500000000000004", cvInvalid },
        NumberCase { "Discover", ccDiscover, "6011000000000004", cvValid },
        NumberCase { "Novous", ccNovous, "6011000000000004", cvValid },
        NumberCase { "DiscoverAsMasterCard", ccMasterCard, "6011000000000004", cvInvalid },
        // Nothing but zeros has no first significant digit any family takes.
        NumberCase { "ZerosAmex", ccAmex, std::string(16, '0'), cvInvalid },
        NumberCase { "ZerosOptima", ccOptima, std::string(16, '0'), cvInvalid },
        NumberCase { "ZerosVisa", ccVisa, std::string(16, '0'), cvInvalid },
        NumberCase { "ZerosMasterCard", ccMasterCard, std::string(20, '0'), cvInvalid },
        NumberCase { "ZerosEuroCard", ccEuroCard, std::string(13, '0'), cvInvalid },
        NumberCase { "ZerosDiscover", ccDiscover, std::string(16, '0'), cvInvalid },
        NumberCase { "ZerosNovous", ccNovous, std::string(16, '0'), cvInvalid },
        NumberCase { "Empty", ccVisa, "", cvInvalid }, NumberCase { "NoDigits", ccVisa, "---- ----", cvInvalid },
        // A card type outside the enumeration matches no family.
        NumberCase { "UnknownCardType", static_cast<TCardType>(7), kVisa, cvInvalid }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QxOndrelTest, HugeNumberTextIsCheckedOnItsFirstSixteenDigits)
{
    std::string number = kVisa;
    number.reserve(kVisa.size() + 10'000'000);
    while (number.size() < kVisa.size() + 10'000'000)
        number += "0123456789-";
    EXPECT_EQ(Check(ccVisa, number, kFuture), cvValid);
    number[3] = '2';
    EXPECT_EQ(Check(ccVisa, number, kFuture), cvInvalid);
    EXPECT_EQ(Check(ccVisa, std::string(10'000'000, '-'), kFuture), cvInvalid);
}

// ---- The expiry moment ----

struct ExpiryCase
{
    const char* name;
    std::string text;
    int year, month, lastDay;
};

void PrintTo(const ExpiryCase& row, std::ostream* os)
{
    *os << row.name;
}

class ExpiryMoment : public QxOndrelTest, public testing::WithParamInterface<ExpiryCase>
{
};

// The moment is observed through the boundary: valid up to 23:59:58.999 on the last day of the
// month, expired from 23:59:59.000 on and on the next calendar day.
TEST_P(ExpiryMoment, EndsAt235959OnTheLastDay)
{
    const ExpiryCase& row = GetParam();
    checker.SetCard(ccVisa);
    checker.SetCardNumber(kVisa);
    checker.SetExpirationDate(row.text);

    clock.Local = At(row.year, row.month, row.lastDay, 12, 0, 0, 0);
    EXPECT_EQ(checker.Valid(), cvValid) << "at 12:00 on the last day";
    clock.Local = At(row.year, row.month, row.lastDay, 23, 59, 58, 999);
    EXPECT_EQ(checker.Valid(), cvValid) << "at 23:59:58.999";
    clock.Local = At(row.year, row.month, row.lastDay, 23, 59, 59, 0);
    EXPECT_EQ(checker.Valid(), cvExpired) << "at 23:59:59.000";
    clock.Local = At(row.year, row.month, row.lastDay, 23, 59, 59, 999);
    EXPECT_EQ(checker.Valid(), cvExpired) << "at 23:59:59.999";

    using namespace std::chrono;
    const year_month_day next { sys_days { year { row.year } / month(row.month) / day(row.lastDay) } + days { 1 } };
    if (next.year() <= year { 9999 }) {
        clock.Local = At(int(next.year()), int(unsigned(next.month())), int(unsigned(next.day())), 0, 0, 0, 0);
        EXPECT_EQ(checker.Valid(), cvExpired) << "on the next calendar day";
    }
    EXPECT_EQ(checker.ExpirationDate(), row.text);
}

INSTANTIATE_TEST_SUITE_P(QxOndrel, ExpiryMoment,
    testing::Values(
        // The third character is never looked at, nor anything after the seventh.
        ExpiryCase { "Slash", "12/2030", 2030, 12, 31 }, ExpiryCase { "Dash", "12-2030", 2030, 12, 31 },
        ExpiryCase { "Point", "12.2030", 2030, 12, 31 }, ExpiryCase { "Letter", "12x2030", 2030, 12, 31 },
        ExpiryCase { "TrailingText", "12/2030xyz", 2030, 12, 31 },
        ExpiryCase { "BlankBeforeMonth", " 9/2030", 2030, 9, 30 }, ExpiryCase { "HexMonth", "$A/2030", 2030, 10, 31 },
        ExpiryCase { "PlusMonth", "+4/2030", 2030, 4, 30 }, ExpiryCase { "HexYear", "01/$7EA", 2026, 1, 31 },
        ExpiryCase { "BlankBeforeYearLeavesThreeDigits", "12/ 2030", 203, 12, 31 },
        // Years 0 to 99 are 1900 to 1999.
        ExpiryCase { "TwoDigitYear", "12/05", 1905, 12, 31 }, ExpiryCase { "YearZero", "01/0", 1900, 1, 31 },
        ExpiryCase { "Year99", "06/99", 1999, 6, 30 }, ExpiryCase { "Year100", "06/100", 100, 6, 30 },
        ExpiryCase { "Year9999", "12/9999", 9999, 12, 31 },
        // The checker's own leap rule: every multiple of 4000 is a common year.
        ExpiryCase { "Feb2024", "02/2024", 2024, 2, 29 }, ExpiryCase { "Feb2023", "02/2023", 2023, 2, 28 },
        ExpiryCase { "Feb2100", "02/2100", 2100, 2, 28 }, ExpiryCase { "Feb2000", "02/2000", 2000, 2, 29 },
        ExpiryCase { "Feb1900AsTwoDigits", "02/00", 1900, 2, 28 }, ExpiryCase { "Feb4000", "02/4000", 4000, 2, 28 },
        ExpiryCase { "Feb8000", "02/8000", 8000, 2, 28 }, ExpiryCase { "Feb4004", "02/4004", 4004, 2, 29 },
        ExpiryCase { "April", "04/2030", 2030, 4, 30 }, ExpiryCase { "November", "11/2030", 2030, 11, 30 },
        ExpiryCase { "July", "07/2030", 2030, 7, 31 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QxOndrelTest, TwoDigitYearIsTheLastCenturySoAGoodNumberIsExpired)
{
    EXPECT_EQ(Check(ccVisa, kVisa, "12/05"), cvExpired);
}

TEST_F(QxOndrelTest, CurrentMonthIsValidUntilTheLastSecondOfItsLastDay)
{
    clock.Local = At(2026, 6, 1, 0, 0, 0, 0);
    EXPECT_EQ(Check(ccVisa, kVisa, "06/2026"), cvValid);
    clock.Local = At(2026, 6, 30, 23, 59, 58, 999);
    EXPECT_EQ(checker.Valid(), cvValid);
    clock.Local = At(2026, 6, 30, 23, 59, 59, 0);
    EXPECT_EQ(checker.Valid(), cvExpired);
    clock.Local = At(2026, 5, 31, 23, 59, 59, 0);
    EXPECT_EQ(Check(ccVisa, kVisa, "05/2026"), cvExpired);
}

// Every read works from the properties and the clock as they are at that read.
TEST_F(QxOndrelTest, EveryReadUsesTheCurrentPropertiesAndClock)
{
    EXPECT_EQ(Check(ccVisa, kVisa, "06/2026"), cvValid);
    clock.Local = At(2026, 7, 1);
    EXPECT_EQ(checker.Valid(), cvExpired);
    checker.SetExpirationDate("07/2026");
    EXPECT_EQ(checker.Valid(), cvValid);
    checker.SetCard(ccMasterCard);
    EXPECT_EQ(checker.Valid(), cvInvalid);
    checker.SetCard(ccVisa);
    checker.SetCardNumber("4111111111111112");
    EXPECT_EQ(checker.Valid(), cvInvalid);
}

TEST_F(QxOndrelTest, BadNumberIsInvalidEvenWhenExpiredAndTheClockIsNotRead)
{
    clock.LocalReads = 0;
    EXPECT_EQ(Check(ccVisa, "4111111111111112", "12/05"), cvInvalid);
    EXPECT_EQ(Check(ccVisa, "0", kFuture), cvInvalid);
    EXPECT_EQ(clock.LocalReads, 0);
}

// ---- Conversion errors ----

struct ErrorCase
{
    const char* name;
    std::string expiry;
    std::string message;
};

void PrintTo(const ErrorCase& row, std::ostream* os)
{
    *os << row.name;
}

class ExpiryError : public QxOndrelTest, public testing::WithParamInterface<ErrorCase>
{
};

std::string NotAnInteger(const std::string& piece)
{
    return "'" + piece + "' is not a valid integer value";
}

const std::string kDateEncode = "Invalid argument to date encode";

// The expiry is converted first, so the error comes whatever the number, and nothing changes.
TEST_P(ExpiryError, RaisesForGoodAndBadNumbersAlike)
{
    for (const std::string& number : { kVisa, std::string("0"), std::string("4111111111111112") }) {
        SCOPED_TRACE(number);
        checker.SetCard(ccVisa);
        checker.SetCardNumber(number);
        checker.SetExpirationDate(GetParam().expiry);
        try {
            checker.Valid();
            ADD_FAILURE() << "no EConvertError raised";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.what(), GetParam().message);
        }
        EXPECT_EQ(checker.Card(), ccVisa);
        EXPECT_EQ(checker.CardNumber(), number);
        EXPECT_EQ(checker.ExpirationDate(), GetParam().expiry);
    }
}

INSTANTIATE_TEST_SUITE_P(QxOndrel, ExpiryError,
    testing::Values(ErrorCase { "Empty", "", NotAnInteger("") }, ErrorCase { "MonthOnly", "12", NotAnInteger("") },
        ErrorCase { "MonthAndSeparator", "12/", NotAnInteger("") },
        ErrorCase { "OneDigitMonth", "1/2030", NotAnInteger("1/") },
        ErrorCase { "LetterInYear", "12/20x0", NotAnInteger("20x0") },
        ErrorCase { "BlankAfterMonth", "1 /2030", NotAnInteger("1 ") },
        ErrorCase { "TabBeforeMonth", "\t9/2030", NotAnInteger("\t9") },
        ErrorCase { "BlankInsideYear", "12/203 ", NotAnInteger("203 ") },
        ErrorCase { "LettersForMonth", "ab/2030", NotAnInteger("ab") },
        ErrorCase { "HighBytesForMonth", "\xA9\xA9/2030", NotAnInteger("\xA9\xA9") },
        ErrorCase { "BadMonthBeforeBadYear", "xx/yyyy", NotAnInteger("xx") },
        ErrorCase { "SignAloneInMonth", "-/2030", NotAnInteger("-/") }, ErrorCase { "Month00", "00/2030", kDateEncode },
        ErrorCase { "Month13", "13/2030", kDateEncode }, ErrorCase { "Month99", "99/2030", kDateEncode },
        ErrorCase { "HexMonthZero", "$0/2030", kDateEncode }, ErrorCase { "NegativeMonth", "-1/2030", kDateEncode },
        ErrorCase { "NegativeYear", "12/-1", kDateEncode }, ErrorCase { "NegativeYear999", "12/-999", kDateEncode },
        ErrorCase { "NegativeMonthAndYear", "-9/-1", kDateEncode }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Properties ----

TEST_F(QxOndrelTest, DefaultsAfterConstruction)
{
    clock.Local = At(1998, 9, 15, 10, 30);
    const TQxOndrel fresh;
    EXPECT_EQ(fresh.Card(), ccAmex);
    EXPECT_EQ(fresh.CardNumber(), "0");
    EXPECT_EQ(fresh.ExpirationDate(), std::string("09") + DateSeparator() + "1998");
    EXPECT_FALSE(fresh.Author().empty());
    EXPECT_EQ(fresh.Author().find_first_of("\r\n"), std::string::npos) << "one line";
}

TEST_F(QxOndrelTest, DefaultExpiryReadsAsTheCurrentMonthWhateverTheSeparator)
{
    clock.Local = At(1998, 9, 30, 12);
    TQxOndrel fresh;
    EXPECT_EQ(fresh.Valid(), cvInvalid);
    fresh.SetCard(ccVisa);
    fresh.SetCardNumber(kVisa);
    EXPECT_EQ(fresh.Valid(), cvValid);
    clock.Local = At(1998, 9, 30, 23, 59, 59, 0);
    EXPECT_EQ(fresh.Valid(), cvExpired);
}

TEST_F(QxOndrelTest, WritesToAuthorAndValidChangeNothing)
{
    const std::string credit = checker.Author();
    checker.SetAuthor("someone else");
    EXPECT_EQ(checker.Author(), credit);

    checker.SetCard(ccVisa);
    checker.SetCardNumber("0");
    checker.SetExpirationDate(kFuture);
    checker.SetValid(cvValid);
    EXPECT_EQ(checker.Valid(), cvInvalid);
    checker.SetCardNumber(kVisa);
    checker.SetValid(cvInvalid);
    EXPECT_EQ(checker.Valid(), cvValid);
}

// The values the main window's stored description gives its checker, in published order.
TEST_F(QxOndrelTest, StoredDescriptionSetsPropertiesByName)
{
    const std::string credit = checker.Author();
    checker.SetCard(ccVisa);
    checker.SetCardNumber(kVisa);
    checker.SetPublishedProperty("Author", "Stored credit text");
    checker.SetPublishedProperty("Card", "ccAmex");
    checker.SetPublishedProperty("CardNumber", "0");
    checker.SetPublishedProperty("ExpirationDate", "09/1998");
    checker.SetPublishedProperty("Valid", "cvInvalid");
    EXPECT_EQ(checker.Author(), credit);
    EXPECT_EQ(checker.Card(), ccAmex);
    EXPECT_EQ(checker.CardNumber(), "0");
    EXPECT_EQ(checker.ExpirationDate(), "09/1998");
    EXPECT_EQ(checker.Valid(), cvInvalid);

    checker.SetPublishedProperty("Name", "CardVer");
    EXPECT_EQ(checker.Name(), "CardVer");
    const char* names[] = { "ccAmex", "ccOptima", "ccVisa", "ccMasterCard", "ccEuroCard", "ccDiscover", "ccNovous" };
    for (int i = 0; i < 7; ++i) {
        checker.SetPublishedProperty("Card", names[i]);
        EXPECT_EQ(checker.Card(), static_cast<TCardType>(i)) << names[i];
        EXPECT_STREQ(CardTypeName(static_cast<TCardType>(i)), names[i]);
    }
}

TEST_F(QxOndrelTest, StoredDescriptionWithUnknownNamesIsRefused)
{
    checker.SetCard(ccVisa);
    try {
        checker.SetPublishedProperty("Colour", "clRed");
        ADD_FAILURE() << "no EReadError";
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Property Colour does not exist");
    }
    for (const auto& [name, value] : { std::pair { "Card", "ccJcb" }, std::pair { "Valid", "cvMaybe" } }) {
        SCOPED_TRACE(name);
        try {
            checker.SetPublishedProperty(name, value);
            ADD_FAILURE() << "no EReadError";
        } catch (const EReadError& e) {
            EXPECT_STREQ(e.what(), "Invalid property value");
        }
    }
    EXPECT_EQ(checker.Card(), ccVisa);
}

TEST(QxOndrelTypes, EnumerationsAreOneByteInTheirOrder)
{
    static_assert(sizeof(TCardType) == 1 && sizeof(TCardValidity) == 1);
    static_assert(ccAmex == 0 && ccOptima == 1 && ccVisa == 2 && ccMasterCard == 3 && ccEuroCard == 4 && ccDiscover == 5
        && ccNovous == 6);
    static_assert(cvValid == 0 && cvInvalid == 1 && cvExpired == 2);
    SUCCEED();
}

} // namespace
