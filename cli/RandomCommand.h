// `ondrel-cli random`: one random search for a number the card checker answers valid for, run as the
// windows' Search button runs it, until a valid or an expired answer, or a stopping signal.
#pragma once

#include "checker/QxOndrel.h"

#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace ondrel::cli {

struct TRandomOptions
{
    TCardType Card = ccAmex;
    int Digits = 16;
    std::optional<std::string> Expiry;
};

CLI::App* AddRandomCommand(CLI::App& app, TRandomOptions& options);

// 0 for a valid number, 1 for an expired one, 128 + the signal when stopped by one.
int RunRandom(const TRandomOptions& options, int outFd);

} // namespace ondrel::cli
