/*
 * Works byte by byte without state, so a line can be built from several calls.
 */
#include "text/Printable.h"

namespace ondrel {

void AppendPrintable(std::string& out, std::string_view text)
{
    for (const char c : text) {
        // Unsigned, because UTF-8 bytes in a signed char are negative and would pass as control
        // bytes.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\r') {
            out += ' ';
        } else if (byte < 0x20 || byte == 0x7F) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
}

} // namespace ondrel
