#include "Commands.h"

#include "CliError.h"
#include "Interrupt.h"
#include "OutputBuffer.h"
#include "ProgressLine.h"
#include "checker/BatchCheck.h"
#include "checker/CardListFile.h"
#include "checker/CardListRun.h"
#include "checker/RandomSearch.h"
#include "files/LineReader.h"
#include "files/SaveFile.h"

#include <array>
#include <chrono>
#include <string_view>

namespace ondrel::cli {

namespace {

constexpr std::array<std::string_view, 3> kAnswerPrefix = { "valid\t", "invalid\t", "expired\t" };

// The checker's own default expiry unless one was given.
TQxOndrel MakeChecker(TCardType card, const std::optional<std::string>& expiry)
{
    TQxOndrel checker;
    checker.SetCard(card);
    if (expiry)
        checker.SetExpirationDate(*expiry);
    return checker;
}

// A file that cannot be created or written ends the command with exit status 1, as a negative
// answer does.
template<typename TAction> void Saving(TAction&& action)
{
    try {
        action();
    } catch (const ESaveError& error) {
        throw ECliError(error.what(), kExitNotValid);
    }
}

// Wires the search to Ctrl-C, SIGTERM and SIGHUP: the signal handler only sets a flag, and the search's message step,
// run twice per candidate, copies it into the stop flag the search reads before each candidate.
struct InterruptibleSearch
{
    ScopedInterruptHandler interrupt;
    bool stopRequested = false;

    TSearchHooks Hooks(const std::string& expiry)
    {
        TSearchHooks hooks;
        hooks.ExpiryText = [&expiry] { return expiry; };
        hooks.StopRequested = &stopRequested;
        hooks.ProcessMessages = [this] {
            if (ScopedInterruptHandler::Requested())
                stopRequested = true;
        };
        return hooks;
    }
};

} // namespace

int RunCheck(const TCheckOptions& options, int inFd, int outFd)
{
    // A malformed expiry text raises here, as it would at the checker's first read of Valid
    // whatever the number is: before anything is written or any input is read, and also when
    // there is no number at all.
    TBatchCheck checker(options.Card, MakeChecker(options.Card, options.Expiry).ExpirationDate());

    OutputBuffer out(outFd);
    bool allValid = true;
    CheckAnswerWriter* const writer = options.Writer;
    if (writer)
        writer->Begin(out);
    const auto answer = [&](std::string_view number) {
        const TCardValidity validity = checker.Valid(number);
        allValid = allValid && validity == cvValid;
        if (writer)
            writer->Answer(out, validity, number);
        else
            out.AppendLine(kAnswerPrefix[validity], number);
    };

    if (options.FromArguments) {
        for (const std::string_view number : options.Numbers)
            answer(number);
    } else {
        LineReader reader(inFd, std::size_t { 1 } << 20, [&out] { out.Flush(); });
        std::string_view line;
        while (reader.Next(line))
            answer(line);
    }
    if (writer)
        writer->End(out);
    out.Flush();
    return allValid ? kExitOk : kExitNotValid;
}

int RunRandom(const TRandomOptions& options, int outFd)
{
    TQxOndrel checker = MakeChecker(options.Card, options.Expiry);
    const std::string expiry = checker.ExpirationDate();

    TSearchResult result;
    {
        InterruptibleSearch search;
        TSearchHooks hooks = search.Hooks(expiry);
        ProgressLine progress;
        if (progress.Enabled()) {
            hooks.Progress = [&progress](std::int32_t count, const std::string& candidate) {
                if (progress.Due())
                    progress.Show(IntToStr(count) + " cards  " + candidate);
            };
        }
        result = SearchRandomCard(checker, options.Digits, hooks);
    }
    if (result.Outcome == soStopped)
        return ScopedInterruptHandler::ExitStatus();

    OutputBuffer out(outFd);
    out.Append(kAnswerPrefix[result.Outcome == soValid ? cvValid : cvExpired]);
    out.Append(result.Candidate);
    out.Append("\n");
    out.Flush();
    return result.Outcome == soValid ? kExitOk : kExitNotValid;
}

int RunList(const TListOptions& options, int outFd)
{
    TQxOndrel checker = MakeChecker(options.Card, options.Expiry);
    const std::string expiry = checker.ExpirationDate();
    // A run of many cards takes minutes or hours; a file that cannot be created is reported now.
    if (options.Output)
        Saving([&] { CheckCanCreate(*options.Output); });

    std::vector<CardListRow> rows;
    bool complete = false;
    {
        InterruptibleSearch search;
        ProgressLine progress;
        const auto started = std::chrono::steady_clock::now();
        std::int32_t card = 0; // the card being searched, 1-based

        const auto draw = [&] {
            std::string text = ProgressBar(card - 1, options.Count, 20);
            text += ' ';
            text += IntToStr(card);
            text += '/';
            text += IntToStr(options.Count);
            text += "  rows ";
            text += IntToStr(static_cast<std::int64_t>(rows.size()));
            if (card > 1) {
                const auto elapsed = std::chrono::steady_clock::now() - started;
                const auto left = elapsed * (options.Count - card + 1) / (card - 1);
                text += "  left ";
                text += FormatDuration(std::chrono::duration_cast<std::chrono::seconds>(left));
            }
            progress.Show(text);
        };

        TCardListRunHooks hooks;
        hooks.Search = search.Hooks(expiry);
        hooks.DigitCount = [&options] { return options.Digits; };
        hooks.AppendRow = [&rows](std::int32_t index, const std::string& number) {
            rows.push_back(CardListRow { IntToStr(index), number });
        };
        if (progress.Enabled()) {
            // The search reports count 0 for the first candidate of every card.
            hooks.Search.Progress = [&](std::int32_t count, const std::string&) {
                if (count == 0)
                    ++card;
                if (progress.Due() || count == 0)
                    draw();
            };
        }
        complete = GenerateCardList(checker, options.Count, hooks);
    }

    const std::string bytes = CardListFileBytes(rows);
    if (options.Output) {
        Saving([&] { SaveFile(*options.Output, bytes); });
    } else {
        if (!WriteAll(outFd, bytes))
            ThrowWriteFailure();
    }
    return complete ? kExitOk : ScopedInterruptHandler::ExitStatus();
}

} // namespace ondrel::cli
