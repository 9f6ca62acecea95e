/*
 * Registers the brands subcommand and answers it with the table its options select, either whole
 * as a JSON brand file or as one record per brand. AddBrandsCommand binds the caller's options,
 * the parser fills them in, and RunBrands then reads them. Both formats go through one output
 * buffer, flushed before the exit status is returned.
 */
#include "BrandsCommand.h"

#include "CliError.h"
#include "OutputBuffer.h"
#include "cards/BrandFile.h"

#include <CLI/CLI.hpp>

namespace ondrel::cli {

CLI::App* AddBrandsCommand(CLI::App& app, TBrandsOptions& options)
{
    CLI::App* command = app.add_subcommand("brands", "Print the brand table");
    command->footer(
        "Prints each brand in the order ties are decided: name, patterns (prefixes, and ranges as low-high), "
        "lengths, luhn (yes or no), gaps, code name and code size. --format json prints the table as a brand file "
        "with \"replace\": true, to edit and read back with --brands.\nExit status: 0, or 2 on a usage error, a bad "
        "brand file or a failed write.");
    AddFormatOption(*command, options.Format);
    AddBrandsOption(*command, options.Brands);
    return command;
}

namespace {

// The comma goes in only once text holds something, so 13 and 16 give "13,16" and an empty list
// gives an empty field.
std::string Joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : ",") + word;
    return text;
}

} // namespace

int RunBrands(const TBrandsOptions& options, int outFd)
{
    // Comes before any output: a brand file that cannot be used raises here, with not even a
    // header appended.
    const TBrandTable& table = TableFor(options.Brands);
    TOutputBuffer out(outFd);
    if (options.Format == TOutputFormat::Json) {
        out.Append(BrandFileText(table));
        out.Flush();
        return kExitOk;
    }
    // The values written for each brand below must keep the order of these names.
    TRecordFormat format(options.Format, { "name", "patterns", "lengths", "luhn", "gaps", "code", "code-size" });
    out.Append(format.Header());
    for (const TBrand& brand : table.Brands()) {
        std::vector<std::string> lengths;
        for (const int length : BrandLengths(brand))
            lengths.push_back(std::to_string(length));
        std::vector<std::string> gaps;
        for (const int gap : brand.Gaps)
            gaps.push_back(std::to_string(gap));
        format.Write(out,
            { brand.Name, Joined(PatternTexts(brand)), Joined(lengths), brand.Luhn ? "yes" : "no", Joined(gaps),
                brand.CodeName, std::to_string(brand.CodeSize) });
    }
    out.Flush();
    return kExitOk;
}

} // namespace ondrel::cli
