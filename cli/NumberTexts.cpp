/*
 * Reduces a number text to its digits, and runs a caller's answer function over each text with
 * records and error lines kept in order. A refused text comes back as a message, and the run goes
 * on with the next one.
 */
#include "NumberTexts.h"

#include "CliApp.h"
#include "CliError.h"
#include "OutputFormat.h"
#include "cards/CardNumber.h"
#include "files/LineReader.h"

namespace ondrel::cli {

std::optional<std::string> NumberDigits(std::string_view text, std::string& problem)
{
    const TNumberDigits digits = ReadDigits(text, TSeparators::BlanksAndDashes);
    const std::string_view refusal = NumberTextProblem(digits);
    if (!refusal.empty()) {
        std::string quoted = "'";
        AppendUtf8(quoted, text);
        quoted += "'";
        // Set only on a refusal; on success it keeps its old content, so go by the return value.
        problem = quoted + ' ' + std::string(refusal);
        return std::nullopt;
    }
    return std::string(digits.Leading());
}

int AnswerEachNumber(const std::vector<std::string>& numbers, int inFd, TOutputBuffer& out, int errFd,
    const std::function<std::optional<std::string>(std::string_view)>& answer)
{
    bool allAnswered = true;
    const auto one = [&](std::string_view text) {
        if (std::optional<std::string> problem = answer(text)) {
            // The error line follows the answers before it, as a person reading both expects.
            out.Flush();
            WriteAll(errFd, ErrorLine(*problem));
            allAnswered = false;
        }
    };
    ForEachNumberText(numbers, inFd, out, one);
    // TOutputBuffer does not flush when destroyed, so the last records must be sent here.
    out.Flush();
    return allAnswered ? kExitOk : kExitNotValid;
}

} // namespace ondrel::cli
