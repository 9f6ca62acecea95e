// `ondrel-cli check`: the card checker's answer for each number text, from the arguments or one per
// line of the input, answered in large batches exactly as the windows' checker answers one.
#pragma once

#include "OutputFormat.h"
#include "checker/QxOndrel.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace ondrel::cli {

struct TCheckOptions
{
    TCheckOptions() = default;
    TCheckOptions(const TCheckOptions&) = delete; // Numbers may point into ParsedNumbers
    TCheckOptions& operator=(const TCheckOptions&) = delete;

    TCardType Card = ccAmex;
    std::optional<std::string> Expiry; // none: the checker's own default, the current month
    TOutputFormat Format = TOutputFormat::Text;
    bool FromArguments = false; // false: one number text per line of the input
    // Views into the argument vector, or into ParsedNumbers, that outlive the run.
    std::vector<std::string_view> Numbers;
    // Number texts the option parser collected itself, when it was handed them.
    std::vector<std::string> ParsedNumbers;
};

CLI::App* AddCheckCommand(CLI::App& app, TCheckOptions& options);

// Tens of thousands of numbers may follow `check`. The option parser would classify each one, keep
// it as a string and copy it again into the options, which costs several times what answering it
// does; so the numbers are taken out of argv (argv[1] being "check") into options.Numbers by the
// parser's own rules for what is an option, and only the options are left for the parser, in
// `rest`. Returns false for anything out of the ordinary (an option the command does not have,
// short options run together, an option with a variable number of values, "++"): the whole command
// line then goes to the parser, which reads or refuses it as it always did.
bool TakeCheckNumbers(
    const CLI::App& check, int argc, const char* const* argv, TCheckOptions& options, std::vector<const char*>& rest);

// 0 when every answer is valid (or there is none), 1 otherwise. The checker's conversion error
// (EConvertError) for a malformed expiry, and a failed write, pass out to the caller.
int RunCheck(const TCheckOptions& options, int inFd, int outFd);

} // namespace ondrel::cli
