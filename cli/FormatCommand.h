// `ondrel-cli format`: card numbers in the groups their brand prints them in, masked on request so
// only the first six and last four digits show.
#pragma once

#include "OutputFormat.h"

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace ondrel::cli {

struct TFormatOptions
{
    bool Mask = false;
    TOutputFormat Format = TOutputFormat::Text;
    std::vector<std::string> Numbers; // none: one number text per line of the input
};

CLI::App* AddFormatCommand(CLI::App& app, TFormatOptions& options);

// 0 when every text was a number, 1 when any was not (each such one has its error line on errFd).
int RunFormat(const TFormatOptions& options, int inFd, int outFd, int errFd);

} // namespace ondrel::cli
