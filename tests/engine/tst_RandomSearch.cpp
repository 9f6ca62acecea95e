// The random search: the order of its steps as a calling window sees them through its hooks,
// the candidates it draws from the clock, and how it ends.
#include "checker/RandomSearch.h"

#include "FakeClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace ondrel;
using ondrel::test::FakeClock;

namespace {

// Independent of the checker: weights 2,1,2,1... over the number padded to 16 digits.
bool LuhnPasses(const std::string& number)
{
    std::string padded = std::string(number.size() < 16 ? 16 - number.size() : 0, '0') + number;
    int sum = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        int product = (padded[i] - '0') * (i % 2 == 0 ? 2 : 1);
        sum += product > 9 ? product - 9 : product;
    }
    return sum % 10 == 0;
}

class RandomSearchTest : public testing::Test
{
protected:
    RandomSearchTest() : use(clock)
    {
        clock.LocalReads = 0; // the checker's construction read the clock
        checker.SetCard(ccVisa);
        hooks.ExpiryText = [this] {
            ++expiryReads;
            return expiry;
        };
        hooks.StopRequested = &stop;
        hooks.Progress = [this](std::int32_t count, const std::string& candidate) {
            log.push_back("report " + std::to_string(count) + " " + candidate);
            reports.push_back(candidate);
            if (onProgress)
                onProgress(count, candidate);
        };
        hooks.ProcessMessages = [this] {
            log.push_back("messages");
            if (onMessages)
                onMessages();
        };
    }

    TSearchResult Search(int digits = 16) { return SearchRandomCard(checker, digits, hooks); }

    FakeClock clock; // UTC millisecond 0, one more on every read; local 2026-06-15 12:00
    ScopedClock use;
    TQxOndrel checker;
    TSearchHooks hooks;
    std::string expiry = "12/2030";
    bool stop = false;
    int expiryReads = 0;
    std::vector<std::string> log;
    std::vector<std::string> reports;
    std::function<void(std::int32_t, const std::string&)> onProgress;
    std::function<void()> onMessages;
};

// Candidates worked out independently from the generator's rule: 16 digits drawn after seeding
// with the millisecond, a leading 0 turned into 1.
constexpr const char* kCandidateAt0 = "1082263134040802"; // drawn as 0822..., so the 0 became 1
constexpr const char* kCandidateAt1 = "1822631340408029";
constexpr const char* kVisaAt15 = "4492239312946156"; // the first Visa pass counting up from 0

TEST_F(RandomSearchTest, StepsComeInOrderAndCountsRunFromZero)
{
    const TSearchResult result = Search();
    ASSERT_EQ(result.Outcome, soValid);
    EXPECT_EQ(result.Candidate, kVisaAt15);
    ASSERT_EQ(reports.size(), 16u);
    EXPECT_EQ(reports[0], kCandidateAt0);
    EXPECT_EQ(reports[1], kCandidateAt1);
    EXPECT_EQ(reports[15], kVisaAt15);
    ASSERT_EQ(log.size(), 16u * 3);
    for (std::size_t round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(log[3 * round], "messages");
        EXPECT_EQ(log[3 * round + 1], "report " + std::to_string(round) + " " + reports[round]);
        EXPECT_EQ(log[3 * round + 2], "messages");
    }
    EXPECT_EQ(expiryReads, 16);
    EXPECT_EQ(clock.UtcReads, 16);
    EXPECT_EQ(checker.CardNumber(), kVisaAt15);
    EXPECT_EQ(checker.ExpirationDate(), "12/2030");
    EXPECT_EQ(checker.Card(), ccVisa);
}

TEST_F(RandomSearchTest, StopAlreadySetEndsAtOnceWithoutDrawing)
{
    stop = true;
    checker.SetCardNumber("untouched");
    const TSearchResult result = Search();
    EXPECT_EQ(result.Outcome, soStopped);
    EXPECT_TRUE(result.Candidate.empty());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(expiryReads, 0);
    EXPECT_EQ(clock.UtcReads, 0);
    EXPECT_EQ(checker.CardNumber(), "untouched");
    EXPECT_TRUE(stop) << "the caller clears the flag, not the search";
}

// The generator is seeded after the first message step of a round, so what happens there
// (here: the clock moves on) decides the candidate.
TEST_F(RandomSearchTest, SeedIsTakenAfterTheFirstMessageStep)
{
    onMessages = [this] {
        if (log.size() == 1)
            clock.Utc = 15;
    };
    const TSearchResult result = Search();
    EXPECT_EQ(result.Outcome, soValid);
    EXPECT_EQ(result.Candidate, kVisaAt15);
    EXPECT_EQ(reports.size(), 1u);
}

// The report sees the candidate and the expiry already stored and comes before Valid is read.
TEST_F(RandomSearchTest, ReportComesAfterTheCheckerIsSetAndBeforeItIsRead)
{
    onProgress = [this](std::int32_t, const std::string& candidate) {
        EXPECT_EQ(checker.CardNumber(), candidate);
        EXPECT_EQ(checker.ExpirationDate(), expiry);
        EXPECT_EQ(clock.LocalReads, 0) << "Valid was read before the report";
    };
    clock.Utc = 15;
    EXPECT_EQ(Search().Outcome, soValid);
    EXPECT_EQ(clock.LocalReads, 1);

    // What the report does to the checker is seen by the read that follows it.
    log.clear();
    reports.clear();
    clock.Utc = 15;
    onProgress = [this](std::int32_t, const std::string&) { checker.SetExpirationDate("12/20x0"); };
    EXPECT_THROW(Search(), EConvertError);
}

