// Reads what scan searches: a file or standard input as a sequence of named byte streams, in
// blocks, looking inside compressed streams, zip and tar archives and office documents by content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

// What the first bytes of a stream say it is. Only the first bytes are looked at, so deciding
// costs a plain file nothing.
enum class TContentKind {
    Plain, // anything else, read as it is
    Utf16, // a UTF-16 byte-order mark (LE or BE) followed by what reads as UTF-16: decoded to UTF-8
    Compressed, // gzip, bzip2, xz or zstd: read decompressed
    Zip, // expanded member by member; office documents among them read as text
    Tar,
    // Any other archive the linked libarchive reads, told by its mark: 7z, RAR (4 and 5), cab,
    // ISO 9660, cpio, ar, xar, LHA, WARC (ArchiveFormatName says which)
    Archive,
    Pdf, // its pages' text, see TPdfText
    Mail, // an e-mail message or an mbox, its parts decoded, see TMailParts
    Sqlite, // an SQLite database, its cells, see TSqliteCells
};

class TStreamSource
{
public:
    // Blocks handed to data() are at most this long; all but the last of a stream are at least
    // 64 KiB (a decoded or tag-stripped stream may give shorter ones).
    static constexpr std::size_t kBlockSize = std::size_t { 256 } << 10;
    // An archive inside an archive member is expanded down to this many archives; one deeper is
    // not expanded and is reported through error().
    static constexpr int kMaxArchiveDepth = 4;
    // Compressed streams directly inside each other (a .gz of a .xz) are undone this many times;
    // one with more is not expanded and is reported through error().
    static constexpr int kMaxCompressionLayers = 4;
    // The expansion limit (SetExpansionLimit) a source starts with: a file whose content passes
    // 1000 times the bytes read from it and 1 GiB is given up there.
    static constexpr std::uint64_t kExpansionRatio = 1000;
    static constexpr std::uint64_t kExpansionFloor = std::uint64_t { 1 } << 30;
    // Bytes the detection wants to see at the start of a stream (tar's mark is at offset 257).
    static constexpr std::size_t kDetectBytes = 512;
    // An ISO 9660 image starts with 32 KiB of system area, mostly zeros, before its mark: a stream
    // whose first kDetectBytes are all zero is looked at this far.
    static constexpr std::size_t kIsoDetectBytes = 32774;
    // A PDF, a database or a mail message inside an archive, a mail part or a pipe is held whole
    // in memory for its library (poppler and SQLite want the whole of it, and a message is parsed
    // whole), up to this many bytes; a longer one is reported through error() ("too large to read
    // inside an archive") and not read. A file on disk is read by its library from the disk.
    static constexpr std::size_t kMaxDocumentBytes = std::size_t { 256 } << 20;

    using BeginFunction = std::function<void(const std::string& name)>;
    using DataFunction = std::function<void(std::string_view block)>;
    using EndFunction = std::function<void()>;
    using ErrorFunction = std::function<void(const std::string& name, const std::string& message)>;

    explicit TStreamSource(std::size_t blockSize = kBlockSize);
    ~TStreamSource();
    TStreamSource(const TStreamSource&) = delete;
    TStreamSource& operator=(const TStreamSource&) = delete;

