#include "DetectCommand.h"

#include "CliError.h"
#include "HelpText.h"
#include "NumberTexts.h"
#include "OutputBuffer.h"
#include "cards/Brands.h"
#include "checker/QxOndrel.h"
#include "files/LineReader.h"

#include <CLI/CLI.hpp>

namespace ondrel::cli {

CLI::App* AddDetectCommand(CLI::App& app, TDetectOptions& options)
{
    CLI::App* command = app.add_subcommand("detect", "Tell the brand of card numbers and whether they are valid");
    std::vector<std::string> brands = BrandNames();
    brands.emplace_back("unknown");
    command->footer("Prints the brand (" + ListInWords(brands)
        + "), valid or invalid, and the number text for each NUMBER, or for each line of standard "
          "input when no NUMBER is given. A number text may hold digits, blanks and dashes. With --partial: the "
          "brands the number may still become, comma-separated, and potentially-valid or invalid.\nExit status: "
          "0 when every answer is valid (potentially-valid), 1 when any is not, 2 on a usage error or a failed "
          "write, 141 when the reader of a pipe goes away (SIGPIPE, as for any program).");
    AddFormatOption(*command, options.Format);
    AddBrandsOption(*command, options.Brands);
    command->add_flag("--explain", options.Explain,
        "Add the reason: ok, characters, unknown-brand, length or luhn:D (D the right check digit)");
    command->add_flag("--partial", options.Partial,
        "Read each number as typed so far: the brands it may become and whether it may still be valid");
    command->add_option("NUMBER", options.Numbers, "Card number texts");
    return command;
}

namespace {

std::string ReasonText(const TDetection& detection)
{
    switch (detection.Reason) {
    case TDetectReason::Ok:
        return "ok";
    case TDetectReason::Characters:
        return "characters";
    case TDetectReason::UnknownBrand:
        return "unknown-brand";
    case TDetectReason::Length:
        return "length";
    case TDetectReason::Luhn:
        return std::string("luhn:") + detection.RightDigit;
    }
    return "ok";
}

} // namespace

int RunDetect(const TDetectOptions& options, int inFd, int outFd)
{
    const TBrandTable& table = TableFor(options.Brands);
    std::vector<std::string> fields;
    if (options.Partial)
        fields = { "brands", "verdict", "number" };
    else if (options.Explain)
        fields = { "brand", "verdict", "reason", "number" };
    else
        fields = { "brand", "verdict", "number" };
    TRecordFormat format(options.Format, fields);
    TOutputBuffer out(outFd);
    out.Append(format.Header());
    bool allValid = true;
    std::string brands;
    std::string reason;
    const auto answer = [&](std::string_view number) {
        if (options.Partial) {
            const TPartialAnswer partial = table.Partial(number);
            allValid = allValid && partial.PotentiallyValid;
            brands.clear();
            for (const TBrand* brand : partial.Brands) {
                if (!brands.empty())
                    brands += ',';
                brands += brand->Name;
            }
            format.Write(out,
                { brands,
                    partial.PotentiallyValid ? std::string_view("potentially-valid") : std::string_view("invalid"),
                    number });
            return;
        }
        const TDetection detection = table.Detect(number);
        allValid = allValid && detection.Valid;
        const std::string_view brand = detection.Brand ? std::string_view(detection.Brand->Name) : "unknown";
        const std::string_view verdict = VerdictName(detection.Valid ? cvValid : cvInvalid);
        if (options.Explain) {
            reason = ReasonText(detection);
            format.Write(out, { brand, verdict, reason, number });
        } else {
            format.Write(out, { brand, verdict, number });
        }
    };
    ForEachNumberText(options.Numbers, inFd, out, answer);
    out.Flush();
    return allValid ? kExitOk : kExitNotValid;
}

} // namespace ondrel::cli
