// Where the commands that answer number texts take them: from the arguments, or from standard input
// one a line; and what format and complete share, a record or an error line for each.
#pragma once

#include "OutputBuffer.h"
#include "files/LineReader.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::cli {

// Calls answer(std::string_view) for each of numbers, or for each line of inFd when there are none.
// What is in out is written before each read, so answers typed at a terminal show before the next
// number is read.
template<class TNumbers, class TAnswer>
void ForEachNumberText(const TNumbers& numbers, int inFd, TOutputBuffer& out, TAnswer&& answer)
{
    if (!numbers.empty()) {
        for (const auto& number : numbers)
            answer(std::string_view(number));
        return;
    }
    LineReader reader(inFd, LineReader::kBlockSize, [&out] { out.Flush(); });
    std::string_view line;
    while (reader.Next(line))
        answer(line);
}

// The digits of a number text that holds only digits, blanks and dashes and has 1 to 32 digits;
// otherwise none, with the reason in `problem`.
std::optional<std::string> NumberDigits(std::string_view text, std::string& problem);

// Calls answer for each number text (the arguments, or each input line when there are none);
// answer returns a problem to report for that text, or none. Writes one error line a problem on
// errFd, after what was answered before it. Returns 0 when there was no problem, 1 otherwise.
int AnswerEachNumber(const std::vector<std::string>& numbers, int inFd, TOutputBuffer& out, int errFd,
    const std::function<std::optional<std::string>(std::string_view)>& answer);

} // namespace ondrel::cli
