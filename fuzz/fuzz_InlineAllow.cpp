// The inline suppression as scan runs it (a scanner and the filter fed the same blocks, cut
// anywhere) against the plain reading: the findings of the whole text, less those on a line that
// holds the mark. Texts are built from pieces that matter to it: numbers, the mark and its halves,
// every kind of line end, and long stretches without one.
#include "cards/CardScanner.h"
#include "cards/InlineAllow.h"

#include "FuzzText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace ondrel;

constexpr std::string_view kPieces[] = {
    "4111111111111111",
    "5555 5555 5555 4444",
    "ondrel:allow",
    "ondrel:",
    "allow",
    "\n",
    "\r",
    "\r\n",
    " ",
    "// ",
    "x",
    "378282246310005",
};

std::vector<TCardFinding> Expected(std::string_view text)
{
    std::vector<TCardFinding> kept;
    for (TCardFinding& finding : PlainFindCards(text)) {
        const auto at = static_cast<std::size_t>(finding.Offset);
        const std::size_t before = text.substr(0, at).find_last_of("\r\n");
        const std::size_t begin = before == std::string_view::npos ? 0 : before + 1;
        const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        if (text.substr(begin, end - begin).find(kInlineAllowMark) == std::string_view::npos)
            kept.push_back(std::move(finding));
    }
    return kept;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The first half says how the text is made, the second where it is cut.
    const std::size_t half = size / 2;
    std::string text;
    for (std::size_t i = 0; i < half; ++i) {
        const std::uint8_t byte = data[i];
        if (byte < 0xC0)
            text += kPieces[byte % std::size(kPieces)];
        else if (byte < 0xE0)
            text.append(static_cast<std::size_t>(byte - 0xC0) * 97, 'a'); // long lines
        else
            text += static_cast<char>(byte & 0x7F);
    }
    std::vector<TCardFinding> found;
    TCardScanner scanner;
    TInlineAllowFilter filter([&](const TCardFinding& finding) { found.push_back(finding); });
    const auto collect = [&](const TCardFinding& finding) { filter.Finding(finding); };
    std::size_t at = 0;
    for (std::size_t i = half; at < text.size(); ++i) {
        const std::size_t cut = i < size ? 1 + data[i] * data[i] % 4099 : text.size() - at;
        // The blocks are views into a larger buffer with other bytes after them.
        const std::string view = text.substr(at, cut) + "9\n ondrel:allow";
        const std::string_view block(view.data(), std::min(cut, text.size() - at));
        scanner.Feed(block, collect);
        filter.Feed(block);
        at += block.size();
    }
    scanner.Finish(collect);
    filter.Finish();
    const std::vector<TCardFinding> expected = Expected(text);
    bool same = found.size() == expected.size();
    for (std::size_t i = 0; same && i < found.size(); ++i)
        same = found[i].Offset == expected[i].Offset && found[i].Digits == expected[i].Digits;
    if (!same) {
        std::fprintf(stderr, "findings differ (%zu, expected %zu) on: ", found.size(), expected.size());
        fuzz::PrintEscaped(text);
        std::fputc('\n', stderr);
        std::abort();
    }
    return 0;
}
