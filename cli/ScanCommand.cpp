/*
 * Defines the scan subcommand and runs it over files, standard input or a git repository. RunScan
 * loads the brand table, the ignored numbers and the baseline first, so a bad option file ends the
 * command before any path is read; it then starts RunGitScan or RunCardScan, which report back
 * through TScanPrinter. The printer filters findings against the baseline, masks and formats them,
 * and keeps the counts that decide the exit status. Blob sets the commit for the findings that
 * follow it, and Finish has to come last, because it writes the closing record or the end of the
 * SARIF log and flushes.
 */
#include "ScanCommand.h"

#include "CliApp.h"
#include "CliError.h"
#include "DecimalText.h"
#include "Interrupt.h"
#include "OutputBuffer.h"
#include "ProgressLine.h"
#include "cards/GitScan.h"
#include "cards/ScanBaseline.h"
#include "cards/ScanRun.h"
#include "files/LineReader.h"
#include "files/SaveFile.h"
#include "text/Printable.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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

// Keeps just the digits of each line, so 1234-5678 and 1234 5678 both become 12345678 and the set
// holds it once. All digits of a line join into one number, so a line can hold no second number
// and no digits in a note. Lines without digits add nothing.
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

// A key or baseline file, whole; a usage error when it cannot be read or is past limit bytes.
std::string ReadSmallFile(const std::string& name, std::size_t limit)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw ECliError(name + ": " + std::strerror(errno), kExitUsage);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that arrives before any data is not an error; the read is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // errno is saved first because close may overwrite it before the message is made.
            const int error = errno;
            ::close(fd);
            throw ECliError(name + ": " + std::strerror(error), kExitUsage);
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Tested after each block rather than by asking for a size, so it also holds for pipes; at
        // most one 64 KiB block is taken beyond the limit before the file is refused.
        if (bytes.size() > limit) {
            ::close(fd);
            throw ECliError(name + ": file too large", kExitUsage);
        }
    }
    ::close(fd);
    return bytes;
}

// The baseline's key: --key-file's bytes, else ONDREL_SCAN_KEY's value; never anything in the tree
// scanned. Without either, asking for a baseline is a usage error.
std::string BaselineKey(const TScanOptions& options)
{
    // A key file, once named, is the sole source: when it is empty the command fails rather than
    // falling back to the environment variable, which could quietly apply a different key.
    if (options.KeyFile) {
        const std::string bytes = ReadSmallFile(*options.KeyFile, std::size_t { 1 } << 20);
        std::string key(TScanBaseline::KeyFileKey(bytes));
        if (key.empty())
            throw ECliError(*options.KeyFile + ": the key file is empty", kExitUsage);
        return key;
    }
    const char* value = std::getenv("ONDREL_SCAN_KEY");
    // A variable set to nothing counts as not set, so the key returned is never empty.
    if (value == nullptr || *value == 0)
        throw ECliError("--baseline and --write-baseline need a key: --key-file FILE or ONDREL_SCAN_KEY", kExitUsage);
    return value;
}

// A commit's author time as ISO 8601 in the author's own zone: 2026-12-18T06:02:21+01:00.
std::string AuthorTimeText(std::int64_t seconds, int offsetMinutes)
{
    // gmtime_r applies no time zone, so adding the author's offset first makes it yield the
    // author's wall clock: 05:02:21 UTC with an offset of 60 minutes comes out as 06:02:21.
    const std::time_t local = static_cast<std::time_t>(seconds + std::int64_t { offsetMinutes } * 60);
    std::tm parts {};
    if (::gmtime_r(&local, &parts) == nullptr)
        return std::to_string(seconds);
    char text[64];
    // The sign is printed apart from the digits. An offset of -30 gives -00:30; dividing -30 by 60
    // directly gives 0 and would lose the sign.
    const int offset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
        parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, offsetMinutes < 0 ? '-' : '+', offset / 60,
        offset % 60);
    return text;
}

