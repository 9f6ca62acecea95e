// What format and complete share: number texts from the arguments or from standard input, one a
// line, each turned into a record or into an error line for that number alone.
#pragma once

#include "OutputBuffer.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::cli {

// The digits of a number text that holds only digits, blanks and dashes and has 1 to 32 digits;
// otherwise none, with the reason in `problem`.
std::optional<std::string> NumberDigits(std::string_view text, std::string& problem);

// Calls answer for each number text (the arguments, or each input line when there are none);
// answer returns a problem to report for that text, or none. Writes one error line a problem on
// errFd, after what was answered before it. Returns 0 when there was no problem, 1 otherwise.
int AnswerEachNumber(const std::vector<std::string>& numbers, int inFd, TOutputBuffer& out, int errFd,
    const std::function<std::optional<std::string>(std::string_view)>& answer);

} // namespace ondrel::cli
