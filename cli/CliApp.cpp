#include "CliApp.h"

#include "CliError.h"
#include "OutputBuffer.h"
#include "cards/BrandFile.h"
#include "files/LineReader.h"
#include "files/SaveFile.h"
#include "files/StopSignals.h"
#include "text/Printable.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <csignal>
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

constexpr std::string_view kCommandRequired
    = "a command is required: check, random, list, generate, detect, format, complete, brands, scan or mask";

constexpr std::string_view kProgram = "ondrel-cli";

} // namespace

std::string ErrorLine(std::string_view message)
{
    // Scripts read one line per failure; the parser's own messages can span lines. A blank at the
    // end is part of the message ("Cannot create file " for an empty name) and stays.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.remove_suffix(1);
    std::string line(kProgram);
    line += ": ";
    // A file name or an argument may carry terminal controls (ESC and the like), which must not
    // reach the screen as they are.
    AppendPrintable(line, message);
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

    CLI::App* checkCommand = AddCheckCommand(app, commandLine.Check);
    CLI::App* randomCommand = AddRandomCommand(app, commandLine.Random);
    CLI::App* listCommand = AddListCommand(app, commandLine.List);
    CLI::App* generateCommand = AddGenerateCommand(app, commandLine.Generate);
    CLI::App* detectCommand = AddDetectCommand(app, commandLine.Detect);
    CLI::App* scanCommand = AddScanCommand(app, commandLine.Scan);
    CLI::App* maskCommand = AddMaskCommand(app, commandLine.Mask);
    CLI::App* formatCommand = AddFormatCommand(app, commandLine.Format);
    CLI::App* completeCommand = AddCompleteCommand(app, commandLine.Complete);
    CLI::App* brandsCommand = AddBrandsCommand(app, commandLine.Brands);

    // The parser reports a word that names no command as a missing command; say what was wrong.
    const auto namesCommand = [&](const char* word) {
        return checkCommand->check_name(word) || randomCommand->check_name(word) || listCommand->check_name(word)
            || generateCommand->check_name(word) || detectCommand->check_name(word) || formatCommand->check_name(word)
            || completeCommand->check_name(word) || brandsCommand->check_name(word) || scanCommand->check_name(word)
            || maskCommand->check_name(word);
    };
    if (argc > 1 && argv[1][0] != '-' && !namesCommand(argv[1])) {
        err = ErrorLine(std::string("unknown command '") + argv[1] + "'");
        return kExitUsage;
    }

    std::vector<const char*> options;
    bool numbersSplit = false;
    if (takeNumbersFirst && argc > 2 && std::string_view(argv[1]) == "check")
        numbersSplit = TakeCheckNumbers(*checkCommand, argc, argv, commandLine.Check, options);
    if (!numbersSplit)
        commandLine.Check.Numbers.clear();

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
        commandLine.Command = TCliCommand::Check;
    } else if (randomCommand->parsed()) {
        commandLine.Command = TCliCommand::Random;
    } else if (listCommand->parsed()) {
        commandLine.Command = TCliCommand::List;
    } else if (generateCommand->parsed()) {
        commandLine.Command = TCliCommand::Generate;
    } else if (detectCommand->parsed()) {
        commandLine.Command = TCliCommand::Detect;
    } else if (formatCommand->parsed()) {
        commandLine.Command = TCliCommand::Format;
    } else if (completeCommand->parsed()) {
        commandLine.Command = TCliCommand::Complete;
    } else if (brandsCommand->parsed()) {
        commandLine.Command = TCliCommand::Brands;
    } else if (scanCommand->parsed()) {
        commandLine.Command = TCliCommand::Scan;
    } else if (maskCommand->parsed()) {
        commandLine.Command = TCliCommand::Mask;
    } else {
        err = ErrorLine(kCommandRequired);
        return kExitUsage;
    }
    return std::nullopt;
}

namespace {

int Run(const TCommandLine& commandLine, int inFd, int outFd, int errFd)
{
    switch (commandLine.Command) {
    case TCliCommand::Check:
        return RunCheck(commandLine.Check, inFd, outFd);
    case TCliCommand::Random:
        return RunRandom(commandLine.Random, outFd);
    case TCliCommand::List:
        return RunList(commandLine.List, outFd);
    case TCliCommand::Generate:
        return RunGenerate(commandLine.Generate, outFd);
    case TCliCommand::Detect:
        return RunDetect(commandLine.Detect, inFd, outFd);
    case TCliCommand::Format:
        return RunFormat(commandLine.Format, inFd, outFd, errFd);
    case TCliCommand::Complete:
        return RunComplete(commandLine.Complete, inFd, outFd, errFd);
    case TCliCommand::Brands:
        return RunBrands(commandLine.Brands, outFd);
    case TCliCommand::Scan:
        return RunScan(commandLine.Scan, inFd, outFd, errFd);
    case TCliCommand::Mask:
        return RunMask(commandLine.Mask, inFd, outFd, errFd);
    case TCliCommand::None:
        break;
    }
    throw ECliError(std::string(kCommandRequired), kExitUsage);
}

// The one place where a failure becomes its message and exit status. Called from inside a catch.
int ReportFailure(int errFd)
{
    std::string message;
    int status = kExitNotValid;
    try {
        throw;
    } catch (const EConvertError& e) {
        message = e.what();
        status = kExitUsage;
    } catch (const ECliError& e) {
        message = e.what();
        status = e.ExitStatus();
    } catch (const EBrandFileError& e) {
        // A brand file is part of what the command was asked: a bad one is a usage error.
        message = e.what();
        status = kExitUsage;
    } catch (const EInputError& e) {
        message = e.what();
        status = kExitUsage;
    } catch (const EStopped& e) {
        // Stopped while waiting for a pipe or its reader: the status of a program the signal ended,
        // with nothing to say.
        return 128 + e.Signal();
    } catch (const ESaveError& e) {
        // A file named with --output that cannot be created or written.
        message = e.what();
        status = kExitNotValid;
    } catch (const std::bad_alloc&) {
        message = "out of memory";
        status = kExitFault;
    } catch (const std::exception& e) {
        message = e.what();
        status = kExitNotValid;
    } catch (...) {
        message = "unexpected failure";
        status = kExitNotValid;
    }
    WriteAll(errFd, ErrorLine(message));
    return status;
}

} // namespace

int RunCommandLine(const TCommandLine& commandLine, int inFd, int outFd, int errFd)
{
    try {
        return Run(commandLine, inFd, outFd, errFd);
    } catch (...) {
        return ReportFailure(errFd);
    }
}

int RunCliApp(int argc, const char* const* argv)
{
    // Past a file size limit (ulimit -f) a write then fails with EFBIG and is reported as a write
    // error, instead of the process being killed with half a line written and nothing said.
    std::signal(SIGXFSZ, SIG_IGN);
    TCommandLine commandLine;
    std::string out;
    std::string err;
    std::optional<int> status;
    try {
        status = ParseCommandLine(argc, argv, commandLine, out, err);
    } catch (...) {
        return ReportFailure(STDERR_FILENO);
    }
    if (status) {
        WriteAll(STDOUT_FILENO, out);
        WriteAll(STDERR_FILENO, err);
        return *status;
    }
    return RunCommandLine(commandLine, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
}

} // namespace ondrel::cli
