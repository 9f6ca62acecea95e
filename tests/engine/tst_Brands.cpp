// The brand table and detect: published test numbers, the edges of overlapping ranges, and what
// makes a number text invalid.
#include "cards/Brands.h"

#include <gtest/gtest.h>

#include <string>

namespace ondrel {
namespace {

struct DetectCase
{
    const char* Name;
    std::string Text;
    const char* Brand; // "unknown" for none
    bool Valid;
};

void PrintTo(const DetectCase& c, std::ostream* os)
{
    *os << c.Name;
}

class BrandsDetect : public testing::TestWithParam<DetectCase>
{
};

TEST_P(BrandsDetect, AnswersBrandAndValidity)
{
    const DetectCase& c = GetParam();
    const TDetection detection = DetectCard(c.Text);
    EXPECT_EQ(detection.Brand ? std::string(detection.Brand->Name) : "unknown", c.Brand);
    EXPECT_EQ(detection.Valid, c.Valid);
}

INSTANTIATE_TEST_SUITE_P(PublishedTestNumbers, BrandsDetect,
    testing::Values(DetectCase { "Visa", "4111111111111111", "visa", true },
        DetectCase { "Visa2", "4012888888881881", "visa", true },
        DetectCase { "Visa13", "4222222222222", "visa", true },
        DetectCase { "Visa19", "4917610000000000003", "visa", true },
        DetectCase { "Mastercard5", "5555555555554444", "mastercard", true },
        DetectCase { "Mastercard5b", "5105105105105100", "mastercard", true },
        DetectCase { "Mastercard2", "2223003122003222", "mastercard", true },
        DetectCase { "Amex37", "378282246310005", "amex", true },
        DetectCase { "Amex37b", "371449635398431", "amex", true },
        DetectCase { "Amex34", "340000000000009", "amex", true },
        DetectCase { "Discover6011", "6011111111111117", "discover", true },
        DetectCase { "Discover6011b", "6011000990139424", "discover", true },
        DetectCase { "Discover644", "6445644564456445", "discover", true },
        DetectCase { "Discover65", "6500000000000002", "discover", true },
        DetectCase { "Jcb", "3530111333300000", "jcb", true }, DetectCase { "Jcb2", "3566002020360505", "jcb", true },
        DetectCase { "Diners305", "30569309025904", "diners", true },
        DetectCase { "Diners38", "38520000023237", "diners", true },
        DetectCase { "Diners36", "36227206271667", "diners", true },
        DetectCase { "Diners16", "3056930009020004", "diners", true },
        DetectCase { "Maestro6759", "6759649826438453", "maestro", true },
        DetectCase { "Maestro6304", "6304000000000000", "maestro", true },
        DetectCase { "Maestro5018", "5018000000000009", "maestro", true },
        DetectCase { "UnionPay", "6200000000000005", "unionpay", true },
        DetectCase { "UnionPay2", "6250941006528599", "unionpay", true },
        DetectCase { "Mir", "2200000000000004", "mir", true }, DetectCase { "Mir2", "2201382000000013", "mir", true }),
    [](const testing::TestParamInfo<DetectCase>& info) { return std::string(info.param.Name); });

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
        DetectCase { "Amex16NotAllowed", "3782822463100003", "amex", false },
        DetectCase { "Empty", "", "unknown", false }, DetectCase { "NoDigits", "- -", "unknown", false },
        DetectCase { "UnknownPrefix", "1234567812345670", "unknown", false },
        DetectCase { "Mastercard2220IsNone", "2220000000000000", "unknown", false },
        DetectCase { "Mastercard2720", "2720990000000007", "mastercard", true },
        DetectCase { "Mastercard2721IsNone", "2721000000000004", "unknown", false },
        DetectCase { "Mastercard56IsNone", "5600000000000003", "unknown", false },
        DetectCase { "DiscoverStartsAt622126", "6221260000000000", "discover", true },
        DetectCase { "UnionPayJustBelow", "6221250000000001", "unionpay", true },
        DetectCase { "DiscoverEndsAt622925", "6229250000000003", "discover", true },
        DetectCase { "UnionPayJustAbove", "6229260000000002", "unionpay", true },
        DetectCase { "DiscoverInsideUnionPayChecksLuhn", "6221260000000001", "discover", false },
        DetectCase { "UnionPayWithoutLuhn", "6212345678901234", "unionpay", true },
        DetectCase { "UnionPayLengthStillCounts", "621234567890123", "unionpay", false },
        DetectCase { "Diners3095", "30950000000000", "diners", true },
        DetectCase { "Diners3096IsNone", "30960000000000", "unknown", false },
        DetectCase { "Maestro12", "675964982648", "maestro", true },
        DetectCase { "Maestro6762", "6762000000000005", "maestro", true },
        DetectCase { "Maestro6760IsNone", "6760000000000007", "unknown", false },
        DetectCase { "Mir2205IsNone", "2205000000000009", "unknown", false },
        DetectCase { "ShortTextHasBrand", "4", "visa", false },
        DetectCase { "ShortUnionPay", "6221", "unionpay", false },
        DetectCase { "ShortDiscover", "60 11", "discover", false },
        DetectCase { "TwentyDigits", "41111111111111111113", "visa", false }),
    [](const testing::TestParamInfo<DetectCase>& info) { return std::string(info.param.Name); });

