// Text in the encodings scan and mask are tested on, written out byte by byte, so that a test does
// not lean on a converter that could share the program's mistakes.
#pragma once

#include <string>
#include <string_view>

namespace ondrel::test {

// The bytes of text as UTF-16 with its byte-order mark; lone surrogates are kept as they are.
inline std::string Utf16(const std::u16string& text, bool bigEndian)
{
    std::string bytes = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// ASCII text as UTF-16 without a byte-order mark, each byte beside a NUL: after it (little-endian)
// or before it (big-endian), as exports and the strings inside binary files hold it.
inline std::string Utf16Unmarked(std::string_view text, bool bigEndian = false)
{
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (const char c : text) {
        if (bigEndian)
            bytes += '\0';
        bytes += c;
        if (!bigEndian)
            bytes += '\0';
    }
    return bytes;
}

} // namespace ondrel::test
