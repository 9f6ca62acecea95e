// How a fuzzer shows the text a failure was found on: its first 200 bytes, printable ASCII as it
// is and every other byte as \xNN, so that the report can be pasted back into a test.
#pragma once

#include <cstdio>
#include <string_view>

namespace ondrel::fuzz {

inline void PrintEscaped(std::string_view text)
{
    for (const char c : text.substr(0, 200)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\')
            std::fputc(byte, stderr);
        else
            std::fprintf(stderr, "\\x%02X", byte);
    }
}

} // namespace ondrel::fuzz
