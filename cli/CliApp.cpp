#include "CliApp.h"

#include "CliError.h"
#include "DecimalText.h"
#include "OutputBuffer.h"
#include "files/LineReader.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>

#ifndef ONDREL_VERSION
#error "ONDREL_VERSION must name the program version"
#endif

namespace ondrel::cli {

namespace {

constexpr std::string_view kProgram = "ondrel-cli";

constexpr std::array<std::pair<std::string_view, TCardType>, 7> kCardTypes = { {
    { "amex", ccAmex },
    { "optima", ccOptima },
    { "visa", ccVisa },
    { "mastercard", ccMasterCard },
    { "eurocard", ccEuroCard },
    { "discover", ccDiscover },
    { "novous", ccNovous },
} };

TCardType CardTypeFromName(const std::string& name)
{
    for (const auto& [typeName, type] : kCardTypes) {
        if (typeName == name)
            return type;
    }
    return ccAmex; // unreachable: the option's validator admits only the names above
}

CLI::Option* AddCardOption(CLI::App& command, std::string& cardName)
{
    std::vector<std::string> names;
    for (const auto& entry : kCardTypes)
        names.emplace_back(entry.first);
    return command
        .add_option("--card", cardName,
            "Card type: amex, optima, visa, mastercard, eurocard, discover or novous, in any letter case")
        ->required()
        ->transform(CLI::IsMember(names, CLI::ignore_case))
        ->option_text("TYPE");
}

CLI::Option* AddExpiryOption(CLI::App& command, std::optional<std::string>& expiry)
{
    return command
        .add_option_function<std::string>(
            "--expiry", [&expiry](const std::string& text) { expiry = text; },
            "Expiry month as mm/yyyy (default: the current month)")
        ->option_text("TEXT");
}

// Counts and lengths are read as plain decimal: the parser's own integer reading takes "010" for
// eight and accepts "0x10". What reaches that reading afterwards is the value's plain digits.
CLI::Validator PlainDecimalInRange(std::uint64_t min, std::uint64_t max)
{
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            std::uint64_t value = 0;
            if (std::optional<std::string> problem = ReadDecimalInRange(text, min, max, value))
                return *problem;
            text = std::to_string(value);
            return std::string();
        },
        std::string());
}

CLI::Option* AddDigitsOption(CLI::App& command, int& digits)
{
    return command.add_option("--digits", digits, "Length of the numbers, 13 to 16 (default 16)")
        ->transform(PlainDecimalInRange(13, 16))
        ->option_text("N");
}

// Tens of thousands of numbers may follow `check`. The option parser would classify each one, keep
// it as a string and copy it again into the options, which costs several times what answering it
// does; so the numbers are taken out here by the parser's own rules for what is an option, and
// only the options go through the parser. Anything out of the ordinary (an option the command does
// not have, short options run together, an option with a variable number of values, "++") leaves
// the whole command line to the parser, which then reads or refuses it as it always did.
bool SplitCheckArguments(const CLI::App& check, int argc, const char* const* argv, std::vector<const char*>& options,
    std::vector<std::string_view>& numbers)
{
    options.assign(argv, argv + 2);
    numbers.reserve(static_cast<std::size_t>(argc - 2));
    for (int i = 2; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-') {
            if (arg[0] == '+' && arg[1] == '+' && arg[2] == '\0')
                return false; // ends the command for the parser
            numbers.emplace_back(arg);
            continue;
        }
        const std::string text(arg);
        if (text == "--") {
            // The parser ends the command at a "--" that follows a number, and reads what comes
            // after it as the tool's own arguments.
            if (!numbers.empty())
                return false;
            while (++i < argc)
                numbers.emplace_back(argv[i]);
            break;
        }
        std::string name;
        std::string attached;
        const CLI::Option* option = nullptr;
        if (CLI::detail::split_long(text, name, attached)) {
            option = check.get_option_no_throw("--" + name);
        } else if (CLI::detail::split_short(text, name, attached)) {
            option = check.get_option_no_throw("-" + name);
            // A negative-looking number is a number unless the command has that digit as an option.
            if (!option && name[0] >= '0' && name[0] <= '9') {
                numbers.emplace_back(arg);
                continue;
            }
            if (!attached.empty())
                return false;
        } else {
            numbers.emplace_back(arg); // "-", or dashes the parser takes for no option
            continue;
        }
        if (!option || option->get_allow_extra_args())
            return false;
        const int values = std::min(option->get_type_size_min(), option->get_items_expected_min());
        if (values != option->get_items_expected_max() || (values == 0 && !attached.empty()))
            return false;
        options.push_back(arg);
        // An empty "--card=" takes the next word, as the parser does.
        for (int taken = attached.empty() ? 0 : 1; taken < values && i + 1 < argc; ++taken)
            options.push_back(argv[++i]);
    }
    return true;
}

} // namespace

