// `ondrel-cli generate`: test card numbers of today's brands, as many as asked for, streamed in
// large blocks to standard output or to a file saved in one piece.
#pragma once

#include "OutputFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace ondrel::cli {

// What a record of generate holds, in the order asked for.
enum class TCardField : unsigned char { Brand, Number, Expiry, Cvv };

struct TGenerateOptions
{
    std::string Brand; // empty: none asked for (then Bin is)
    std::optional<std::string> Bin; // a BIN pattern: digits and x
    std::optional<int> Length; // none: the brand's usual length, or the pattern's
    bool Unique = false;
    std::vector<TCardField> Fields; // empty: the format's default (number; brand,number)
    int ExpiryYears = 5;
    std::uint64_t Count = 1;
    std::optional<std::uint64_t> Seed; // none: from the system's entropy
    TOutputFormat Format = TOutputFormat::Text;
    std::optional<std::string> Output; // none: standard output
};

constexpr std::uint64_t kMaxGenerateCount = 1000000000;

// Adds the command and its options to the parser; a length the brand does not allow is refused
// there, as a usage error.
CLI::App* AddGenerateCommand(CLI::App& app, TGenerateOptions& options);

// Returns the exit status: 0, or 128 + the signal that stopped the run. A file that cannot be
// written raises ondrel::ESaveError.
int RunGenerate(const TGenerateOptions& options, int outFd);

} // namespace ondrel::cli
