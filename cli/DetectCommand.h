// `ondrel-cli detect`: which brand a number belongs to and whether it is a valid one, why not, and
// what a number typed so far may still become.
#pragma once

#include "BrandOptions.h"
#include "OutputFormat.h"

#include <optional>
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
    TBrandOptions Brands;
    bool Explain = false; // add the reason field
    bool Partial = false; // answer the brands a number typed so far may become
    std::optional<std::string> Code; // --cvv: a security code to answer for each number
    std::optional<std::string> Expiry; // --expiry: an expiry date to answer for each number
};

CLI::App* AddDetectCommand(CLI::App& app, TDetectOptions& options);

// 0 when every answer is valid (or there is none), 1 otherwise; a code or expiry counts too.
int RunDetect(const TDetectOptions& options, int inFd, int outFd);

} // namespace ondrel::cli
