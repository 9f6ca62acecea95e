#include "cards/ScanRun.h"

#include "cards/InlineAllow.h"
#include "cards/WideTextScan.h"

#include "files/PathWalk.h"
#include "files/StopSignals.h"
#include "files/StreamSource.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace ondrel {

namespace {

// The bytes on either side of a piece that are read as well, so that a number across its edges is
// seen whole by the piece it begins in: more than the longest number with its separators and the
// bytes the rules look at on each side, also in UTF-16, where each takes two bytes.
constexpr std::uint64_t kPieceMargin = 128;
// How long a wait goes before it looks at the stop request again.
constexpr auto kWaitStep = std::chrono::milliseconds(100);
// How far past its nominal place a piece edge is looked for.
constexpr std::size_t kEdgeSearch = 4096;
// A worker hands its findings on in batches of about this size (and at the end of every block read).
constexpr std::size_t kBatchBytes = std::size_t { 64 } << 10;

enum class TEventKind : std::uint8_t {
    Stream, // the findings that follow are in the stream Name
    Finding,
    NotRead, // Name could not be read: Message
    PieceStart, // A: the offset where the piece's line count starts
    PieceEnd, // A: line ends counted in the piece, B: the offset after the last of them, C: UTF-8
              // continuation bytes from there (or the piece's start) to the piece's end
};

struct TEvent
{
    TEventKind Kind = TEventKind::Finding;
    std::string Name;
    std::string Message;
    TCardFinding Finding;
    std::uint64_t A = 0;
    std::uint64_t B = 0;
    std::uint64_t C = 0;
};

std::size_t HeldBytes(const TEvent& event)
{
    return sizeof(TEvent) + event.Name.capacity() + event.Message.capacity() + event.Finding.Text.capacity()
        + event.Finding.Digits.capacity();
}

// One unit of work, in output order: a whole path, one piece of a large plain file, or a path that
// could not be looked at.
struct TTask
{
    TWalkEntry Entry;
    bool Piece = false;
    bool FileEnd = true; // the last task of its file
    std::uint64_t Begin = 0;
    std::uint64_t End = 0;
    // Guarded by the run's mutex.
    std::vector<TEvent> Events;
    std::size_t EventBytes = 0;
    std::size_t Held = 0; // EventBytes and the task itself
    bool Done = false;
};

// Thrown inside a worker to give up its task: the run was stopped or its sink failed.
struct TAbandoned
{
};

// Whether a file the walk found is read in pieces, and its size then: only a file read as its own
// bytes can be cut; a compressed one is one stream.
bool ReadInPieces(const TWalkEntry& entry, std::uint64_t piece, std::uint64_t& size)
{
    return entry.Error.empty() && entry.Regular && entry.Size / 2 >= piece
        && TStreamSource::IsPlainFile(entry.Path, size) && size / 2 >= piece;
}

// Where a piece ends and the next begins, at or soon after at: right after a byte that no run of
// digits and separators holds, so that every run, and what the rules make of it as a whole, lies
// in one piece. A file with no such byte near at is cut at at; the margins still see a number
// across the edge whole.
std::uint64_t PieceEdge(const TWalkEntry& file, std::uint64_t at)
{
    if (at >= file.Size)
        return file.Size;
    char bytes[kEdgeSearch];
    const int fd = ::open(file.Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return at;
    const ssize_t n = ::pread(fd, bytes, sizeof bytes, static_cast<off_t>(at - 1));
    ::close(fd);
    const auto runByte = [](unsigned char byte) {
        return (byte >= '0' && byte <= '9') || byte == ' ' || byte == '-' || byte == 0xC2 || byte == 0xA0;
    };
    const auto byteAt = [&](ssize_t i) {
        return i >= 0 && i < n ? static_cast<unsigned char>(bytes[i]) : static_cast<unsigned char>(1);
    };
    for (ssize_t i = 0; i < n; ++i) {
        const unsigned char byte = byteAt(i);
        // In UTF-16 a NUL beside a run byte may be half of a character of the run, and a line end
        // goes on into the NUL beside it: neither is cut off.
        const bool lineEnd = byte == '\r' || byte == '\n';
        const bool inRun = runByte(byte) || (lineEnd && byteAt(i + 1) == 0)
            || (byte == 0
                && (runByte(byteAt(i - 1)) || runByte(byteAt(i + 1)) || byteAt(i - 1) == '\r'
                    || byteAt(i - 1) == '\n'));
        if (!inRun)
            return std::min(file.Size, at + static_cast<std::uint64_t>(i));
    }
    return at;
}

class TRun;

// What a worker found and not yet handed on.
class TBatch
{
public:
    TBatch(TRun& run, TTask& task) : m_run(run), m_task(task), m_current(task.Entry.Path) { }

    const std::string& Current() const { return m_current; }

    void Stream(const std::string& name)
    {
        m_current = name;
        TEvent event;
        event.Kind = TEventKind::Stream;
        event.Name = name;
        Add(std::move(event));
    }
    void Finding(const TCardFinding& finding, std::uint64_t offset) { Finding(TCardFinding(finding), offset); }
    void Finding(TCardFinding&& finding, std::uint64_t offset)
    {
        TEvent event;
        event.Finding = std::move(finding);
        event.Finding.Offset = offset;
        Add(std::move(event));
    }
    void NotRead(const std::string& name, const std::string& message)
    {
        TEvent event;
        event.Kind = TEventKind::NotRead;
        event.Name = name;
        event.Message = message;
        Add(std::move(event));
    }
    void Mark(TEventKind kind, std::uint64_t a, std::uint64_t b = 0, std::uint64_t c = 0)
    {
        TEvent event;
        event.Kind = kind;
        event.A = a;
        event.B = b;
        event.C = c;
        Add(std::move(event));
    }
    // Hands what is held to the run, waiting for room.
    void Publish();

private:
    void Add(TEvent&& event)
    {
        m_bytes += HeldBytes(event);
        m_events.push_back(std::move(event));
        if (m_bytes >= kBatchBytes)
            Publish();
    }

    TRun& m_run;
    TTask& m_task;
    std::string m_current;
    std::vector<TEvent> m_events;
    std::size_t m_bytes = 0;
};

class TRun
{
public:
    TRun(const TScanRunOptions& options, IScanSink& sink)
        : m_options(options)
        , m_sink(sink)
        , m_walk(options.Paths.empty() ? std::vector<std::string> { "-" } : options.Paths, options.Excludes,
              options.Follow)
        , m_headBytes(std::max<std::size_t>(options.WindowBytes / 4, 1))
        , m_pieceSize(std::max<std::uint64_t>(options.PieceSize, 1))
    { }

    bool Stopping() const { return m_abandoned.load(std::memory_order_relaxed) || StopAsked(); }

    bool StopAsked() const { return m_options.Stopped ? m_options.Stopped() : StopRequested(); }

    void Work()
    {
        TStreamSource source;
        source.SetExpansionLimit(m_options.MaxExpansion);
        try {
            while (TTask* task = Take()) {
                TBatch batch(*this, *task);
                try {
                    Scan(*task, source, batch);
                } catch (const TAbandoned&) {
                    throw;
                } catch (const std::bad_alloc&) {
                    batch.NotRead(batch.Current(), "out of memory");
                } catch (const std::exception& e) {
                    batch.NotRead(batch.Current(), e.what());
                }
                batch.Publish();
                {
                    std::lock_guard lock(m_mutex);
                    task->Done = true;
                }
                m_forSink.notify_all();
            }
        } catch (const TAbandoned&) {
            // The run is over; what this task found is not handed on anyway.
        } catch (...) {
            // Not even the failure could be reported: the run ends with it.
            std::lock_guard lock(m_mutex);
            if (!m_failure)
                m_failure = std::current_exception();
            m_abandoned = true;
            m_forSink.notify_all();
            m_forWorkers.notify_all();
        }
        m_running.fetch_sub(1);
    }

    // Hands the results to the sink in order until every task is handed over or the run is stopped.
    TScanSummary Deliver()
    {
        TScanSummary summary;
        std::vector<TEvent> events;
        auto lastShown = std::chrono::steady_clock::now();
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_failure)
                std::rethrow_exception(m_failure);
            if (StopAsked()) {
                summary.Stopped = true;
                return summary;
            }
            if (!m_ring.empty()) {
                TTask& head = *m_ring.front();
                if (!head.Events.empty()) {
                    events.swap(head.Events);
                    m_held -= head.EventBytes;
                    head.Held -= head.EventBytes;
                    head.EventBytes = 0;
                    lock.unlock();
                    m_forWorkers.notify_all();
                    Hand(head, events, summary);
                    events.clear();
                    lock.lock();
                    continue;
                }
                if (head.Done) {
                    if (head.FileEnd)
                        ++m_filesDone;
                    m_held -= head.Held;
                    m_ring.pop_front();
                    m_forWorkers.notify_all();
                    continue;
                }
            } else if (m_walked) {
                summary.Files = m_filesDone;
                summary.Bytes = m_bytes.load(std::memory_order_relaxed);
                return summary;
            }
            lock.unlock();
            m_sink.Idle();
            const auto now = std::chrono::steady_clock::now();
            if (now - lastShown >= kWaitStep) {
                lastShown = now;
                ShowProgress(lock);
            }
            lock.lock();
            m_forSink.wait_for(lock, kWaitStep, [&] {
                return m_failure || (!m_ring.empty() && (!m_ring.front()->Events.empty() || m_ring.front()->Done))
                    || (m_ring.empty() && m_walked);
            });
        }
    }

