// `ondrel-cli generate`: test card numbers of today's brands, as many as asked for, streamed in
// large blocks to standard output or to a file saved in one piece.
#pragma once

#include "OutputFormat.h"

#include <cstdint>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace ondrel::cli {

struct TGenerateOptions
{
    std::string Brand;
    std::optional<int> Length; // none: the brand's usual length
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