std::string ErrorLine(std::string_view message)
{
    // Scripts read one line per failure; the parser's own messages can span lines. A blank at the
    // end is part of the message ("Cannot create file " for an empty name) and stays.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.remove_suffix(1);
    std::string line(kProgram);
    line += ": ";
    for (const char c : message)
        line += (c == '\n' || c == '\r') ? ' ' : c;
    line += '\n';
    return line;
}

std::optional<int> ParseCommandLine(int argc, const char* const* argv, TCommandLine& commandLine, std::string& out,
    std::string& err, bool takeNumbersFirst)
{
    CLI::App app("Checks payment-card numbers and makes numbers that pass the check.", std::string(kProgram));
    app.set_version_flag("--version", std::string(kProgram) + " " + ONDREL_VERSION);
    // The command is checked after parsing: the parser would report a missing command before an
    // unknown option, which hides what was actually mistyped.
    app.require_subcommand(0, 1);

    std::string cardName;
    TCheckOptions& check = commandLine.Check;
    CLI::App* checkCommand = app.add_subcommand("check", "Check card numbers");
    checkCommand->footer("Prints valid, invalid or expired, a TAB and the number text for each NUMBER, or for each "
                         "line of standard input when no NUMBER is given.\nExit status: 0 when every answer is valid, "
                         "1 when any is not, 2 on a usage error or an expiry text that is no date.");
    AddCardOption(*checkCommand, cardName);
    AddExpiryOption(*checkCommand, check.Expiry);
    AddFormatOption(*checkCommand, commandLine.CheckFormat);
    checkCommand->add_option("NUMBER", commandLine.ParsedNumbers, "Card number texts");

    TRandomOptions& random = commandLine.Random;
    CLI::App* randomCommand = app.add_subcommand("random", "Search at random for a number that passes the check");
    randomCommand->footer("Prints valid or expired, a TAB and the number that ended the search.\nExit status: 0 for "
                          "valid, 1 for expired, 2 on a usage error or an expiry text that is no date, 128 + the "
                          "signal when stopped by Ctrl-C (130), SIGTERM (143) or SIGHUP (129).");
    AddCardOption(*randomCommand, cardName);
    AddDigitsOption(*randomCommand, random.Digits);
    AddExpiryOption(*randomCommand, random.Expiry);

    TListOptions& list = commandLine.List;
    CLI::App* listCommand = app.add_subcommand("list", "Generate a card list file");
    listCommand->footer("Runs one search per card, pausing 100 ms after each, and lists the cards that ended valid. "
                        "Ctrl-C, SIGTERM or SIGHUP stops the run and still writes the rows found so far.\nExit "
                        "status: 0 when the run went through all the cards, 1 when the file cannot be written, 2 on "
                        "a usage error or an expiry text that is no date, 128 + the signal when stopped by one.");
    AddCardOption(*listCommand, cardName);
    AddDigitsOption(*listCommand, list.Digits);
    listCommand->add_option("--count", list.Count, "Number of cards, 1 to 65000")
        ->required()
        ->transform(PlainDecimalInRange(1, 65000))
        ->option_text("C");
    AddExpiryOption(*listCommand, list.Expiry);
    listCommand
        ->add_option_function<std::string>(
            "--output", [&list](const std::string& name) { list.Output = name; },
            "Card list file to write (default: standard output)")
        ->option_text("FILE");

    CLI::App* generateCommand = AddGenerateCommand(app, commandLine.Generate);
    CLI::App* detectCommand = AddDetectCommand(app, commandLine.Detect);
    CLI::App* scanCommand = AddScanCommand(app, commandLine.Scan);
    CLI::App* maskCommand = AddMaskCommand(app, commandLine.Mask);

    // The parser reports a word that names no command as a missing command; say what was wrong.
    const auto namesCommand = [&](const char* word) {
        return checkCommand->check_name(word) || randomCommand->check_name(word) || listCommand->check_name(word)
            || generateCommand->check_name(word) || detectCommand->check_name(word) || scanCommand->check_name(word)
            || maskCommand->check_name(word);
    };
    if (argc > 1 && argv[1][0] != '-' && !namesCommand(argv[1])) {
        err = ErrorLine(std::string("unknown command '") + argv[1] + "'");
        return kExitUsage;
    }

    std::vector<const char*> options;
    bool numbersSplit = false;
    if (takeNumbersFirst && argc > 2 && std::string_view(argv[1]) == "check")
        numbersSplit = SplitCheckArguments(*checkCommand, argc, argv, options, check.Numbers);
    if (!numbersSplit)
        check.Numbers.clear();

    try {
        if (numbersSplit)
            app.parse(static_cast<int>(options.size()), options.data());
        else
            app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        std::ostringstream outStream;
        std::ostringstream errStream;
        const int status = app.exit(e, outStream, errStream);
        out = outStream.str();
        err = errStream.str();
        return status;
    } catch (const CLI::ParseError& e) {
        err = ErrorLine(e.what());
        return kExitUsage;
    }

    if (checkCommand->parsed()) {
        commandLine.Command = ECliCommand::Check;
        check.Card = CardTypeFromName(cardName);
        if (!numbersSplit)
            check.Numbers.assign(commandLine.ParsedNumbers.begin(), commandLine.ParsedNumbers.end());
        check.FromArguments = !check.Numbers.empty();
        if (commandLine.CheckFormat != TOutputFormat::Text) {
            commandLine.CheckWriter = std::make_unique<TCheckFormatWriter>(commandLine.CheckFormat);
            check.Writer = commandLine.CheckWriter.get();
        }
    } else if (randomCommand->parsed()) {
        commandLine.Command = ECliCommand::Random;
        random.Card = CardTypeFromName(cardName);
    } else if (listCommand->parsed()) {
        commandLine.Command = ECliCommand::List;
        list.Card = CardTypeFromName(cardName);
    } else if (generateCommand->parsed()) {
        commandLine.Command = ECliCommand::Generate;
    } else if (detectCommand->parsed()) {
        commandLine.Command = ECliCommand::Detect;
    } else if (scanCommand->parsed()) {
        commandLine.Command = ECliCommand::Scan;
    } else if (maskCommand->parsed()) {
        commandLine.Command = ECliCommand::Mask;
    } else {
        err = ErrorLine("a command is required: check, random, list, generate, detect, scan or mask");
        return kExitUsage;
    }
    return std::nullopt;
}

