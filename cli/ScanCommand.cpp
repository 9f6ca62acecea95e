#include "ScanCommand.h"

#include "CliApp.h"
#include "CliError.h"
#include "DecimalText.h"
#include "Interrupt.h"
#include "OutputBuffer.h"
#include "ProgressLine.h"
#include "cards/CardScanner.h"
#include "files/LineReader.h"
#include "files/StreamSource.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ondrel::cli {

namespace {

// A file larger than two pieces is scanned in pieces of this size, several at a time.
constexpr std::uint64_t kPieceSize = std::uint64_t { 8 } << 20;
// The bytes on either side of a piece that are read as well, so that a number across its edges is
// seen whole by the piece it begins in: more than the longest number with its separators and the
// byte on each side.
constexpr std::uint64_t kPieceMargin = 64;

// One path to scan, in output order: a file, standard input, or a path that could not be read.
struct TScanItem
{
    std::string Name;
    bool Stdin = false;
    std::string Error; // not empty: report it in this place
    std::uint64_t Size = 0;
    bool Regular = false;
};

// One unit of work: a whole item, or one piece of a large regular file.
struct TScanTask
{
    std::size_t Item = 0;
    bool Piece = false;
    std::uint64_t Begin = 0;
    std::uint64_t End = 0;
};

// What one stream of a task gave: its findings, or an error that names it.
struct TStreamFindings
{
    std::string Name;
    std::vector<TCardFinding> Findings;
    std::string Error;
};

// Thrown out of the stream source's callbacks to stop reading when the run was stopped.
struct TScanStopped
{
};

struct TTaskResult
{
    std::vector<TStreamFindings> Streams; // in stream order; a piece has exactly one
    std::uint64_t LineEnds = 0; // pieces: line ends in [Begin, End)
    std::uint64_t LineStart = 0; // pieces: after the last of them, or Begin when there is none
};

std::string ErrnoText(int error)
{
    return std::strerror(error);
}

class TPathWalker
{
public:
    TPathWalker(const TScanOptions& options, std::vector<TScanItem>& items) : m_options(options), m_items(items) { }

    void Add(const std::string& path)
    {
        if (path == "-") {
            m_items.push_back({ "-", true, {}, 0, false });
            return;
        }
        struct stat info
        {
        };
        // A path named on the command line is followed even when it is a link, as grep -r does.
        if (::stat(path.c_str(), &info) != 0) {
            AddError(path, errno);
            return;
        }
        if (S_ISDIR(info.st_mode)) {
            m_visited.clear();
            Walk(path, std::string(), info);
        } else {
            AddFile(path, info);
        }
    }

private:
    void AddError(const std::string& path, int error)
    {
        m_items.push_back({ path, false, ErrnoText(error), 0, false });
    }

    void AddFile(const std::string& path, const struct stat& info)
    {
        m_items.push_back({ path, false, {}, static_cast<std::uint64_t>(info.st_size), S_ISREG(info.st_mode) });
    }

    bool Excluded(const std::string& relative) const
    {
        for (const std::string& glob : m_options.Excludes) {
            if (::fnmatch(glob.c_str(), relative.c_str(), 0) == 0)
                return true;
        }
        return false;
    }

    void Walk(const std::string& folder, const std::string& relative, const struct stat& info)
    {
        // With --follow a link may lead back up the tree; each folder is read once.
        if (!m_visited.insert({ info.st_dev, info.st_ino }).second)
            return;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            AddError(folder, errno);
            return;
        }
        std::vector<std::string> names;
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                names.emplace_back(name);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string path = folder.back() == '/' ? folder + name : folder + "/" + name;
            const std::string inner = relative.empty() ? name : relative + "/" + name;
            if (Excluded(inner))
                continue;
            struct stat entryInfo
            {
            };
            if (::lstat(path.c_str(), &entryInfo) != 0) {
                AddError(path, errno);
                continue;
            }
            if (S_ISLNK(entryInfo.st_mode)) {
                if (!m_options.Follow)
                    continue;
                if (::stat(path.c_str(), &entryInfo) != 0) {
                    AddError(path, errno);
                    continue;
                }
            }
            if (S_ISDIR(entryInfo.st_mode))
                Walk(path, inner, entryInfo);
            else if (S_ISREG(entryInfo.st_mode))
                AddFile(path, entryInfo);
            // Devices, sockets and pipes inside a folder are no files to scan: reading one could wait
            // for ever.
        }
    }

    const TScanOptions& m_options;
    std::vector<TScanItem>& m_items;
    std::set<std::pair<dev_t, ino_t>> m_visited;
};

std::set<std::string> ReadIgnoreFile(const std::string& name)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw ECliError(name + ": " + ErrnoText(errno), kExitUsage);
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

