#include "files/StreamSource.h"

#include "files/MailParts.h"
#include "files/PdfText.h"
#include "files/SqliteCells.h"
#include "files/StopSignals.h"
#include "files/Utf16Decoder.h"
#include "files/XmlText.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrel {

namespace {

// Blocks are filled to at least this much before they are handed on, also from a pipe that
// delivers less per read, so that the matcher's cost per block stays small against its bytes.
constexpr std::size_t kMinBlock = std::size_t { 64 } << 10;

// How long a read from a pipe or terminal waits before it looks at the stop request again.
constexpr int kStopCheckMs = 100;

// Where a stream's bytes come from: a file, memory, or an archive member. A failure is kept with
// its message; the code that made the source reports it.
class TByteSource
{
public:
    virtual ~TByteSource() = default;
    // Up to size bytes into buffer: the count, 0 at the end, -1 on failure. Never throws: it runs
    // inside libarchive's read callbacks.
    virtual std::ptrdiff_t Read(char* buffer, std::size_t size) noexcept = 0;
    // Whether a further Read would wait for bytes not yet written (a pipe or a terminal).
    virtual bool WouldWait() noexcept { return false; }
    bool Failed() const { return m_failed; }
    // The bytes read so far from a file or memory: what an expansion is measured against.
    std::uint64_t Total() const { return m_total; }
    // A failure that leaves the archive it came from unreadable from there on.
    bool Fatal() const { return m_fatal; }
    const std::string& Message() const { return m_message; }

protected:
    std::ptrdiff_t Fail(const char* message, bool fatal) noexcept
    {
        m_failed = true;
        m_fatal = fatal;
        try {
            m_message = message != nullptr && *message != '\0' ? message : "read error";
        } catch (...) {
            // Out of memory for the message: the failure itself is still known.
        }
        return -1;
    }

    std::uint64_t m_total = 0;

private:
    std::string m_message;
    bool m_failed = false;
    bool m_fatal = false;
};

class TFdSource : public TByteSource
{
public:
    explicit TFdSource(int fd) : m_fd(fd) { }
    std::ptrdiff_t Read(char* buffer, std::size_t size) noexcept override
    {
        if (Failed())
            return -1;
        for (;;) {
            // A wait for a pipe or a terminal ends soon after a stop request, whichever thread the
            // signal came to: it waits in short steps and looks at the request between them.
            if (StopRequested())
                return Fail("stopped", true);
            pollfd wait { m_fd, POLLIN, 0 };
            const int ready = ::poll(&wait, 1, kStopCheckMs);
            if (ready == 0 || (ready < 0 && errno == EINTR))
                continue;
            const ssize_t n = ::read(m_fd, buffer, size);
            if (n >= 0) {
                m_total += static_cast<std::uint64_t>(n);
                return n;
            }
            // A named pipe is opened without blocking, so a read that poll let through early
            // says so instead of waiting.
            if (errno != EINTR && errno != EAGAIN)
                return Fail(std::strerror(errno), true);
        }
    }

