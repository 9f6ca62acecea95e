#include "CheckCommand.h"

#include "CheckerOptions.h"
#include "CliError.h"
#include "NumberTexts.h"
#include "OutputBuffer.h"
#include "checker/BatchCheck.h"
#include "files/LineReader.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>

namespace ondrel::cli {

namespace {

// A word the option parser takes for an option: "--name", "--name=value", or "-x" with whatever
// follows x attached. The parser's rule for the first letter of a name decides which words those
// are, and "-" or "--" alone is none.
struct TOptionWord
{
    std::string Name; // with its dashes
    std::string_view Attached;
    bool Short = false;
};

bool CanStartName(char c)
{
    return c != '-' && c != '!' && c != ' ' && c != '\n';
}

std::optional<TOptionWord> SplitOptionWord(std::string_view word)
{
    if (word.size() > 2 && word.substr(0, 2) == "--" && CanStartName(word[2])) {
        const std::size_t equals = word.find('=');
        TOptionWord option;
        option.Name = std::string(word.substr(0, equals));
        if (equals != std::string_view::npos)
            option.Attached = word.substr(equals + 1);
        return option;
    }
    if (word.size() > 1 && word[0] == '-' && CanStartName(word[1])) {
        TOptionWord option;
        option.Name = std::string(word.substr(0, 2));
        option.Attached = word.substr(2);
        option.Short = true;
        return option;
    }
    return std::nullopt;
}

} // namespace

CLI::App* AddCheckCommand(CLI::App& app, TCheckOptions& options)
{
    CLI::App* command = app.add_subcommand("check", "Check card numbers");
    command->footer("Prints valid, invalid or expired, a TAB and the number text for each NUMBER, or for each "
                    "line of standard input when no NUMBER is given.\nExit status: 0 when every answer is valid, "
                    "1 when any is not, 2 on a usage error, an expiry text that is no date or a failed write, 141 when "
                    "the reader of a pipe goes away (SIGPIPE, as for any program).");
    AddCardOption(*command, options.Card);
    AddExpiryOption(*command, options.Expiry);
    AddFormatOption(*command, options.Format);
    command->add_option("NUMBER", options.ParsedNumbers, "Card number texts");
    command->callback([&options] {
        // The parser holds the numbers only when they were not taken out before it ran.
        if (!options.ParsedNumbers.empty())
            options.Numbers.assign(options.ParsedNumbers.begin(), options.ParsedNumbers.end());
        options.FromArguments = !options.Numbers.empty();
    });
    return command;
}

bool TakeCheckNumbers(
    const CLI::App& check, int argc, const char* const* argv, TCheckOptions& options, std::vector<const char*>& rest)
{
    std::vector<std::string_view>& numbers = options.Numbers;
    rest.assign(argv, argv + 2);
    numbers.reserve(static_cast<std::size_t>(argc - 2));
    for (int i = 2; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-') {
            if (arg[0] == '+' && arg[1] == '+' && arg[2] == '\0')
                return false; // ends the command for the parser
            numbers.emplace_back(arg);
            continue;
        }
        const std::string_view text(arg);
        if (text == "--") {
            // The parser ends the command at a "--" that follows a number, and reads what comes
            // after it as the tool's own arguments.
            if (!numbers.empty())
                return false;
            while (++i < argc)
                numbers.emplace_back(argv[i]);
            break;
        }
        const std::optional<TOptionWord> word = SplitOptionWord(text);
        if (!word) {
            numbers.emplace_back(arg); // "-", or dashes the parser takes for no option
            continue;
        }
        const CLI::Option* option = check.get_option_no_throw(word->Name);
        if (word->Short) {
            // A negative-looking number is a number unless the command has that digit as an option.
            if (!option && word->Name[1] >= '0' && word->Name[1] <= '9') {
                numbers.emplace_back(arg);
                continue;
            }
            if (!word->Attached.empty())
                return false;
        }
        if (!option || option->get_allow_extra_args())
            return false;
        const int values = std::min(option->get_type_size_min(), option->get_items_expected_min());
        if (values != option->get_items_expected_max() || (values == 0 && !word->Attached.empty()))
            return false;
        rest.push_back(arg);
        // An empty "--card=" takes the next word, as the parser does.
        for (int taken = word->Attached.empty() ? 0 : 1; taken < values && i + 1 < argc; ++taken)
            rest.push_back(argv[++i]);
    }
    return true;
}

int RunCheck(const TCheckOptions& options, int inFd, int outFd)
{
    // A malformed expiry text raises here, as it would at the checker's first read of Valid
    // whatever the number is: before anything is written or any input is read, and also when
    // there is no number at all.
    TBatchCheck checker(options.Card, MakeChecker(options.Card, options.Expiry).ExpirationDate());

    // The start of each text answer line, by verdict.
    const std::array<std::string, 3> prefixes = { std::string(VerdictName(cvValid)) + '\t',
        std::string(VerdictName(cvInvalid)) + '\t', std::string(VerdictName(cvExpired)) + '\t' };

    TOutputBuffer out(outFd);
    bool allValid = true;
    // Plain text lines are written straight into the buffer; the other formats go through a record.
    std::optional<TRecordFormat> format;
    if (options.Format != TOutputFormat::Text) {
        format.emplace(options.Format, std::vector<std::string> { "verdict", "number" });
        out.Append(format->Header());
    }
    const auto answer = [&](std::string_view number) {
        const TCardValidity validity = checker.Valid(number);
        allValid = allValid && validity == cvValid;
        if (format)
            format->Write(out, { VerdictName(validity), number });
        else
            out.AppendLine(prefixes[validity], number);
    };

    ForEachNumberText(options.Numbers, inFd, out, answer);
    out.Flush();
    return allValid ? kExitOk : kExitNotValid;
}

} // namespace ondrel::cli