    // Every worker gives up at its next block or wait.
    void Abandon()
    {
        {
            std::lock_guard lock(m_mutex);
            m_abandoned = true;
        }
        m_forWorkers.notify_all();
        m_forSink.notify_all();
    }

    bool WorkersRunning() const { return m_running.load() > 0; }
    void WorkerStarted(int count) { m_running.fetch_add(count); }

    void Publish(TTask& task, std::vector<TEvent>& events, std::size_t bytes)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_abandoned || StopAsked())
                throw TAbandoned();
            const bool head = !m_ring.empty() && m_ring.front().get() == &task;
            const std::size_t others = head ? m_held - task.Held : m_held - (m_ring.empty() ? 0 : m_ring.front()->Held);
            const bool room = head ? task.EventBytes == 0 || task.EventBytes + bytes <= m_headBytes
                                   : others == 0 || others + bytes <= m_options.WindowBytes;
            if (room)
                break;
            m_forWorkers.wait_for(lock, kWaitStep);
        }
        if (task.Events.empty())
            task.Events.swap(events);
        else
            std::move(events.begin(), events.end(), std::back_inserter(task.Events));
        events.clear();
        task.EventBytes += bytes;
        task.Held += bytes;
        m_held += bytes;
        lock.unlock();
        m_forSink.notify_all();
    }