    bool WouldWait() noexcept override
    {
        pollfd ready { m_fd, POLLIN, 0 };
        return ::poll(&ready, 1, 0) == 0;
    }

private:
    int m_fd;
};

class TMemorySource : public TByteSource
{
public:
    explicit TMemorySource(std::string_view bytes) : m_rest(bytes) { }
    std::ptrdiff_t Read(char* buffer, std::size_t size) noexcept override
    {
        const std::size_t n = std::min(size, m_rest.size());
        if (n > 0)
            std::memcpy(buffer, m_rest.data(), n);
        m_rest.remove_prefix(n);
        m_total += n;
        return static_cast<std::ptrdiff_t>(n);
    }

private:
    std::string_view m_rest;
};

// The data of the archive entry whose header was read last, taken as libarchive decodes it, so
// that what came before a damaged place is handed on before the damage is reported.
class TEntrySource : public TByteSource
{
public:
    explicit TEntrySource(archive* a) : m_archive(a) { }
    std::ptrdiff_t Read(char* buffer, std::size_t size) noexcept override
    {
        if (Failed())
            return -1;
        std::size_t filled = 0;
        while (filled < size) {
            if (m_blockSize == 0) {
                if (m_failure != ARCHIVE_OK || m_done)
                    break;
                const void* block = nullptr;
                std::size_t length = 0;
                la_int64_t offset = 0;
                const int r = archive_read_data_block(m_archive, &block, &length, &offset);
                if (r == ARCHIVE_EOF) {
                    m_done = true;
                    break;
                }
                if (r != ARCHIVE_OK) {
                    m_failure = r;
                    break;
                }
                // The holes of a sparse member (the gaps between the blocks' offsets) are left
                // out: they hold no text, and a member can declare a hole of any size in a few
                // bytes of header.
                m_block = static_cast<const char*>(block);
                m_blockSize = block != nullptr ? length : 0;
                continue;
            }
            const std::size_t n = std::min(m_blockSize, size - filled);
            std::memcpy(buffer + filled, m_block, n);
            filled += n;
            m_block += n;
            m_blockSize -= n;
        }
        if (filled == 0 && m_failure != ARCHIVE_OK)
            return Fail(archive_error_string(m_archive), m_failure == ARCHIVE_FATAL);
        return static_cast<std::ptrdiff_t>(filled);
    }

private:
    archive* m_archive;
    const char* m_block = nullptr;
    std::size_t m_blockSize = 0;
    int m_failure = ARCHIVE_OK;
    bool m_done = false;
};

// Reads until want bytes (or size, if less) are in, the end, or a failure: the count, or -1. With
// live, it stops early, with at least one byte, where the source would have to wait for more: a
// stream that is still being written goes on as far as it has come.
std::ptrdiff_t Fill(TByteSource& source, char* buffer, std::size_t size, std::size_t want, bool live = false)
{
    want = std::min(want, size);
    std::size_t have = 0;
    while (have < want) {
        if (live && have > 0 && source.WouldWait())
            break;
        const std::ptrdiff_t n = source.Read(buffer + have, size - have);
        if (n < 0)
            return have > 0 ? static_cast<std::ptrdiff_t>(have) : -1;
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    return static_cast<std::ptrdiff_t>(have);
}

// What libarchive reads an archive from: the bytes already read for the detection, then the rest
// of the source, read into the same buffer (libarchive is done with a block when it asks for the
// next one).
struct TFeed
{
    TByteSource* Source;
    char* Buffer;
    std::size_t Size;
    std::size_t Prefix;
    // The last bytes handed over, for the check that an archive ended where its format ends it.
    std::array<char, 8> Tail {};
    std::size_t TailSize = 0;

    void KeepTail(const char* block, std::size_t n)
    {
        if (n >= Tail.size()) {
            std::memcpy(Tail.data(), block + n - Tail.size(), Tail.size());
            TailSize = Tail.size();
            return;
        }
        const std::size_t kept = std::min(TailSize, Tail.size() - n);
        std::memmove(Tail.data(), Tail.data() + TailSize - kept, kept);
        std::memcpy(Tail.data() + kept, block, n);
        TailSize = kept + n;
    }
};

la_ssize_t FeedRead(archive* a, void* client, const void** block)
{
    auto* feed = static_cast<TFeed*>(client);
    *block = feed->Buffer;
    if (feed->Prefix > 0) {
        const std::size_t n = feed->Prefix;
        feed->Prefix = 0;
        feed->KeepTail(feed->Buffer, n);
        return static_cast<la_ssize_t>(n);
    }
    const std::ptrdiff_t n = feed->Source->Read(feed->Buffer, feed->Size);
    if (n < 0) {
        archive_set_error(a, EIO, "%s", feed->Source->Message().c_str());
        return ARCHIVE_FATAL;
    }
    feed->KeepTail(feed->Buffer, static_cast<std::size_t>(n));
    return n;
}

// Whether tail is a RAR 5 end-of-archive header: CRC-32 (of the rest), size 3, type 5, flags, end
// flags, the size, flags and end flags each one byte. The CRC makes it unmistakable.
bool IsRar5End(const std::array<char, 8>& tail, std::size_t size)
{
    if (size < tail.size() || tail[4] != 3 || tail[5] != 5 || (tail[6] & 0x80) != 0 || (tail[7] & 0x80) != 0)
        return false;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 4; i < tail.size(); ++i) {
        crc ^= static_cast<unsigned char>(tail[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    std::uint32_t stored = 0;
    for (std::size_t i = 0; i < 4; ++i)
        stored |= static_cast<std::uint32_t>(static_cast<unsigned char>(tail[i])) << (8 * i);
    return ~crc == stored;
}

using TArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// What follows a UTF-16 byte-order mark, as far as it has come: whether it reads as text.
//
// Two bytes FF FE are also where many binary files and some 8-bit texts happen to start, and a
// stream taken for UTF-16 has every ASCII digit of its own read as half of another character, so
// a wrong guess hides every number in it. UTF-16 text shows itself in its code units:
//   - It holds no U+0000, no U+FFFE or U+FFFF (a mark read the wrong way round), no private-use
//     character (U+E000 to U+F8FF, which no ordinary text is written in), and its surrogates come
//     in pairs, a high one then a low one. In random bytes each code unit is one of these with a
//     chance of about 1 in 8 (a surrogate out of place 1 in 32, private use 1 in 10), so the 255
//     units after a mark in the detection window hold about 33 of them; text holds none, or the
//     odd one where a program wrote a broken pair. One in 16 is allowed: random bytes stay under
//     that about once in a thousand, and a text with a broken pair or two is still read as text.
//   - An 8-bit text (ASCII, or Windows-1252 with no byte from 80 up) after a stray mark has none
//     of these faults: its byte pairs read as CJK characters. But real UTF-16 has a zero byte in
//     every character below U+0100 (every blank, digit, line end and Latin letter) and, in Asian
//     scripts, low bytes from 80 up in about half its characters. So at least one byte that is 00
//     or from 80 up is asked for; 8-bit text has neither.
// A byte cut off by the end of the window counts for nothing, and so does a high surrogate whose
// partner lies beyond it.
bool LooksLikeUtf16(std::string_view units, bool bigEndian)
{
    const auto* p = reinterpret_cast<const unsigned char*>(units.data());
    const std::size_t count = units.size() / 2;
    std::size_t bad = 0;
    bool wide = false; // a byte that 8-bit text would not have
    bool high = false; // the last unit was a high surrogate
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned first = p[2 * i];
        const unsigned second = p[2 * i + 1];
        const unsigned unit = bigEndian ? (first << 8 | second) : (second << 8 | first);
        wide = wide || first == 0 || second == 0 || first >= 0x80 || second >= 0x80;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high != low || unit == 0 || unit >= 0xFFFE || (unit >= 0xE000 && unit <= 0xF8FF))
            ++bad;
        high = unit >= 0xD800 && unit <= 0xDBFF;
    }
    return count > 0 && wide && bad * 16 <= count;
}

// Bytes that a tar header could begin with: a file name of printable characters ended by a NUL
// (or filling its 100 bytes), the numeric fields in octal (or base 256), then "ustar".
bool MayBeTarHeader(std::string_view head)
{
    static constexpr std::string_view kMark = "ustar";
    const auto* p = reinterpret_cast<const unsigned char*>(head.data());
    const std::size_t n = std::min<std::size_t>(head.size(), 262);
    if (n == 0 || p[0] == 0)
        return false;
    bool named = false;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned c = p[i];
        if (i < 100) {
            if (c == 0)
                named = true;
            else if (!named && (c < 0x20 || c == 0x7F))
                return false;
        } else if (i < 156) {
            const bool octal = (c >= '0' && c <= '7') || c == ' ' || c == 0;
            if (!octal && c < 0x80)
                return false;
        } else if (i >= 257 && c != static_cast<unsigned char>(kMark[i - 257])) {
            return false;
        }
    }
    return true;
}

// The marks of the archives read besides zip and tar, each at the start of the stream except
// ISO 9660's (checked in ArchiveFormatName). Only archives told by a mark are read: libarchive's
// mtree, raw and empty readers take any text for an archive and are never turned on.
struct TArchiveMark
{
    std::string_view Mark;
    std::string_view Name;
};

using namespace std::string_view_literals;
constexpr TArchiveMark kArchiveMarks[] = {
    { "7z\xBC\xAF\x27\x1C"sv, "7z"sv },
    { "Rar!\x1A\x07"sv, "RAR"sv },
    { "MSCF\0\0\0\0"sv, "cab"sv },
    { "!<arch>\n"sv, "ar"sv },
    { "xar!"sv, "xar"sv },
    { "WARC/1."sv, "WARC"sv },
    { "\xC7\x71"sv, "cpio"sv }, // binary cpio, either byte order
    { "\x71\xC7"sv, "cpio"sv },
};

bool AllOf(std::string_view text, bool (*test)(char))
{
    return std::all_of(text.begin(), text.end(), test);
}

// A cpio header in ASCII: "070707" and 70 octal digits, or "070701"/"070702" and 104 hex digits;
// a text that merely starts with those digits is no such header.
bool IsAsciiCpio(std::string_view head)
{
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
    if (StartsWith(head, "070707"sv) && head.size() >= 76)
        return AllOf(head.substr(6, 70), +octal);
    if ((StartsWith(head, "070701"sv) || StartsWith(head, "070702"sv)) && head.size() >= 110)
        return AllOf(head.substr(6, 104), +hex);
    return false;
}

// An LHA header: its method "-lh?-" or "-lz?-" at offset 2.
bool IsLha(std::string_view head)
{
    if (head.size() < 22)
        return false;
    const std::string_view method = head.substr(2, 5);
    return (StartsWith(method, "-lh"sv) || StartsWith(method, "-lz"sv)) && method[4] == '-';
}

// A PDF's "%PDF-" at the start, or after bytes that are no text (a header some programs put
// before it): a text that speaks of "%PDF-" in its first lines stays text.
bool IsPdfHead(std::string_view head)
{
    head = head.substr(0, TStreamSource::kDetectBytes);
    if (!TPdfText::IsPdf(head))
        return false;
    const std::string_view before = head.substr(0, head.find("%PDF-"));
    return before.empty() || !AllOf(before, [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= 0x20 && u < 0x7F) || c == '\n' || c == '\r' || c == '\t';
    });
}

