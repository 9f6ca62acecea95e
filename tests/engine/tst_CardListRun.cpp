// One generation run of the card list: which cards become rows, when the pause comes,
// and how a stop or an error ends the run.
#include "checker/CardListRun.h"

#include "FakeClock.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

using namespace ondrel;
using ondrel::test::FakeClock;

namespace {

// What one AppendRow call was given, kept so that a test can look at caption index and number
// after the run.
struct Row
{
    std::int32_t index;
    std::string number;
    bool operator==(const Row&) const = default;
};

// Replaces each hook of a run with a recorder over the fixture's own fields. A test changes those
// fields beforehand, or from onProgress and onSleep while the run is going on, which stands in for
// a user acting at the form during generation.
class CardListRunTest : public testing::Test
{
protected:
    // Members are built in the order they are declared, so clock has to stay above use, which is
    // constructed from it.
    CardListRunTest() : use(clock)
    {
        checker.SetCard(ccVisa);
        hooks.Search.ExpiryText = [this] { return expiry; };
        // The run gets the address of the flag, not its value, so a hook that sets stop during the
        // run is noticed by it.
        hooks.Search.StopRequested = &stop;
        hooks.Search.Progress = [this](std::int32_t count, const std::string&) {
            // The count starts again at 0 for each card, so counting the zeros counts the cards
            // begun. It is raised before onProgress is called, so a handler that sees cardsStarted
            // == 2 is inside the second card's search.
            if (count == 0)
                ++cardsStarted;
            if (onProgress)
                onProgress(count);
        };
        hooks.Search.ProcessMessages = [] {};
        hooks.DigitCount = [this] {
            ++digitCountReads;
            return digits;
        };
        hooks.AppendRow = [this](std::int32_t index, const std::string& number) {
            rows.push_back({ index, number });
            events.push_back("row " + std::to_string(index));
        };
        hooks.Sleep = [this](unsigned ms) {
            // The pause is recorded before onSleep runs, so sleeps.size() inside a handler already
            // includes the current pause: it is 1 after the first card.
            sleeps.push_back(ms);
            events.push_back("pause");
            if (onSleep)
                onSleep();
        };
    }

    FakeClock clock;
    ScopedClock use;
    TQxOndrel checker;
    TCardListRunHooks hooks;
    std::string expiry = "12/2030";
    bool stop = false;
    int digits = 16;
    int digitCountReads = 0;
    int cardsStarted = 0;
    std::vector<Row> rows;
    std::vector<unsigned> sleeps;
    // Rows and pauses share one list because their order relative to each other is tested, which
    // rows and sleeps alone cannot show.
    std::vector<std::string> events;
    std::function<void(std::int32_t)> onProgress;
    std::function<void()> onSleep;
};

TEST_F(CardListRunTest, EveryValidCardBecomesARowFollowedByAPause)
{
    EXPECT_TRUE(GenerateCardList(checker, 3, hooks));
    ASSERT_EQ(rows.size(), 3u);
    for (std::int32_t k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(rows[k - 1].index, k);
        EXPECT_EQ(rows[k - 1].number.size(), 16u);
        EXPECT_EQ(rows[k - 1].number.front(), '4');
    }
    // The last card is followed by a pause too; the run does not skip it because nothing comes
    // after.
    EXPECT_EQ(events, (std::vector<std::string> { "row 1", "pause", "row 2", "pause", "row 3", "pause" }));
    EXPECT_EQ(sleeps, (std::vector<unsigned> { 100, 100, 100 }));
}

TEST_F(CardListRunTest, ExpiredCardsAddNoRowButStillPause)
{
    expiry = "12/05";
    EXPECT_TRUE(GenerateCardList(checker, 4, hooks));
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(sleeps.size(), 4u);
    EXPECT_EQ(cardsStarted, 4);
}

// An expired card leaves its index out: the captions skip it.
TEST_F(CardListRunTest, NoRowBearsTheIndexOfAnExpiredCard)
{
    // The first pause sets a past expiry, which card 2 meets, and the second pause restores the
    // good one for card 3. The captions are therefore 1 and 3.
    onSleep = [this] { expiry = sleeps.size() == 1 ? "12/05" : "12/2030"; };
    EXPECT_TRUE(GenerateCardList(checker, 3, hooks));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].index, 1);
    EXPECT_EQ(rows[1].index, 3);
    EXPECT_EQ(sleeps.size(), 3u);
}

