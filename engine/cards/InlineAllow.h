// The inline suppression of scan: a finding on a line that says so is not reported, whatever the
// comment syntax of the file around it.
#pragma once

#include <string_view>

namespace ondrel {

// The mark, exactly as written (case matters, as in a tag a reviewer searches for).
inline constexpr std::string_view kInlineAllowMark = "ondrel:allow";

// Does the line (the bytes of the line that holds a finding, with or without its line end) hold the
// mark? The caller gives the line; nothing here looks past it.
bool LineAllowsFinding(std::string_view line);

} // namespace ondrel