// Whether more bytes could make DetectContent say something else of a stream that begins with
// head: the start of a compressed stream's or an archive's mark, a byte-order mark with no code
// unit after it yet, or what may be a tar header. A text line, ending in a line feed, is none.
bool MayBecomeOther(std::string_view head)
{
    using namespace std::string_view_literals;
    if (head.size() >= TStreamSource::kDetectBytes)
        return false;
    static constexpr std::string_view kMarks[] = { "\x1F\x8B\x08"sv,
        "\xFD"
        "7zXZ\0"sv,
        "\x28\xB5\x2F\xFD"sv, "PK\x03\x04"sv, "PK\x05\x06"sv, "%PDF-"sv, std::string_view("SQLite format 3\0", 16) };
    for (const TArchiveMark& mark : kArchiveMarks) {
        if (head.size() < mark.Mark.size() && mark.Mark.substr(0, head.size()) == head)
            return true;
    }
    for (const std::string_view mark : kMarks) {
        if (head.size() < mark.size() && mark.substr(0, head.size()) == head)
            return true;
    }
    const std::string_view bom = head.substr(0, 2);
    if (head.size() < 4 && (StartsWith("\xFF\xFE"sv, bom) || StartsWith("\xFE\xFF"sv, bom)))
        return true;
    if (head.size() < 10 && StartsWith("BZh"sv, head.substr(0, 3))
        && (head.size() < 4 || (head[3] >= '1' && head[3] <= '9'))) {
        const std::string_view rest = head.size() > 4 ? head.substr(4) : std::string_view();
        if (StartsWith("\x31\x41\x59\x26\x53\x59"sv, rest) || StartsWith("\x17\x72\x45\x38\x50\x90"sv, rest))
            return true;
    }
    return head.size() < 262 && MayBeTarHeader(head);
}

