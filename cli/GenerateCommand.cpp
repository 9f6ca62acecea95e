#include "GenerateCommand.h"

#include "CliError.h"
#include "DecimalText.h"
#include "HelpText.h"
#include "Interrupt.h"
#include "OutputBuffer.h"
#include "ProgressLine.h"
#include "cards/CardGenerator.h"
#include "files/SaveFile.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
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

} // namespace

CLI::App* AddGenerateCommand(CLI::App& app, TGenerateOptions& options)
{
    CLI::App* command = app.add_subcommand("generate", "Make test card numbers of a brand");
    command->footer("Prints one number a line (text), or brand and number (csv, json). The numbers are uniform over "
                    "all numbers of the brand and length that detect answers valid for; the same seed gives the same "
                    "numbers. "
        + RepeatNote()
        + "\nCtrl-C, SIGTERM or SIGHUP stops the run; with --output the numbers made so far are still saved.\nExit "
          "status: 0 when all were made, 1 when the file cannot be written, 2 on a usage error or a failed write "
          "of standard output, 128 + the signal when stopped by one (141 when the reader of a pipe goes away).");
    command
        ->add_option("--brand", options.Brand,
            "Brand, in any letter case: " + ListInWords(BrandNames()) + " (amex and diners are short names)")
        ->required()
        ->transform(CLI::Validator(
            [](std::string& name) {
                if (const TBrand* brand = TBrandTable::Builtin().Find(name))
                    name = brand->Name;
                return std::string();
            },
            "", "brand name"))
        ->check(CLI::IsMember(BrandNames()))
        ->option_text("B");
    command
        ->add_option_function<std::string>(
            "--length",
            [&options](
                const std::string& text) { options.Length = static_cast<int>(DecimalOption("--length", text, 1, 99)); },
            "Digits per number, one the brand allows (default: 16 where allowed, else the shortest)")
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
    AddFormatOption(*command, options.Format);
    command
        ->add_option_function<std::string>(
            "--output",
            [&options](const std::string& name) {
                if (name != "-")
                    options.Output = name;
            },
            "File to write, replaced only once complete (default, or -: standard output)")
        ->option_text("FILE");
    command->callback([&options] {
        const TBrand& brand = *TBrandTable::Builtin().Find(options.Brand);
        if (options.Length && !brand.AllowsLength(static_cast<std::size_t>(*options.Length)))
            throw CLI::ValidationError("--length",
                std::to_string(*options.Length) + " is not a length of " + std::string(brand.Name) + " numbers ("
                    + LengthList(brand) + ")");
    });
    return command;
}

int RunGenerate(const TGenerateOptions& options, int outFd)
{
    const TBrand& brand = *TBrandTable::Builtin().Find(options.Brand);
    // Only a run without a seed asks the system for one.
    const std::uint64_t seed = options.Seed ? *options.Seed : SystemSeed();
    TCardGenerator generator(TBrandTable::Builtin(), brand, options.Length.value_or(brand.UsualLength()), seed);
    // A long run that ends in an error known before it began would waste the whole run.
    if (options.Output)
        CheckCanCreate(*options.Output);

    // Plain text is the bare numbers; the other formats name the brand on every line.
    const TRecordFormat format = options.Format == TOutputFormat::Text
        ? TRecordFormat(options.Format, { "number" })
        : TRecordFormat(options.Format, { "brand", "number" });
    const auto [before, after]
        = options.Format == TOutputFormat::Text ? format.Affixes({}) : format.Affixes({ brand.Name });
    const std::size_t lineBytes = before.size() + static_cast<std::size_t>(generator.Length()) + after.size();
    const std::size_t linesPerBlock = std::max<std::size_t>(1, kBlockBytes / lineBytes);
    std::vector<char> block(linesPerBlock * lineBytes);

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
        const char* end = generator.Write(block.data(), lines, before, after);
        write(std::string_view(block.data(), static_cast<std::size_t>(end - block.data())));
        done += lines;
        if (progress.Enabled()) {
            const auto elapsed = std::chrono::steady_clock::now() - started;
            if (elapsed >= kProgressDelay && progress.Due())
                progress.Show(ProgressText(done, options.Count, elapsed));
        }
    }
    progress.Clear();
    if (file)
        file->Commit();
    // A signal that came after the last block stopped nothing.
    return done == options.Count ? kExitOk : TInterruptHandler::ExitStatus();
}

} // namespace ondrel::cli
