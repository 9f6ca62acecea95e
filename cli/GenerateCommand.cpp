#include "GenerateCommand.h"

#include "CliError.h"
#include "DecimalText.h"
#include "HelpText.h"
#include "Interrupt.h"
#include "OutputBuffer.h"
#include "ProgressLine.h"
#include "cards/BinPattern.h"
#include "cards/CardFields.h"
#include "cards/CardGenerator.h"
#include "cards/CardNumber.h"
#include "cards/KeyedPermutation.h"
#include "files/SaveFile.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/random.h>
#include <vector>

namespace ondrel::cli {

namespace {

// Bytes handed to write(2) or the save module at a time: large enough that the system calls cost
// nothing next to making the numbers, small enough that a stop request is seen within milliseconds.
constexpr std::size_t kBlockBytes = std::size_t { 1 } << 20;

// Runs shorter than this finish before a progress line would be worth reading.
constexpr auto kProgressDelay = std::chrono::seconds(1);

std::string LengthList(const TBrand& brand)
{
    std::vector<std::string> lengths;
    for (int length = 0; length < 32; ++length) {
        if (brand.AllowsLength(static_cast<std::size_t>(length)))
            lengths.push_back(std::to_string(length));
    }
    return ListInWords(lengths);
}

// A count of numbers to two figures, as "9.4e7".
std::string RoughCount(std::uint64_t count)
{
    int exponent = 0;
    double mantissa = static_cast<double>(count);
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
    std::vector<std::string> spaces;
    const TBrand* smallestBrand = nullptr;
    int smallestLength = 0;
    std::uint64_t smallest = UINT64_MAX;
    const TBrandTable& table = TBrandTable::Builtin();
    for (const TBrand& brand : table.Brands()) {
        spaces.push_back(std::string(brand.Name) + " "
            + RoughCount(TCardGenerator(table, brand, brand.UsualLength(), 0).Population()));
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
        const double share = (1 - (1 - std::exp(-ratio)) / ratio) * 100;
        char example[160];
        std::snprintf(example, sizeof example,
            " The fewest: %s of %d digits, %s, where 10000000 numbers are about %.1f %% repeats.",
            std::string(smallestBrand->Name).c_str(), smallestLength, RoughCount(smallest).c_str(), share);
        note += example;
    }
    return note;
}

std::uint64_t DecimalOption(const std::string& name, const std::string& text, std::uint64_t min, std::uint64_t max)
{
    std::uint64_t value = 0;
    if (std::optional<std::string> problem = ReadDecimalInRange(text, min, max, value))
        throw CLI::ValidationError(name, *problem);
    return value;
}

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
    if (done > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(
            elapsed * static_cast<double>(total - done) / static_cast<double>(done));
        text += "  left ";
        text += FormatDuration(left);
    }
    return text;
}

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

// The pattern at the length the options give it, checked against the brand when one is asked for.
// Raises EBinPatternError with what is wrong.
TBinPattern MakePattern(const TGenerateOptions& options, const TBrandTable& table)
{
    TBinPattern pattern(table, *options.Bin);
    const int length = options.Length.value_or(pattern.DefaultLength());
    pattern.SetLength(length);
    if (!options.Brand.empty()) {
        const TBrand& brand = *table.Find(options.Brand);
        const TPatternBrand patternBrand = pattern.Brand();
        if (patternBrand.Mixed || patternBrand.Brand != &brand)
            throw EBinPatternError(
                "not every number of the BIN pattern " + *options.Bin + " is a " + std::string(brand.Name) + " number");
        if (!brand.AllowsLength(static_cast<std::size_t>(length)))
            throw EBinPatternError(std::to_string(length) + " is not a length of " + std::string(brand.Name)
                + " numbers (" + LengthList(brand) + ")");
    }
    if (pattern.Count() == 0)
        throw EBinPatternError("no number of the BIN pattern " + *options.Bin + " passes the Luhn check");
    return pattern;
}

std::string_view BrandName(const TBrand* brand)
{
    return brand ? brand->Name : std::string_view("unknown");
}

// Where the numbers of a run come from: a brand's generator, or a BIN pattern with its own draws.
// Either way a number is an index below Count(); the draws for a seed are those plain generate
// makes, so --fields and the default records share their numbers.
class TNumberSource
{
public:
    TNumberSource(const TGenerateOptions& options, const TBrandTable& table, std::uint64_t seed)
        : m_table(table), m_random(seed)
    {
        if (options.Bin) {
            m_pattern.emplace(MakePattern(options, table));
            const TPatternBrand brand = m_pattern->Brand();
            m_brand = brand.Brand;
            m_mixed = brand.Mixed;
        } else {
            m_brand = table.Find(options.Brand);
            m_generator.emplace(table, *m_brand, options.Length.value_or(m_brand->UsualLength()), seed);
        }
    }

