/*
 * Adds the random subcommand and runs its search. The parsed options make a checker,
 * SearchRandomCard tries numbers against it until it has an outcome, and a valid or expired result
 * is printed as one record and turned into the exit status. A stop by signal prints no result and
 * exits with the signal's status.
 */
#include "RandomCommand.h"

#include "CheckerOptions.h"
#include "CliError.h"
#include "OutputBuffer.h"
#include "ProgressLine.h"
#include "checker/RandomSearch.h"

#include <CLI/CLI.hpp>

namespace ondrel::cli {

CLI::App* AddRandomCommand(CLI::App& app, TRandomOptions& options)
{
    CLI::App* command = app.add_subcommand("random", "Search at random for a number that passes the check");
    command->footer("Prints valid or expired, a TAB and the number that ended the search.\nExit status: 0 for "
                    "valid, 1 for expired, 2 on a usage error or an expiry text that is no date, 128 + the "
                    "signal when stopped by Ctrl-C (130), SIGTERM (143) or SIGHUP (129).");
    AddCardOption(*command, options.Card);
    AddDigitsOption(*command, options.Digits);
    AddExpiryOption(*command, options.Expiry);
    return command;
}

int RunRandom(const TRandomOptions& options, int outFd)
{
    TQxOndrel checker = MakeChecker(options.Card, options.Expiry);
    const std::string expiry = checker.ExpirationDate();

    TSearchResult result;
    {
        // This block ends before the result is printed: progress is destroyed first and wipes its
        // line, then search goes. The hook holds progress by reference, so the search has to
        // finish inside the block.
        TInterruptibleSearch search;
        TSearchHooks hooks = search.Hooks(expiry);
        TProgressLine progress;
        if (progress.Enabled()) {
            hooks.Progress = [&progress](std::int32_t count, const std::string& candidate) {
                if (progress.Due())
                    progress.Show(IntToStr(count) + " cards  " + candidate);
            };
        }
        result = SearchRandomCard(checker, options.Digits, hooks);
    }
    if (result.Outcome == soStopped)
        return TInterruptHandler::ExitStatus();

    const TCardValidity verdict = result.Outcome == soValid ? cvValid : cvExpired;
    TOutputBuffer out(outFd);
    out.AppendLine(std::string(VerdictName(verdict)) + '\t', result.Candidate);
    out.Flush();
    return verdict == cvValid ? kExitOk : kExitNotValid;
}

} // namespace ondrel::cli