// The order is a contract with Finding, whose CSV branch passes its values by position. Commit and
// author time are added only for history scans, under the same test that sets m_history in the
// printer.
std::vector<std::string> RecordFields(const TScanOptions& options)
{
    std::vector<std::string> fields { "path", "line", "column", "brand", "number" };
    if (options.Git && !options.Staged) {
        fields.emplace_back("commit");
        fields.emplace_back("author_time");
    }
    return fields;
}

// A name as a URI reference relative to the path given that holds it: unreserved bytes and '/'
// as they are, every other byte percent-encoded (so '!' of archive members too).
std::string RelativeUri(std::string_view name, const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        std::string_view folder(path);
        // The size test keeps the root folder "/" from being reduced to nothing.
        while (folder.size() > 1 && folder.back() == '/')
            folder.remove_suffix(1);
        // With path src/ and name src/a b.txt, the folder is trimmed to src, the name to a b.txt,
        // and the result is a%20b.txt.
        if (name.size() > folder.size() && name.compare(0, folder.size(), folder) == 0 && name[folder.size()] == '/') {
            name.remove_prefix(folder.size() + 1);
            break;
        }
        // This also takes members of an archive given by name: for data/in.zip the name
        // data/in.zip!a.txt loses data/ and ends as in.zip%21a.txt.
        if (name.compare(0, path.size(), path) == 0) {
            // A file given by name: its own name, below the folder it is in.
            const std::size_t slash = path.rfind('/');
            if (slash != std::string::npos)
                name.remove_prefix(slash + 1);
            break;
        }
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~' || c == '/') {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 15];
        }
    }
    return uri;
}

// Text for nlohmann-json, which takes only UTF-8.
std::string Utf8Text(std::string_view bytes)
{
    std::string text;
    AppendUtf8(text, bytes);
    return text;
}

// Prints what the run hands on: findings on outFd in the chosen format, files not read as error
// lines on errFd, progress on the terminal. Names are printed as error lines print them, so that a
// crafted file or member name can neither add a line nor drive the terminal. A failed write throws
// out of the run, which stops and joins its workers on the way.
class TScanPrinter : public IGitScanSink
{
public:
    // Keeps a reference to options and a bare pointer to baseline, so both must outlive the
    // printer. A null baseline means no filtering and no fingerprints.
    TScanPrinter(const TScanOptions& options, TScanBaseline* baseline, int outFd, int errFd)
        : m_options(options)
        , m_history(options.Git && !options.Staged)
        , m_baseline(baseline)
        , m_format(options.Format, RecordFields(options))
        , m_out(outFd, std::size_t { 64 } << 10)
        , m_errFd(errFd)
    {
        if (m_history)
            AppendPrintable(m_repository, options.Paths.empty() ? std::string_view(".") : options.Paths.front());
        // Header is empty for anything but CSV, and --format sarif selects Text underneath, so
        // nothing gets in front of the SARIF log.
        m_out.Append(m_format.Header());
        if (options.Sarif)
            StartSarif();
    }

    bool Failed() const { return m_failed; }
    std::uint64_t Reported() const { return m_reported; }

    // The commit and time set here apply to each finding until the next call. An empty commit has
    // no author time, so that text is left empty instead of showing a date for zero seconds.
    void Blob(const TGitBlob& blob) override
    {
        m_commit = blob.Commit;
        m_authorTime = blob.Commit.empty() ? std::string() : AuthorTimeText(blob.AuthorTime, blob.AuthorOffset);
        m_name.clear();
        m_shownName.clear();
    }

    // Findings buffered so far are flushed and the progress line wiped before the note is written,
    // so the output stays in order and the note does not land on top of the progress text.
    void Shallow() override
    {
        m_out.Flush();
        m_progress.Clear();
        WriteAll(m_errFd, ErrorLine("the repository is shallow: its history is read as far as it goes (note)"));
    }

