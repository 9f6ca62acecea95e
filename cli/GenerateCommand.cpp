/*
 * Registers the generate subcommand and makes its records in blocks of about a mebibyte, sent to
 * the output descriptor or to a save file. Parsing fills the caller's options, and a callback then
 * tries brand, pattern and length together, unless a brand file is named, whose table is read at
 * run time. RunGenerate settles seed, table, records and output before writing anything, then
 * loops: fill the block, write it, report progress, look for a stop request. Committing the file
 * is the last step, reached only with the full count made.
 */
#include "GenerateCommand.h"

#include "CliError.h"
#include "DecimalText.h"
#include "HelpText.h"
#include "Interrupt.h"
#include "OutputBuffer.h"
#include "ProgressLine.h"
#include "cards/CardEntry.h"
#include "cards/CardFields.h"
#include "cards/CardGenerator.h"
#include "cards/CardRecords.h"
#include "files/SaveFile.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/random.h>
#include <vector>

namespace ondrel::cli {

namespace {

// Bytes handed to write(2) or the save module at a time: large enough that the system calls cost
// nothing next to making the numbers, small enough that a stop request is seen within milliseconds.
constexpr std::size_t kBlockBytes = std::size_t { 1 } << 20;

// Runs shorter than this finish before a progress line would be worth reading.
constexpr auto kProgressDelay = std::chrono::seconds(1);

// A count of numbers to two figures, as "9.4e7".
std::string RoughCount(std::uint64_t count)
{
    int exponent = 0;
    double mantissa = static_cast<double>(count);
    // The limit is 9.95, not 10, because one decimal would round anything from there up to "10.0".
    // For 9960 the mantissa reaches 9.96, is divided once more to 0.996, and prints as 1.0e4.
    while (mantissa >= 9.95) {
        mantissa /= 10;
        ++exponent;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1fe%d", mantissa, exponent);
    return text;
}

// How many numbers each brand has at its usual length, and the smallest space of all, for the note
// on repeats: n numbers drawn from N hold about n^2/(2N) repeats.
std::string RepeatNote()
{
    // Worked out from the built-in table each time the command is registered, so the help follows
    // the brands. The generators here get seed 0 and serve only to count their numbers.
    std::vector<std::string> spaces;
    const TBrand* smallestBrand = nullptr;
    int smallestLength = 0;
    std::uint64_t smallest = UINT64_MAX;
    const TBrandTable& table = TBrandTable::Builtin();
    for (const TBrand& brand : table.Brands()) {
        spaces.push_back(std::string(brand.Name) + " "
            + RoughCount(TCardGenerator(table, brand, brand.UsualLength(), 0).Population()));
        // Walks the lengths below 32 and keeps those the brand allows. The strict comparison
        // further down leaves the first brand and length in place on a tie.
        for (int length = 0; length < 32; ++length) {
            if (!brand.AllowsLength(static_cast<std::size_t>(length)))
                continue;
            const std::uint64_t population = TCardGenerator(table, brand, length, 0).Population();
            if (population < smallest) {
                smallest = population;
                smallestBrand = &brand;
                smallestLength = length;
            }
        }
    }
    std::string note = "Each number is drawn on its own, so a run may hold the same number more than once: n numbers "
                       "out of N possible ones hold about n*n/(2N) repeats while n is well below N, and mostly "
                       "repeats once n is above N. N at the usual length: "
        + ListInWords(spaces, "and") + ".";
    if (smallestBrand) {
        // The share of repeats among n draws from N, in full: 1 - (N/n)(1 - e^(-n/N)).
        const double ratio = 1e7 / static_cast<double>(smallest);
        // With ratio n/N, about N(1 - e^(-ratio)) different numbers turn up among n draws, and the
        // rest are repeats. If N were also 10000000, the ratio would be 1 and the share 36.8 %.
        const double share = (1 - (1 - std::exp(-ratio)) / ratio) * 100;
        char example[160];
        // The temporary strings behind both c_str calls last until snprintf returns.
        std::snprintf(example, sizeof example,
            " The fewest: %s of %d digits, %s, where 10000000 numbers are about %.1f %% repeats.",
            std::string(smallestBrand->Name).c_str(), smallestLength, RoughCount(smallest).c_str(), share);
        note += example;
    }
    return note;
}

// Turns a refused value into CLI11's own validation error, so it is reported under the option's
// name like any other parse error. The limits are both included.
std::uint64_t DecimalOption(const std::string& name, const std::string& text, std::uint64_t min, std::uint64_t max)
{
    std::uint64_t value = 0;
    if (std::optional<std::string> problem = ReadDecimalInRange(text, min, max, value))
        throw CLI::ValidationError(name, *problem);
    return value;
}

// Fills all eight bytes of the seed from the kernel. getrandom may be interrupted or give fewer
// bytes than asked, so the loop goes on from what it has; a signal just means another try, and any
// other failure ends the run rather than leaving a partly filled seed.
std::uint64_t SystemSeed()
{
    std::uint64_t seed = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&seed);
    std::size_t got = 0;
    while (got < sizeof seed) {
        const ssize_t n = ::getrandom(bytes + got, sizeof seed - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw ECliError("cannot read the system's entropy", kExitNotValid);
        }
        got += static_cast<std::size_t>(n);
    }
    return seed;
}

std::string ProgressText(std::uint64_t done, std::uint64_t total, std::chrono::steady_clock::duration elapsed)
{
    std::string text = ProgressBar(static_cast<long long>(done), static_cast<long long>(total), 20);
    text += ' ';
    text += std::to_string(done);
    text += '/';
    text += std::to_string(total);
    // Nothing done yet gives no speed to judge by, and would divide by zero. Otherwise the rest is
    // taken to go at the average speed so far: 250 of 1000 after 2 seconds leaves 6 seconds. done
    // must not exceed total, as the subtraction is unsigned.
    if (done > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(
            elapsed * static_cast<double>(total - done) / static_cast<double>(done));
        text += "  left ";
        text += FormatDuration(left);
    }
    return text;
}

// Splits the list at its commas and keeps the order given, which becomes the order in the record.
// The result is never empty, so an empty Fields option can stand for "not given", and no field
// appears twice, which MaxRecordBytes counts on.
std::vector<TCardField> ReadFields(const std::string& text)
{
    static constexpr std::pair<std::string_view, TCardField> kNames[] = {
        { "brand", TCardField::Brand },
        { "number", TCardField::Number },
        { "expiry", TCardField::Expiry },
        { "cvv", TCardField::Cvv },
    };
    std::vector<TCardField> fields;
    std::size_t start = 0;
    while (true) {
        // Without a further comma find gives npos, and min turns that into the end of the text. An
        // empty text or a trailing comma, as in "number,", thus yields an empty name, which is
        // refused just below.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view name = std::string_view(text).substr(start, comma - start);
        const auto* found = std::find_if(
            std::begin(kNames), std::end(kNames), [name](const auto& entry) { return entry.first == name; });
        if (found == std::end(kNames))
            throw CLI::ValidationError(
                "--fields", "'" + std::string(name) + "' is not a field (brand, number, expiry, cvv)");
        if (std::find(fields.begin(), fields.end(), found->second) != fields.end())
            throw CLI::ValidationError("--fields", "'" + std::string(name) + "' is there twice");
        fields.push_back(found->second);
        if (comma == text.size())
            return fields;
        start = comma + 1;
    }
}

std::string_view BrandName(const TBrand* brand)
{
    return brand ? brand->Name : std::string_view("unknown");
}

// Writes records of any fields in the format's pieces; the numbers, brands, months and codes are the
// engine's records, so the module and the tool draw the same ones for a seed.
class TRecordWriter
{
public:
    // Keeps a reference to the records, which must outlive the writer, and its own copies of the
    // fields and pieces. The pieces are the fixed text around the values: one before each field
    // and a last one that closes the record.
    TRecordWriter(TCardRecords& records, const TRecordFormat& format, std::vector<TCardField> fields)
        : m_records(records), m_fields(std::move(fields)), m_pieces(format.Pieces())
    { }

