#include "GenerateCommand.h"

#include "CliError.h"
#include "DecimalText.h"
#include "Interrupt.h"
#include "OutputBuffer.h"
#include "ProgressLine.h"
#include "cards/CardGenerator.h"
#include "files/SaveFile.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
    std::string text;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        if (i > 0)
            text += i + 1 == lengths.size() ? " or " : ", ";
        text += lengths[i];
    }
    return text;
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
                    "numbers. Ctrl-C, SIGTERM or SIGHUP stops the run; with --output the numbers made so far are "
                    "still saved.\nExit status: 0 when all were made, 1 when the file cannot be written, 2 on a "
                    "usage error, 128 + the signal when stopped by one.");
    std::vector<std::string> brands;
    for (const TBrand& brand : TBrandTable::Builtin().Brands())
        brands.emplace_back(brand.Name);
    command
        ->add_option("--brand", options.Brand,
            "Brand, in any letter case: visa, mastercard, american-express (amex), diners-club (diners), "
            "discover, troy, jcb, unionpay, naranja, verve, maestro, elo, mir, hiper or hipercard")
        ->required()
        ->transform(CLI::Validator(
            [](std::string& name) {
                if (const TBrand* brand = TBrandTable::Builtin().Find(name))
                    name = brand->Name;
                return std::string();
            },
            "", "brand name"))
        ->check(CLI::IsMember(brands))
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
            "--output", [&options](const std::string& name) { options.Output = name; },
            "File to write, replaced only once complete (default: standard output)")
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
    TCardGenerator generator(TBrandTable::Builtin(), brand, options.Length.value_or(brand.UsualLength()),
        options.Seed.value_or(SystemSeed()));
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
            throw ECliError("Stream write error", kExitNotValid);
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
    return TInterruptHandler::Requested() ? TInterruptHandler::ExitStatus() : kExitOk;
}

} // namespace ondrel::cli
