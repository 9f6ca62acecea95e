// UTF-8 as the program writes it: the csv and json answers, and the text that scan reads out of
// UTF-16 files and office documents.
#pragma once

#include <string>

namespace ondrel {

// Appends the UTF-8 form of a code point (below 0x110000; a surrogate is written as it is).
void AppendCodePoint(std::string& out, char32_t code);

} // namespace ondrel