// Thrown out of a read whose expansion passed the limit, once the stream it was in has ended.
struct TTooExpanded
{
};

struct TFdCloser
{
    int Fd;
    ~TFdCloser()
    {
        if (Fd > STDERR_FILENO)
            ::close(Fd);
    }
};

} // namespace

class TStreamSource::TWalker
{
public:
    TWalker(TStreamSource& owner, const TByteSource& file, const BeginFunction& begin, const DataFunction& data,
        const EndFunction& end, const ErrorFunction& error)
        : m_owner(owner), m_file(file), m_begin(begin), m_data(data), m_end(end), m_error(error)
    { }

    // Reads one stream, and what is inside it, from source. When source fails, the stream ends
    // and whoever made source reports it; failures of what this opens are reported here.
    void Stream(const std::string& name, TByteSource& source, std::size_t level, int archives, int layers, bool xml)
    {
        char* const buffer = m_owner.Buffer(level);
        const std::size_t size = m_owner.m_blockSize;
        // The kind is decided on the first kDetectBytes, or on fewer when a writer pauses before
        // them and what has come can no longer become a mark: a short line from a pipe is handed
        // on at once, while the start of a gzip's or a tar's mark waits for the rest.
        std::size_t head = 0;
        for (;;) {
            const std::ptrdiff_t n = Fill(source, buffer + head, size - head, kDetectBytes - head, true);
            if (n < 0 && head == 0)
                return;
            if (n <= 0)
                break;
            head += static_cast<std::size_t>(n);
            if (head >= kDetectBytes || !MayBecomeOther(std::string_view(buffer, head)))
                break;
        }
        // An ISO 9660 image's mark lies behind 32 KiB of system area, zeros as a rule: only a stream
        // that starts with zeros is looked at that far.
        std::size_t detect = std::min(head, kDetectBytes);
        if (head >= kDetectBytes && size >= kIsoDetectBytes
            && AllOf(std::string_view(buffer, kDetectBytes), [](char c) { return c == '\0'; })) {
            if (head < kIsoDetectBytes) {
                const std::ptrdiff_t n = Fill(source, buffer + head, size - head, kIsoDetectBytes - head);
                if (n > 0)
                    head += static_cast<std::size_t>(n);
            }
            detect = std::min(head, kIsoDetectBytes);
        }
        const TContentKind kind = DetectContent(std::string_view(buffer, detect));
        switch (kind) {
        case TContentKind::Plain:
        case TContentKind::Utf16:
            Deliver(name, source, buffer, head, kind == TContentKind::Utf16, xml);
            return;
        case TContentKind::Compressed:
            if (layers >= kMaxCompressionLayers) {
                m_error(name,
                    "compressed more than " + std::to_string(kMaxCompressionLayers) + " times over; not expanded");
                return;
            }
            Decompress(name, source, buffer, head, level, archives, layers, xml);
            return;
        case TContentKind::Pdf:
        case TContentKind::Sqlite:
            Document(name, source, buffer, head, kind, level);
            return;
        case TContentKind::Mail:
            if (archives >= kMaxArchiveDepth) {
                m_error(
                    name, "an archive nested more than " + std::to_string(kMaxArchiveDepth) + " deep; not expanded");
                return;
            }
            Document(name, source, buffer, head, kind, level, archives);
            return;
        case TContentKind::Zip:
        case TContentKind::Tar:
        case TContentKind::Archive:
            if (archives >= kMaxArchiveDepth) {
                m_error(
                    name, "an archive nested more than " + std::to_string(kMaxArchiveDepth) + " deep; not expanded");
                return;
            }
            Expand(name, source, buffer, head, kind, level, archives);
            return;
        }
    }

private:
    // Counts n more bytes of content taken from the file being read. Once they pass the expansion
    // limit, the stream ends here and the rest of the file is given up.
    void Expanded(std::size_t n)
    {
        m_expanded += n;
        const std::uint64_t ratio = m_owner.m_expansionRatio;
        // A document its library reads from the disk is measured against the file's size: only
        // its first bytes came through m_file.
        const std::uint64_t read = std::max(m_file.Total(), m_documentOnDisk ? m_diskSize : 0);
        if (ratio == 0 || m_expanded <= m_owner.m_expansionFloor || m_expanded / ratio <= read)
            return;
        m_end();
        throw TTooExpanded {};
    }

