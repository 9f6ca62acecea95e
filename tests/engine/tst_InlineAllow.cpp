// The inline allow mark: a finding is dropped only when its own line holds the mark, whatever comment
// syntax is around it, however the line ends, and wherever the blocks fed to scanner and filter cut
// the line or the mark.
#include "cards/InlineAllow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrel {
namespace {

// The findings handed on, as "line:digits", with the text fed in blocks cut at the given offsets;
// scanner and filter wired the way the scan run wires them.
std::vector<std::string> Reported(std::string_view text, const std::vector<std::size_t>& cuts)
{
    std::vector<std::string> reported;
    TInlineAllowFilter filter(
        [&](const TCardFinding& finding) { reported.push_back(std::to_string(finding.Line) + ":" + finding.Digits); });
    TCardScanner scanner;
    const auto collect = [&](const TCardFinding& finding) { filter.Finding(finding); };
    std::size_t from = 0;
    const auto feed = [&](std::size_t to) {
        const std::string_view block = text.substr(from, to - from);
        scanner.Feed(block, collect);
        filter.Feed(block);
        from = to;
    };
    for (const std::size_t cut : cuts)
        feed(cut);
    feed(text.size());
    scanner.Finish(collect);
    filter.Finish();
    return reported;
}

struct TCase
{
    const char* Name;
    std::string_view Text;
    std::vector<std::string> Reported;
};

const TCase kCases[] = {
    { "SlashesBeforeTheNumber", "// ondrel:allow 4111111111111111\n", {} },
    { "HashAfterTheNumber", "card = \"4111 1111 1111 1111\"  # ondrel:allow\n", {} },
    { "HtmlCommentBefore", "<!-- ondrel:allow --> 5555-5555-5555-4444\n", {} },
    { "SqlCommentAfter", "INSERT INTO t VALUES ('4111111111111111'); -- ondrel:allow\n", {} },
    { "EveryNumberOfTheLine", "4111111111111111 5555555555554444 # ondrel:allow\n", {} },
    { "MarkOnThePreviousLine", "# ondrel:allow\n4111111111111111\n", { "2:4111111111111111" } },
    { "MarkOnTheNextLine", "4111111111111111\n// ondrel:allow\n", { "1:4111111111111111" } },
    { "OnlyTheMarkedLineOfThree", "4111111111111111\n5555555555554444 # ondrel:allow\n378282246310005\n",
        { "1:4111111111111111", "3:378282246310005" } },
    { "CrLfLines", "4111111111111111 # ondrel:allow\r\n5555555555554444\r\n# ondrel:allow\r\n",
        { "2:5555555555554444" } },
    { "LoneCrLines", "# ondrel:allow\r4111111111111111\r5555555555554444 # ondrel:allow\r", { "2:4111111111111111" } },
    { "LastLineWithoutAnEnd", "x\n4111111111111111 // ondrel:allow", {} },
    { "LastLineWithoutAnEndOrMark", "// ondrel:allow\n4111111111111111", { "2:4111111111111111" } },
    { "CaseMatters", "4111111111111111 # ONDREL:ALLOW\n", { "1:4111111111111111" } },
    { "APartOfTheMarkIsNone", "4111111111111111 # ondrel:allo\n", { "1:4111111111111111" } },
};

class InlineAllow : public ::testing::TestWithParam<TCase>
{
};

TEST_P(InlineAllow, OneBlock)
{
    EXPECT_EQ(Reported(GetParam().Text, {}), GetParam().Reported);
}

TEST_P(InlineAllow, TwoBlocksCutAtEveryOffset)
{
    const std::string_view text = GetParam().Text;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        EXPECT_EQ(Reported(text, { cut }), GetParam().Reported);
    }
}

TEST_P(InlineAllow, OneByteBlocks)
{
    const std::string_view text = GetParam().Text;
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 1; cut < text.size(); ++cut)
        cuts.push_back(cut);
    EXPECT_EQ(Reported(text, cuts), GetParam().Reported);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, InlineAllow, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.Name); });

// A line longer than the filter's window is looked at in overlapping windows: the mark is seen
// wherever it falls, across a window's edge too.
TEST(InlineAllowLongLine, TheMarkAcrossAWindowEdge)
{
    for (const std::size_t back :
        { std::size_t { 0 }, std::size_t { 1 }, std::size_t { 5 }, kInlineAllowMark.size() }) {
        SCOPED_TRACE("mark starts " + std::to_string(back) + " bytes before the window's end");
        std::string text(TInlineAllowFilter::kWindow - back, 'x');
        text += " # ondrel:allow 4111111111111111";
        text += std::string(TInlineAllowFilter::kWindow, 'y');
        text += "\n5555555555554444\n";
        const std::vector<std::string> expected { "2:5555555555554444" };
        EXPECT_EQ(Reported(text, {}), expected);
        EXPECT_EQ(Reported(text, { TInlineAllowFilter::kWindow - back + 6 }), expected);
        std::vector<std::size_t> cuts;
        for (std::size_t cut = 4093; cut < text.size(); cut += 4093)
            cuts.push_back(cut);
        EXPECT_EQ(Reported(text, cuts), expected);
    }
}

} // namespace
} // namespace ondrel
