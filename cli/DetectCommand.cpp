/*
 * Registers the detect subcommand and answers each number text with one record: brand or possible
 * brands, verdict, optional reason, code and expiry answers, and the text itself. RunDetect first
 * settles the field names, then a lambda builds each record in that same order, so the two must
 * change together. The record is a list of views, reused from number to number and written out
 * before the next number is read. One flag gathers all the verdicts and decides the exit status.
 */
#include "DetectCommand.h"

#include "CliError.h"
#include "HelpText.h"
#include "NumberTexts.h"
#include "OutputBuffer.h"
#include "cards/Brands.h"
#include "cards/CardEntry.h"
#include "checker/QxOndrel.h"
#include "files/LineReader.h"

#include <CLI/CLI.hpp>

namespace ondrel::cli {

CLI::App* AddDetectCommand(CLI::App& app, TDetectOptions& options)
{
    CLI::App* command = app.add_subcommand("detect", "Tell the brand of card numbers and whether they are valid");
    std::vector<std::string> brands = BrandNames();
    // The word a record carries when no brand matches, so the help lists it beside the real names.
    brands.emplace_back("unknown");
    command->footer("Prints the brand (" + ListInWords(brands)
        + "), valid or invalid, and the number text for each NUMBER, or for each line of standard "
          "input when no NUMBER is given. A number text may hold digits, blanks and dashes. With --partial: the "
          "brands the number may still become, comma-separated, and potentially-valid or invalid. With --cvv "
          "and --expiry: whether the code has the digits of the number's brand (3 or 4 when unknown) and whether "
          "the expiry (MM/YY, MM/YYYY, MMYY, MMYYYY, MM YY, YYYY-MM) runs from this month to 19 years ahead, each "
          "valid or invalid, after the verdict.\nExit status: "
          "0 when every answer is valid (potentially-valid), 1 when any is not (a code or expiry too), 2 on a usage "
          "error or a failed "
          "write, 141 when the reader of a pipe goes away (SIGPIPE, as for any program).");
    AddFormatOption(*command, options.Format);
    AddBrandsOption(*command, options.Brands);
    command->add_flag("--explain", options.Explain,
        "Add the reason: ok, characters, unknown-brand, length or luhn:D (D the right check digit)");
    command->add_flag("--partial", options.Partial,
        "Read each number as typed so far: the brands it may become and whether it may still be valid");
    // Set through a function, so that an empty text is still an answer to give (invalid).
    command
        ->add_option_function<std::string>(
            "--cvv", [&options](const std::string& text) { options.Code = text; },
            "A security code to answer for each number: valid or invalid")
        ->option_text("TEXT");
    command
        ->add_option_function<std::string>(
            "--expiry", [&options](const std::string& text) { options.Expiry = text; },
            "An expiry date to answer for each number: valid or invalid")
        ->option_text("TEXT");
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
        // The digit that would have made the number pass: 79927398710 has the wrong last digit,
        // and the reason reads luhn:3.
        return std::string("luhn:") + detection.RightDigit;
    }
    // Reached only by a value that is none of the cases above.
    return "ok";
}

} // namespace

int RunDetect(const TDetectOptions& options, int inFd, int outFd)
{
    const TBrandTable& table = TableFor(options.Brands);
    std::vector<std::string> fields;
    if (options.Partial)
        fields = { "brands", "verdict" };
    else
        fields = { "brand", "verdict" };
    // Partial answers carry no reason, so --explain adds nothing there. The partial branch of the
    // answer lambda leaves it out too, which keeps names and values aligned.
    if (options.Explain && !options.Partial)
        fields.emplace_back("reason");
    if (options.Code)
        fields.emplace_back("cvv");
    if (options.Expiry)
        fields.emplace_back("expiry");
    // The number text comes last, after however many optional fields were chosen.
    fields.emplace_back("number");
    TRecordFormat format(options.Format, fields);
    TOutputBuffer out(outFd);
    out.Append(format.Header());
    // One moment for the whole run, so every number is answered against the same month.
    const bool expiryValid = options.Expiry && ExpiryValid(*options.Expiry, LocalYearMonth());
    // Starts true and is only ever and-ed, so one invalid answer holds to the end and a run
    // without numbers counts as valid.
    bool allValid = true;
    // These two live outside the lambda because the record holds views into them, which must stay
    // good until the record is written. Reusing them also saves an allocation per number.
    std::string brands;
    std::string reason;
    std::vector<std::string_view> record;
    const auto validity = [](bool valid) { return valid ? std::string_view("valid") : std::string_view("invalid"); };
    // The code and expiry fields, for the brand the number is read as (none: unknown).
    const auto entryFields = [&](const TBrand* brand) {
        // Tests the option, not its text, so an empty code still fills its column. The names above
        // were added under the same condition.
        if (options.Code) {
            const bool codeValid = CodeValid(*options.Code, brand);
            allValid = allValid && codeValid;
            record.push_back(validity(codeValid));
        }
        if (options.Expiry) {
            allValid = allValid && expiryValid;
            record.push_back(validity(expiryValid));
        }
    };
    const auto answer = [&](std::string_view number) {
        record.clear();
        if (options.Partial) {
            const TPartialAnswer partial = table.Partial(number);
            allValid = allValid && partial.PotentiallyValid;
            // Cleared before the new list is joined; with no candidate left it stays empty, and
            // the record still gets its field.
            brands.clear();
            for (const TBrand* brand : partial.Brands) {
                if (!brands.empty())
                    brands += ',';
                brands += brand->Name;
            }
            record.push_back(brands);
            record.push_back(partial.PotentiallyValid ? "potentially-valid" : "invalid");
            // The code can be held to one brand's length only when a single candidate remains.
            // With none or several, null asks for the unknown-brand rule, where 3 or 4 digits
            // pass.
            entryFields(partial.Brands.size() == 1 ? partial.Brands.front() : nullptr);
        } else {
            const TDetection detection = table.Detect(number);
            allValid = allValid && detection.Valid;
            record.push_back(detection.Brand ? std::string_view(detection.Brand->Name) : "unknown");
            record.push_back(VerdictName(detection.Valid ? cvValid : cvInvalid));
            if (options.Explain) {
                // Stored in the outer string first, since a view of the returned temporary would
                // dangle by the time the record is written.
                reason = ReasonText(detection);
                record.push_back(reason);
            }
            entryFields(detection.Brand);
        }
        record.push_back(number);
        format.Write(out, record);
    };
    // The lambda runs once per text, from the arguments or else from the input lines, and writes
    // its record before returning.
    ForEachNumberText(options.Numbers, inFd, out, answer);
    out.Flush();
    return allValid ? kExitOk : kExitNotValid;
}

} // namespace ondrel::cli
