// Names and messages from data made safe to print on one line of a terminal: what standard error,
// the scan findings and the progress line all show of a file or archive member name.
#pragma once

#include <string>
#include <string_view>

namespace ondrel {

// Appends text with a line break (CR or LF) as a blank and every other control byte (below 0x20,
// and 0x7F) as \xNN, so that it can neither end the line it is on nor drive the terminal. Every
// other byte, UTF-8 included, stays as it is.
void AppendPrintable(std::string& out, std::string_view text);

} // namespace ondrel