    void Deliver(const std::string& name, TByteSource& source, char* buffer, std::size_t head, bool utf16, bool xml)
    {
        m_begin(name);
        const std::size_t size = m_owner.m_blockSize;
        std::size_t n = head;
        if (!utf16 && !xml) {
            // Plain bytes go out from the buffer they were read into.
            while (n > 0) {
                Expanded(n);
                m_data(std::string_view(buffer, n));
                const std::ptrdiff_t got = Fill(source, buffer, size, kMinBlock, true);
                n = got > 0 ? static_cast<std::size_t>(got) : 0;
            }
            m_end();
            return;
        }
        TUtf16Decoder decoder(utf16 && static_cast<unsigned char>(buffer[0]) == 0xFE);
        TXmlText text;
        std::string& decoded = m_owner.m_decoded;
        std::string& stripped = m_owner.m_stripped;
        std::size_t skip = utf16 ? 2 : 0; // the byte-order mark
        for (bool last = false; !last;) {
            Expanded(n);
            std::string_view block(buffer + skip, n - skip);
            skip = 0;
            last = n == 0;
            decoded.clear();
            stripped.clear();
            if (utf16) {
                decoder.Feed(block, decoded);
                if (last)
                    decoder.Finish(decoded);
                block = decoded;
            }
            if (xml) {
                text.Feed(block, stripped);
                if (last)
                    text.Finish(stripped);
                block = stripped;
            }
            if (!block.empty())
                m_data(block);
            if (!last) {
                const std::ptrdiff_t got = Fill(source, buffer, size, kMinBlock, true);
                n = got > 0 ? static_cast<std::size_t>(got) : 0;
            }
        }
        m_end();
    }

    TArchivePtr Open(TFeed& feed, const std::string& name)
    {
        TArchivePtr a(archive_read_new(), &archive_read_free);
        if (!a) {
            m_error(name, "out of memory");
            return a;
        }
        (void)archive_read_set_read_callback(a.get(), &FeedRead);
        (void)archive_read_set_callback_data(a.get(), &feed);
        return a;
    }

    void Decompress(const std::string& name, TByteSource& source, char* buffer, std::size_t head, std::size_t level,
        int archives, int layers, bool xml)
    {
        TFeed feed { &source, buffer, m_owner.m_blockSize, head };
        TArchivePtr a = Open(feed, name);
        if (!a)
            return;
        archive_read_support_filter_all(a.get());
        archive_read_support_format_raw(a.get());
        // raw wants at least one byte; a stream that decompresses to nothing is an empty one.
        archive_read_support_format_empty(a.get());
        archive_entry* entry = nullptr;
        const int r
            = archive_read_open1(a.get()) == ARCHIVE_OK ? archive_read_next_header(a.get(), &entry) : ARCHIVE_FATAL;
        if (r == ARCHIVE_EOF) {
            m_begin(name);
            m_end();
            return;
        }
        if (r < ARCHIVE_WARN) {
            if (!source.Failed())
                m_error(name, archive_error_string(a.get()) ? archive_error_string(a.get()) : "damaged");
            return;
        }
        // libarchive undoes every compression it recognises in one go (up to 25 stacked), so the
        // layers are counted from its filters, less the one that reads the bytes as they are.
        const int filters = std::max(archive_filter_count(a.get()) - 1, 1);
        if (layers + filters > kMaxCompressionLayers) {
            m_error(
                name, "compressed more than " + std::to_string(kMaxCompressionLayers) + " times over; not expanded");
            return;
        }
        TEntrySource content(a.get());
        Stream(name, content, level + 1, archives, layers + filters, xml);
        if (content.Failed() && !source.Failed())
            m_error(name, content.Message());
    }