private:
    // The next task, in output order, once there is room for it; null when there is none left.
    TTask* Take()
    {
        std::lock_guard taskLock(m_taskMutex);
        if (m_abandoned || StopAsked())
            throw TAbandoned();
        auto task = std::make_unique<TTask>();
        if (!NextTask(*task)) {
            {
                std::lock_guard lock(m_mutex);
                m_walked = true;
            }
            m_forSink.notify_all();
            return nullptr;
        }
        task->Held = sizeof(TTask) + task->Entry.Path.capacity() + task->Entry.Error.capacity();
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_abandoned || StopAsked())
                throw TAbandoned();
            const std::size_t others = m_ring.empty() ? 0 : m_held - m_ring.front()->Held;
            if (m_ring.empty() || others == 0 || others + task->Held <= m_options.WindowBytes)
                break;
            m_forWorkers.wait_for(lock, kWaitStep);
        }
        m_held += task->Held;
        m_ring.push_back(std::move(task));
        return m_ring.back().get();
    }

    // Called with m_taskMutex held.
    bool NextTask(TTask& task)
    {
        if (m_options.PieceEnd > 0)
            return OnePiece(task);
        if (m_pieceAt < m_pieceFile.Size) {
            task.Entry = m_pieceFile;
            task.Piece = true;
            task.Begin = m_pieceAt;
            task.End = PieceEdge(m_pieceFile, m_pieceAt + m_pieceSize);
            task.FileEnd = task.End == m_pieceFile.Size;
            m_pieceAt = task.End;
            return true;
        }
        if (!m_walk.Next(task.Entry))
            return false;
        const TWalkEntry& entry = task.Entry;
        const std::uint64_t piece = m_pieceSize;
        std::uint64_t size = 0;
        if (ReadInPieces(entry, piece, size)) {
            m_pieceFile = entry;
            m_pieceFile.Size = size;
            task.Piece = true;
            task.Begin = 0;
            task.End = PieceEdge(m_pieceFile, piece);
            task.FileEnd = task.End == size;
            m_pieceAt = task.End;
        }
        return true;
    }

    // The one piece the options name, of the walk's first path; that path's error, if it has one.
    bool OnePiece(TTask& task)
    {
        if (m_onePieceTaken || !m_walk.Next(task.Entry))
            return false;
        m_onePieceTaken = true;
        if (task.Entry.Error.empty()) {
            task.Piece = true;
            task.Begin = m_options.PieceBegin;
            task.End = m_options.PieceEnd;
        }
        return true;
    }

    void CheckStop() const
    {
        if (Stopping())
            throw TAbandoned();
    }

    void Scan(TTask& task, TStreamSource& source, TBatch& batch)
    {
        if (!task.Entry.Error.empty()) {
            batch.NotRead(task.Entry.Path, task.Entry.Error);
            return;
        }
        if (task.Piece)
            ScanPiece(task, source, batch);
        else
            ScanWhole(task, source, batch);
    }

    bool Report(const TCardFinding& finding) const
    {
        return m_options.Ignored == nullptr || m_options.Ignored->count(finding.Digits) == 0;
    }

    // Every stream of a whole path, the archive members and documents inside it included.
    void ScanWhole(TTask& task, TStreamSource& source, TBatch& batch)
    {
        const TWalkEntry& entry = task.Entry;
        // Standard input is the run's input descriptor, read by the source under a name of its own.
        const std::string path = !entry.Stdin   ? entry.Path
            : m_options.InputFd == STDIN_FILENO ? std::string("-")
                                                : "/dev/fd/" + std::to_string(m_options.InputFd);
        const auto shownName = [&](const std::string& name) {
            if (!entry.Stdin || name.compare(0, path.size(), path) != 0)
                return name;
            return "(standard input)" + name.substr(path.size());
        };
        std::optional<TWideTextScan> scanner;
        std::optional<TInlineAllowFilter> allow;
        const auto collect = [&](const TCardFinding& finding) {
            if (!Report(finding))
                return;
            if (allow)
                allow->Finding(finding);
            else
                batch.Finding(finding, finding.Offset);
        };
        try {
            source.Read(
                path,
                [&](const std::string& name) {
                    // A stream broken off by an error hands on what it held before the next begins.
                    if (allow)
                        allow->Finish();
                    batch.Stream(shownName(name));
                    scanner.emplace(true, *m_options.Table);
                    if (m_options.InlineAllow)
                        allow.emplace([&](TCardFinding&& finding) {
                            const std::uint64_t offset = finding.Offset;
                            batch.Finding(std::move(finding), offset);
                        });
                },
                [&](std::string_view block) {
                    CheckStop();
                    m_bytes.fetch_add(block.size(), std::memory_order_relaxed);
                    scanner->Feed(block, collect);
                    if (allow)
                        allow->Feed(block);
                    // A pipe or a terminal may go on for ever: what it gave goes on at every block.
                    batch.Publish();
                },
                [&] {
                    scanner->Finish(collect);
                    if (allow)
                        allow->Finish();
                },
                [&](const std::string& name, const std::string& message) {
                    CheckStop(); // a wait broken off by the stop is no fault of the input
                    if (allow)
                        allow->Finish();
                    batch.NotRead(shownName(name), message);
                });
        } catch (...) {
            if (allow && !StopAsked())
                allow->Finish();
            throw;
        }
    }

    // One piece [Begin, End) of a plain file, read with a margin on either side. Its line count runs
    // from Begin to End, each moved one byte on where it falls inside a CR LF, so that the pieces
    // count every line end once and a line starting after one starts where its first byte is.
    void ScanPiece(TTask& task, TStreamSource& source, TBatch& batch)
    {
        const std::uint64_t begin = task.Begin;
        const std::uint64_t end = task.End;
        // The scanner's offsets count from base, the start of the margin before the piece.
        const std::uint64_t base = begin > kPieceMargin ? begin - kPieceMargin : 0;
        batch.Stream(task.Entry.Path);
        TWideTextScan scanner(true, *m_options.Table);
        // The mark is looked for from the margin on: a line longer than it is seen in part.
        std::optional<TInlineAllowFilter> allow;
        if (m_options.InlineAllow)
            allow.emplace([&](TCardFinding&& finding) {
                const std::uint64_t offset = base + finding.Offset;
                batch.Finding(std::move(finding), offset);
            });
        const auto collect = [&](const TCardFinding& finding) {
            const std::uint64_t at = base + finding.Offset;
            if (at < begin || at >= end || !Report(finding))
                return;
            if (allow)
                allow->Finding(finding);
            else
                batch.Finding(finding, at);
        };
        std::uint64_t position = base;
        int last = -1;
        bool restarted = false;
        bool counted = false;
        const auto feed = [&](std::string_view bytes) {
            scanner.Feed(bytes, collect);
            if (allow)
                allow->Feed(bytes);
            position += bytes.size();
            last = static_cast<unsigned char>(bytes.back());
        };
        const auto restart = [&] {
            scanner.RestartLines();
            restarted = true;
            batch.Mark(TEventKind::PieceStart, position);
        };
        // Handed on after the piece's last finding: a number that crosses End is found after it.
        std::uint64_t lineEnds = 0;
        std::uint64_t lineStart = 0;
        std::uint64_t continuations = 0;
        const auto count = [&] {
            counted = true;
            lineEnds = scanner.LineEnds();
            lineStart = base + scanner.LineStart();
            continuations = scanner.LineContinuations();
        };
        const auto data = [&](std::string_view block) {
            CheckStop();
            m_bytes.fetch_add(block.size(), std::memory_order_relaxed);
            while (!block.empty()) {
                std::size_t n = block.size();
                if (!restarted || !counted) {
                    const std::uint64_t edge = restarted ? end : begin;
                    if (position < edge) {
                        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, edge - position));
                    } else if (position == edge && last == '\r' && block.front() == '\n') {
                        n = 1;
                    } else {
                        if (restarted)
                            count();
                        else
                            restart();
                        continue;
                    }
                }
                feed(block.substr(0, n));
                block.remove_prefix(n);
            }
            batch.Publish();
        };
        std::string message;
        bool read = false;
        try {
            read = m_options.ReadRange
                ? m_options.ReadRange(task.Entry.Path, base, end + kPieceMargin - base, data, message)
                : source.ReadRange(task.Entry.Path, base, end + kPieceMargin - base, data, message);
        } catch (...) {
            // What was found before the fault is handed on, its line taken as far as it was read.
            if (allow && !StopAsked())
                allow->Finish();
            throw;
        }
        // The file ended early (it shrank while being read), or the read failed: what was read counts.
        scanner.Finish(collect);
        if (allow)
            allow->Finish();
        if (!restarted)
            restart();
        if (!counted)
            count();
        batch.Mark(TEventKind::PieceEnd, lineEnds, lineStart, continuations);
        if (!read)
            batch.NotRead(task.Entry.Path, message);
    }

    void Hand(const TTask& task, std::vector<TEvent>& events, TScanSummary& summary)
    {
        for (TEvent& event : events) {
            // After a stop nothing more is handed on, not even the rest of what was taken.
            if (StopAsked())
                return;
            switch (event.Kind) {
            case TEventKind::Stream:
                m_stream = std::move(event.Name);
                break;
            case TEventKind::Finding:
                if (task.Piece && m_options.PieceEnd == 0)
                    m_lines.Fix(event.Finding);
                ++summary.Findings;
                m_sink.Finding(m_stream, event.Finding);
                break;
            case TEventKind::NotRead:
                ++summary.NotRead;
                m_sink.NotRead(event.Name, event.Message);
                break;
            case TEventKind::PieceStart:
                m_lines.StartPiece(task.Begin, event.A);
                m_sink.PieceStart(event.A);
                break;
            case TEventKind::PieceEnd:
                m_lines.EndPiece(event.A, event.B, event.C);
                m_sink.PieceEnd(event.A, event.B, event.C);
                break;
            }
        }
    }

    void ShowProgress(std::unique_lock<std::mutex>& lock)
    {
        lock.lock();
        const std::string current = m_ring.empty() ? std::string() : m_ring.front()->Entry.Path;
        TScanProgress progress;
        progress.FilesDone = m_filesDone;
        lock.unlock();
        progress.Bytes = m_bytes.load(std::memory_order_relaxed);
        progress.Current = current;
        progress.Elapsed = std::chrono::steady_clock::now() - m_started;
        m_sink.Progress(progress);
    }

    const TScanRunOptions& m_options;
    IScanSink& m_sink;
    // The walk and the pieces of the file being cut, guarded by m_taskMutex, which is taken before
    // m_mutex so that tasks enter the ring in walk order.
    std::mutex m_taskMutex;
    TPathWalk m_walk;
    TWalkEntry m_pieceFile;
    std::uint64_t m_pieceAt = 0;
    // Guarded by m_mutex: the tasks taken and not yet handed over whole, and their bytes.
    std::mutex m_mutex;
    std::condition_variable m_forSink;
    std::condition_variable m_forWorkers;
    std::deque<std::unique_ptr<TTask>> m_ring;
    std::size_t m_held = 0;
    std::size_t m_headBytes;
    std::uint64_t m_pieceSize;
    bool m_walked = false;
    std::exception_ptr m_failure;
    std::atomic<bool> m_abandoned { false };
    std::atomic<int> m_running { 0 };
    std::atomic<std::uint64_t> m_bytes { 0 };
    std::uint64_t m_filesDone = 0;
    // The sink's side.
    std::string m_stream;
    TPieceLines m_lines;
    bool m_onePieceTaken = false;
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
};

