// The command line of ondrel-cli: parses the options, runs the chosen command and turns every
// failure into one line on standard error and the documented exit status. Parsing and running are
// apart, so that the parsing can be driven with any argument vector without starting a command.
#pragma once

#include "BrandsCommand.h"
#include "CheckCommand.h"
#include "CompleteCommand.h"
#include "DetectCommand.h"
#include "FormatCommand.h"
#include "GenerateCommand.h"
#include "ListCommand.h"
#include "MaskCommand.h"
#include "RandomCommand.h"
#include "ScanCommand.h"

#include <optional>
#include <string>
#include <string_view>

namespace ondrel::cli {

enum class TCliCommand { None, Check, Random, List, Generate, Detect, Format, Complete, Brands, Scan, Mask };

// What the command line asks for. It holds views into the argument vector it was parsed from (and
// into its own storage), so it is filled in place and never copied.
struct TCommandLine
{
    TCommandLine() = default;
    TCommandLine(const TCommandLine&) = delete;
    TCommandLine& operator=(const TCommandLine&) = delete;

    TCliCommand Command = TCliCommand::None;
    TCheckOptions Check;
    TRandomOptions Random;
    TListOptions List;
    TGenerateOptions Generate;
    TDetectOptions Detect;
    TFormatOptions Format;
    TCompleteOptions Complete;
    TBrandsOptions Brands;
    TScanOptions Scan;
    TMaskOptions Mask;
};

// Parses argv into commandLine. Returns an exit status when the command line is already answered:
// help or version (text in out) or a usage error (one line "ondrel-cli: <message>" in err). Starts
// no command, reads no input and touches no file. check's numbers are taken out before the option
// parser sees the rest; takeNumbersFirst false hands it every argument instead, which must come to
// the same (the command-line fuzzer compares the two).
std::optional<int> ParseCommandLine(int argc, const char* const* argv, TCommandLine& commandLine, std::string& out,
    std::string& err, bool takeNumbersFirst = true);

// Runs a parsed command line and returns its exit status; a failure is reported as one line on
// errFd. Progress and the card list file still go where the command sends them.
int RunCommandLine(const TCommandLine& commandLine, int inFd, int outFd, int errFd);

int RunCliApp(int argc, const char* const* argv);

// "ondrel-cli: <message>" and a newline, the message kept on one line.
std::string ErrorLine(std::string_view message);

} // namespace ondrel::cli
