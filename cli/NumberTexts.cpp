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
    std::string quoted = "'";
    AppendUtf8(quoted, text);
    quoted += "'";
    if (!digits.Clean) {
        problem = quoted + " is not a card number: only digits, blanks and dashes";
        return std::nullopt;
    }
    if (digits.Count == 0) {
        problem = quoted + " has no digits";
        return std::nullopt;
    }
    if (digits.Count > TNumberDigits::kKept) {
        problem = quoted + " has more than " + std::to_string(TNumberDigits::kKept) + " digits";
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
    out.Flush();
    return allAnswered ? kExitOk : kExitNotValid;
}

} // namespace ondrel::cli
