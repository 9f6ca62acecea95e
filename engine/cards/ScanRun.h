// The scan run: the paths walked (TPathWalk), each file read through the stream source and large
// plain files in pieces, the card scanner over each stream, several at a time, and what they find
// handed to one sink in path order as soon as it is its turn, then forgotten.
#pragma once

#include "cards/CardScanner.h"
#include "files/StreamSource.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

struct TScanRunOptions
{
    std::vector<std::string> Paths; // "-" or none: standard input
    std::vector<std::string> Excludes; // fnmatch globs on the path below a folder given
    bool Follow = false; // follow links inside folders
    unsigned Jobs = 1; // files and pieces scanned at a time
    const TBrandTable* Table = &TBrandTable::Builtin();
    const std::set<std::string>* Ignored = nullptr; // digits never reported
    bool InlineAllow = true; // a finding on a line holding kInlineAllowMark is not reported
    // A plain file of at least two pieces is scanned in pieces of this size, several at a time.
    std::uint64_t PieceSize = std::uint64_t { 8 } << 20;
    // What findings, errors and files may hold in memory ahead of the sink, in bytes; the stream the
    // sink is taking has a quarter of it besides.
    std::size_t WindowBytes = std::size_t { 8 } << 20;
    int InputFd = 0; // what "-" reads
    // A file whose content grows past this many times the bytes read from it (and past 1 GiB) stops
    // there with an error: what a decompression bomb cannot pass unnoticed. 0: no limit.
    std::uint64_t MaxExpansion = TStreamSource::kExpansionRatio;
    // Asked at every block and in every wait; true ends the run. Empty: the process's stop request
    // (StopSignals).
    std::function<bool()> Stopped;
    // Reads bytes [offset, offset + length) of a plain file into data; false with message set when it
    // fails. Empty: TStreamSource::ReadRange. Tests put failures here.
    std::function<bool(const std::string& path, std::uint64_t offset, std::uint64_t length,
        const std::function<void(std::string_view)>& data, std::string& message)>
        ReadRange;
    // PieceEnd above 0: the run reads only the piece [PieceBegin, PieceEnd) of Paths[0] (an edge of
    // CardScanPieceEnds), as a run of the whole file reads that piece, and leaves its findings' lines
    // counted from the piece's start, for TPieceLines to put right: a file's pieces scanned apart.
    std::uint64_t PieceBegin = 0;
    std::uint64_t PieceEnd = 0;
};

struct TScanProgress
{
    std::uint64_t Bytes = 0; // read so far, by all workers
    std::uint64_t FilesDone = 0; // handed to the sink whole
    std::string_view Current; // the path whose findings are next, as read
    std::chrono::steady_clock::duration Elapsed {};
};

// Where a run's results go, called on the thread that runs it, in path order. Names are as read from
// the file system and the archives: any bytes, to be escaped by whoever prints them. An exception out
// of a call ends the run (its workers stopped and joined first) and leaves RunScan.
class IScanSink
{
public:
    virtual ~IScanSink() = default;
    // A number found, its Line and Column counted in the whole stream named name (a path, or
    // "archive!member").
    virtual void Finding(std::string_view name, const TCardFinding& finding) = 0;
    // A file, member or folder that could not be read, or not to its end, and why.
    virtual void NotRead(std::string_view name, std::string_view reason) = 0;
    // Everything due so far is handed over, and the run waits for the workers: a time to write out.
    virtual void Idle() { }
    // About every 100 ms while the run goes on.
    virtual void Progress(const TScanProgress& progress) { (void)progress; }
    // Of a piece of a file, what TPieceLines needs to count its lines on from the pieces before it:
    // where its count started, before its findings; after them, the line ends it counted and the
    // offset right after the last of them, and the UTF-8 continuation bytes counted after that. A
    // piece given up halfway has no end.
    virtual void PieceStart(std::uint64_t restart) { (void)restart; }
    virtual void PieceEnd(std::uint64_t lineEnds, std::uint64_t lineStart, std::uint64_t continuations)
    {
        (void)lineEnds;
        (void)lineStart;
        (void)continuations;
    }
};

// Lines and columns of a file scanned in pieces. Each piece counts lines from where it starts; the
// pieces before it, taken in order, say which line that is and where the line open there began.
// A whole stream needs none of it: its scanner counts from the stream's start.
class TPieceLines
{
public:
    // A piece [begin, ...) whose count started at restart; the first piece (begin 0) starts over.
    void StartPiece(std::uint64_t begin, std::uint64_t restart);
    // A finding of the current piece, its line and column as the piece counted them, made the file's.
    void Fix(TCardFinding& finding) const;
    // The piece counted lineEnds line ends, the last of them ending right before lineStart, and
    // continuations UTF-8 continuation bytes after it (for the columns in code points).
    void EndPiece(std::uint64_t lineEnds, std::uint64_t lineStart, std::uint64_t continuations = 0);

private:
    std::uint64_t m_linesBefore = 0;
    std::uint64_t m_lineStart = 0;
    std::uint64_t m_lineContinuations = 0; // from m_lineStart to the current piece's start
};

struct TScanSummary
{
    std::uint64_t Findings = 0;
    std::uint64_t NotRead = 0;
    std::uint64_t Files = 0; // paths handed over whole (a file and what is inside it count once)
    std::uint64_t Bytes = 0; // read, archives' and documents' content included
    bool Stopped = false; // the stop request ended it: what was due after it was not handed over
};

// Where RunCardScan cuts a file into pieces of pieceSize bytes: the offset where each piece ends, the
// last being the file's size. Empty for a file it reads whole: not a plain regular file (compressed,
// an archive, a document), or shorter than two pieces.
std::vector<std::uint64_t> CardScanPieceEnds(const std::string& path, std::uint64_t pieceSize);

// Runs the scan. Every worker is joined on every way out; an exception thrown while scanning a file
// (std::length_error, std::bad_alloc, ...) is reported through NotRead for that file and the rest
// goes on.
TScanSummary RunCardScan(const TScanRunOptions& options, IScanSink& sink);

// Bytes held in memory, named name, scanned as RunCardScan scans a file of them: the compressed
// streams and archive members inside read through the stream source, each stream's findings (those
// not in ignored) and what could not be read handed to the sink in order, on this thread. stopped,
// if given, is asked at every block.
TScanSummary ScanCardMemory(const std::string& name, std::string_view bytes, const TBrandTable& table,
    const std::set<std::string>* ignored, std::uint64_t maxExpansion, IScanSink& sink,
    const std::function<bool()>& stopped = {});

} // namespace ondrel
