// `ondrel-cli detect`: which of today's brands a number belongs to and whether it is a valid one.
#pragma once

#include "OutputFormat.h"

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace ondrel::cli {

struct TDetectOptions
{
    TOutputFormat Format = TOutputFormat::Text;
    std::vector<std::string> Numbers; // none: one number text per line of the input
};

CLI::App* AddDetectCommand(CLI::App& app, TDetectOptions& options);

// 0 when every answer is valid (or there is none), 1 otherwise.
int RunDetect(const TDetectOptions& options, int inFd, int outFd);

} // namespace ondrel::cli
