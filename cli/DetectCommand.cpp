#include "DetectCommand.h"

#include "CliError.h"
#include "OutputBuffer.h"
#include "cards/Brands.h"
#include "files/LineReader.h"

#include <CLI/CLI.hpp>

namespace ondrel::cli {

CLI::App* AddDetectCommand(CLI::App& app, TDetectOptions& options)
{
    CLI::App* command = app.add_subcommand("detect", "Tell the brand of card numbers and whether they are valid");
    command->footer("Prints the brand (visa, mastercard, amex, discover, jcb, diners, maestro, unionpay, mir or "
                    "unknown), valid or invalid, and the number text for each NUMBER, or for each line of standard "
                    "input when no NUMBER is given. A number text may hold digits, blanks and dashes.\nExit status: "
                    "0 when every answer is valid, 1 when any is not, 2 on a usage error.");
    AddFormatOption(*command, options.Format);
    command->add_option("NUMBER", options.Numbers, "Card number texts");
    return command;
}

int RunDetect(const TDetectOptions& options, int inFd, int outFd)
{
    TRecordFormat format(options.Format, { "brand", "verdict", "number" });
    TOutputBuffer out(outFd);
    out.Append(format.Header());
    bool allValid = true;
    const auto answer = [&](std::string_view number) {
        const TDetection detection = DetectCard(number);
        allValid = allValid && detection.Valid;
        format.Write(out,
            { detection.Brand ? detection.Brand->Name : std::string_view("unknown"),
                detection.Valid ? std::string_view("valid") : std::string_view("invalid"), number });
    };

    if (!options.Numbers.empty()) {
        for (const std::string& number : options.Numbers)
            answer(number);
    } else {
        // Answers typed at a terminal show before the next number is read.
        LineReader reader(inFd, LineReader::kBlockSize, [&out] { out.Flush(); });
        std::string_view line;
        while (reader.Next(line))
            answer(line);
    }
    out.Flush();
    return allValid ? kExitOk : kExitNotValid;
}

} // namespace ondrel::cli
