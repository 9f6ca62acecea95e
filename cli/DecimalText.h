// Counts, lengths and seeds on the command line are read as plain decimal numbers, the way a person
// writes them: "010" is ten, never eight, and "0x10" is no number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ondrel::cli {

// An optional leading '+', then one or more ASCII digits; leading zeros change nothing. Anything else
// (another sign, a prefix, a fraction, an exponent, a blank) or a value above 2^64 - 1 gives none.
std::optional<std::uint64_t> ParseDecimal(std::string_view text);

// Reads an option's value between min and max, both included. On success sets `value` and gives
// none; otherwise the problem in words: "'0x10' is not a plain decimal number", or for digits that
// read as a number (however many) "Value 70000 not in range 1 to 65000".
std::optional<std::string> ReadDecimalInRange(
    std::string_view text, std::uint64_t min, std::uint64_t max, std::uint64_t& value);

} // namespace ondrel::cli