    void Expand(const std::string& name, TByteSource& source, char* buffer, std::size_t head, TContentKind kind,
        std::size_t level, int archives)
    {
        TFeed feed { &source, buffer, m_owner.m_blockSize, head };
        // libarchive reads a 7z only where it can seek (its index is at the end): it is held in
        // memory, up to kMaxDocumentBytes, and read from there.
        std::string whole;
        const bool sevenZip = kind == TContentKind::Archive && ArchiveFormatName({ buffer, head }) == "7z";
        const bool rar5 = kind == TContentKind::Archive && StartsWith({ buffer, head }, "Rar!\x1A\x07\x01\x00"sv);
        if (sevenZip && !Collect(name, source, buffer, head, level, whole))
            return;
        TArchivePtr a(nullptr, &archive_read_free);
        if (sevenZip) {
            a.reset(archive_read_new());
            if (!a) {
                m_error(name, "out of memory");
                return;
            }
        } else {
            a = Open(feed, name);
        }
        if (!a)
            return;
        if (kind == TContentKind::Zip) {
            archive_read_support_format_zip(a.get());
        } else if (kind == TContentKind::Tar) {
            archive_read_support_format_tar(a.get());
        } else {
            // The formats told by their marks (kArchiveMarks), each reader bidding on the bytes.
            archive_read_support_format_7zip(a.get());
            archive_read_support_format_rar(a.get());
            archive_read_support_format_rar5(a.get());
            archive_read_support_format_cab(a.get());
            archive_read_support_format_iso9660(a.get());
            archive_read_support_format_cpio(a.get());
            archive_read_support_format_ar(a.get());
            archive_read_support_format_xar(a.get());
            archive_read_support_format_lha(a.get());
            archive_read_support_format_warc(a.get());
        }
        const auto fail = [&] {
            if (!source.Failed()) {
                const char* message = archive_error_string(a.get());
                m_error(name, message != nullptr ? message : "damaged");
            }
        };
        if ((sevenZip ? archive_read_open_memory(a.get(), whole.data(), whole.size()) : archive_read_open1(a.get()))
            != ARCHIVE_OK) {
            fail();
            return;
        }
        // An office document says so in its first member (OpenDocument's mimetype) or in
        // [Content_Types].xml, which comes first in what office programs write; members under
        // word/, xl/ and ppt/ are taken as such parts wherever that comes.
        bool document = false;
        for (bool first = true;; first = false) {
            archive_entry* entry = nullptr;
            const int r = archive_read_next_header(a.get(), &entry);
            if (r == ARCHIVE_EOF) {
                // libarchive's RAR 5 reader takes an archive cut inside a header for one that ends
                // there: a whole one ends with its end-of-archive header.
                if (rar5 && !IsRar5End(feed.Tail, feed.TailSize))
                    m_error(name, "truncated: the archive's end-of-archive header is missing");
                return;
            }
            if (r < ARCHIVE_WARN) {
                fail();
                return;
            }
            const char* rawPath = archive_entry_pathname(entry);
            std::string_view path = rawPath != nullptr ? rawPath : "";
            while (StartsWith(path, "./"))
                path.remove_prefix(2);
            if ((first && path == "mimetype") || path == "[Content_Types].xml")
                document = true;
            // ar and some cpio writers give a member's permissions without its type: a file.
            const auto type = archive_entry_filetype(entry);
            if (type != AE_IFREG && type != 0)
                continue;
            const std::string member = name + "!" + std::string(path);
            if (archive_entry_is_data_encrypted(entry)) {
                m_error(member, "encrypted; not read");
                continue;
            }
            const bool xml = EndsWith(path, ".xml")
                && (document || StartsWith(path, "word/") || StartsWith(path, "xl/") || StartsWith(path, "ppt/"));
            TEntrySource content(a.get());
            Stream(member, content, level + 1, archives + 1, 0, xml);
            if (content.Failed()) {
                if (source.Failed())
                    return;
                // A damaged member: the rest of the archive may still be readable.
                m_error(content.Fatal() ? name : member, content.Message());
                if (content.Fatal())
                    return;
            }
        }
    }

    // Reads the rest of source after the head in buffer into bytes, up to kMaxDocumentBytes. False,
    // reported, when it is longer or cannot be read.
    bool Collect(const std::string& name, TByteSource& source, const char* buffer, std::size_t head, std::size_t level,
        std::string& bytes)
    {
        bytes.assign(buffer, head);
        const std::size_t size = m_owner.m_blockSize;
        char* const scratch = m_owner.Buffer(level + 1);
        for (;;) {
            const std::ptrdiff_t n = source.Read(scratch, size);
            if (n < 0)
                return false; // whoever made source reports it
            if (n == 0)
                return true;
            if (bytes.size() + static_cast<std::size_t>(n) > kMaxDocumentBytes) {
                m_error(name,
                    std::string(level == 0 ? "too large to read from a pipe" : "too large to read inside an archive")
                        + " (more than " + std::to_string(kMaxDocumentBytes >> 20) + " MiB)");
                return false;
            }
            bytes.append(scratch, static_cast<std::size_t>(n));
        }
    }

