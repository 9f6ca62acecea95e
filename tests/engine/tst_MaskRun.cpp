// mask's UTF-16 copy: read back as scan reads it, it is the masked copy of what came in, every byte
// but a hidden digit's stays, and how the stream is cut into blocks changes nothing.
#include "files/MaskRun.h"

#include "cards/CardMasker.h"
#include "files/Utf16Decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace ondrel {
namespace {

std::string Decoded(std::string_view utf16, bool bigEndian)
{
    TUtf16Decoder decoder(bigEndian);
    std::string out;
    decoder.Feed(utf16, out);
    decoder.Finish(out);
    return out;
}

std::string MaskedUtf8(std::string_view utf8, TMaskKeep keep)
{
    TCardMasker masker(keep);
    std::string out;
    masker.Feed(utf8, out);
    masker.Finish(out);
    return out;
}

// The stream in blocks whose ends are at the given offsets.
std::string MaskedUtf16(std::string_view utf16, bool bigEndian, TMaskKeep keep, const std::vector<std::size_t>& cuts)
{
    TUtf16Masker masker(bigEndian, keep);
    std::string out;
    std::size_t at = 0;
    for (const std::size_t cut : cuts) {
        masker.Feed(utf16.substr(at, cut - at), out);
        at = cut;
    }
    masker.Feed(utf16.substr(at), out);
    masker.Finish(out);
    return out;
}

// Random text of code units that make numbers likely: digits, separators, line ends, letters, a
// character beyond ASCII, surrogate pairs, lone surrogates, and now and then a known card number.
std::string RandomUtf16(std::mt19937& random, bool bigEndian)
{
    static const char16_t kUnits[] = { u'0', u'1', u'4', u'5', u'9', u' ', u'-', u'\n', u'\r', u'a', u'%', u'*', 0x00A0,
        0x4E2D, 0xD83D, 0xDE00, 0xDC00, 0x0034, 0x3400 };
    static const char16_t* const kNumbers[] = { u"4111111111111111", u"5555 5555 5555 4444", u"3782-822463-10005" };
    std::u16string text;
    const int length = std::uniform_int_distribution<int>(0, 200)(random);
    while (static_cast<int>(text.size()) < length) {
        if (random() % 8 == 0)
            text += kNumbers[random() % std::size(kNumbers)];
        else
            text += kUnits[random() % std::size(kUnits)];
    }
    std::string bytes;
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    // Sometimes an odd last byte.
    if (random() % 4 == 0)
        bytes += '\x31';
    return bytes;
}

TEST(Utf16Masker, IsTheMaskedTextInUtf16HoweverTheBlocksAreCut)
{
    std::mt19937 random(21);
    int masked = 0; // rounds where something was hidden: the text must make numbers often
    for (int round = 0; round < 3000; ++round) {
        const bool bigEndian = round % 2 == 1;
        const TMaskKeep keep = round % 3 == 0 ? TMaskKeep::Last4 : TMaskKeep::First6Last4;
        const std::string in = RandomUtf16(random, bigEndian);
        SCOPED_TRACE(::testing::Message() << "round " << round);

        const std::string whole = MaskedUtf16(in, bigEndian, keep, {});
        ASSERT_EQ(whole.size(), in.size());
        masked += whole != in ? 1 : 0;
        // Only a digit's code unit changes, and only to '*'.
        const std::size_t low = bigEndian ? 1 : 0;
        for (std::size_t i = 0; i + 1 < in.size(); i += 2) {
            if (whole.compare(i, 2, in, i, 2) != 0) {
                ASSERT_EQ(in[i + 1 - low], '\0');
                ASSERT_TRUE(in[i + low] >= '0' && in[i + low] <= '9');
                ASSERT_EQ(whole[i + low], '*');
            }
        }
        // Read as scan reads it, it is what the masker makes of the text.
        ASSERT_EQ(Decoded(whole, bigEndian), MaskedUtf8(Decoded(in, bigEndian), keep));

        std::vector<std::size_t> cuts;
        for (std::size_t at = 0; !in.empty();) {
            at += std::uniform_int_distribution<std::size_t>(1, 9)(random);
            if (at >= in.size())
                break;
            cuts.push_back(at);
        }
        ASSERT_EQ(MaskedUtf16(in, bigEndian, keep, cuts), whole);
    }
    EXPECT_GT(masked, 1000);
}

TEST(Utf16Masker, WritesWhatALineEndSettlesAtOnce)
{
    // "pay 4111111111111111\n" and the start of a next line, little-endian: everything up to the
    // line end is out before the stream goes on.
    std::string in;
    for (const char c : std::string("pay 4111111111111111\nnext 41"))
        in += std::string { c, '\0' };
    TUtf16Masker masker(false, TMaskKeep::First6Last4);
    std::string out;
    masker.Feed(in, out);
    std::string expected;
    for (const char c : std::string("pay 411111******1111\nnext "))
        expected += std::string { c, '\0' };
    EXPECT_EQ(out, expected);
}

// Text in memory masked in place, a step at a time, is what the streaming masker writes: the text is
// a view into a larger buffer with random bytes after it (a digit there must not join a number at
// the end), the steps of any size.
TEST(MemoryMasker, WritesWhatTheStreamingMaskerWritesWhateverTheSteps)
{
    static const char* const kPieces[] = { "0", "1", "4", "9", " ", "-", "\n", "\r", "a", "%", "\xC2\xA0", "\xC3\xA9",
        "4111111111111111", "5555 5555 5555 4444", "3782-822463-10005", "4111 1111 1111 1111 1", "D1234" };
    std::mt19937 random(24);
    int masked = 0;
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const TMaskKeep keep = round % 3 == 0 ? TMaskKeep::Last4 : TMaskKeep::First6Last4;
        std::string buffer;
        const int pieces = std::uniform_int_distribution<int>(0, 60)(random);
        for (int i = 0; i < pieces; ++i)
            buffer += kPieces[random() % std::size(kPieces)];
        const std::size_t size = buffer.size();
        for (int i = 0; i < 8; ++i)
            buffer += random() % 2 == 0 ? static_cast<char>('0' + random() % 10) : static_cast<char>(random());
        const std::string_view text(buffer.data(), size);

        const std::string expected = MaskedUtf8(text, keep);
        masked += expected != text ? 1 : 0;
        std::string out(size, '?');
        TMemoryMasker masker(text, out.data(), keep);
        const std::size_t step = std::uniform_int_distribution<std::size_t>(1, 40)(random);
        while (masker.Step(step)) { }
        EXPECT_FALSE(masker.Step(step));
        ASSERT_EQ(out, expected);
    }
    EXPECT_GT(masked, 1000);
}

} // namespace
} // namespace ondrel
