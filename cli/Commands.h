// The tool's three commands, each run on one card checker exactly as the windows use theirs:
// check answers number texts, random runs one search, list runs the card list generation.
#pragma once

#include "QxOndrel.h"

#include <optional>
#include <string>
#include <vector>

namespace ondrel::cli {

struct TCheckOptions
{
    TCardType Card = ccAmex;
    std::optional<std::string> Expiry; // none: the checker's own default, the current month
    bool FromArguments = false; // false: one number text per line of the input
    std::vector<std::string> Numbers;
};

struct TRandomOptions
{
    TCardType Card = ccAmex;
    int Digits = 16;
    std::optional<std::string> Expiry;
};

struct TListOptions
{
    TCardType Card = ccAmex;
    int Digits = 16;
    int Count = 1;
    std::optional<std::string> Expiry;
    std::optional<std::string> Output; // none: the file's bytes go to standard output
};

// Each returns the exit status. The checker's conversion error (EConvertError) and ECliError pass
// out to the caller, which reports them.
int RunCheck(const TCheckOptions& options, int inFd, int outFd);
int RunRandom(const TRandomOptions& options, int outFd);
int RunList(const TListOptions& options, int outFd);

} // namespace ondrel::cli
