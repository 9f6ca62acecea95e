// The 8-bit text conversions between the engine and Qt. Every byte string survives FromAnsi then
// ToAnsi unchanged, one character per byte. Any UTF-16 text goes to one byte per code unit, each
// byte either reading back as that very unit or being '?' for a unit the code page lacks; Latin-1
// units (below 0x80, and 0xA0 to 0xFF) always survive.
// Input: the bytes as an 8-bit text, and the same bytes as UTF-16 code units (little-endian pairs).
#include "Ansi.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Fail(const char* what, std::size_t at)
{
    std::fprintf(stderr, "fuzz_Ansi: %s (at %zu)\n", what, at);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using ondrel::ui::FromAnsi;
    using ondrel::ui::ToAnsi;

    // 8-bit text to Qt and back.
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const QString text = FromAnsi(bytes);
    if (static_cast<std::size_t>(text.size()) != size)
        Fail("FromAnsi did not give one character per byte", size);
    const std::string back = ToAnsi(text);
    if (back != bytes) {
        std::size_t at = 0;
        while (at < back.size() && at < size && back[at] == bytes[at])
            ++at;
        Fail("a byte string did not survive FromAnsi and ToAnsi", at);
    }
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if ((byte < 0x80 || byte >= 0xA0) && text[static_cast<qsizetype>(i)].unicode() != byte)
            Fail("a Latin-1 byte became another character", i);
    }

    // UTF-16 to 8-bit text and back.
    QString units(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    for (std::size_t i = 0; i < size / 2; ++i)
        units[static_cast<qsizetype>(i)] = QChar(static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8));
    const std::string narrow = ToAnsi(units);
    if (narrow.size() != static_cast<std::size_t>(units.size()))
        Fail("ToAnsi did not give one byte per code unit", narrow.size());
    const QString wide = FromAnsi(narrow);
    for (qsizetype i = 0; i < units.size(); ++i) {
        const char16_t u = units[i].unicode();
        if (wide[i].unicode() != u && narrow[static_cast<std::size_t>(i)] != '?')
            Fail("a unit the code page lacks did not become '?'", static_cast<std::size_t>(i));
        if ((u < 0x80 || (u >= 0xA0 && u <= 0xFF)) && wide[i].unicode() != u)
            Fail("a Latin-1 unit did not survive ToAnsi and FromAnsi", static_cast<std::size_t>(i));
    }
    if (ToAnsi(wide) != narrow)
        Fail("ToAnsi of FromAnsi of ToAnsi differs from ToAnsi", 0);
    return 0;
}