    void Finding(std::string_view name, const TCardFinding& finding) override
    {
        if (m_baseline != nullptr) {
            // When a baseline is being written, findings are collected and not reported.
            // m_reported then stays 0, which is what lets RunScan answer success despite numbers
            // found.
            if (m_options.WriteBaselineFile) {
                m_baseline->Add(finding.Digits, name, finding.Brand->Name);
                return;
            }
            if (m_baseline->Contains(finding.Digits, name)) {
                // Suppressed findings are counted only for the summary; they do not affect the
                // exit status.
                ++m_suppressed;
                return;
            }
        }
        ++m_reported;
        // The printable form is rebuilt only when the name changes, so a file with many findings
        // in a row pays for it once. AppendPrintable adds to its target, hence the clear before
        // it.
        if (name != m_name) {
            m_name = name;
            m_shownName.clear();
            AppendPrintable(m_shownName, name);
        }
        m_number.clear();
        // Each output format below uses m_number, so this is the one place that decides between
        // full and masked. Filtering above works on finding.Digits and is not affected.
        if (m_options.ShowNumbers)
            m_number = finding.Text;
        else
            AppendMasked(m_number, finding.Text, TMaskKeep::First6Last4);
        m_lineText = std::to_string(finding.Line);
        m_columnText = std::to_string(finding.Column);
        // Sarif is tested before the format, because Format() says Text for it as well.
        if (m_options.Sarif) {
            SarifResult(name, finding);
        } else if (m_format.Format() == TOutputFormat::Text) {
            if (m_history) {
                // REPO@<short commit>:path; a blob a tag names directly is REPO@refs/tags/name.
                m_out.Append(m_repository);
                m_out.Append("@");
                m_out.Append(std::string_view(m_commit).substr(0, 12));
                if (!m_commit.empty())
                    m_out.Append(":");
            }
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
        } else if (m_format.Format() == TOutputFormat::Json) {
            // Line and column as numbers; the type tells a finding from the closing summary.
            m_record = "{\"type\":\"finding\",\"path\":";
            AppendJsonText(m_record, m_shownName);
            m_record += ",\"line\":";
            m_record += m_lineText;
            m_record += ",\"column\":";
            m_record += m_columnText;
            m_record += ",\"brand\":";
            AppendJsonText(m_record, finding.Brand->Name);
            m_record += ",\"number\":";
            AppendJsonText(m_record, m_number);
            if (m_history) {
                m_record += ",\"commit\":";
                AppendJsonText(m_record, m_commit);
                m_record += ",\"author_time\":";
                AppendJsonText(m_record, m_authorTime);
            }
            m_record += "}\n";
            m_out.Append(m_record);
        } else if (m_history) {
            // Text, JSON and SARIF are handled above, which leaves CSV; the values must stand in
            // the order RecordFields gives.
            m_format.Write(m_out,
                { m_shownName, m_lineText, m_columnText, finding.Brand->Name, m_number, m_commit, m_authorTime });
        } else {
            m_format.Write(m_out, { m_shownName, m_lineText, m_columnText, finding.Brand->Name, m_number });
        }
    }

    void NotRead(std::string_view name, std::string_view reason) override
    {
        m_failed = true;
        // Only so many names are kept, so that a tree full of unreadable files cannot use up
        // memory; later ones still get their error line, and summary.NotRead supplies the total.
        if (m_notRead.size() < kNotReadKept) {
            std::string shown;
            AppendPrintable(shown, name);
            m_notRead.emplace_back(std::move(shown), std::string(reason));
        }
        m_out.Flush();
        m_progress.Clear();
        std::string message(name);
        message += ": ";
        message += reason;
        WriteAll(m_errFd, ErrorLine(message));
    }