void TBatch::Publish()
{
    if (m_events.empty())
        return;
    m_run.Publish(m_task, m_events, m_bytes);
    m_bytes = 0;
}

// Stops and joins the workers on every way out of the run.
class TWorkers
{
public:
    explicit TWorkers(TRun& run) : m_run(run) { }
    TWorkers(const TWorkers&) = delete;
    TWorkers& operator=(const TWorkers&) = delete;

    void Start(unsigned count)
    {
        m_threads.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            m_run.WorkerStarted(1);
            try {
                m_threads.emplace_back([this] { m_run.Work(); });
            } catch (...) {
                m_run.WorkerStarted(-1); // never started: nothing to wait for
                throw;
            }
        }
    }

    ~TWorkers()
    {
        m_run.Abandon();
        // A worker blocked in a call that has no timeout of its own (opening a named pipe with no
        // writer) is sent the stop signal again: the handler is installed without SA_RESTART, so the
        // call returns with EINTR and the worker sees the stop.
        const int signal = StopSignal();
        struct sigaction current
        {
        };
        if (signal != 0 && ::sigaction(signal, nullptr, &current) == 0
            && ((current.sa_flags & SA_SIGINFO) != 0
                || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN))) {
            while (m_run.WorkersRunning() && m_threads.size() > 0) {
                for (std::thread& thread : m_threads)
                    (void)::pthread_kill(thread.native_handle(), signal);
                std::this_thread::sleep_for(kWaitStep);
            }
        }
        for (std::thread& thread : m_threads)
            thread.join();
    }