    // Reads path ("-" is standard input, which is not closed) and calls, for each stream in it in
    // order: begin(name), data(block) any number of times, end(). The streams:
    //   - a plain file: one stream named path, its bytes exactly as read (no copy);
    //   - UTF-16 with a byte-order mark: one stream, decoded to UTF-8 (the mark dropped, a broken
    //     surrogate becomes U+FFFD);
    //   - gzip, bzip2, xz, zstd: what it decompresses to, read by the same rules under the same
    //     name (so a .tar.gz is a tar);
    //   - zip and tar: each regular-file member, named "path!member/path", read by the same rules
    //     (an archive member is expanded in turn: "a.zip!b.tar.gz!c.txt");
    //   - in an office document (a zip holding [Content_Types].xml or starting with mimetype, or
    //     members under word/, xl/, ppt/): its .xml members as their text, see TXmlText;
    //   - 7z, RAR, cab, ISO 9660, cpio, ar, xar, LHA, WARC: as zip and tar;
    //   - a PDF: each page's text, "file.pdf!page 3";
    //   - an e-mail message or an mbox: each part decoded, "mail.eml!headers", "mail.eml!part 1",
    //     "mail.mbox!message 12!invoice.pdf", each read by the same rules again (an attached zip is
    //     expanded, counting as one more archive level);
    //   - an SQLite database: every cell, "shop.db!orders!rowid 42!pan".
    // A PDF, mail or database is read from the disk when it is the file itself, and otherwise from
    // memory, up to kMaxDocumentBytes.
    // Every begin() is followed by exactly one end(), also when reading breaks off.
    // error(name, message) reports, once each and after the end() of the stream it broke: a file
    // that cannot be opened or read (name = path, message = the system's), a damaged archive or
    // compressed stream (name = that archive, message = libarchive's; the archive is not read
    // further, but an archive around it goes on), an encrypted member (not read), an archive
    // nested deeper than kMaxArchiveDepth or compressed more than kMaxCompressionLayers times (not
    // expanded), a file whose content passed the expansion limit (name = path; its stream ends
    // there and the file is not read further), a wait for input that a stop request (StopSignals)
    // broke off (message "stopped"). A sparse tar member is its data blocks: its holes are left
    // out, not read as zeros. After an error, Read goes on with what
    // can still be read; it never throws for bad input. An exception thrown by a callback
    // propagates out of Read (everything opened is released), so a callback can stop the reading.
    // Plain text from a pipe or a terminal is handed on as far as it has come whenever the writer
    // pauses, also before the first kDetectBytes: the detection then decides on what has come,
    // unless it could still be the start of a mark (a gzip's first byte, a tar header), which
    // waits for more. A named pipe with no writer yet is waited for, and the wait, like every
    // read from a pipe, ends within 100 ms of a stop request.
    // One TStreamSource is for one thread at a time; use one per thread.
    void Read(const std::string& path, const BeginFunction& begin, const DataFunction& data, const EndFunction& end,
        const ErrorFunction& error);

    // The same for bytes already in memory, named name (tests, fuzzers).
    void ReadMemory(const std::string& name, std::string_view bytes, const BeginFunction& begin,
        const DataFunction& data, const EndFunction& end, const ErrorFunction& error);

    // What a stream starting with head is; head is the first kDetectBytes bytes, or all of a
    // shorter stream (or all that a pipe gave before its writer paused).
    // head may be longer (up to kIsoDetectBytes), which only an ISO 9660 image needs.
    static TContentKind DetectContent(std::string_view head);

    // For TContentKind::Archive: which format ("7z", "RAR", "cab", "ISO 9660", "cpio", "ar",
    // "xar", "LHA", "WARC"); empty for a head that is no such archive.
    static std::string_view ArchiveFormatName(std::string_view head);

    // A guard against decompression bombs: once the bytes of content taken from one file (all its
    // streams together, as decompressed, before UTF-16 decoding or tag stripping) pass both ratio
    // times the bytes read from the file so far and floor, Read ends the stream it is in, reports
    // the file through error() and reads no more of it. A ratio of 0 turns the limit off.
    void SetExpansionLimit(std::uint64_t ratio, std::uint64_t floor = kExpansionFloor);

    // For splitting one large file between threads: true when path is a regular file that Read
    // would give as one stream of its own bytes (TContentKind::Plain), so that parts of it can be
    // read with ReadRange. size receives its size.
    static bool IsPlainFile(const std::string& path, std::uint64_t& size);
    // The same for bytes in memory: ReadMemory gives them as one stream of the bytes themselves.
    static bool IsPlainMemory(std::string_view bytes);

    // Reads bytes [offset, offset + length) of a plain file (clipped to its end) in blocks through
    // data. False, with message set, when it cannot be opened or read.
    bool ReadRange(const std::string& path, std::uint64_t offset, std::uint64_t length, const DataFunction& data,
        std::string& message);

private:
    class TWalker;
    char* Buffer(std::size_t level);
    std::string TooExpandedMessage() const;

    std::size_t m_blockSize;
    std::uint64_t m_expansionRatio = kExpansionRatio;
    std::uint64_t m_expansionFloor = kExpansionFloor;
    // One buffer per nesting level, kept between files so that an archive of many small members
    // does not allocate for each.
    std::vector<std::unique_ptr<char[]>> m_buffers;
    // The decoded and the tag-stripped text of the block being handed on.
    std::string m_decoded;
    std::string m_stripped;
};

} // namespace ondrel
