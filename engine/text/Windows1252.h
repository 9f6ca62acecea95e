// The program's 8-bit text is Windows-1252: the windows convert it to and from Qt's UTF-16, the
// command-line tool decodes it into UTF-8 for csv and json. The code page itself lives only here.
#pragma once

#include <optional>

namespace ondrel {

// The character a byte stands for: Latin-1 except for 0x80 to 0x9F, where the five bytes the code
// page leaves unassigned stand for the C1 control of the same value.
char16_t Windows1252ToUnicode(unsigned char byte);

// The byte that stands for a character, or none when the code page lacks it.
std::optional<unsigned char> UnicodeToWindows1252(char32_t code);

} // namespace ondrel