TEST_F(RandomSearchTest, StopDuringARoundStillTestsItsCandidate)
{
    struct Row
    {
        const char* name;
        std::size_t stopAtLogEntry; // 1: the round's first message step, 3: its second
        std::uint32_t startMs;
        TSearchOutcome outcome;
        std::size_t reports;
    };
    const Row rows[] = {
        { "FirstStepPassingCandidate", 1, 15, soValid, 1 },
        { "SecondStepPassingCandidate", 3, 15, soValid, 1 },
        { "FirstStepFailingCandidate", 1, 0, soStopped, 1 },
        { "SecondStepFailingCandidate", 3, 0, soStopped, 1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        reports.clear();
        stop = false;
        clock.Utc = row.startMs;
        const std::size_t stopAt = row.stopAtLogEntry;
        onMessages = [this, stopAt] {
            if (log.size() == stopAt)
                stop = true;
        };
        const TSearchResult result = Search();
        EXPECT_EQ(result.Outcome, row.outcome);
        EXPECT_EQ(reports.size(), row.reports);
        EXPECT_EQ(log.size(), 3u) << "both message steps of the round ran";
    }
}

TEST_F(RandomSearchTest, PastExpiryEndsOnlyExpired)
{
    expiry = "12/05";
    for (const TCardType card : { ccAmex, ccVisa, ccMasterCard, ccDiscover }) {
        for (const std::uint32_t start : { 0u, 1000u, 43200000u }) {
            SCOPED_TRACE(testing::Message() << CardTypeName(card) << " from " << start);
            checker.SetCard(card);
            clock.Utc = start;
            const TSearchResult result = Search();
            EXPECT_EQ(result.Outcome, soExpired);
            EXPECT_TRUE(LuhnPasses(result.Candidate)) << result.Candidate;
        }
    }
}

TEST_F(RandomSearchTest, MalformedExpiryRaisesAtTheFirstCandidateAfterOneReport)
{
    expiry = "12/20x0";
    try {
        Search();
        ADD_FAILURE() << "no EConvertError";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'20x0' is not a valid integer value");
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(log, (std::vector<std::string> { "messages", "report 0 " + std::string(kCandidateAt0) }));
    EXPECT_EQ(checker.CardNumber(), kCandidateAt0);
    EXPECT_EQ(checker.ExpirationDate(), "12/20x0");
}

// Without a step the clock shows one millisecond: every round draws the same number.
TEST_F(RandomSearchTest, RoundsWithinOneMillisecondTestTheSameCandidate)
{
    clock.UtcStep = 0;
    clock.Utc = 12345678;
    onProgress = [this](std::int32_t count, const std::string&) { stop = count == 1; };
    EXPECT_EQ(Search().Outcome, soStopped);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], "6519332378009999");
    EXPECT_EQ(reports[1], reports[0]);

    reports.clear();
    stop = false;
    EXPECT_EQ(Search(13).Outcome, soStopped);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], "6519332378009");
}

TEST_F(RandomSearchTest, EndingCandidateMatchesTheFamily)
{
    struct Row
    {
        TCardType card;
        std::string prefix;
    };
    const Row rows[] = { { ccVisa, "4" }, { ccAmex, "37" }, { ccOptima, "37" }, { ccMasterCard, "5" },
        { ccEuroCard, "5" }, { ccDiscover, "6" }, { ccNovous, "6" } };
    for (const Row& row : rows) {
        for (int digits = 13; digits <= 16; ++digits) {
            SCOPED_TRACE(testing::Message() << CardTypeName(row.card) << ", " << digits << " digits");
            checker.SetCard(row.card);
            reports.clear();
            const TSearchResult result = Search(digits);
            ASSERT_EQ(result.Outcome, soValid);
            EXPECT_EQ(result.Candidate.size(), static_cast<std::size_t>(digits));
            EXPECT_EQ(result.Candidate.rfind(row.prefix, 0), 0u) << result.Candidate;
            EXPECT_TRUE(LuhnPasses(result.Candidate)) << result.Candidate;
            EXPECT_EQ(checker.Card(), row.card);
        }
    }
}

TEST_F(RandomSearchTest, CandidatesHaveTheRequestedDigitsAndNoLeadingZero)
{
    onProgress = [this](std::int32_t count, const std::string&) { stop = count >= 4999; };
    checker.SetCard(static_cast<TCardType>(7)); // no family: every candidate fails
    bool sawLeadingOneFromZero = false;
    for (int digits = 13; digits <= 16; ++digits) {
        SCOPED_TRACE(digits);
        reports.clear();
        stop = false;
        clock.Utc = 0;
        EXPECT_EQ(Search(digits).Outcome, soStopped);
        ASSERT_EQ(reports.size(), 5000u);
        for (const std::string& candidate : reports) {
            ASSERT_EQ(candidate.size(), static_cast<std::size_t>(digits));
            ASSERT_EQ(candidate.find_first_not_of("0123456789"), std::string::npos) << candidate;
            ASSERT_NE(candidate.front(), '0');
        }
        sawLeadingOneFromZero = sawLeadingOneFromZero || reports[0].front() == '1';
    }
    EXPECT_TRUE(sawLeadingOneFromZero);
}

TEST_F(RandomSearchTest, ExpiryTextIsReadAfreshForEveryCandidate)
{
    // Valid-looking rounds until the sixteenth, whose expiry has passed.
    hooks.ExpiryText = [this] { return ++expiryReads < 16 ? std::string("12/2030") : std::string("12/05"); };
    const TSearchResult result = Search();
    EXPECT_EQ(result.Outcome, soExpired);
    EXPECT_EQ(result.Candidate, kVisaAt15);
    EXPECT_EQ(expiryReads, 16);
    EXPECT_EQ(checker.ExpirationDate(), "12/05");
}

} // namespace