    int Length() const { return m_generator ? m_generator->Length() : m_pattern->Length(); }
    std::uint64_t Count() const { return m_generator ? m_generator->Population() : m_pattern->Count(); }
    std::uint64_t Draw() { return m_generator ? m_generator->DrawIndex() : m_random.Below(m_pattern->Count()); }
    std::uint64_t DrawFromPattern() { return m_random.Below(m_pattern->Count()); }
    void Write(std::uint64_t index, char* out) const
    {
        if (m_generator)
            m_generator->WriteIndex(index, out);
        else
            m_pattern->Write(index, out);
    }

    // The brand of every number, or none when the numbers are of several (BrandOf then tells).
    const TBrand* Brand() const { return m_brand; }
    const TBrandTable& Table() const { return m_table; }
    bool Mixed() const { return m_mixed; }
    TCardGenerator* PlainGenerator() { return m_generator ? &*m_generator : nullptr; }
    const TBinPattern* Pattern() const { return m_pattern ? &*m_pattern : nullptr; }

private:
    const TBrandTable& m_table;
    std::optional<TCardGenerator> m_generator;
    std::optional<TBinPattern> m_pattern;
    TRandom64 m_random;
    const TBrand* m_brand = nullptr;
    bool m_mixed = false;
};

// Writes records of any fields: the numbers by index (drawn, or walked through the shuffle for
// --unique), the expiry and code from a second random source so that they leave the numbers alone.
class TRecordWriter
{
public:
    TRecordWriter(const TGenerateOptions& options, TNumberSource& numbers, std::uint64_t seed,
        const TRecordFormat& format, std::vector<TCardField> fields)
        : m_numbers(numbers)
        , m_fields(std::move(fields))
        , m_pieces(format.Pieces())
        , m_random(seed ^ 0x6A09E667F3BCC909ULL)
        , m_months(Today().first, Today().second, options.ExpiryYears)
    {
        if (options.Unique)
            m_shuffle.emplace(numbers.Count(), seed ^ 0xBB67AE8584CAA73BULL);
        m_codeSize = SecurityCodeSize(numbers.Brand());
        m_codeBound = Pow10(m_codeSize);
        for (const TCardField field : m_fields) {
            m_hasExpiry = m_hasExpiry || field == TCardField::Expiry;
            m_hasCode = m_hasCode || field == TCardField::Cvv;
        }
    }

    std::size_t MaxRecordBytes() const
    {
        std::size_t bytes = 0;
        for (const std::string& piece : m_pieces)
            bytes += piece.size();
        std::size_t longestName = std::string_view("unknown").size();
        for (const TBrand& brand : m_numbers.Table().Brands())
            longestName = std::max(longestName, brand.Name.size());
        return bytes + longestName + static_cast<std::size_t>(kMaxBinLength) + 5 + 4;
    }

