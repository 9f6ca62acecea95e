// The Windows-1252 code page both ways: the bytes of the upper half that differ from Latin-1, the
// unassigned ones, and characters the code page lacks.
#include "text/Windows1252.h"

#include <gtest/gtest.h>

namespace {

using namespace ondrel;

TEST(Windows1252, KnownCharacters)
{
    const struct
    {
        unsigned char Byte;
        char16_t Code;
    } cases[] = {
        { 'A', u'A' },
        { 0x80, 0x20AC }, // euro sign
        { 0x81, 0x0081 }, // unassigned: the C1 control
        { 0x9F, 0x0178 },
        { 0xA0, 0x00A0 },
        { 0xE9, 0x00E9 },
        { 0xFF, 0x00FF },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Windows1252ToUnicode(c.Byte), c.Code) << int(c.Byte);
        EXPECT_EQ(UnicodeToWindows1252(c.Code), c.Byte) << int(c.Byte);
    }
}

TEST(Windows1252, EveryByteReadsBack)
{
    for (int byte = 0; byte < 256; ++byte)
        EXPECT_EQ(UnicodeToWindows1252(Windows1252ToUnicode(static_cast<unsigned char>(byte))), byte) << byte;
}

TEST(Windows1252, CharactersTheCodePageLacks)
{
    // C1 controls the code page puts other characters on, and characters beyond it.
    for (const char32_t code : { 0x0080U, 0x009FU, 0x0100U, 0x4E2DU, 0xFFFDU, 0x1F600U })
        EXPECT_EQ(UnicodeToWindows1252(code), std::nullopt) << static_cast<unsigned>(code);
}

} // namespace
