// The card list file's exact bytes: heading, notice, rule and rows numbered by position.
#include "checker/CardListFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ondrel;

namespace {

// A hex escape takes in every hex digit that follows it, so the blank after \xA9 is what keeps the
// escape to one byte. With the line ends the three lines take 18, 20 and 44 bytes.
const std::string kHeading = "Credit Card List\r\n"
                             "\xA9 2026 Tessary Ltd\r\n"
                             "------------------------------------------\r\n";

TEST(CardListFile, NoticeIsEighteenBytesWithTheCopyrightSignAsOneByte)
{
    ASSERT_EQ(kCardListNotice.size(), 18u);
    EXPECT_EQ(kCardListNotice.front(), '\xA9');
    // Plain char may be signed, and then a byte such as 0xA9 is negative and would pass a bare
    // comparison with 0x80. The cast makes the check hold on both kinds of platform.
    for (std::size_t i = 1; i < kCardListNotice.size(); ++i)
        EXPECT_LT(static_cast<unsigned char>(kCardListNotice[i]), 0x80u) << "byte " << i;
}

TEST(CardListFile, EmptyListIsTheHeadingOnly)
{
    EXPECT_EQ(CardListFileBytes({}), kHeading);
    EXPECT_EQ(kHeading.size(), 18u + 20u + 44u);
}

TEST(CardListFile, OneSixteenDigitRowMakes102Bytes)
{
    const std::string bytes = CardListFileBytes({ { "1", "4492239312946156" } });
    EXPECT_EQ(bytes,
        "Credit Card List\r\n"
        "\xA9 2026 Tessary Ltd\r\n"
        "------------------------------------------\r\n"
        "1 4492239312946156\r\n");
    // The heading takes 82 bytes and the row 20: one for the position, one for the blank, 16
    // digits and the CR LF.
    EXPECT_EQ(bytes.size(), 102u);
}

// Lines are numbered by position in the list, not by the rows' captions.
TEST(CardListFile, RowsAreNumberedByPositionWhateverTheirCaptions)
{
    const std::vector<CardListRow> rows
        = { { "2", "4095009082542" }, { "5", "3753477413028807" }, { "9", "66662613459342" } };
    EXPECT_EQ(CardListFileBytes(rows),
        kHeading
            + "1 4095009082542\r\n"
              "2 3753477413028807\r\n"
              "3 66662613459342\r\n");
}

TEST(CardListFile, FullListEndsWithRow65000)
{
    // The captions are left empty, so the positions found below can come from nowhere but the row
    // order.
    std::vector<CardListRow> rows(65000, CardListRow { "", "5163066725761509" });
    const std::string bytes = CardListFileBytes(rows);
    std::size_t expected = kHeading.size();
    // The position is written without padding, so rows grow from 20 bytes at 1 to 24 at 65000.
    for (int p = 1; p <= 65000; ++p)
        expected += std::to_string(p).size() + 1 + 16 + 2;
    EXPECT_EQ(bytes.size(), expected);
    EXPECT_EQ(bytes.compare(0, kHeading.size(), kHeading), 0);
    // The leading line end pins the position to the start of its line. Without it a longer number
    // ending in 65000 would match as well.
    const std::string tail = "\r\n65000 5163066725761509\r\n";
    EXPECT_EQ(bytes.compare(bytes.size() - tail.size(), tail.size(), tail), 0);
    EXPECT_NE(bytes.find("\r\n10 5163066725761509\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\n9999 5163066725761509\r\n10000 "), std::string::npos);
}

} // namespace
