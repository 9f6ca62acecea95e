/*
 * Registers the format subcommand and prints each number in its brand's groups, masked when asked.
 * Each text goes through the same steps: digits extracted, brand looked up, mask applied, gaps
 * inserted, record written. AnswerEachNumber supplies the texts and takes back a problem for those
 * that are not numbers.
 */
#include "FormatCommand.h"

#include "NumberTexts.h"
#include "cards/Brands.h"
#include "cards/CardDisplay.h"

#include <CLI/CLI.hpp>

namespace ondrel::cli {

CLI::App* AddFormatCommand(CLI::App& app, TFormatOptions& options)
{
    CLI::App* command = app.add_subcommand("format", "Group card numbers as their brand prints them, or mask them");
    command->footer("Prints each NUMBER, or each line of standard input when no NUMBER is given, grouped by its "
                    "brand's gaps (american-express and diners-club after 4 and 10 digits: 3782 822463 10005; the "
                    "others after 4, 8 and 12; unknown brands in fours); csv and json give the number text and "
                    "the formatted one. A text with anything other than digits, blanks and dashes gets an error "
                    "line instead.\nExit status: 0 when every text was a number, 1 when any was not, 2 on a usage "
                    "error.");
    command->add_flag(
        "--mask", options.Mask, "Show only the first 6 and the last 4 digits, * for the others: 4111 11** **** 1111");
    AddFormatOption(*command, options.Format);
    command->add_option("NUMBER", options.Numbers, "Card number texts");
    return command;
}

int RunFormat(const TFormatOptions& options, int inFd, int outFd, int errFd)
{
    const TBrandTable& table = TBrandTable::Builtin();
    TRecordFormat format(options.Format, { "number", "formatted" });
    TOutputBuffer out(outFd);
    out.Append(format.Header());
    return AnswerEachNumber(
        options.Numbers, inFd, out, errFd, [&](std::string_view text) -> std::optional<std::string> {
            std::string problem;
            const std::optional<std::string> digits = NumberDigits(text, problem);
            if (!digits)
                return problem;
            // Looked up from the unmasked digits, since the asterisks would hide part of the
            // number from the table. Null means no brand matched.
            const TBrand* brand = table.BrandOfDigits(*digits);
            // An empty span stands for no known gaps, which gives groups of four. Otherwise the
            // span points into the table's brand and copies nothing.
            const std::span<const int> gaps = brand ? std::span<const int>(brand->Gaps) : std::span<const int>();
            // Masking comes first and keeps the length, so the gaps still fall in place:
            // 4111111111111111 becomes 411111******1111, then 4111 11** **** 1111.
            const std::string shown = GroupDigits(options.Mask ? MaskDigits(*digits) : *digits, gaps);
            if (options.Format == TOutputFormat::Text)
                format.Write(out, { shown });
            else
                format.Write(out, { text, shown });
            return std::nullopt;
        });
}

} // namespace ondrel::cli
