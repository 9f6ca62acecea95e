// `ondrel-cli list`: the card list generation of the windows' list page, one search per card, and
// the card list file it makes, written to standard output or saved as a file.
#pragma once

#include "checker/QxOndrel.h"

#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace ondrel::cli {

struct TListOptions
{
    TCardType Card = ccAmex;
    int Digits = 16;
    int Count = 1;
    std::optional<std::string> Expiry;
    std::optional<std::string> Output; // none: the file's bytes go to standard output
};

CLI::App* AddListCommand(CLI::App& app, TListOptions& options);

// 0 when the run went through all the cards, 128 + the signal when stopped by one. A file that
// cannot be created or written raises ondrel::ESaveError.
int RunList(const TListOptions& options, int outFd);

} // namespace ondrel::cli
