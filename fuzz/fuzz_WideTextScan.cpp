// UTF-16 without a byte-order mark against plain readings: an ASCII text (digits, separators, the
// marks a card's neighbours are judged by) widened to UTF-16, either byte order, at an even or odd
// offset among random bytes, fed in blocks cut anywhere, each a view into a larger buffer with
// other bytes after it. The byte findings are PlainFindCards' on the whole bytes; the UTF-16 ones
// are PlainFindWideCards'; every number PlainFindCards finds in the narrow text is reported on its
// bytes; and mask hides in each number exactly the digits ShownDigits hides, changing nothing else.
//
// Input: one byte of flags (bit 0: big-endian; bit 1: keep last 4; bit 2: the text through a small
// alphabet), one byte for the cut sizes that follow, the cut sizes, one byte for how many of the
// remaining bytes go before the text and one for how many after it, then those bytes and the text.
#include "cards/WideTextScan.h"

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
    std::fprintf(stderr, "fuzz_WideTextScan: %s\n", what);
    std::abort();
}

// What lies after a block in its buffer: bytes that would join or judge a number cut there.
constexpr char kNoiseBytes[] = "4\0001\000 \000-\0009\000\n\000\xA0\000D\0001\000.\000x\000";
constexpr std::string_view kNoise(kNoiseBytes, sizeof kNoiseBytes - 1);

struct TBlocks
{
    std::vector<std::unique_ptr<char[]>> Storage;
    std::vector<std::string_view> Views;
};

TBlocks Place(std::string_view text, const std::vector<std::size_t>& sizes, std::uint8_t noise)
{
    TBlocks placed;
    std::size_t at = 0;
    for (std::size_t i = 0; at < text.size(); ++i) {
        const std::size_t size = std::min(sizes[i % sizes.size()], text.size() - at);
        const bool last = at + size == text.size();
        const std::size_t extra = last ? 0 : 40;
        auto buffer = std::make_unique<char[]>(size + extra);
        std::memcpy(buffer.get(), text.data() + at, size);
        for (std::size_t j = 0; j < extra; ++j)
            buffer[size + j] = kNoise[(noise + j) % kNoise.size()];
        placed.Views.emplace_back(buffer.get(), size);
        placed.Storage.push_back(std::move(buffer));
        at += size;
    }
    return placed;
}