    // A PDF, a database or a mail message: handed to its reader, from the disk when it is the file
    // being read, else from memory. The reader's streams and errors are named under name.
    void Document(const std::string& name, TByteSource& source, const char* buffer, std::size_t head, TContentKind kind,
        std::size_t level, int archives = 0)
    {
        const bool onDisk = m_diskPath != nullptr && &source == &m_file && level == 0;
        std::string bytes;
        if (!onDisk && !Collect(name, source, buffer, head, level, bytes))
            return;
        m_documentOnDisk = onDisk;
        const auto sub = [&](const std::string& relative) { return name + "!" + relative; };
        const TReaderBegin begin = [&](const std::string& relative) { m_begin(sub(relative)); };
        const TReaderData data = [&](std::string_view block) {
            Expanded(block.size());
            m_data(block);
        };
        const TReaderEnd end = [&] { m_end(); };
        const TReaderError error = [&](const std::string& relative, const std::string& message) {
            m_error(relative.empty() ? name : sub(relative), message);
        };
        if (kind == TContentKind::Pdf) {
            if (onDisk)
                TPdfText::ReadFile(*m_diskPath, begin, data, end, error);
            else
                TPdfText::Read(bytes, begin, data, end, error);
            return;
        }
        if (kind == TContentKind::Sqlite) {
            if (onDisk)
                TSqliteCells::ReadFile(*m_diskPath, begin, data, end, error);
            else
                TSqliteCells::ReadMemory(bytes, begin, data, end, error);
            return;
        }
        // Each part of a message is read by the same rules again: an attachment may be an
        // archive, a PDF, a document or another message. A part is held whole (up to
        // kMaxDocumentBytes) until it ends, then read from memory one level down.
        std::string part;
        std::string partName;
        bool tooLarge = false;
        bool headers = false;
        const TReaderBegin partBegin = [&](const std::string& relative) {
            partName = sub(relative);
            // A message's header lines are text as they are: read by the rules, they would be
            // taken for a message again.
            headers = relative == "headers" || EndsWith(relative, "!headers");
            part.clear();
            tooLarge = false;
        };
        const TReaderData partData = [&](std::string_view block) {
            if (tooLarge)
                return;
            if (part.size() + block.size() > kMaxDocumentBytes) {
                tooLarge = true;
                part.clear();
                part.shrink_to_fit();
                return;
            }
            part.append(block);
        };
        const TReaderEnd partEnd = [&] {
            if (tooLarge) {
                m_error(partName,
                    "too large to read inside an archive (more than " + std::to_string(kMaxDocumentBytes >> 20)
                        + " MiB)");
                return;
            }
            TMemorySource content(part);
            if (headers) {
                char* const into = m_owner.Buffer(level + 1);
                const std::ptrdiff_t got = Fill(content, into, m_owner.m_blockSize, kMinBlock);
                Deliver(partName, content, into, got > 0 ? static_cast<std::size_t>(got) : 0, false, false);
            } else
                Stream(partName, content, level + 1, archives + 1, 0, false);
        };
        if (onDisk)
            TMailParts::ReadFile(*m_diskPath, partBegin, partData, partEnd, error);
        else
            TMailParts::Read(bytes, partBegin, partData, partEnd, error);
    }

    TStreamSource& m_owner;
    // The file, or memory, that everything read comes from.
    const TByteSource& m_file;
    // The bytes of content taken from it so far, in all its streams.
    std::uint64_t m_expanded = 0;
    const BeginFunction& m_begin;
    const DataFunction& m_data;
    const EndFunction& m_end;
    const ErrorFunction& m_error;

public:
    // The path of the file being read when it is a regular file on disk, which a document's
    // reader can read itself; null otherwise.
    const std::string* m_diskPath = nullptr;
    std::uint64_t m_diskSize = 0;

private:
    bool m_documentOnDisk = false;
};

TStreamSource::TStreamSource(std::size_t blockSize) : m_blockSize(std::max(blockSize, kDetectBytes)) { }

TStreamSource::~TStreamSource() = default;

char* TStreamSource::Buffer(std::size_t level)
{
    if (m_buffers.size() <= level)
        m_buffers.resize(level + 1);
    if (!m_buffers[level])
        m_buffers[level].reset(new char[m_blockSize]);
    return m_buffers[level].get();
}

void TStreamSource::Read(const std::string& path, const BeginFunction& begin, const DataFunction& data,
    const EndFunction& end, const ErrorFunction& error)
{
    const bool standardInput = path == "-";
    // Without O_NONBLOCK, opening a named pipe waits for a writer inside open(), where no stop
    // request can end it. Opened this way it returns at once, and the reads wait in poll() in
    // short steps instead. Linux reports no hang-up to a reader that has not yet seen a writer, so
    // a pipe nobody writes to yet is waited for, as a blocking open would, and not read as empty.
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error(path, std::strerror(errno));
        return;
    }
    const TFdCloser closer { standardInput ? -1 : fd };
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    TFdSource source(fd);
    TWalker walker(*this, source, begin, data, end, error);
    struct stat st;
    if (!standardInput && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        walker.m_diskPath = &path;
        walker.m_diskSize = static_cast<std::uint64_t>(st.st_size);
    }
    try {
        walker.Stream(path, source, 0, 0, 0, false);
    } catch (const TTooExpanded&) {
        error(path, TooExpandedMessage());
        return;
    }
    if (source.Failed())
        error(path, source.Message());
}