    // An error that ended the run before its end (a repository that cannot be opened): the command
    // prints it and exits 2, and the log says the run failed.
    void Fatal(std::string_view message)
    {
        m_failed = true;
        // Converted here because the text later goes into the SARIF log, and nlohmann-json throws
        // when it dumps invalid UTF-8.
        m_fatal = Utf8Text(message);
    }

    void Idle() override { m_out.Flush(); }

    void Progress(const TScanProgress& progress) override
    {
        // Due comes last because a true answer records the time as that of a drawing, so it is
        // asked only when Show will follow. Runs shorter than one second show no progress.
        if (!m_progress.Enabled() || progress.Elapsed < std::chrono::seconds(1) || !m_progress.Due())
            return;
        // The shift divides by 1048576 and rounds down, so 5242880 bytes show as 5 MiB.
        std::string line
            = std::to_string(progress.Bytes >> 20) + " MiB, " + std::to_string(progress.FilesDone) + " files done; ";
        AppendPrintable(line, progress.Current);
        m_progress.Show(line);
    }

    // After a whole run (not a stopped one): json's closing summary record.
    void Finish(const TScanSummary& summary)
    {
        m_progress.Clear();
        // The SARIF log is closed even after a stop or a fatal error, since without its end it
        // would not be valid JSON. A stopped JSON Lines run gets no summary: each line is complete
        // in itself, and the missing summary marks the list as partial.
        if (m_options.Sarif)
            EndSarif(summary);
        if (m_format.Format() == TOutputFormat::Json && !m_options.Sarif && !summary.Stopped
            && !m_options.WriteBaselineFile) {
            std::string record = "{\"type\":\"summary\",\"files\":" + std::to_string(summary.Files)
                + ",\"bytes\":" + std::to_string(summary.Bytes) + ",\"findings\":" + std::to_string(m_reported)
                + ",\"suppressed\":" + std::to_string(m_suppressed)
                + ",\"not_read_count\":" + std::to_string(summary.NotRead) + ",\"not_read\":[";
            bool first = true;
            for (const auto& [name, reason] : m_notRead) {
                record += first ? "{\"path\":" : ",{\"path\":";
                AppendJsonText(record, name);
                record += ",\"reason\":";
                AppendJsonText(record, reason);
                record += "}";
                first = false;
            }
            record += "]}\n";
            m_out.Append(record);
        }
        m_out.Flush();
    }

private:
    // The log is written as it goes: the run's head, each result as it comes, and the invocation
    // with the files not read at the end, so that memory does not grow with the findings.
    void StartSarif()
    {
        nlohmann::json rule = { { "id", "card-number" }, { "name", "CardNumber" },
            { "shortDescription", { { "text", "A payment card number" } } },
            { "fullDescription",
                { { "text",
                    "A number of 12 to 19 digits that a known card brand issues, with a right Luhn check digit." } } },
            { "defaultConfiguration", { { "level", "error" } } } };
        nlohmann::json driver
            = { { "name", "ondrel-cli" }, { "version", ONDREL_VERSION }, { "rules", nlohmann::json::array({ rule }) } };
        nlohmann::json run = { { "tool", { { "driver", driver } } }, { "columnKind", "unicodeCodePoints" } };
        std::string head = "{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\",\"version\":\"2.1.0\","
                           "\"runs\":[";
        std::string runText = run.dump();
        runText.pop_back(); // the closing brace: results follow
        head += runText;
        // The results array stays open here. SarifResult fills it and EndSarif closes it, so
        // nothing else may write to m_out in between.
        head += ",\"results\":[";
        m_out.Append(head);
    }