TEST(Brands, NamesInOrderWithUsualLengthsAllowed)
{
    const char* const names[]
        = { "visa", "mastercard", "amex", "discover", "jcb", "diners", "maestro", "unionpay", "mir" };
    ASSERT_EQ(Brands().size(), std::size(names));
    for (std::size_t i = 0; i < Brands().size(); ++i) {
        const TBrand& brand = Brands()[i];
        EXPECT_EQ(brand.Name, names[i]);
        EXPECT_EQ(FindBrand(names[i]), &brand);
        EXPECT_TRUE(brand.AllowsLength(brand.UsualLength)) << brand.Name;
        EXPECT_EQ(brand.Luhn, brand.Name != "unionpay");
        // Generation needs digits beyond the widest prefix and a check digit.
        for (std::size_t length = 0; length <= kPrefixResolution; ++length)
            EXPECT_FALSE(brand.AllowsLength(length)) << brand.Name << " " << length;
    }
    EXPECT_EQ(FindBrand("Visa"), nullptr);
    EXPECT_EQ(FindBrand(""), nullptr);
}

// The flattened table must agree with a plain longest-prefix reading of the ranges for every
// leading value, including the edges of every range.
TEST(Brands, SegmentsAgreeWithLongestPrefixEverywhere)
{
    std::uint32_t next = 0;
    const auto segments = PrefixSegments();
    for (std::size_t i = 0; i < segments.size(); ++i) {
        EXPECT_LE(segments[i].First, segments[i].Last);
        if (i > 0) {
            EXPECT_GT(segments[i].First, segments[i - 1].Last);
        }
    }
    for (std::uint32_t leading = 0; leading < 1000000; ++leading) {
        char digits[7];
        std::snprintf(digits, sizeof digits, "%06u", leading);
        const TBrand* expected = nullptr;
        int expectedDigits = 0;
        for (const TBrand& brand : Brands()) {
            for (const TPrefixRange& range : brand.Prefixes) {
                std::uint32_t head = 0;
                for (int d = 0; d < range.Digits; ++d)
                    head = head * 10 + static_cast<std::uint32_t>(digits[d] - '0');
                if (range.Low <= head && head <= range.High && range.Digits > expectedDigits) {
                    expected = &brand;
                    expectedDigits = range.Digits;
                }
            }
        }
        while (next < segments.size() && segments[next].Last < leading)
            ++next;
        const TBrand* segmentBrand
            = next < segments.size() && segments[next].First <= leading ? &Brands()[segments[next].Brand] : nullptr;
        ASSERT_EQ(segmentBrand, expected) << digits;
        ASSERT_EQ(BrandOfDigits(digits), expected) << digits;
    }
}

} // namespace
} // namespace ondrel
