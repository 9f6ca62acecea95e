/*
 * Converts text between Windows-1252 bytes and UTF-16 one unit at a time, so both directions keep
 * the length.
 */
#include "Ansi.h"

#include "text/Windows1252.h"

#include <optional>

namespace ondrel::ui {

QString FromAnsi(std::string_view text)
{
    QString result(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    QChar* out = result.data();
    for (const char c : text) {
        // Where char is signed, byte 0xE9 would otherwise arrive as -23.
        const auto byte = static_cast<unsigned char>(c);
        *out++ = QChar(Windows1252ToUnicode(byte));
    }
    return result;
}

std::string ToAnsi(const QString& text)
{
    std::string result;
    result.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar ch : text) {
        const std::optional<unsigned char> byte = UnicodeToWindows1252(ch.unicode());
        result += byte ? static_cast<char>(*byte) : '?';
    }
    return result;
}

} // namespace ondrel::ui