    char* Write(char* out, std::size_t count)
    {
        // One loop for each way to the numbers, each without a test per number of which it is.
        if (TCardGenerator* generator = m_numbers.PlainGenerator()) {
            const auto write = [generator](std::uint64_t index, char* number) { generator->WriteIndex(index, number); };
            if (m_shuffle)
                return WriteRecords(
                    out, count, [this] { return (*m_shuffle)(m_next++); }, write);
            return WriteRecords(
                out, count, [generator] { return generator->DrawIndex(); }, write);
        }
        const TBinPattern& pattern = *m_numbers.Pattern();
        const auto write = [&pattern](std::uint64_t index, char* number) { pattern.Write(index, number); };
        if (m_shuffle)
            return WriteRecords(
                out, count, [this] { return (*m_shuffle)(m_next++); }, write);
        return WriteRecords(
            out, count, [this] { return m_numbers.DrawFromPattern(); }, write);
    }

private:
    template<class TIndex, class TWrite>
    char* WriteRecords(char* out, std::size_t count, TIndex nextIndex, TWrite writeNumber)
    {
        const auto length = static_cast<std::size_t>(m_numbers.Length());
        for (std::size_t n = 0; n < count; ++n) {
            const std::uint64_t index = nextIndex();
            char number[kMaxBinLength];
            writeNumber(index, number);
            const TBrand* brand = m_numbers.Mixed()
                ? m_numbers.Table().BrandOfDigits(std::string_view(number, static_cast<std::size_t>(kPrefixResolution)))
                : m_numbers.Brand();
            int codeSize = m_codeSize;
            std::uint64_t codeBound = m_codeBound;
            if (m_numbers.Mixed() && SecurityCodeSize(brand) != codeSize) {
                codeSize = SecurityCodeSize(brand);
                codeBound = Pow10(codeSize);
            }
            // Month and code from one draw: half the calls to the random source.
            const std::uint64_t months = m_hasExpiry ? m_months.Count() : 1;
            const std::uint64_t codes = m_hasCode ? codeBound : 1;
            const std::uint64_t draw = m_hasExpiry || m_hasCode ? m_random.Below(months * codes) : 0;
            const std::uint64_t month = draw / codes;
            const std::uint64_t code = draw % codes;
            for (std::size_t f = 0; f < m_fields.size(); ++f) {
                const std::string& piece = m_pieces[f];
                std::memcpy(out, piece.data(), piece.size());
                out += piece.size();
                switch (m_fields[f]) {
                case TCardField::Brand: {
                    const std::string_view name = BrandName(brand);
                    std::memcpy(out, name.data(), name.size());
                    out += name.size();
                    break;
                }
                case TCardField::Number:
                    std::memcpy(out, number, length);
                    out += length;
                    break;
                case TCardField::Expiry:
                    m_months.Write(month, out);
                    out += 5;
                    break;
                case TCardField::Cvv:
                    WriteCode(code, codeSize, out);
                    out += codeSize;
                    break;
                }
            }
            std::memcpy(out, m_pieces.back().data(), m_pieces.back().size());
            out += m_pieces.back().size();
        }
        return out;
    }

    // This month in local time, as a card holder reads the expiry printed on a card.
    static std::pair<int, int> Today()
    {
        const std::time_t now = std::time(nullptr);
        std::tm local {};
        localtime_r(&now, &local);
        return { local.tm_year + 1900, local.tm_mon + 1 };
    }

    TNumberSource& m_numbers;
    std::vector<TCardField> m_fields;
    std::vector<std::string> m_pieces;
    TRandom64 m_random;
    TExpiryMonths m_months;
    std::optional<TKeyedPermutation> m_shuffle;
    std::uint64_t m_next = 0;
    int m_codeSize = 3;
    std::uint64_t m_codeBound = 1000;
    bool m_hasExpiry = false;
    bool m_hasCode = false;
};

std::vector<std::string> FieldNames(const std::vector<TCardField>& fields)
{
    static constexpr std::string_view kNames[] = { "brand", "number", "expiry", "cvv" };
    std::vector<std::string> names;
    for (const TCardField field : fields)
        names.emplace_back(kNames[static_cast<std::size_t>(field)]);
    return names;
}

} // namespace

namespace {

struct TOptionProblem
{
    std::string Option;
    std::string What;
};

// What is wrong with the brand, pattern and length asked for, against the table they are made from.
// Refused before the run, so nothing is written before the error.
std::optional<TOptionProblem> ChoiceProblem(const TGenerateOptions& options, const TBrandTable& table)
{
    if (!options.Brand.empty() && !table.Find(options.Brand)) {
        std::string names;
        for (const TBrand& brand : table.Brands())
            names += (names.empty() ? "" : ",") + brand.Name;
        return TOptionProblem { "--brand", options.Brand + " not in {" + names + "}" };
    }
    if (options.Bin) {
        try {
            MakePattern(options, table);
        } catch (const EBinPatternError& e) {
            return TOptionProblem { "--bin", e.what() };
        }
        return std::nullopt;
    }
    const TBrand& brand = *table.Find(options.Brand);
    if (options.Length && !brand.AllowsLength(static_cast<std::size_t>(*options.Length)))
        return TOptionProblem { "--length",
            std::to_string(*options.Length) + " is not a length of " + std::string(brand.Name) + " numbers ("
                + LengthList(brand) + ")" };
    return std::nullopt;
}

} // namespace