TEST_F(CardListRunTest, ExpiryMomentPassingDuringARunEndsTheRows)
{
    expiry = "06/2026";
    // A card for 06/2026 is good up to, but not including, 23:59:59.000 on the last day of June.
    // Cards 1 and 2 are made one millisecond before that. The second pause moves the clock onto
    // it, so cards 3 and 4 only pause.
    clock.Local = test::At(2026, 6, 30, 23, 59, 58, 999);
    onSleep = [this] {
        if (sleeps.size() == 2)
            clock.Local = test::At(2026, 6, 30, 23, 59, 59, 0);
    };
    EXPECT_TRUE(GenerateCardList(checker, 4, hooks));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].index, 2);
    EXPECT_EQ(sleeps.size(), 4u);
}

TEST_F(CardListRunTest, DigitCountIsTakenForEveryCard)
{
    // Each pause raises the count by one, so the four cards have 13, 14, 15 and 16 digits. A count
    // read once before the loop would give four numbers of 13.
    onSleep = [this] { ++digits; };
    digits = 13;
    EXPECT_TRUE(GenerateCardList(checker, 4, hooks));
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].number.size(), 13 + i);
    EXPECT_EQ(digitCountReads, 4);
}

TEST_F(CardListRunTest, NoCardsForACountBelowOne)
{
    // These runs return true, since nothing stopped them. INT32_MIN shows that the loop limit is
    // not reached by arithmetic that wraps round.
    for (const std::int32_t count : { 0, -1, INT32_MIN }) {
        SCOPED_TRACE(count);
        EXPECT_TRUE(GenerateCardList(checker, count, hooks));
        EXPECT_EQ(cardsStarted, 0);
        EXPECT_EQ(digitCountReads, 0);
        EXPECT_TRUE(sleeps.empty());
    }
}

TEST_F(CardListRunTest, StopAlreadySetDrawsNothing)
{
    stop = true;
    EXPECT_FALSE(GenerateCardList(checker, 5, hooks));
    EXPECT_EQ(cardsStarted, 0);
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(sleeps.empty());
}

// A stop during a card's search ends the run without a pause when the card in hand fails...
TEST_F(CardListRunTest, StopDuringASearchEndsTheRunWithoutAPause)
{
    clock.Utc = 0; // the first candidate of card 1 is no Visa number
    // The flag goes up at the first progress call, while card 1 has no passing number yet. The
    // search gives up, and the run returns false before reaching the pause.
    onProgress = [this](std::int32_t) { stop = true; };
    EXPECT_FALSE(GenerateCardList(checker, 3, hooks));
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(sleeps.empty());
}

// ...and a card whose candidate passes after the press is still listed and paused after.
TEST_F(CardListRunTest, StopOnAPassingCandidateStillListsItThenEnds)
{
    onProgress = [this](std::int32_t) {
        if (cardsStarted == 2)
            stop = true;
    };
    clock.Utc = 15; // the millisecond whose candidate passes for Visa, for both cards
    // The clock is put back in the pause so that card 2 starts from the same millisecond as card 1
    // and its first candidate passes as well.
    onSleep = [this] { clock.Utc = 15; };
    EXPECT_FALSE(GenerateCardList(checker, 5, hooks));
    EXPECT_EQ(events, (std::vector<std::string> { "row 1", "pause", "row 2", "pause" }));
    EXPECT_EQ(rows[1].number, "4492239312946156");
    EXPECT_EQ(cardsStarted, 2);
}

TEST_F(CardListRunTest, CheckerErrorPassesOutWithoutARowOrPause)
{
    // Card 1 is made with a good expiry, and the bad text is in place for card 2. The message
    // quotes the year part alone, and cardsStarted is 2 because the text is read after the search
    // has begun.
    onSleep = [this] { expiry = "12/20x0"; };
    try {
        GenerateCardList(checker, 3, hooks);
        ADD_FAILURE() << "no EConvertError";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'20x0' is not a valid integer value");
    }
    EXPECT_EQ(events, (std::vector<std::string> { "row 1", "pause" }));
    EXPECT_EQ(cardsStarted, 2);
}

} // namespace
