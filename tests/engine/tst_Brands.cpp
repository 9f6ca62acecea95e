// The brand table and detect: published test numbers, the edges of overlapping ranges, and what
// makes a number text invalid.
#include "cards/Brands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ondrel {
namespace {

// Checks card brand detection from three sides. Rows of DetectCase go through DetectCard, which
// gives a brand, a validity, a reason and a corrected last digit. The flattened lookup of
// TBrandTable is compared with PlainBrandOf, a slow second implementation of the same rule that
// shares only the brand list with it. Small tables built with SimpleBrand show that the rule does
// not depend on the built-in brands, and broken ones must make the constructor throw. The order of
// brands in a table matters throughout, since it settles ties.
struct DetectCase
{
    const char* Name;
    std::string Text;
    const char* Brand; // "unknown" for none
    bool Valid;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DetectCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const DetectCase& c, std::ostream* os)
{
    *os << c.Name;
}

// Holds no state; it only ties the parameter type to the suite name, so both instantiations below
// run the same TEST_P body.
class BrandsDetect : public testing::TestWithParam<DetectCase>
{
};

TEST_P(BrandsDetect, AnswersBrandAndValidity)
{
    const DetectCase& c = GetParam();
    const TDetection detection = DetectCard(c.Text);
    // A null Brand is turned into the word "unknown" so that one string comparison covers both
    // outcomes. No brand can be mistaken for it, because a table refuses a brand of that name.
    EXPECT_EQ(detection.Brand ? std::string(detection.Brand->Name) : "unknown", c.Brand);
    EXPECT_EQ(detection.Valid, c.Valid);
}

// The lambda turns Name into part of the test's name, so names must be unique within one
// instantiation and hold only letters, digits and underscores. A second number of a brand
// therefore needs a name of its own, such as Visa2.
INSTANTIATE_TEST_SUITE_P(PublishedTestNumbers, BrandsDetect,
    testing::Values(DetectCase { "Visa", "4111111111111111", "visa", true },
        DetectCase { "Visa2", "4012888888881881", "visa", true },
        DetectCase { "Visa13", "4222222222222", "visa", true },
        DetectCase { "Visa19", "4917610000000000003", "visa", true },
        DetectCase { "Mastercard5", "5555555555554444", "mastercard", true },
        DetectCase { "Mastercard5b", "5105105105105100", "mastercard", true },
        DetectCase { "Mastercard2", "2223003122003222", "mastercard", true },
        DetectCase { "Amex37", "378282246310005", "american-express", true },
        DetectCase { "Amex34", "340000000000009", "american-express", true },
        DetectCase { "Discover6011", "6011111111111117", "discover", true },
        DetectCase { "Discover644", "6445644564456445", "discover", true },
        DetectCase { "Discover65", "6500000000000002", "discover", true },
        DetectCase { "Jcb", "3530111333300000", "jcb", true }, DetectCase { "Jcb2", "3566002020360505", "jcb", true },
        DetectCase { "Diners305", "30569309025904", "diners-club", true },
        DetectCase { "Diners38", "38520000023237", "diners-club", true },
        DetectCase { "Maestro6759", "6759649826438453", "maestro", true },
        DetectCase { "Maestro6304", "6304000000000000", "maestro", true },
        DetectCase { "UnionPay", "6221261111117766", "unionpay", true },
        DetectCase { "UnionPay2", "6250941006528599", "unionpay", true },
        DetectCase { "Mir", "2200000000000004", "mir", true }, DetectCase { "Elo", "6362970000457013", "elo", true },
        DetectCase { "Hiper", "6370950000000005", "hiper", true },
        DetectCase { "Hipercard", "6062826786276634", "hipercard", true },
        DetectCase { "Troy", "9792030000000000", "troy", true }),
    [](const testing::TestParamInfo<DetectCase>& info) { return std::string(info.param.Name); });

// Most rows change one thing, so that a failure points at one rule. 41111111111114 has a right
// Luhn digit (its sum is 30) and fails on its 14 digits alone. Blanks and dashes are skipped,
// while another byte spoils validity but leaves the brand to be read from the digits. A pattern
// longer than the typed text cannot match: 6221 is still maestro, and 622126 is unionpay.
INSTANTIATE_TEST_SUITE_P(Edges, BrandsDetect,
    testing::Values(DetectCase { "Blanks", "4111 1111 1111 1111", "visa", true },
        DetectCase { "Dashes", "4111-1111-1111-1111", "visa", true },
        DetectCase { "LeadingAndTrailingBlank", " 4111111111111111 ", "visa", true },
        DetectCase { "OtherByteKeepsBrand", "4111.1111.1111.1111", "visa", false },
        DetectCase { "TabKeepsBrand", "4111111111111111\t", "visa", false },
        DetectCase { "HighByteKeepsBrand",
            "\xE9"
            "5555555555554444",
            "mastercard", false },
        DetectCase { "WrongCheckDigit", "4111111111111112", "visa", false },
        DetectCase { "Visa14NotAllowed", "41111111111114", "visa", false },
        DetectCase { "Amex16NotAllowed", "3782822463100003", "american-express", false },
        DetectCase { "Empty", "", "unknown", false }, DetectCase { "NoDigits", "- -", "unknown", false },
        DetectCase { "UnknownPrefix", "1234567812345670", "unknown", false },
        DetectCase { "Mastercard2220IsMaybeMir", "2220000000000000", "unknown", false },
        DetectCase { "Mastercard2720", "2720990000000007", "mastercard", true },
        DetectCase { "Mastercard2721IsNone", "2721000000000004", "unknown", false },
        // A Maestro range and a Maestro single digit cover 56 and 6; longer patterns of others win.
        DetectCase { "Maestro56", "5600000000000003", "maestro", true },
        DetectCase { "UnionPayNoLongerDiscover", "6221260000000000", "unionpay", true },
        DetectCase { "UnionPayWithoutLuhn", "6212345678901234", "unionpay", true },
        DetectCase { "UnionPayLengthStillCounts", "6212345678901", "unionpay", false },
        // Every Verve range ties with a six-digit Maestro range; Verve comes first.
        DetectCase { "VerveBeatsMaestroOnTie", "5060990000000008", "verve", true },
        DetectCase { "MaestroJustAfterVerve", "5061280000000003", "maestro", true },
        // Elo 504175 sits in the gap between two Maestro ranges; Elo 506699.. in a Maestro range's
        // tail, and Elo 650031.. inside Discover's 65.
        DetectCase { "Elo504175", "5041750000000000", "elo", true },
        DetectCase { "Elo650031InsideDiscover", "6500310000000005", "elo", true },
        DetectCase { "DiscoverBesideElo", "6500340000000002", "discover", true },
        // Troy's eight-digit patterns beat Discover's 65 and show the full resolution.
        DetectCase { "TroyEightDigits", "6508370400000007", "troy", true },
        DetectCase { "DiscoverAfterTroyEightDigits", "6508370500000006", "discover", true },
        DetectCase { "Hiper8", "6373742300000000", "hiper", true },
        DetectCase { "Jcb1800", "1800000000000000", "jcb", true },
        DetectCase { "Maestro12", "675964982648", "maestro", true },
        DetectCase { "Mir2205IsMaestroNot", "2205000000000009", "unknown", false },
        DetectCase { "ShortTextHasBrand", "4", "visa", false },
        DetectCase { "ShortIsByTheDigitsTyped", "6221", "maestro", false },
        DetectCase { "ShortDiscover", "60 11", "discover", false },
        DetectCase { "TwentyDigits", "41111111111111111113", "visa", false }),
    [](const testing::TestParamInfo<DetectCase>& info) { return std::string(info.param.Name); });

TEST(Brands, ReasonsInOrderWithTheRightLuhnDigit)
{
    // Some texts break several rules at once, to fix which reason is reported: characters, then
    // brand, then length, then Luhn. "x9999" has a bad byte and no brand and answers Characters;
    // the fifteen-digit 411111111111111 also fails Luhn and answers Length. RightDigit is set only
    // for Luhn: the first fifteen digits of 4111111111111112 sum to 29, so '1' is needed to reach
    // 30.
    const struct
    {
        const char* Text;
        TDetectReason Reason;
        char RightDigit;
    } cases[] = {
        { "4111111111111111", TDetectReason::Ok, 0 },
        { "4111x111111111111", TDetectReason::Characters, 0 },
        { "x9999", TDetectReason::Characters, 0 },
        { "9999999999999995", TDetectReason::UnknownBrand, 0 },
        { "411111111111111", TDetectReason::Length, 0 },
        { "4111111111111112", TDetectReason::Luhn, '1' },
        { "378282246310001", TDetectReason::Luhn, '5' },
        { "4222222222220", TDetectReason::Luhn, '2' },
    };
    for (const auto& c : cases) {
        const TDetection detection = DetectCard(c.Text);
        EXPECT_EQ(detection.Reason, c.Reason) << c.Text;
        EXPECT_EQ(detection.Valid, c.Reason == TDetectReason::Ok) << c.Text;
        EXPECT_EQ(detection.RightDigit, c.RightDigit) << c.Text;
    }
}

TEST(Brands, BuiltinNamesOrderAndLookUp)
{
    // The order is part of the contract, since the earlier brand wins when two match with equally
    // long patterns. Moving verve behind maestro would change who owns 506099.
    const char* const names[] = { "visa", "mastercard", "american-express", "diners-club", "discover", "troy", "jcb",
        "unionpay", "naranja", "verve", "maestro", "elo", "mir", "hiper", "hipercard" };
    const TBrandTable& table = TBrandTable::Builtin();
    // Has to be an ASSERT: the loop indexes names by the table's size and would run past the array
    // if the table were longer.
    ASSERT_EQ(table.Brands().size(), std::size(names));
    for (std::size_t i = 0; i < table.Brands().size(); ++i) {
        const TBrand& brand = table.Brands()[i];
        EXPECT_EQ(brand.Name, names[i]);
        // Compares addresses, so Find must return the table's own entry and not an equal copy.
        EXPECT_EQ(table.Find(names[i]), &brand);
        EXPECT_TRUE(brand.AllowsLength(static_cast<std::size_t>(brand.UsualLength()))) << brand.Name;
        EXPECT_EQ(brand.Luhn, brand.Name != "unionpay");
    }
    // Names are found whatever their case, and short forms such as "Amex" and "diners" lead to the
    // full entry.
    EXPECT_EQ(table.Find("VISA"), &table.Brands()[0]);
    EXPECT_EQ(table.Find("Amex"), &table.Brands()[2]);
    EXPECT_EQ(table.Find("diners"), &table.Brands()[3]);
    EXPECT_EQ(table.Find("optima"), nullptr);
    EXPECT_EQ(table.Find(""), nullptr);
    EXPECT_EQ(table.Find("american-express")->UsualLength(), 15);
    // The usual length need not be the only one or the shortest: Diners numbers of 14 digits are
    // detected as valid too.
    EXPECT_EQ(table.Find("diners-club")->UsualLength(), 16);
    EXPECT_EQ(table.Find("american-express")->CodeSize, 4);
}

// A plain reading of the rule: each brand's first pattern that the digits hold, the longest of
// those, the earlier brand on a tie.
const TBrand* PlainBrandOf(const TBrandTable& table, std::string_view digits)
{
    const TBrand* found = nullptr;
    std::size_t foundDigits = 0;
    for (const TBrand& brand : table.Brands()) {
        for (const TBrandPattern& pattern : brand.Patterns) {
            // Skipping instead of stopping lets a shorter pattern later in the same brand's list
            // still match a short text.
            if (pattern.Digits > digits.size())
                continue;
            // Built digit by digit, so leading zeros count towards the length: "0012" with four
            // digits gives 12, which a pattern of 12 to 12 over four digits accepts.
            std::uint32_t head = 0;
            for (std::size_t d = 0; d < pattern.Digits; ++d)
                head = head * 10 + static_cast<std::uint32_t>(digits[d] - '0');
            if (head < pattern.Low || head > pattern.High)
                continue;
            // Strictly greater, so on equal lengths the brand found earlier stays.
            if (pattern.Digits > foundDigits) {
                found = &brand;
                foundDigits = pattern.Digits;
            }
            // Leaves the brand after its first match even if that match lost, because a longer
            // pattern further down its list must not get a second try.
            break;
        }
    }
    return found;
}

// The flattened table must agree with the plain reading at every pattern's edges (one below, the
// ends, one above, at every resolution) and at random leading values.
TEST(Brands, SegmentsAgreeWithThePlainRuleAtEveryEdge)
{
    const TBrandTable& table = TBrandTable::Builtin();
    const auto segments = table.Segments();
    // Segments must be sorted and must not share a value, or one head could have two owners. Gaps
    // between them are allowed and mean no brand.
    for (std::size_t i = 1; i < segments.size(); ++i)
        EXPECT_GT(segments[i].First, segments[i - 1].Last);
    std::vector<std::uint32_t> probes;
    for (const TBrand& brand : table.Brands()) {
        for (const TBrandPattern& pattern : brand.Patterns) {
            // Widens a pattern to eight digits: 6011 has four, so scale is 10000 and the range
            // runs from 60110000 to 60119999.
            std::uint32_t scale = 1;
            for (int d = pattern.Digits; d < kPrefixResolution; ++d)
                scale *= 10;
            const std::uint32_t low = pattern.Low * scale;
            const std::uint32_t high = (pattern.High + 1) * scale - 1;
            for (const std::uint32_t value : { low - 1, low, low + 1, high - 1, high, high + 1 })
                probes.push_back(value);
        }
    }
    // A fixed start makes each run probe the same values, so a failure can be repeated.
    std::uint64_t state = 12345;
    for (int n = 0; n < 50000; ++n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Uses the upper bits, since the low bits of such a generator repeat after short cycles.
        probes.push_back(static_cast<std::uint32_t>((state >> 33) % 100000000));
    }
    for (const std::uint32_t value : probes) {
        // Drops edge probes outside eight digits: high + 1 above 99999999, and low - 1 for a range
        // starting at 0, which wraps round to the largest unsigned value.
        if (value >= 100000000)
            continue;
        char digits[16];
        // Padding keeps leading zeros as digits. The tail 12345 shows that digits past the eighth
        // do not change the brand; the second assertion repeats the lookup with exactly eight.
        std::snprintf(digits, sizeof digits, "%08u12345", value);
        ASSERT_EQ(table.BrandOfDigits(digits), PlainBrandOf(table, digits)) << digits;
        ASSERT_EQ(table.BrandOfDigits(std::string_view(digits, 8)), PlainBrandOf(table, std::string_view(digits, 8)))
            << digits;
    }
}

std::string PartialText(const TPartialAnswer& answer)
{
    // With no brands the text stays empty and the answer begins with a space, which is why the
    // cases for "7" and "4x" expect " invalid".
    std::string text;
    for (const TBrand* brand : answer.Brands)
        text += (text.empty() ? "" : ",") + brand->Name;
    return text + (answer.PotentiallyValid ? " potentially-valid" : " invalid");
}

TEST(Brands, PartialListsWhatTheDigitsMayStillBecome)
{
    const TBrandTable& table = TBrandTable::Builtin();
    // A wrong Luhn digit rules a text out only when no longer number is possible. 4111111111111112
    // may still grow to 19 digits, whereas 378282246310001 already has the full Amex length.
    // UnionPay has no Luhn rule, so its 19 digits stay potentially valid although their sum is 88.
    const struct
    {
        const char* Text;
        const char* Answer;
    } cases[] = {
        { "4", "visa,naranja,maestro,elo potentially-valid" },
        { "6011", "discover potentially-valid" },
        { "601", "discover,maestro potentially-valid" },
        { "60", "discover,maestro,hipercard potentially-valid" },
        // UnionPay's first pattern compatible with 62201 is five digits long and typed in full, so
        // it is the only answer although a six-digit one follows in its list.
        { "62201", "unionpay potentially-valid" },
        { "6220", "unionpay,maestro potentially-valid" },
        { "5", "mastercard,naranja,verve,maestro,elo potentially-valid" },
        { "1", "jcb potentially-valid" },
        { "7", " invalid" },
        { "4x", " invalid" },
        { "4111 1111-1111 1111", "visa potentially-valid" },
        { "4111111111111112", "visa potentially-valid" },
        { "4111111111111111110", "visa potentially-valid" },
        { "4111111111111111111", "visa invalid" },
        { "4111111111111111112", "visa invalid" },
        { "41111111111111111111", "visa invalid" },
        { "378282246310005", "american-express potentially-valid" },
        { "378282246310001", "american-express invalid" },
        { "6212345678901234567", "unionpay potentially-valid" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PartialText(table.Partial(c.Text)), c.Answer) << c.Text;
    EXPECT_EQ(table.Partial("").Brands.size(), table.Brands().size());
    EXPECT_TRUE(table.Partial("").PotentiallyValid);
}

TBrand SimpleBrand(std::string name, std::vector<TBrandPattern> patterns)
{
    TBrand brand;
    brand.Name = std::move(name);
    brand.Patterns = std::move(patterns);
    // Lengths is a bit set in which bit n allows n digits, so this brand takes 16 only. Tests that
    // need other lengths overwrite it.
    brand.Lengths = 1U << 16;
    brand.Gaps = { 4, 8, 12 };
    brand.CodeName = "CVV";
    return brand;
}

TEST(Brands, UserTablesFollowTheSameRule)
{
    // A brand's first matching pattern counts, not its longest: "6" listed before "6011" matches
    // with one digit, so the other brand's three-digit "601" wins.
    const TBrandTable table({ SimpleBrand("wide", { { 6, 6, 1 }, { 6011, 6011, 4 } }),
        SimpleBrand("narrow", { { 601, 601, 3 } }), SimpleBrand("zeros", { { 12, 12, 4 } }) });
    EXPECT_EQ(table.BrandOfDigits("6011000000000000")->Name, "narrow");
    EXPECT_EQ(table.BrandOfDigits("6999000000000000")->Name, "wide");
    // Leading zeros are digits of a pattern: 0012.
    EXPECT_EQ(table.BrandOfDigits("0012000000000000")->Name, "zeros");
    // The pattern 12 over four digits means 0012, so a number starting with 1200 lies outside it.
    EXPECT_EQ(table.BrandOfDigits("1200000000000000"), nullptr);
    // A short form finds nothing when the table lacks the brand it stands for; there is no
    // fallback to the built-in table.
    EXPECT_EQ(table.Find("Amex"), nullptr);
}

// The four-digit quick test may let too much through, never too little: every 8-digit head a brand
// owns has that brand's lengths under its first four digits, also for a range that crosses a
// four-digit boundary and a one-digit prefix.
TEST(Brands, LengthsByHeadCoverEveryNumberABrandOwns)
{
    // At eight digits this covers 12349980 to 12350019, so both heads 1234 and 1235 must carry its
    // lengths.
    TBrand crossing = SimpleBrand("crossing", { { 1234998, 1235001, 7 } });
    crossing.Lengths = (1U << 12) | (1U << 19);
    TBrand wide = SimpleBrand("wide", { { 9, 9, 1 } });
    wide.Lengths = 1U << 14;
    const TBrandTable user({ crossing, wide });
    for (const TBrandTable* table : { &TBrandTable::Builtin(), &user }) {
        std::vector<std::uint32_t> probes;
        for (const TPrefixSegment& segment : table->Segments()) {
            for (const std::uint32_t value : { segment.First, segment.First + 1, segment.Last - 1, segment.Last })
                probes.push_back(value);
        }
        // The step is smaller than the 10000 values under one four-digit head, so no head is
        // skipped.
        for (std::uint32_t value = 0; value < 100000000; value += 9973)
            probes.push_back(value);
        for (const std::uint32_t value : probes) {
            char digits[16];
            std::snprintf(digits, sizeof digits, "%08u", value);
            const TBrand* brand = PlainBrandOf(*table, digits);
            const unsigned lengths = table->LengthsByHead(value / 10000);
            for (int length = kMinCardLength; length <= kMaxCardLength; ++length) {
                // Checks one direction only: a missing length fails, an extra one passes. The
                // exact sets are pinned for the user table below.
                if (brand && brand->AllowsLength(static_cast<std::size_t>(length))) {
                    ASSERT_NE(lengths >> (length - kMinCardLength) & 1U, 0U) << digits << " " << length;
                }
            }
        }
    }
    // Bit 0 stands for 12 digits, the shortest length, so lengths 12 and 19 become bits 0 and 7,
    // and the 14 of "wide" becomes bit 2.
    EXPECT_EQ(user.LengthsByHead(1234), 1U | (1U << 7));
    EXPECT_EQ(user.LengthsByHead(1235), 1U | (1U << 7));
    EXPECT_EQ(user.LengthsByHead(1236), 0U);
    EXPECT_EQ(user.LengthsByHead(9000), 1U << 2);
}

TEST(Brands, TablesThatCannotWorkAreRefused)
{
    // Looks for words of the message, so a table refused for a different reason still fails the
    // test. ADD_FAILURE does not throw, and the cases after it run on.
    const auto refused = [](std::vector<TBrand> brands, const char* words) {
        try {
            TBrandTable table(std::move(brands));
            ADD_FAILURE() << "accepted; expected: " << words;
        } catch (const EBrandTableError& error) {
            EXPECT_NE(std::string(error.what()).find(words), std::string::npos) << error.what();
        }
    };
    // Names differing only in case clash, as Find could not tell them apart.
    refused({ SimpleBrand("a", { { 4, 4, 1 } }), SimpleBrand("A", { { 5, 5, 1 } }) }, "named twice");
    refused({ SimpleBrand("a", {}) }, "no patterns");
    refused({ SimpleBrand("a", { { 5, 4, 1 } }) }, "range");
    refused({ SimpleBrand("a", { { 4, 4, 9 } }) }, "more than 8 digits");
    refused({ SimpleBrand("a b", { { 4, 4, 1 } }) }, "a name may hold");
    refused({ SimpleBrand("Unknown", { { 4, 4, 1 } }) }, "unknown");
    TBrand shortBrand = SimpleBrand("short", { { 4, 4, 1 } });
    // One digit below the shortest allowed length.
    shortBrand.Lengths = 1U << 11;
    refused({ shortBrand }, "lengths must be 12 to 19");
}

} // namespace
} // namespace ondrel
