#include "ScanCommand.h"

#include "CliApp.h"
#include "CliError.h"
#include "DecimalText.h"
#include "Interrupt.h"
#include "OutputBuffer.h"
#include "ProgressLine.h"
#include "cards/ScanRun.h"
#include "files/LineReader.h"
#include "text/Printable.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

namespace ondrel::cli {

namespace {

// Far above what any real data compresses to (a bzip2 of zeros reaches about 850,000).
constexpr std::uint64_t kMaxExpansionRatio = std::uint64_t { 1 } << 40;

std::set<std::string> ReadIgnoreFile(const std::string& name)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw ECliError(name + ": " + std::strerror(errno), kExitUsage);
    std::set<std::string> numbers;
    try {
        LineReader reader(fd);
        std::string_view line;
        while (reader.Next(line)) {
            std::string digits;
            for (const char c : line) {
                if (c >= '0' && c <= '9')
                    digits += c;
            }
            if (!digits.empty())
                numbers.insert(digits);
        }
    } catch (const EInputError& e) {
        ::close(fd);
        throw ECliError(name + ": " + e.what(), kExitUsage);
    }
    ::close(fd);
    return numbers;
}

// Prints what the run hands on: findings on outFd in the chosen format, files not read as error
// lines on errFd, progress on the terminal. Names are printed as error lines print them, so that a
// crafted file or member name can neither add a line nor drive the terminal. A failed write throws
// out of the run, which stops and joins its workers on the way.
class TScanPrinter : public IScanSink
{
public:
    TScanPrinter(const TScanOptions& options, int outFd, int errFd)
        : m_options(options)
        , m_format(options.Format, { "path", "line", "column", "brand", "number" })
        , m_out(outFd, std::size_t { 64 } << 10)
        , m_errFd(errFd)
    {
        m_out.Append(m_format.Header());
    }

    bool Failed() const { return m_failed; }

    void Finding(std::string_view name, const TCardFinding& finding) override
    {
        if (name != m_name) {
            m_name = name;
            m_shownName.clear();
            AppendPrintable(m_shownName, name);
        }
        m_number.clear();
        if (m_options.ShowNumbers)
            m_number = finding.Text;
        else
            AppendMasked(m_number, finding.Text, TMaskKeep::First6Last4);
        m_lineText = std::to_string(finding.Line);
        m_columnText = std::to_string(finding.Column);
        if (m_format.Format() == TOutputFormat::Text) {
            m_out.Append(m_shownName);
            m_out.Append(":");
            m_out.Append(m_lineText);
            m_out.Append(":");
            m_out.Append(m_columnText);
            m_out.Append(": ");
            m_out.Append(finding.Brand->Name);
            m_out.Append(" ");
            m_out.Append(m_number);
            m_out.Append("\n");
        } else {
            m_format.Write(m_out, { m_shownName, m_lineText, m_columnText, finding.Brand->Name, m_number });
        }
    }

    void NotRead(std::string_view name, std::string_view reason) override
    {
        m_failed = true;
        m_out.Flush();
        m_progress.Clear();
        std::string message(name);
        message += ": ";
        message += reason;
        WriteAll(m_errFd, ErrorLine(message));
    }

    void Idle() override { m_out.Flush(); }

    void Progress(const TScanProgress& progress) override
    {
        if (!m_progress.Enabled() || progress.Elapsed < std::chrono::seconds(1) || !m_progress.Due())
            return;
        std::string line
            = std::to_string(progress.Bytes >> 20) + " MiB, " + std::to_string(progress.FilesDone) + " files done; ";
        AppendPrintable(line, progress.Current);
        m_progress.Show(line);
    }

    void Finish()
    {
        m_progress.Clear();
        m_out.Flush();
    }

private:
    const TScanOptions& m_options;
    TRecordFormat m_format;
    TOutputBuffer m_out;
    int m_errFd;
    TProgressLine m_progress;
    bool m_failed = false;
    std::string m_name;
    std::string m_shownName;
    std::string m_number;
    std::string m_lineText;
    std::string m_columnText;
};

} // namespace

