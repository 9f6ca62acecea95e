// The tool's three commands, each run on one card checker exactly as the windows use theirs:
// check answers number texts, random runs one search, list runs the card list generation.
#pragma once

#include "checker/QxOndrel.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::cli {

class OutputBuffer;

// Writes check's answers in a form other than the plain text lines, which RunCheck writes itself
// on its fast path. Called once per answer, in input order; Begin and End frame the whole run
// (even one without numbers), so a format that needs an opening and a closing can have them.
class CheckAnswerWriter
{
public:
    virtual ~CheckAnswerWriter() = default;
    virtual void Begin(OutputBuffer&) { }
    virtual void Answer(OutputBuffer& out, TCardValidity verdict, std::string_view number) = 0;
    virtual void End(OutputBuffer&) { }
};

struct TCheckOptions
{
    TCardType Card = ccAmex;
    std::optional<std::string> Expiry; // none: the checker's own default, the current month
    bool FromArguments = false; // false: one number text per line of the input
    // Views into the argument vector (or storage of the caller's) that outlive the run.
    std::vector<std::string_view> Numbers;
    CheckAnswerWriter* Writer = nullptr; // none: "valid<TAB>number" lines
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