    // An upper bound for one record of any brand, whichever fields were chosen: all the fixed
    // text, the longest name, the longest number, and the full expiry and code arrays. The caller
    // sizes its block by it, because Write does not check for room.
    std::size_t MaxRecordBytes() const
    {
        std::size_t bytes = 0;
        for (const std::string& piece : m_pieces)
            bytes += piece.size();
        // "unknown" is written for a record without a brand, so it takes part in the comparison.
        std::size_t longestName = std::string_view("unknown").size();
        for (const TBrand& brand : m_records.Table().Brands())
            longestName = std::max(longestName, brand.Name.size());
        return bytes + longestName + static_cast<std::size_t>(kMaxBinLength) + sizeof TCardRecord::Expiry
            + sizeof TCardRecord::Code;
    }

    // Writes count records one after another from out and returns the position just past the last
    // byte. The buffer must hold count times MaxRecordBytes. Each call draws new records, so
    // successive calls continue the same sequence.
    char* Write(char* out, std::size_t count)
    {
        const auto length = static_cast<std::size_t>(m_records.Length());
        TCardRecord record;
        for (std::size_t n = 0; n < count; ++n) {
            // One draw per record, outside the field loop, so that brand, number, expiry and code
            // on a line belong together.
            m_records.Next(record);
            for (std::size_t f = 0; f < m_fields.size(); ++f) {
                const std::string& piece = m_pieces[f];
                std::memcpy(out, piece.data(), piece.size());
                out += piece.size();
                switch (m_fields[f]) {
                case TCardField::Brand: {
                    const std::string_view name = BrandName(record.Brand);
                    std::memcpy(out, name.data(), name.size());
                    out += name.size();
                    break;
                }
                case TCardField::Number:
                    std::memcpy(out, record.Number, length);
                    out += length;
                    break;
                case TCardField::Expiry:
                    // The five characters of MM/YY, without anything the array may hold after
                    // them.
                    std::memcpy(out, record.Expiry, 5);
                    out += 5;
                    break;
                case TCardField::Cvv:
                    // Codes differ in length between brands, so the record's own size decides, not
                    // the array's.
                    std::memcpy(out, record.Code, static_cast<std::size_t>(record.CodeSize));
                    out += record.CodeSize;
                    break;
                }
            }
            // The closing piece follows the last field, which is why there is one piece more than
            // fields.
            std::memcpy(out, m_pieces.back().data(), m_pieces.back().size());
            out += m_pieces.back().size();
        }
        return out;
    }

private:
    TCardRecords& m_records;
    std::vector<TCardField> m_fields;
    std::vector<std::string> m_pieces;
};

// Indexes the names by the enumerator's value, so kNames must stay in the order of TCardField's
// values.
std::vector<std::string> FieldNames(const std::vector<TCardField>& fields)
{
    static constexpr std::string_view kNames[] = { "brand", "number", "expiry", "cvv" };
    std::vector<std::string> names;
    for (const TCardField field : fields)
        names.emplace_back(kNames[static_cast<std::size_t>(field)]);
    return names;
}

struct TOptionProblem
{
    std::string Option;
    std::string What;
};

// Gathers what the engine needs to know about the records. Expiry and code are switched on only
// when their field was asked for; count and seed are handed to TCardRecords separately.
TCardRecordChoice ChoiceOf(const TGenerateOptions& options)
{
    TCardRecordChoice choice;
    choice.Brand = options.Brand;
    choice.Bin = options.Bin;
    choice.Length = options.Length;
    choice.Unique = options.Unique;
    choice.ExpiryYears = options.ExpiryYears;
    for (const TCardField field : options.Fields) {
        choice.Expiry = choice.Expiry || field == TCardField::Expiry;
        choice.Code = choice.Code || field == TCardField::Cvv;
    }
    return choice;
}

// The option a refused choice is blamed on, and what is wrong with it.
TOptionProblem ProblemOf(const ECardRecordError& error)
{
    switch (error.Fault()) {
    case TCardRecordFault::Brand:
        return { "--brand", error.what() };
    case TCardRecordFault::Bin:
        return { "--bin", error.what() };
    case TCardRecordFault::Length:
        return { "--length", error.what() };
    case TCardRecordFault::Count:
        break;
    }
    // Count faults leave the switch and end here, as would a fault that matches no case.
    return { "--count", error.what() };
}

// The records of a run, or the option that makes none.
TCardRecords MakeRecords(const TGenerateOptions& options, const TBrandTable& table, std::uint64_t seed)
{
    try {
        return TCardRecords(table, ChoiceOf(options), seed, options.Count, LocalYearMonth());
    } catch (const ECardRecordError& error) {
        const TOptionProblem problem = ProblemOf(error);
        // "--count 5 is more than ...": the count's words read on from the option's name.
        if (error.Fault() == TCardRecordFault::Count)
            throw ECliError("--" + problem.What, kExitUsage);
        // The other faults read as option, colon and reason, with "--bin: " in front for a bad
        // pattern.
        throw ECliError(problem.Option + ": " + problem.What, kExitUsage);
    }
}

} // namespace

CLI::App* AddGenerateCommand(CLI::App& app, TGenerateOptions& options)
{
    CLI::App* command = app.add_subcommand("generate", "Make test card numbers of a brand");
    // The help text is put together here, including the repeat figures, so registering the command
    // already builds generators for the built-in brands.
    command->footer("Prints one number a line (text), or brand and number (csv, json). The numbers are uniform over "
                    "all numbers of the brand and length that detect answers valid for; the same seed gives the same "
                    "numbers. "
        + RepeatNote()
        + "\nCtrl-C, SIGTERM or SIGHUP stops the run; a --output file is saved only when all the numbers "
          "were made, and a stopped run leaves it as it was.\nExit "
          "status: 0 when all were made, 1 when the file cannot be written, 2 on a usage error or a failed write "
          "of standard output, 128 + the signal when stopped by one (141 when the reader of a pipe goes away).");
    // Rewrites a known name, short or in any case, to the table's spelling. A name the built-in
    // table lacks passes unchanged, since a brand file may define it; the empty string returned
    // means accepted, and the name is checked later with the rest of the choice.
    command
        ->add_option("--brand", options.Brand,
            "Brand, in any letter case: " + ListInWords(BrandNames())
                + " (amex and diners are short names); needed unless --bin is given")
        ->transform(CLI::Validator(
            [](std::string& name) {
                if (const TBrand* brand = TBrandTable::Builtin().Find(name))
                    name = brand->Name;
                return std::string();
            },
            "", "brand name"))
        ->option_text("B");
    // Set through a function so that Bin stays unset when the option is absent, which an empty
    // pattern would not show.
    command
        ->add_option_function<std::string>(
            "--bin", [&options](const std::string& text) { options.Bin = text; },
            "Issuer prefix pattern: digits and x (either case) for a drawn digit, e.g. 453590 or 4xxx12xxxxxxxxxx; "
            "the digits after it are drawn, the last one made right for Luhn unless the pattern fixes it")
        ->option_text("PATTERN");
    // The limits 1 to 99 only keep the conversion to int in bounds. Whether the brand allows the
    // length is decided when the records are built.
    command
        ->add_option_function<std::string>(
            "--length",
            [&options](
                const std::string& text) { options.Length = static_cast<int>(DecimalOption("--length", text, 1, 99)); },
            "Digits per number, one the brand allows (default: 16 where allowed, else the shortest; with --bin "
            "the pattern's length when it ends in x, else its brand's)")
        ->option_text("N");
    command
        ->add_option_function<std::string>(
            "--count",
            [&options](
                const std::string& text) { options.Count = DecimalOption("--count", text, 1, kMaxGenerateCount); },
            "How many numbers, 1 to 1000000000 (default 1)")
        ->option_text("C");
    // Every 64-bit value is a usable seed, 0 included, so absence is kept in the optional and not
    // as a special number.
    command
        ->add_option_function<std::string>(
            "--seed",
            [&options](const std::string& text) { options.Seed = DecimalOption("--seed", text, 0, UINT64_MAX); },
            "Seed, 0 to 18446744073709551615, for a reproducible run (default: from the system's entropy)")
        ->option_text("S");
    command->add_flag(
        "--unique", options.Unique, "No number twice in the run; a count larger than the numbers there are is refused");
    command
        ->add_option_function<std::string>(
            "--fields", [&options](const std::string& text) { options.Fields = ReadFields(text); },
            "Fields of each record, comma-separated, from brand, number, expiry (MM/YY) and cvv (default: number; "
            "brand,number in csv and json)")
        ->option_text("LIST");
    command
        ->add_option_function<std::string>(
            "--expiry-years",
            [&options](const std::string& text) {
                options.ExpiryYears
                    = static_cast<int>(DecimalOption("--expiry-years", text, kMinExpiryYears, kMaxExpiryYears));
            },
            "Expiry months run from next month to this many years ahead, 1 to 19 (default 5)")
        ->option_text("N");
    AddFormatOption(*command, options.Format);
    AddOutputOption(
        *command, options.Output, "File to write, replaced only once complete (default, or -: standard output)");
    AddBrandsOption(*command, options.Brands);
    // Runs once parsing has filled the options, so the order of the arguments does not matter and
    // options that depend on each other can be judged together.
    command->callback([&options] {
        if (options.Brand.empty() && !options.Bin)
            throw CLI::RequiredError("--brand or --bin");
        // A brand file is read when the command runs, and the choice checked against it then.
        if (!options.Brands.File.empty())
            return;
        // Without the count: --unique's count is weighed when the run begins, as it is for a file.
        TGenerateOptions choice = options;
        choice.Unique = false;
        try {
            // Built just for the constructor's refusals and dropped at once. Seed and count are 0
            // because no record is drawn from it. A refusal becomes a usage error of the parser,
            // before the run starts.
            [[maybe_unused]] const TCardRecords records(
                TBrandTable::Builtin(), ChoiceOf(choice), 0, 0, LocalYearMonth());
        } catch (const ECardRecordError& error) {
            const TOptionProblem problem = ProblemOf(error);
            throw CLI::ValidationError(problem.Option, problem.What);
        }
    });
    return command;
}

int RunGenerate(const TGenerateOptions& options, int outFd)
{
    // Only a run without a seed asks the system for one.
    const std::uint64_t seed = options.Seed ? *options.Seed : SystemSeed();
    const TBrandTable& table = TableFor(options.Brands);
    TCardRecords numbers = MakeRecords(options, table, seed);
    // A long run that ends in an error known before it began would waste the whole run.
    if (options.Output)
        CheckCanCreate(*options.Output);

    // Plain text is the bare numbers; the other formats name the brand on every line.
    std::vector<TCardField> fields = options.Fields;
    // Empty means --fields was not given. The defaults go into the local copy, so options.Fields
    // still tells the two cases apart below.
    if (fields.empty()) {
        fields = options.Format == TOutputFormat::Text
            ? std::vector<TCardField> { TCardField::Number }
            : std::vector<TCardField> { TCardField::Brand, TCardField::Number };
    }
    const TRecordFormat format(options.Format, FieldNames(fields));
    // Numbers of one brand in the default records keep the generator's own loop, the fastest.
    TCardGenerator* plain = options.Fields.empty() ? numbers.PlainGenerator() : nullptr;
    std::optional<TRecordWriter> records;
    std::pair<std::string, std::string> affixes;
    std::size_t recordBytes = 0;
    // Without --fields and with a plain generator, the brand is the same on every line, so the
    // text around the number is made once and just copied. Naming the default fields explicitly
    // takes the other branch, as does a choice for which PlainGenerator gives null.
    if (plain) {
        affixes = options.Format == TOutputFormat::Text ? format.Affixes({})
                                                        : format.Affixes({ BrandName(numbers.Brand()) });
        recordBytes = affixes.first.size() + static_cast<std::size_t>(plain->Length()) + affixes.second.size();
    } else {
        records.emplace(numbers, format, fields);
        recordBytes = records->MaxRecordBytes();
    }
    // At 17 bytes a record, a block takes 1048576 / 17 = 61680 records. The lower limit of 1 keeps
    // the loop moving even if a single record were larger than the block.
    const std::size_t linesPerBlock = std::max<std::size_t>(1, kBlockBytes / recordBytes);
    // Allocated once and refilled each round. It holds a full block at the largest record size,
    // which is what both writers need.
    std::vector<char> block(linesPerBlock * recordBytes);

    // In place before the save file is opened, so a stop signal becomes a request the loop can see
    // while a temporary file exists. Being declared first, it is also destroyed after the file.
    TInterruptHandler interrupt;
    std::optional<TSaveFile> file;
    if (options.Output)
        file.emplace(*options.Output);
    // The one way out for header and blocks alike. A failed write to the descriptor throws, which
    // ends the run without reaching the commit.
    const auto write = [&](std::string_view bytes) {
        if (file)
            file->Write(bytes);
        else if (!WriteAll(outFd, bytes))
            ThrowWriteFailure();
    };

    write(format.Header());
    TProgressLine progress;
    const auto started = std::chrono::steady_clock::now();
    std::uint64_t done = 0;
    // The request is looked at between blocks, so a block once begun is finished and written
    // whole, and no record is cut short by a stop.
    while (done < options.Count && !TInterruptHandler::Requested()) {
        // The last block takes what is left: 100000 records at 61680 a block make one of 61680 and
        // one of 38320. The minimum is taken in 64 bits before narrowing.
        const auto lines = static_cast<std::size_t>(std::min<std::uint64_t>(linesPerBlock, options.Count - done));
        const char* end = plain ? plain->Write(block.data(), lines, affixes.first, affixes.second)
                                : records->Write(block.data(), lines);
        // Writes up to the returned end, not the whole block, as records of varying size usually
        // fill less than their upper bound.
        write(std::string_view(block.data(), static_cast<std::size_t>(end - block.data())));
        done += lines;
        // The clock is read only when a progress line can be shown, and Due is asked only once the
        // first second has passed.
        if (progress.Enabled()) {
            const auto elapsed = std::chrono::steady_clock::now() - started;
            if (elapsed >= kProgressDelay && progress.Due())
                progress.Show(ProgressText(done, options.Count, elapsed));
        }
    }
    // Comes before both ways out, so a stopped run clears its progress line too.
    progress.Clear();
    // A signal that came after the last block stopped nothing. A stopped run leaves the --output
    // file as it was: the temporary file goes with the save.
    if (done != options.Count)
        return TInterruptHandler::ExitStatus();
    if (file)
        file->Commit();
    return kExitOk;
}

} // namespace ondrel::cli
