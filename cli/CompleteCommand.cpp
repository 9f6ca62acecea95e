/*
 * Registers the complete subcommand and runs it: each number text is reduced to its digits, gets
 * its check digit appended and is written as one record. CLI11 keeps references into the caller's
 * options and fills them while parsing, so they must outlive the parse and be read by RunComplete
 * after it. AnswerEachNumber drives the loop, and the problem text the lambda returns is what
 * marks a number as failed.
 */
#include "CompleteCommand.h"

#include "NumberTexts.h"
#include "cards/CardNumber.h"

#include <CLI/CLI.hpp>

namespace ondrel::cli {

CLI::App* AddCompleteCommand(CLI::App& app, TCompleteOptions& options)
{
    CLI::App* command = app.add_subcommand("complete", "Append the Luhn check digit to numbers");
    command->footer("Prints the digits of each NUMBER, or of each line of standard input when no NUMBER is given, "
                    "followed by the check digit that makes them pass the Luhn check; csv and json give the number "
                    "text and the completed number. Blanks and dashes are left out; a text with anything else gets "
                    "an error line instead.\nExit status: 0 when every text was digits, 1 when any was not, 2 on a "
                    "usage error.");
    AddFormatOption(*command, options.Format);
    command->add_option("NUMBER", options.Numbers, "Number texts without their check digit");
    return command;
}

int RunComplete(const TCompleteOptions& options, int inFd, int outFd, int errFd)
{
    TRecordFormat format(options.Format, { "number", "completed" });
    TOutputBuffer out(outFd);
    out.Append(format.Header());
    return AnswerEachNumber(
        options.Numbers, inFd, out, errFd, [&](std::string_view text) -> std::optional<std::string> {
            std::string problem;
            std::optional<std::string> digits = NumberDigits(text, problem);
            if (!digits)
                return problem;
            *digits += LuhnCheckDigit(*digits);
            // A text with a problem has already returned, so it leaves no partial record. From
            // 7992739871 the check digit is 3, and text output shows just 79927398713.
            if (options.Format == TOutputFormat::Text)
                format.Write(out, { *digits });
            else
                format.Write(out, { text, *digits });
            return std::nullopt;
        });
}

} // namespace ondrel::cli
