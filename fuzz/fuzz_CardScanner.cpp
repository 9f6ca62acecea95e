// The card scanner and mask against the plain reading of the rules: any bytes, cut into blocks at
// any points, each block a view into a larger buffer with other bytes after it (the last one ending
// exactly where its allocation ends, so a read past it is caught), give the numbers, lines and
// columns the plain reading finds in the whole text; mask changes exactly those numbers, streamed or
// masked in memory in steps, and what scan finds in its output is only ever made of the digits
// beside a masked one.
//
// Input: one byte saying how the rest is read (bit 0: through a small alphabet of digits,
// separators, line ends, letters and the marks a card's neighbours are judged by, so that numbers
// and near-numbers are common; bit 2: each byte picks a whole piece, card numbers, digit groups and
// the contexts around them: escapes, track data, no-break spaces, '+', decimal points), one byte for
// how many cut sizes follow, the cut sizes (one byte each, scaled), then the text.
#include "cards/CardMasker.h"
#include "cards/CardScanner.h"
#include "files/MaskRun.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace ondrel;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz_CardScanner: %s\n", what);
    std::abort();
}

std::vector<std::string_view> Cut(std::string_view text, const std::vector<std::size_t>& sizes)
{
    std::vector<std::string_view> blocks;
    std::size_t at = 0;
    for (std::size_t i = 0; at < text.size(); ++i) {
        const std::size_t size = std::min(sizes[i % sizes.size()], text.size() - at);
        blocks.push_back(text.substr(at, size));
        at += size;
    }
    return blocks;
}

// What lies after a block in its buffer: bytes that would join or judge a number cut there.
constexpr std::string_view kNoise = "4111 -9\n\xC2\xA0"
                                    "5D1234.7x%";

// Pieces that make cards and their look-alikes likely.
constexpr std::string_view kPieces[] = { "4111111111111111", "5555555555554444", "378282246310005", "4111", "1111",
    "1234", "12", "7", "6", " ", " ", "-", "\xC2\xA0", "\xC2", "%3D", "%20", "%B", "%", "\\n", "\\", "\x1b[1m", "\x1b[",
    "+", "0.", ".", "D2712", "D", "x", "_", "\n", "\r\n", "^", ",", "675923086325", "41 1111 11111 111 11" };

// Each block copied to a buffer of its own: the last one exact, the others with noise after them.
struct TBlocks
{
    std::vector<std::unique_ptr<char[]>> Storage;
    std::vector<std::string_view> Views;
};

TBlocks Place(const std::vector<std::string_view>& blocks, std::uint8_t noise)
{
    TBlocks placed;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const bool last = i + 1 == blocks.size();
        const std::size_t extra = last ? 0 : 70;
        auto buffer = std::make_unique<char[]>(blocks[i].size() + extra);
        std::memcpy(buffer.get(), blocks[i].data(), blocks[i].size());
        for (std::size_t j = 0; j < extra; ++j)
            buffer[blocks[i].size() + j] = kNoise[(noise + j) % kNoise.size()];
        placed.Views.emplace_back(buffer.get(), blocks[i].size());
        placed.Storage.push_back(std::move(buffer));
    }
    return placed;
}

std::string MaskWhole(std::string_view text, const std::vector<TCardFinding>& found, TMaskKeep keep)
{
    std::string out;
    std::size_t at = 0;
    for (const TCardFinding& finding : found) {
        out.append(text.substr(at, finding.Offset - at));
        AppendMasked(out, finding.Text, keep);
        at = finding.Offset + finding.Text.size();
    }
    out.append(text.substr(at));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const bool alphabet = (data[0] & 1) != 0;
    // Both widths of the 64-byte path are held to the plain reading, where the processor has both.
    scan_detail::UseWideVectors((data[1] & 0x80) != 0);
    const TMaskKeep keep = (data[0] & 2) != 0 ? TMaskKeep::Last4 : TMaskKeep::First6Last4;
    const std::size_t cutCount = std::min<std::size_t>(data[1] % 8 + 1, size - 2);
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < cutCount; ++i)
        sizes.push_back(data[2 + i] % 4 == 0 ? data[2 + i] * 4U + 1 : data[2 + i] % 80 + 1);
    std::string text(reinterpret_cast<const char*>(data) + 2 + cutCount, size - 2 - cutCount);
    if ((data[0] & 4) != 0) {
        std::string pieces;
        for (const char c : text)
            pieces += kPieces[static_cast<unsigned char>(c) % std::size(kPieces)];
        text = std::move(pieces);
    } else if (alphabet) {
        static constexpr std::string_view kAlphabet
            = "0123456789012345678901234567890123 - \n\r\r\n a_Z.\xC2\xA0\xC2\xA0%%\\\x1b[;m+.DDBnF";
        for (char& c : text)
            c = kAlphabet[static_cast<unsigned char>(c) % kAlphabet.size()];
    }

    const std::vector<TCardFinding> expected = PlainFindCards(text);
    const TBlocks blocks = Place(Cut(text, sizes), data[0]);

    std::vector<TCardFinding> found;
    TCardScanner scanner;
    const auto collect = [&found](const TCardFinding& finding) { found.push_back(finding); };
    for (const std::string_view block : blocks.Views)
        scanner.Feed(block, collect);
    scanner.Finish(collect);
    if (found.size() != expected.size())
        Fail("number of findings");
    for (std::size_t i = 0; i < found.size(); ++i) {
        const TCardFinding& a = found[i];
        const TCardFinding& b = expected[i];
        if (a.Offset != b.Offset || a.Text != b.Text || a.Digits != b.Digits || a.Brand != b.Brand)
            Fail("finding");
        if (a.Line != b.Line || a.Column != b.Column || a.CharColumn != b.CharColumn)
            Fail("line or column");
    }

    TCardMasker masker(keep);
    std::string masked;
    for (const std::string_view block : blocks.Views)
        masker.Feed(block, masked);
    masker.Finish(masked);
    if (masked != MaskWhole(text, expected, keep))
        Fail("mask output");
    // Masked in memory, in steps of the first cut size, the text a view with noise after it: the same.
    const std::string noisy = text + std::string(kNoise);
    std::string inMemory(text.size(), '\0');
    TMemoryMasker memoryMasker(std::string_view(noisy).substr(0, text.size()), inMemory.data(), keep);
    const std::size_t step = sizes.empty() ? 1 : sizes[0];
    while (memoryMasker.Step(step)) { }
    if (inMemory != masked)
        Fail("in-memory mask output");
    // A card masked inside a longer run changes the groups beside it, which may then make a card of
    // their own: such a stretch borders on the stars, at most a separator between. Nothing else is
    // found again.
    const auto starNear = [&masked](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to && i < masked.size(); ++i) {
            if (masked[i] == '*')
                return true;
        }
        return false;
    };
    for (const TCardFinding& again : PlainFindCards(masked)) {
        const std::size_t end = again.Offset + again.Text.size();
        if (!starNear(again.Offset >= 3 ? again.Offset - 3 : 0, again.Offset) && !starNear(end, end + 3))
            Fail("a number left in mask's output");
    }
    return 0;
}
