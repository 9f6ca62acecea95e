// Counts, lengths and seeds on the command line are read as plain decimal numbers, the way a person
// writes them: "010" is ten, never eight, and "0x10" is no number.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ondrel::cli {

// An optional leading '+', then one or more ASCII digits; leading zeros change nothing. Anything else
// (another sign, a prefix, a fraction, an exponent, a blank) or a value above 2^64 - 1 gives none.
std::optional<std::uint64_t> ParseDecimal(std::string_view text);

} // namespace ondrel::cli
