// Pieces of the help texts made from the program's own tables, so that a list in a help text never
// drifts from what the options accept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ondrel::cli {

// "a, b or c" (or with another last joining word, "a, b and c").
std::string ListInWords(const std::vector<std::string>& words, std::string_view last = "or");

// The names of the brand table, in its order.
std::vector<std::string> BrandNames();

} // namespace ondrel::cli
