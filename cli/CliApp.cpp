#include "CliApp.h"

#include "CliError.h"
#include "Commands.h"
#include "OutputBuffer.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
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

// Scripts read one line per failure; the parser's own messages can span lines.
void ReportError(std::string_view message)
{
    std::string line(kProgram);
    line += ": ";
    for (const char c : message)
        line += (c == '\n' || c == '\r') ? ' ' : c;
    while (line.size() > kProgram.size() + 2 && line.back() == ' ')
        line.pop_back();
    line += '\n';
    WriteAll(STDERR_FILENO, line);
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

CLI::Option* AddDigitsOption(CLI::App& command, int& digits)
{
    return command.add_option("--digits", digits, "Length of the numbers, 13 to 16 (default 16)")
        ->check(CLI::Range(13, 16))
        ->option_text("N");
}

} // namespace

int RunCliApp(int argc, const char* const* argv)
{
    CLI::App app("Checks payment-card numbers and makes numbers that pass the check.", std::string(kProgram));
    app.set_version_flag("--version", std::string(kProgram) + " " + ONDREL_VERSION);
    // The command is checked after parsing: the parser would report a missing command before an
    // unknown option, which hides what was actually mistyped.
    app.require_subcommand(0, 1);

    std::string cardName;
    TCheckOptions check;
    CLI::App* checkCommand = app.add_subcommand("check", "Check card numbers");
    checkCommand->footer("Prints valid, invalid or expired, a TAB and the number text for each NUMBER, or for each "
                         "line of standard input when no NUMBER is given.\nExit status: 0 when every answer is valid, "
                         "1 when any is not, 2 on a usage error or an expiry text that is no date.");
    AddCardOption(*checkCommand, cardName);
    AddExpiryOption(*checkCommand, check.Expiry);
    CLI::Option* numbers = checkCommand->add_option("NUMBER", check.Numbers, "Card number texts");

    TRandomOptions random;
    CLI::App* randomCommand = app.add_subcommand("random", "Search at random for a number that passes the check");
    randomCommand->footer("Prints valid or expired, a TAB and the number that ended the search.\nExit status: 0 for "
                          "valid, 1 for expired, 2 on a usage error or an expiry text that is no date, 130 when "
                          "stopped by Ctrl-C.");
    AddCardOption(*randomCommand, cardName);
    AddDigitsOption(*randomCommand, random.Digits);
    AddExpiryOption(*randomCommand, random.Expiry);

    TListOptions list;
    CLI::App* listCommand = app.add_subcommand("list", "Generate a card list file");
    listCommand->footer("Runs one search per card, pausing 100 ms after each, and lists the cards that ended valid. "
                        "Ctrl-C stops the run and still writes the rows found so far.\nExit status: 0 when the run "
                        "went through all the cards, 1 when the file cannot be written, 2 on a usage error or an "
                        "expiry text that is no date, 130 when stopped by Ctrl-C.");
    AddCardOption(*listCommand, cardName);
    AddDigitsOption(*listCommand, list.Digits);
    listCommand->add_option("--count", list.Count, "Number of cards, 1 to 65000")
        ->required()
        ->check(CLI::Range(1, 65000))
        ->option_text("C");
    AddExpiryOption(*listCommand, list.Expiry);
    listCommand
        ->add_option_function<std::string>(
            "--output", [&list](const std::string& name) { list.Output = name; },
            "Card list file to write (default: standard output)")
        ->option_text("FILE");

    // The parser reports a word that names no command as a missing command; say what was wrong.
    const auto namesCommand = [&](const char* word) {
        return checkCommand->check_name(word) || randomCommand->check_name(word) || listCommand->check_name(word);
    };
    if (argc > 1 && argv[1][0] != '-' && !namesCommand(argv[1])) {
        ReportError(std::string("unknown command '") + argv[1] + "'");
        return kExitUsage;
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        ReportError(e.what());
        return kExitUsage;
    }

    try {
        if (checkCommand->parsed()) {
            check.Card = CardTypeFromName(cardName);
            check.FromArguments = numbers->count() > 0;
            return RunCheck(check, STDIN_FILENO, STDOUT_FILENO);
        }
        if (randomCommand->parsed()) {
            random.Card = CardTypeFromName(cardName);
            return RunRandom(random, STDOUT_FILENO);
        }
        if (listCommand->parsed()) {
            list.Card = CardTypeFromName(cardName);
            return RunList(list, STDOUT_FILENO);
        }
        ReportError("a command is required: check, random or list");
        return kExitUsage;
    } catch (const EConvertError& e) {
        ReportError(e.what());
        return kExitUsage;
    } catch (const ECliError& e) {
        ReportError(e.what());
        return e.ExitStatus();
    } catch (const std::exception& e) {
        ReportError(e.what());
        return kExitNotValid;
    }
}

} // namespace ondrel::cli