    void SarifResult(std::string_view name, const TCardFinding& finding)
    {
        // The number's separators may hold a no-break space: two bytes, one code point.
        std::uint64_t endColumn = finding.CharColumn;
        // Counts only bytes that start a code point. For a start column of 10 and the text 12, a
        // no-break space (C2 A0) and 34, six bytes give five code points and an end column of 15,
        // one past the last character as SARIF has it.
        for (const char c : finding.Text)
            endColumn += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
        nlohmann::json result = { { "ruleId", "card-number" }, { "ruleIndex", 0 }, { "level", "error" },
            { "message", { { "text", Utf8Text(finding.Brand->Name) + " card number " + Utf8Text(m_number) } } },
            { "locations",
                nlohmann::json::array({ { { "physicalLocation",
                    { { "artifactLocation", { { "uri", RelativeUri(name, m_options.Paths) } } },
                        { "region",
                            { { "startLine", finding.Line }, { "startColumn", finding.CharColumn },
                                { "endColumn", endColumn } } } } } } }) },
            { "properties", { { "brand", finding.Brand->Name } } } };
        if (m_history) {
            result["properties"]["commit"] = m_commit;
            result["properties"]["authorTime"] = m_authorTime;
        }
        // The fingerprint is made from the digits and the name, not the line, so moving a number
        // within its file does not change it. It needs a key, and m_baseline is null without one.
        if (m_baseline != nullptr)
            result["partialFingerprints"] = { { "ondrelCardHmac/v1", m_baseline->Hmac(finding.Digits, name) } };
        // The separator goes before each result except the first, since the last one is not known
        // when it is written.
        std::string text = m_sarifResults == 0 ? std::string() : std::string(",");
        text += result.dump();
        ++m_sarifResults;
        m_out.Append(text);
    }

    void EndSarif(const TScanSummary& summary)
    {
        nlohmann::json notes = nlohmann::json::array();
        for (const auto& [shown, reason] : m_notRead) {
            notes.push_back(
                { { "level", "error" }, { "message", { { "text", Utf8Text(shown) + ": " + Utf8Text(reason) } } },
                    { "locations",
                        nlohmann::json::array({ { { "physicalLocation",
                            { { "artifactLocation", { { "uri", RelativeUri(shown, m_options.Paths) } } } } } } }) } });
        }
        if (!m_fatal.empty())
            notes.push_back({ { "level", "error" }, { "message", { { "text", m_fatal } } } });
        // The same test as the exit status: a path not read, an error that ended the run, or a stop.
        nlohmann::json invocation
            = { { "executionSuccessful", !summary.Stopped && !m_failed }, { "toolExecutionNotifications", notes } };
        // Closes the results array, adds the invocation, then closes the run object that
        // StartSarif left without its brace, the runs array and the log itself.
        m_out.Append("],\"invocations\":[" + invocation.dump() + "]}]}\n");
    }

    std::uint64_t m_sarifResults = 0;
    std::string m_fatal;
    // Files not read named in the summary record; the count says how many there were in all.
    static constexpr std::size_t kNotReadKept = 1000;

    const TScanOptions& m_options;
    bool m_history;
    std::string m_repository;
    std::string m_commit;
    std::string m_authorTime;
    TScanBaseline* m_baseline;
    std::uint64_t m_reported = 0;
    std::uint64_t m_suppressed = 0;
    std::vector<std::pair<std::string, std::string>> m_notRead;
    std::string m_record;
    TRecordFormat m_format;
    TOutputBuffer m_out;
    int m_errFd;
    TProgressLine m_progress;
    bool m_failed = false;
    // The raw name last seen, kept to compare with; m_shownName is its printable form, and the two
    // are set and cleared together.
    std::string m_name;
    std::string m_shownName;
    std::string m_number;
    std::string m_lineText;
    std::string m_columnText;
};

} // namespace