bool Same(const TCardFinding& a, const TCardFinding& b)
{
    return a.Offset == b.Offset && a.Text == b.Text && a.Digits == b.Digits && a.Brand == b.Brand;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const bool big = (data[0] & 1) != 0;
    const TMaskKeep keep = (data[0] & 2) != 0 ? TMaskKeep::Last4 : TMaskKeep::First6Last4;
    const std::size_t cutCount = std::min<std::size_t>(data[1] % 8 + 1, size - 4);
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < cutCount; ++i)
        sizes.push_back(data[2 + i] % 4 == 0 ? data[2 + i] * 4U + 1 : data[2 + i] % 50 + 1);
    std::size_t at = 2 + cutCount;
    if (size < at + 2)
        return 0;
    const std::size_t rest = size - at - 2;
    const std::size_t before = std::min<std::size_t>(data[at] % 16, rest);
    const std::size_t after = std::min<std::size_t>(data[at + 1] % 16, rest - before);
    at += 2;
    std::string prefix(reinterpret_cast<const char*>(data) + at, before);
    std::string suffix(reinterpret_cast<const char*>(data) + at + before, after);
    std::string text(reinterpret_cast<const char*>(data) + at + before + after, rest - before - after);
    static constexpr std::string_view kAlphabet = "01234567890123456789 - \n\r a_Z.%\\\x1b[;m+DBx\xA0\xA0";
    for (char& c : text) {
        if ((data[0] & 4) != 0 || static_cast<unsigned char>(c) >= 0x80 || c == 0)
            c = kAlphabet[static_cast<unsigned char>(c) % kAlphabet.size()];
    }
    // The chain is exactly the text: the code units on either side of it have a high byte that is
    // not 0.
    if (!prefix.empty() && prefix.back() == 0 && !big)
        prefix.back() = 1;
    if (!prefix.empty() && big && prefix.size() >= 2 && prefix[prefix.size() - 2] == 0)
        prefix[prefix.size() - 2] = 1;
    if (suffix.size() >= 2 && !big && suffix[1] == 0)
        suffix[1] = 1;
    if (!suffix.empty() && big && suffix[0] == 0)
        suffix[0] = 1;
    std::string bytes = prefix;
    std::string narrow; // the text as the card rule reads it
    for (const char c : text) {
        bytes += big ? '\0' : c;
        bytes += big ? c : '\0';
        if (static_cast<unsigned char>(c) == 0xA0)
            narrow += "\xC2\xA0";
        else
            narrow += c;
    }
    const std::size_t textAt = prefix.size();
    bytes += suffix;

    const TBlocks blocks = Place(bytes, sizes, data[0]);
    std::vector<TCardFinding> found[2];
    std::vector<TCardFinding> all;
    std::vector<TTextWidth> widths;
    TWideTextScan scan;
    const auto collect = [&](const TCardFinding& finding, TTextWidth width) {
        if (!all.empty() && finding.Offset < all.back().Offset)
            Fail("findings out of stream order");
        found[width == TTextWidth::Utf16 ? 1 : 0].push_back(finding);
        all.push_back(finding);
        widths.push_back(width);
    };
    for (const std::string_view block : blocks.Views)
        scan.FeedWidths(block, collect);
    scan.FinishWidths(collect);

    const std::vector<TCardFinding> plain[2] = { PlainFindCards(bytes), PlainFindWideCards(bytes) };
    for (int k = 0; k < 2; ++k) {
        if (found[k].size() != plain[k].size())
            Fail(k == 0 ? "number of byte findings" : "number of UTF-16 findings");
        for (std::size_t i = 0; i < found[k].size(); ++i) {
            if (!Same(found[k][i], plain[k][i]))
                Fail(k == 0 ? "byte finding" : "UTF-16 finding");
        }
    }
    // What the rule finds in the narrow text is reported on its bytes (or another reading's number
    // on the same bytes is).
    const auto characters = [](std::string_view narrowText) {
        std::uint64_t count = 0;
        for (const char c : narrowText)
            count += static_cast<unsigned char>(c) == 0xA0 ? 0 : 1;
        return count;
    };
    const std::size_t first = textAt + (big ? 1 : 0);
    for (const TCardFinding& expected : PlainFindCards(narrow)) {
        const std::uint64_t offset = first + 2 * characters(std::string_view(narrow).substr(0, expected.Offset));
        const std::uint64_t end = offset + 2 * characters(expected.Text);
        const bool reported = std::any_of(found[1].begin(), found[1].end(), [&](const TCardFinding& f) {
            return f.Offset % 2 == offset % 2 && f.Offset < end && offset < f.Offset + 2 * characters(f.Text);
        });
        if (!reported)
            Fail("a number in the narrow text not reported");
    }

    TWideTextMasker masker(keep);
    std::string masked;
    for (const std::string_view block : blocks.Views)
        masker.Feed(block, masked);
    masker.Finish(masked);
    if (masked.size() != bytes.size())
        Fail("mask changed the size");
    std::vector<bool> hidden(bytes.size(), false);
    for (std::size_t n = 0; n < all.size(); ++n) {
        const TCardFinding& finding = all[n];
        const std::uint64_t step = widths[n] == TTextWidth::Utf16 ? 2 : 1;
        const TShownDigits shown = ShownDigits(finding.Digits.size(), keep);
        std::size_t digit = 0;
        std::uint64_t p = finding.Offset;
        for (std::size_t i = 0; i < finding.Text.size(); ++i, p += step) {
            const char c = finding.Text[i];
            if (c >= '0' && c <= '9') {
                if (digit >= shown.First && digit + shown.Last < finding.Digits.size())
                    hidden[p] = true;
                ++digit;
            } else if (static_cast<unsigned char>(c) == 0xC2) {
                if (step == 1)
                    p += 1;
                ++i;
            }
        }
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (masked[i] != (hidden[i] ? '*' : bytes[i]))
            Fail(hidden[i] ? "a digit left in clear" : "a byte changed");
    }
    return 0;
}