CLI::App* AddScanCommand(CLI::App& app, TScanOptions& options)
{
    CLI::App* command = app.add_subcommand("scan", "Find card numbers in files, folders and standard input");
    command->footer(
        "Reports each card number found as path:line:column: brand and the number masked (at most the "
        "first 6 and the last 4 digits shown, at least 5 hidden). A card number is 12 to 19 digits, unbroken "
        "or in groups joined by single blanks, dashes or no-break spaces (one kind), that detect calls valid "
        "for a known brand with a right Luhn digit; it may stand beside other numbers (a time, a count, an "
        "expiry), inside URL and JSON escapes and on card tracks, but not glued to a digit or a letter, "
        "after + or inside a decimal fraction. Folders are read "
        "recursively; - or no PATH reads standard input. Compressed files, zip and tar archives (members "
        "named archive!member) and office documents are read inside, by their content; UTF-16 text "
        "with a byte-order mark is read as UTF-8. Lines count LF, CR LF and a lone CR; columns count bytes from 1. "
        "In paths, in every format and on standard error, a line break is shown as a blank and any other "
        "control character as \\xNN.\nExit status: 0 when no number was found, 1 "
        "when one was, 2 when a path could not be read, an archive is damaged or expands past "
        "--max-expansion, the output cannot be written, or on a usage error (2 wins over 1); 128 + the signal's number "
        "when a signal stopped it.");
    AddFormatOption(*command, options.Format)
        ->description("Answer format: text (one line per number, path:line:column: brand number, the default), csv "
                      "(RFC 4180 with a header line: path,line,column,brand,number) or json (JSON Lines with the same "
                      "fields)");
    AddBrandsOption(*command, options.Brands);
    command->add_flag("--follow", options.Follow, "Follow symbolic links inside folders");
    command
        ->add_option("--exclude", options.Excludes,
            "Skip files and folders whose path below the folder given matches GLOB; repeatable")
        ->option_text("GLOB")
        ->allow_extra_args(false);
    command->add_flag("--show-numbers", options.ShowNumbers, "Print the numbers in full instead of masked");
    command
        ->add_option_function<std::string>(
            "--ignore", [&options](const std::string& name) { options.IgnoreFile = name; },
            "File of numbers never to report, one a line, separators allowed")
        ->option_text("FILE");
    command
        ->add_option_function<std::string>(
            "-j,--jobs",
            [&options](const std::string& text) {
                std::uint64_t value = 0;
                ReadDecimalInRange(text, 1, 1024, value);
                options.Jobs = static_cast<unsigned>(value);
            },
            "Files and pieces of large files scanned at a time, 1 to 1024 (default: one per core)")
        ->check(CLI::Validator(
            [](std::string& text) {
                std::uint64_t value = 0;
                const std::optional<std::string> problem = ReadDecimalInRange(text, 1, 1024, value);
                return problem ? *problem : std::string();
            },
            std::string()))
        ->option_text("N");
    command
        ->add_option_function<std::string>(
            "--max-expansion",
            [&options](
                const std::string& text) { ReadDecimalInRange(text, 0, kMaxExpansionRatio, options.MaxExpansion); },
            "Stop reading a file whose content grows past RATIO times its size and past 1 GiB (a "
            "decompression bomb), with an error; 0 reads everything (default: 1000)")
        ->check(CLI::Validator(
            [](std::string& text) {
                std::uint64_t value = 0;
                const std::optional<std::string> problem = ReadDecimalInRange(text, 0, kMaxExpansionRatio, value);
                return problem ? *problem : std::string();
            },
            std::string()))
        ->option_text("RATIO");
    command->add_option("PATH", options.Paths, "Files and folders to scan (default or -: standard input)");
    return command;
}

int RunScan(const TScanOptions& options, int inFd, int outFd, int errFd)
{
    // A brand file is read, and refused, before any path is.
    const TBrandTable& table = TableFor(options.Brands);
    std::set<std::string> ignored;
    if (options.IgnoreFile)
        ignored = ReadIgnoreFile(*options.IgnoreFile);

    TScanRunOptions run;
    run.Paths = options.Paths;
    run.Excludes = options.Excludes;
    run.Follow = options.Follow;
    run.Jobs = options.Jobs != 0 ? options.Jobs : std::max(1U, std::thread::hardware_concurrency());
    run.Table = &table;
    run.Ignored = &ignored;
    run.InputFd = inFd;
    run.MaxExpansion = options.MaxExpansion;

    TInterruptHandler interrupt;
    TScanPrinter printer(options, outFd, errFd);
    const TScanSummary summary = RunCardScan(run, printer);
    printer.Finish();
    if (summary.Stopped)
        return TInterruptHandler::ExitStatus();
    return printer.Failed() ? kExitUsage : summary.Findings > 0 ? kExitNotValid : kExitOk;
}

} // namespace ondrel::cli