class TScanRun
{
public:
    TScanRun(const TScanOptions& options, const TBrandTable& table, std::vector<TScanItem> items,
        std::vector<TScanTask> tasks, int inFd)
        : m_options(options)
        , m_table(table)
        , m_items(std::move(items))
        , m_tasks(std::move(tasks))
        , m_results(m_tasks.size())
        , m_done(m_tasks.size())
        , m_inFd(inFd)
    { }

    std::size_t TaskCount() const { return m_tasks.size(); }
    const TScanTask& Task(std::size_t index) const { return m_tasks[index]; }
    const TScanItem& Item(std::size_t index) const { return m_items[index]; }

    void Work(std::size_t window)
    {
        TStreamSource source;
        for (;;) {
            const std::size_t index = m_next.fetch_add(1);
            if (index >= m_tasks.size())
                return;
            {
                // Keep at most a window of results ahead of the printer, so memory stays flat.
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return index < m_printed + window || Stopped(); });
            }
            TTaskResult result;
            if (!Stopped())
                Scan(index, source, result);
            {
                std::lock_guard lock(m_mutex);
                Append(m_results[index], std::move(result));
                m_done[index] = true;
            }
            m_changed.notify_all();
        }
    }

    // Waits for the result of task index, drawing progress meanwhile. What a task reading a pipe or
    // a terminal finds goes to printSoFar while it is still reading.
    TTaskResult Take(std::size_t index, TProgressLine& progress, const std::function<void(TTaskResult&)>& printSoFar)
    {
        std::unique_lock lock(m_mutex);
        while (!m_done[index]) {
            m_changed.wait_for(lock, std::chrono::milliseconds(200));
            if (!m_done[index] && !m_results[index].Streams.empty()) {
                TTaskResult part = std::move(m_results[index]);
                m_results[index] = {};
                lock.unlock();
                printSoFar(part);
                lock.lock();
                continue;
            }
            if (progress.Enabled() && std::chrono::steady_clock::now() - m_started >= std::chrono::seconds(1)
                && progress.Due()) {
                const std::string line = std::to_string(m_bytes.load() >> 20) + " MiB, " + std::to_string(m_filesDone)
                    + " files done; " + m_items[m_tasks[index].Item].Name;
                lock.unlock();
                progress.Show(line);
                lock.lock();
            }
        }
        TTaskResult result = std::move(m_results[index]);
        m_results[index] = {};
        m_printed = index + 1;
        if (index + 1 == m_tasks.size() || m_tasks[index + 1].Item != m_tasks[index].Item)
            ++m_filesDone;
        lock.unlock();
        m_changed.notify_all();
        return result;
    }

    // After a stop, the printer takes no more results: a worker that waits for room goes on to
    // find that the run is over.
    void WakeWorkers()
    {
        {
            std::lock_guard lock(m_mutex);
        }
        m_changed.notify_all();
    }