std::string TStreamSource::TooExpandedMessage() const
{
    return "expands to more than " + std::to_string(m_expansionRatio) + " times its size; not read further";
}

void TStreamSource::SetExpansionLimit(std::uint64_t ratio, std::uint64_t floor)
{
    m_expansionRatio = ratio;
    m_expansionFloor = floor;
}

void TStreamSource::ReadMemory(const std::string& name, std::string_view bytes, const BeginFunction& begin,
    const DataFunction& data, const EndFunction& end, const ErrorFunction& error)
{
    TMemorySource source(bytes);
    TWalker walker(*this, source, begin, data, end, error);
    try {
        walker.Stream(name, source, 0, 0, 0, false);
    } catch (const TTooExpanded&) {
        error(name, TooExpandedMessage());
    }
}

TContentKind TStreamSource::DetectContent(std::string_view head)
{
    using namespace std::string_view_literals;
    if ((StartsWith(head, "\xFF\xFE"sv) || StartsWith(head, "\xFE\xFF"sv))
        && LooksLikeUtf16(head.substr(2), head[0] == '\xFE'))
        return TContentKind::Utf16;
    if (StartsWith(head, "\x1F\x8B\x08"sv)
        || StartsWith(head,
            "\xFD"
            "7zXZ\0"sv)
        || StartsWith(head, "\x28\xB5\x2F\xFD"sv))
        return TContentKind::Compressed;
    // bzip2: its mark, the block size, then the mark of a first block or of the end.
    if (head.size() >= 10 && StartsWith(head, "BZh"sv) && head[3] >= '1' && head[3] <= '9'
        && (head.substr(4, 6) == "\x31\x41\x59\x26\x53\x59"sv || head.substr(4, 6) == "\x17\x72\x45\x38\x50\x90"sv))
        return TContentKind::Compressed;
    if (StartsWith(head, "PK\x03\x04"sv) || StartsWith(head, "PK\x05\x06"sv))
        return TContentKind::Zip;
    if (head.size() >= 262 && head.substr(257, 5) == "ustar"sv)
        return TContentKind::Tar;
    if (!ArchiveFormatName(head).empty())
        return TContentKind::Archive;
    if (IsPdfHead(head))
        return TContentKind::Pdf;
    if (TSqliteCells::IsSqlite(head))
        return TContentKind::Sqlite;
    if (TMailParts::IsMail(head.substr(0, kDetectBytes)))
        return TContentKind::Mail;
    return TContentKind::Plain;
}

std::string_view TStreamSource::ArchiveFormatName(std::string_view head)
{
    for (const TArchiveMark& mark : kArchiveMarks) {
        if (StartsWith(head, mark.Mark))
            return mark.Name;
    }
    if (IsAsciiCpio(head))
        return "cpio"sv;
    if (IsLha(head))
        return "LHA"sv;
    if (head.size() >= kIsoDetectBytes && head.substr(32769, 5) == "CD001"sv)
        return "ISO 9660"sv;
    return {};
}

bool TStreamSource::IsPlainFile(const std::string& path, std::uint64_t& size)
{
    // Not blocking: a named pipe in place of the file would otherwise wait here for its writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const TFdCloser closer { fd };
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::string head(kIsoDetectBytes, '\0');
    const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    if (n < 0)
        return false;
    size = static_cast<std::uint64_t>(st.st_size);
    head.resize(static_cast<std::size_t>(n));
    return IsPlainMemory(head);
}

bool TStreamSource::IsPlainMemory(std::string_view bytes)
{
    std::string_view head = bytes.substr(0, kIsoDetectBytes);
    // Only a head of zeros is looked at beyond kDetectBytes, as Read does.
    if (!std::all_of(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(std::min(head.size(), kDetectBytes)),
            [](char c) { return c == '\0'; }))
        head = head.substr(0, kDetectBytes);
    return DetectContent(head) == TContentKind::Plain;
}

bool TStreamSource::ReadRange(
    const std::string& path, std::uint64_t offset, std::uint64_t length, const DataFunction& data, std::string& message)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        message = std::strerror(errno);
        return false;
    }
    const TFdCloser closer { fd };
    (void)::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_SEQUENTIAL);
    char* const buffer = Buffer(0);
    while (length > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, m_blockSize));
        const ssize_t n = ::pread(fd, buffer, want, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            message = std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        data(std::string_view(buffer, static_cast<std::size_t>(n)));
        offset += static_cast<std::uint64_t>(n);
        length -= static_cast<std::uint64_t>(n);
    }
    return true;
}

} // namespace ondrel