private:
    TRun& m_run;
    std::vector<std::thread> m_threads;
};

} // namespace

void TPieceLines::StartPiece(std::uint64_t begin, std::uint64_t restart)
{
    if (begin == 0) {
        m_linesBefore = 0;
        m_lineStart = 0;
    }
    // A piece that starts on the LF of a CR LF begins counting after it, on a new line.
    if (begin == 0 || restart > begin)
        m_lineContinuations = 0;
    if (restart > begin)
        m_lineStart = restart;
}

void TPieceLines::Fix(TCardFinding& finding) const
{
    if (finding.Line == 1) {
        // The piece counted the continuation bytes from its own start; those of the line before it
        // come from the pieces before.
        const std::uint64_t continuations = m_lineContinuations + (finding.Column - finding.CharColumn);
        finding.Column = finding.Offset - m_lineStart + 1;
        finding.CharColumn = finding.Column - continuations;
    }
    finding.Line += m_linesBefore;
}

void TPieceLines::EndPiece(std::uint64_t lineEnds, std::uint64_t lineStart, std::uint64_t continuations)
{
    m_linesBefore += lineEnds;
    if (lineEnds > 0) {
        m_lineStart = lineStart;
        m_lineContinuations = 0;
    }
    m_lineContinuations += continuations;
}