private:
    static bool Stopped() { return TInterruptHandler::Requested(); }

    static void Append(TTaskResult& to, TTaskResult&& result)
    {
        if (to.Streams.empty()) {
            to = std::move(result);
            return;
        }
        std::move(result.Streams.begin(), result.Streams.end(), std::back_inserter(to.Streams));
        to.LineEnds = result.LineEnds;
        to.LineStart = result.LineStart;
    }

    // Hands what a task reading a pipe or a terminal has found so far to the printer; the stream
    // being read goes on, under the same name, in what follows.
    void Publish(std::size_t index, TTaskResult& result, TStreamFindings*& stream)
    {
        if (result.Streams.empty() || (result.Streams.size() == 1 && stream != nullptr && stream->Findings.empty()))
            return;
        TTaskResult part = std::move(result);
        result = {};
        if (stream != nullptr) {
            result.Streams.push_back({ stream->Name, {}, {} });
            stream = &result.Streams.back();
        }
        {
            std::lock_guard lock(m_mutex);
            Append(m_results[index], std::move(part));
        }
        m_changed.notify_all();
    }

    // Every stream of a whole item, the archive members and documents inside it included, or the
    // one plain range of a piece.
    void Scan(std::size_t index, TStreamSource& source, TTaskResult& result)
    {
        const TScanTask& task = m_tasks[index];
        const TScanItem& item = m_items[task.Item];
        if (task.Piece) {
            ScanPiece(item, task, source, result);
            return;
        }
        // Standard input is the command's input descriptor, read by the source under a name of its own.
        const std::string path = !item.Stdin ? item.Name
            : m_inFd == STDIN_FILENO         ? std::string("-")
                                             : "/dev/fd/" + std::to_string(m_inFd);
        const auto shownName = [&](const std::string& name) {
            if (!item.Stdin || name.compare(0, path.size(), path) != 0)
                return name;
            return "(standard input)" + name.substr(path.size());
        };
        std::optional<TCardScanner> scanner;
        TStreamFindings* stream = nullptr;
        const auto collect = [&](const TCardFinding& finding) { stream->Findings.push_back(finding); };
        try {
            source.Read(
                path,
                [&](const std::string& name) {
                    result.Streams.push_back({ shownName(name), {}, {} });
                    stream = &result.Streams.back();
                    scanner.emplace(true, m_table);
                },
                [&](std::string_view block) {
                    if (Stopped())
                        throw TScanStopped();
                    m_bytes += block.size();
                    scanner->Feed(block, collect);
                    // A pipe or a terminal may go on for ever: its findings are printed as they come.
                    if (!item.Regular)
                        Publish(index, result, stream);
                },
                [&] { scanner->Finish(collect); },
                [&](const std::string& name, const std::string& message) {
                    if (Stopped())
                        throw TScanStopped(); // not a fault of the input: nothing more is printed
                    result.Streams.push_back({ shownName(name), {}, message });
                    stream = nullptr;
                });
        } catch (const TScanStopped&) {
            // The run is over; what was found so far is not printed anyway.
        }
    }

    void ScanPiece(const TScanItem& item, const TScanTask& task, TStreamSource& source, TTaskResult& result)
    {
        result.Streams.push_back({ item.Name, {}, {} });
        TStreamFindings& stream = result.Streams.back();
        TCardScanner scanner(true, m_table);
        // The scanner's offsets count from base, the start of the margin before the piece.
        const std::uint64_t base = task.Begin > kPieceMargin ? task.Begin - kPieceMargin : 0;
        const auto collect = [&](const TCardFinding& finding) {
            const std::uint64_t at = base + finding.Offset;
            if (at >= task.Begin && at < task.End) {
                stream.Findings.push_back(finding);
                stream.Findings.back().Offset = at;
            }
        };
        std::uint64_t position = base;
        bool restarted = task.Begin == base;
        bool counted = false;
        if (restarted)
            scanner.RestartLines();
        const auto feed = [&](std::string_view block) {
            if (Stopped())
                throw TScanStopped();
            m_bytes += block.size();
            // The margin before a piece only sets the scene; lines count from the piece's start.
            if (!restarted) {
                const std::size_t lead
                    = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), task.Begin - position));
                scanner.Feed(block.substr(0, lead), collect);
                position += lead;
                block.remove_prefix(lead);
                if (position == task.Begin) {
                    scanner.RestartLines();
                    restarted = true;
                }
            }
            if (!counted && position + block.size() >= task.End) {
                const std::size_t body = static_cast<std::size_t>(task.End - position);
                scanner.Feed(block.substr(0, body), collect);
                result.LineEnds = scanner.LineEnds();
                result.LineStart = base + scanner.LineStart();
                counted = true;
                position += body;
                block.remove_prefix(body);
            }
            if (!block.empty())
                scanner.Feed(block, collect);
            position += block.size();
        };
        std::string message;
        try {
            if (!source.ReadRange(item.Name, base, task.End + kPieceMargin - base, feed, message))
                stream.Error = message;
        } catch (const TScanStopped&) {
            return;
        }
        scanner.Finish(collect);
        if (!counted) {
            // The file ended early (it shrank while being read).
            result.LineEnds = scanner.LineEnds();
            result.LineStart = base + scanner.LineStart();
        }
    }

    const TScanOptions& m_options;
    const TBrandTable& m_table;
    std::vector<TScanItem> m_items;
    std::vector<TScanTask> m_tasks;
    std::vector<TTaskResult> m_results;
    std::vector<bool> m_done;
    int m_inFd;
    std::atomic<std::size_t> m_next { 0 };
    std::atomic<std::uint64_t> m_bytes { 0 };
    std::size_t m_printed = 0;
    std::size_t m_filesDone = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
};

} // namespace