CLI::App* AddGenerateCommand(CLI::App& app, TGenerateOptions& options)
{
    CLI::App* command = app.add_subcommand("generate", "Make test card numbers of a brand");
    command->footer("Prints one number a line (text), or brand and number (csv, json). The numbers are uniform over "
                    "all numbers of the brand and length that detect answers valid for; the same seed gives the same "
                    "numbers. "
        + RepeatNote()
        + "\nCtrl-C, SIGTERM or SIGHUP stops the run; a --output file is saved only when all the numbers "
          "were made, and a stopped run leaves it as it was.\nExit "
          "status: 0 when all were made, 1 when the file cannot be written, 2 on a usage error or a failed write "
          "of standard output, 128 + the signal when stopped by one (141 when the reader of a pipe goes away).");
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
    command
        ->add_option_function<std::string>(
            "--bin", [&options](const std::string& text) { options.Bin = text; },
            "Issuer prefix pattern: digits and x (either case) for a drawn digit, e.g. 453590 or 4xxx12xxxxxxxxxx; "
            "the digits after it are drawn, the last one made right for Luhn unless the pattern fixes it")
        ->option_text("PATTERN");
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
    command->callback([&options] {
        if (options.Brand.empty() && !options.Bin)
            throw CLI::RequiredError("--brand or --bin");
        // A brand file is read when the command runs, and the choice checked against it then.
        if (!options.Brands.File.empty())
            return;
        if (const std::optional<TOptionProblem> problem = ChoiceProblem(options, TBrandTable::Builtin()))
            throw CLI::ValidationError(problem->Option, problem->What);
    });
    return command;
}

int RunGenerate(const TGenerateOptions& options, int outFd)
{
    // Only a run without a seed asks the system for one.
    const std::uint64_t seed = options.Seed ? *options.Seed : SystemSeed();
    const TBrandTable& table = TableFor(options.Brands);
    if (!options.Brands.File.empty()) {
        if (const std::optional<TOptionProblem> problem = ChoiceProblem(options, table))
            throw ECliError(problem->Option + ": " + problem->What, kExitUsage);
    }
    TNumberSource numbers(options, table, seed);
    if (options.Unique && options.Count > numbers.Count())
        throw ECliError("--count " + std::to_string(options.Count) + " is more than the "
                + std::to_string(numbers.Count()) + " different numbers there are",
            kExitUsage);
    // A long run that ends in an error known before it began would waste the whole run.
    if (options.Output)
        CheckCanCreate(*options.Output);

    // Plain text is the bare numbers; the other formats name the brand on every line.
    std::vector<TCardField> fields = options.Fields;
    if (fields.empty()) {
        fields = options.Format == TOutputFormat::Text
            ? std::vector<TCardField> { TCardField::Number }
            : std::vector<TCardField> { TCardField::Brand, TCardField::Number };
    }
    const TRecordFormat format(options.Format, FieldNames(fields));
    // Numbers of one brand in the default records keep the generator's own loop, the fastest.
    TCardGenerator* plain = options.Unique || !options.Fields.empty() ? nullptr : numbers.PlainGenerator();
    std::optional<TRecordWriter> records;
    std::pair<std::string, std::string> affixes;
    std::size_t recordBytes = 0;
    if (plain) {
        affixes = options.Format == TOutputFormat::Text ? format.Affixes({})
                                                        : format.Affixes({ BrandName(numbers.Brand()) });
        recordBytes = affixes.first.size() + static_cast<std::size_t>(plain->Length()) + affixes.second.size();
    } else {
        records.emplace(options, numbers, seed, format, fields);
        recordBytes = records->MaxRecordBytes();
    }
    const std::size_t linesPerBlock = std::max<std::size_t>(1, kBlockBytes / recordBytes);
    std::vector<char> block(linesPerBlock * recordBytes);

    TInterruptHandler interrupt;
    std::optional<TSaveFile> file;
    if (options.Output)
        file.emplace(*options.Output);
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
    while (done < options.Count && !TInterruptHandler::Requested()) {
        const auto lines = static_cast<std::size_t>(std::min<std::uint64_t>(linesPerBlock, options.Count - done));
        const char* end = plain ? plain->Write(block.data(), lines, affixes.first, affixes.second)
                                : records->Write(block.data(), lines);
        write(std::string_view(block.data(), static_cast<std::size_t>(end - block.data())));
        done += lines;
        if (progress.Enabled()) {
            const auto elapsed = std::chrono::steady_clock::now() - started;
            if (elapsed >= kProgressDelay && progress.Due())
                progress.Show(ProgressText(done, options.Count, elapsed));
        }
    }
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