std::vector<std::uint64_t> CardScanPieceEnds(const std::string& path, std::uint64_t pieceSize)
{
    std::vector<std::uint64_t> ends;
    const std::uint64_t piece = std::max<std::uint64_t>(pieceSize, 1);
    TPathWalk walk({ path }, {}, false);
    TWalkEntry entry;
    std::uint64_t size = 0;
    if (!walk.Next(entry) || !ReadInPieces(entry, piece, size))
        return ends;
    entry.Size = size;
    for (std::uint64_t at = 0; at < size;) {
        at = PieceEdge(entry, at + piece);
        ends.push_back(at);
    }
    return ends;
}

TScanSummary RunCardScan(const TScanRunOptions& options, IScanSink& sink)
{
    TRun run(options, sink);
    TWorkers workers(run);
    workers.Start(std::max(1U, options.Jobs));
    return run.Deliver();
}

TScanSummary ScanCardMemory(const std::string& name, std::string_view bytes, const TBrandTable& table,
    const std::set<std::string>* ignored, std::uint64_t maxExpansion, IScanSink& sink,
    const std::function<bool()>& stopped)
{
    TScanSummary summary;
    TStreamSource source;
    source.SetExpansionLimit(maxExpansion);
    std::optional<TWideTextScan> scanner;
    std::string stream;
    const auto collect = [&](const TCardFinding& finding) {
        if (ignored == nullptr || ignored->count(finding.Digits) == 0) {
            ++summary.Findings;
            sink.Finding(stream, finding);
        }
    };
    const auto check = [&] {
        if (stopped && stopped())
            throw TAbandoned();
    };
    try {
        source.ReadMemory(
            name, bytes,
            [&](const std::string& streamName) {
                stream = streamName;
                scanner.emplace(true, table);
            },
            [&](std::string_view block) {
                check();
                scanner->Feed(block, collect);
            },
            [&] { scanner->Finish(collect); },
            [&](const std::string& streamName, const std::string& message) {
                check();
                ++summary.NotRead;
                sink.NotRead(streamName, message);
            });
    } catch (const TAbandoned&) {
        summary.Stopped = true;
    }
    return summary;
}

} // namespace ondrel
