// `ondrel-cli mask`: copies its input with every card number masked, line by line as it arrives; the
// run itself is the engine's (files/MaskRun).
#pragma once

#include "BrandOptions.h"
#include "cards/CardScanner.h"

#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace ondrel::cli {

struct TMaskOptions
{
    std::optional<std::string> File; // none or "-": standard input
    std::optional<std::string> Output; // none: standard output
    TMaskKeep Keep = TMaskKeep::First6Last4;
    TBrandOptions Brands;
};

CLI::App* AddMaskCommand(CLI::App& app, TMaskOptions& options);

// 0, or 2 when the input cannot be opened. An input that cannot be read or is refused raises
// EInputError (2), a stop EStopped (128 + the signal, the --output file left as it was); a failed
// write of standard output raises ECliError (2), of the --output file ESaveError (1).
int RunMask(const TMaskOptions& options, int inFd, int outFd, int errFd);

} // namespace ondrel::cli