// The callbacks write through the options reference while CLI11 parses, so options must outlive
// the parsing. Conflicts between the git options are not caught here but in RunScan.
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
        "when a signal stopped it.\nA number on a line holding ondrel:allow (in any comment) is not reported.");
    command
        ->add_option_function<std::string>(
            "--format",
            [&options](const std::string& name) {
                // sarif has no TOutputFormat value, so it is a flag of its own with Text as the
                // format beneath. The other names reach the lookup only after the IsMember check,
                // so its result is present.
                options.Sarif = name == "sarif";
                options.Format = options.Sarif ? TOutputFormat::Text : *OutputFormatFromName(name);
            },
            std::string())
        ->check(CLI::IsMember({ "text", "csv", "json", "sarif" }))
        ->option_text("F")
        ->description(
            "Answer format: text (one line per number, path:line:column: brand number, the default), csv "
            "(RFC 4180 with a header line: path,line,column,brand,number) or json (JSON Lines: a record of "
            "type finding with the same fields, line and column as numbers, for each number, then one of "
            "type summary: files, bytes, findings, suppressed, not_read_count and not_read, the paths not "
            "read with the reason) or sarif (one SARIF 2.1.0 log; columns in characters, a partialFingerprints hash "
            "when a baseline key is given)");
    AddBrandsOption(*command, options.Brands);
    command->add_flag("--follow", options.Follow, "Follow symbolic links inside folders");
    // A CLI11 option that fills a vector takes the arguments that follow it by default. With extra
    // arguments off, each --exclude takes one GLOB and a PATH after it is not swallowed.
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
                // The validator below has run by now, so the result is ignored here; with at most
                // 1024 the cast to unsigned loses nothing.
                ReadDecimalInRange(text, 1, 1024, value);
                options.Jobs = static_cast<unsigned>(value);
            },
            "Files and pieces of large files scanned at a time, 1 to 1024 (default: one per core)")
        ->check(CLI::Validator(
            [](std::string& text) {
                std::uint64_t value = 0;
                const std::optional<std::string> problem = ReadDecimalInRange(text, 1, 1024, value);
                // CLI11 takes an empty string as acceptance and anything else as the error text.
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
    command
        ->add_option_function<std::string>(
            "--baseline", [&options](const std::string& name) { options.BaselineFile = name; },
            "Report only the numbers not in FILE, a baseline --write-baseline wrote under the same key")
        ->option_text("FILE");
    command
        ->add_option_function<std::string>(
            "--write-baseline", [&options](const std::string& name) { options.WriteBaselineFile = name; },
            "Write the numbers found to FILE as a baseline (keyed hashes, brand and last 4 digits) instead "
            "of reporting them; exit status 0 unless a path could not be read")
        ->option_text("FILE");
    command
        ->add_option_function<std::string>(
            "--key-file", [&options](const std::string& name) { options.KeyFile = name; },
            "The baseline's key (default: the environment variable ONDREL_SCAN_KEY); keep it out of the "
            "repository")
        ->option_text("FILE");
    command->add_flag("--git", options.Git,
        "Read every blob of the history of the git repository PATH (default: the one around the current "
        "folder; a bare one too), each distinct blob once, named REPO@commit:path by the oldest commit that "
        "brought it in");
    command
        ->add_option_function<std::string>(
            "--git-range",
            [&options](const std::string& range) {
                // A range implies --git, as --staged does below, so RunScan needs to test only
                // options.Git to choose the kind of scan.
                options.Git = true;
                options.GitRange = range;
            },
            "With --git: only what the commits in A..B bring in (a pull request's)")
        ->option_text("A..B");
    command->add_flag_function(
        "--staged",
        [&options](std::int64_t) {
            options.Git = true;
            options.Staged = true;
        },
        "Read the blobs of the git index (GIT_INDEX_FILE when set) instead, named by path: for a pre-commit "
        "hook");
    command->add_option("PATH", options.Paths, "Files and folders to scan (default or -: standard input)");
    return command;
}

int RunScan(const TScanOptions& options, int inFd, int outFd, int errFd)
{
    // A brand file is read, and refused, before any path is.
    const TBrandTable& table = TableFor(options.Brands);
    // run keeps a pointer to this set, so it is declared out here, empty when no file is given,
    // and lives until the scan has ended.
    std::set<std::string> ignored;
    if (options.IgnoreFile)
        ignored = ReadIgnoreFile(*options.IgnoreFile);

    std::optional<TScanBaseline> baseline;
    // A key given for SARIF alone makes its fingerprints; the empty baseline suppresses nothing.
    if (options.Sarif && !options.BaselineFile && !options.WriteBaselineFile
        && (options.KeyFile || std::getenv("ONDREL_SCAN_KEY") != nullptr)) {
        try {
            baseline.emplace(BaselineKey(options));
        } catch (const EScanBaselineError& e) {
            throw ECliError(e.what(), kExitUsage);
        }
    } else if (options.BaselineFile || options.WriteBaselineFile) {
        const std::string key = BaselineKey(options);
        try {
            // Writing wins when both options are given: the new baseline then starts empty and the
            // one named by --baseline is not read.
            if (options.WriteBaselineFile) {
                CheckCanCreate(*options.WriteBaselineFile);
                baseline.emplace(key);
            } else {
                baseline.emplace(TScanBaseline::Parse(
                    ReadSmallFile(*options.BaselineFile, std::size_t { 1 } << 30), *options.BaselineFile, key));
                // A key mismatch is a warning, not an error: the scan goes on and reports what the
                // file would have held back.
                if (!baseline->KeyMatches())
                    WriteAll(errFd,
                        ErrorLine(
                            *options.BaselineFile + ": written under another key; it suppresses nothing (warning)"));
            }
        } catch (const EScanBaselineError& e) {
            throw ECliError(e.what(), kExitUsage);
        }
    }

    TScanRunOptions run;
    run.Paths = options.Paths;
    run.Excludes = options.Excludes;
    run.Follow = options.Follow;
    // hardware_concurrency may answer 0 when the number of cores is unknown, so at least one job
    // is used.
    run.Jobs = options.Jobs != 0 ? options.Jobs : std::max(1U, std::thread::hardware_concurrency());
    run.Table = &table;
    run.Ignored = &ignored;
    run.InputFd = inFd;
    run.MaxExpansion = options.MaxExpansion;

    // --git-range and --staged both set Git, so this one test covers all three.
    if (options.Git && options.Paths.size() > 1)
        throw ECliError("--git, --git-range and --staged read one repository", kExitUsage);
    if (options.Staged && !options.GitRange.empty())
        throw ECliError("--staged and --git-range cannot be used together", kExitUsage);

    TInterruptHandler interrupt;
    TScanPrinter printer(options, baseline ? &*baseline : nullptr, outFd, errFd);
    TScanSummary summary;
    if (options.Git) {
        TGitScanOptions git;
        git.Repository = options.Paths.empty() ? std::string() : options.Paths.front();
        git.Staged = options.Staged;
        git.Range = options.GitRange;
        try {
            summary = RunGitScan(run, git, printer);
        } catch (const EGitError& e) {
            std::string message;
            AppendPrintable(message, e.what());
            printer.Fatal(message);
            // summary still has its initial values, since RunGitScan threw before it was assigned.
            // Finish is called all the same, so that a SARIF log is closed and, through m_failed
            // set by Fatal, marked as not successful.
            printer.Finish(summary);
            throw ECliError(message, kExitUsage);
        }
    } else {
        summary = RunCardScan(run, printer);
    }
    printer.Finish(summary);
    // Tested before the baseline is saved, so a stopped run never saves a partial list of numbers
    // as if it were whole.
    if (summary.Stopped)
        return TInterruptHandler::ExitStatus();
    if (options.WriteBaselineFile)
        SaveFile(*options.WriteBaselineFile, baseline->Text());
    // An unread path outranks findings: with both, the status is 2. When a baseline was written
    // Reported() is 0, so success depends on the paths alone.
    return printer.Failed() ? kExitUsage : printer.Reported() > 0 ? kExitNotValid : kExitOk;
}

} // namespace ondrel::cli