int RunCommandLine(const TCommandLine& commandLine, int inFd, int outFd, int errFd)
{
    try {
        switch (commandLine.Command) {
        case ECliCommand::Check:
            return RunCheck(commandLine.Check, inFd, outFd);
        case ECliCommand::Random:
            return RunRandom(commandLine.Random, outFd);
        case ECliCommand::List:
            return RunList(commandLine.List, outFd);
        case ECliCommand::Generate:
            return RunGenerate(commandLine.Generate, outFd);
        case ECliCommand::Detect:
            return RunDetect(commandLine.Detect, inFd, outFd);
        case ECliCommand::Scan:
            return RunScan(commandLine.Scan, inFd, outFd, errFd);
        case ECliCommand::Mask:
            return RunMask(commandLine.Mask, inFd, outFd, errFd);
        case ECliCommand::None:
            break;
        }
        WriteAll(errFd, ErrorLine("a command is required: check, random, list, generate, detect, scan or mask"));
        return kExitUsage;
    } catch (const EConvertError& e) {
        WriteAll(errFd, ErrorLine(e.what()));
        return kExitUsage;
    } catch (const ECliError& e) {
        WriteAll(errFd, ErrorLine(e.what()));
        return e.ExitStatus();
    } catch (const EInputError& e) {
        WriteAll(errFd, ErrorLine(e.what()));
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        WriteAll(errFd, ErrorLine("out of memory"));
        return kExitNotValid;
    } catch (const std::exception& e) {
        WriteAll(errFd, ErrorLine(e.what()));
        return kExitNotValid;
    }
}

int RunCliApp(int argc, const char* const* argv)
{
    TCommandLine commandLine;
    std::string out;
    std::string err;
    std::optional<int> status;
    try {
        status = ParseCommandLine(argc, argv, commandLine, out, err);
    } catch (const std::bad_alloc&) {
        WriteAll(STDERR_FILENO, ErrorLine("out of memory"));
        return kExitNotValid;
    }
    if (status) {
        WriteAll(STDOUT_FILENO, out);
        WriteAll(STDERR_FILENO, err);
        return *status;
    }
    return RunCommandLine(commandLine, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
}

} // namespace ondrel::cli
