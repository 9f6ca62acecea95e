// `ondrel-cli complete`: a BIN and account digits made into a whole number by appending the Luhn
// check digit.
#pragma once

#include "OutputFormat.h"

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace ondrel::cli {

struct TCompleteOptions
{
    TOutputFormat Format = TOutputFormat::Text;
    std::vector<std::string> Numbers; // none: one number text per line of the input
};

CLI::App* AddCompleteCommand(CLI::App& app, TCompleteOptions& options);

// 0 when every text was digits, 1 when any was not (each such one has its error line on errFd).
int RunComplete(const TCompleteOptions& options, int inFd, int outFd, int errFd);

} // namespace ondrel::cli