CLI::App* AddScanCommand(CLI::App& app, TScanOptions& options)
{
    CLI::App* command = app.add_subcommand("scan", "Find card numbers in files, folders and standard input");
    command->footer("Reports each card number found as path:line:column: brand and the number masked (first 6 and "
                    "last 4 digits shown). A card number is a run of 12 to 19 digits, unbroken or in groups split by "
                    "single blanks or single dashes, that detect calls valid for a known brand with a right Luhn "
                    "digit, and that is no part of a longer run of digits, letters or underscores. Folders are read "
                    "recursively; - or no PATH reads standard input. Compressed files, zip and tar archives (members "
                    "named archive!member) and office documents are read inside, by their content; UTF-16 text "
                    "with a byte-order mark is read as UTF-8.\nExit status: 0 when no number was found, 1 "
                    "when one was, 2 when a path could not be read, an archive is damaged, or on a usage error (2 wins "
                    "over 1).");
    AddFormatOption(*command, options.Format);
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

    std::vector<TScanItem> items;
    TPathWalker walker(options, items);
    if (options.Paths.empty())
        walker.Add("-");
    for (const std::string& path : options.Paths)
        walker.Add(path);

    std::vector<TScanTask> tasks;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const TScanItem& item = items[i];
        // Only a file read as its own bytes can be cut into pieces; a compressed one is one stream.
        std::uint64_t size = 0;
        if (item.Regular && item.Size >= 2 * kPieceSize && TStreamSource::IsPlainFile(item.Name, size)) {
            for (std::uint64_t at = 0; at < item.Size; at += kPieceSize)
                tasks.push_back({ i, true, at, std::min(item.Size, at + kPieceSize) });
        } else {
            tasks.push_back({ i, false, 0, 0 });
        }
    }

    unsigned jobs = options.Jobs != 0 ? options.Jobs : std::max(1U, std::thread::hardware_concurrency());
    TInterruptHandler interrupt;
    TScanRun run(options, table, std::move(items), std::move(tasks), inFd);
    std::vector<std::thread> workers;
    const std::size_t window = std::size_t { jobs } * 4 + 4;
    for (unsigned i = 0; i < jobs && i < run.TaskCount(); ++i)
        workers.emplace_back([&run, window] { run.Work(window); });

    TRecordFormat format(options.Format, { "path", "line", "column", "brand", "number" });
    TOutputBuffer out(outFd, std::size_t { 64 } << 10);
    out.Append(format.Header());
    TProgressLine progress;
    bool found = false;
    bool failed = false;
    std::size_t failedItem = SIZE_MAX;
    std::uint64_t linesBefore = 0;
    std::uint64_t lineStart = 0;
    std::string number;
    std::string lineText;
    std::string columnText;
    // Prints the findings and errors of a task's streams, in their order.
    const auto print = [&](const TScanTask& task, TTaskResult& result) {
        for (TStreamFindings& stream : result.Streams) {
            if (!stream.Error.empty()) {
                failed = true;
                out.Flush();
                progress.Clear();
                WriteAll(errFd, ErrorLine(stream.Name + ": " + stream.Error));
                continue;
            }
            for (TCardFinding& finding : stream.Findings) {
                if (task.Piece) {
                    if (finding.Line == 1)
                        finding.Column = finding.Offset - lineStart + 1;
                    finding.Line += linesBefore;
                }
                if (ignored.count(finding.Digits) != 0)
                    continue;
                found = true;
                number.clear();
                if (options.ShowNumbers)
                    number = finding.Text;
                else
                    AppendMasked(number, finding.Text, TMaskKeep::First6Last4);
                lineText = std::to_string(finding.Line);
                columnText = std::to_string(finding.Column);
                if (format.Format() == TOutputFormat::Text) {
                    out.Append(stream.Name);
                    out.Append(":");
                    out.Append(lineText);
                    out.Append(":");
                    out.Append(columnText);
                    out.Append(": ");
                    out.Append(finding.Brand->Name);
                    out.Append(" ");
                    out.Append(number);
                    out.Append("\n");
                } else {
                    format.Write(out, { stream.Name, lineText, columnText, finding.Brand->Name, number });
                }
            }
        }
    };
    for (std::size_t index = 0; index < run.TaskCount(); ++index) {
        const TScanTask& task = run.Task(index);
        const TScanItem& item = run.Item(task.Item);
        if (!task.Piece || task.Begin == 0) {
            linesBefore = 0;
            lineStart = 0;
        }
        TTaskResult result = run.Take(index, progress, [&](TTaskResult& part) {
            progress.Clear();
            print(task, part);
            out.Flush();
        });
        if (TInterruptHandler::Requested())
            break; // what a stopped task found is incomplete, and the rest is not scanned
        if (!item.Error.empty()) {
            // A path that could not even be looked at: named once, whatever its tasks were.
            failed = true;
            if (failedItem != task.Item) {
                failedItem = task.Item;
                out.Flush();
                progress.Clear();
                WriteAll(errFd, ErrorLine(item.Name + ": " + item.Error));
            }
            continue;
        }
        print(task, result);
        if (task.Piece) {
            linesBefore += result.LineEnds;
            if (result.LineStart > task.Begin)
                lineStart = result.LineStart;
        }
        out.Flush();
    }
    run.WakeWorkers();
    for (std::thread& worker : workers)
        worker.join();
    progress.Clear();
    out.Flush();
    if (TInterruptHandler::Requested())
        return TInterruptHandler::ExitStatus();
    return failed ? kExitUsage : found ? kExitNotValid : kExitOk;
}

} // namespace ondrel::cli
