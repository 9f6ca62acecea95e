#include "files/MaskRun.h"

#include "cards/CardDisplay.h"
#include "cards/WideTextScan.h"
#include "files/StopSignals.h"
#include "files/StreamSource.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace ondrel {

namespace {

constexpr std::size_t kNoDigit = std::string::npos;

bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The name of the first member of a zip, from its first local header (the name starts at byte 30,
// its length at byte 26): office programs put their own parts first, which is how a document is told
// from a zip archive in a message.
bool LooksLikeOfficeDocument(std::string_view head)
{
    if (head.size() < 30)
        return false;
    const auto length = static_cast<std::size_t>(static_cast<unsigned char>(head[26]))
        | static_cast<std::size_t>(static_cast<unsigned char>(head[27])) << 8;
    const std::string_view first = head.substr(30, length);
    return first == "mimetype" || first == "[Content_Types].xml" || StartsWith(first, "_rels/")
        || StartsWith(first, "docProps/") || StartsWith(first, "word/") || StartsWith(first, "xl/")
        || StartsWith(first, "ppt/");
}

// What a refused input is, for its message.
std::string KindName(TContentKind kind, std::string_view head)
{
    using namespace std::string_view_literals;
    switch (kind) {
    case TContentKind::Compressed:
        if (StartsWith(head, "\x1F\x8B"sv))
            return "gzip-compressed data";
        if (StartsWith(head, "BZh"sv))
            return "bzip2-compressed data";
        if (StartsWith(head,
                "\xFD"
                "7zXZ"sv))
            return "xz-compressed data";
        if (StartsWith(head, "\x28\xB5\x2F\xFD"sv))
            return "zstd-compressed data";
        return "compressed data";
    case TContentKind::Zip:
        return LooksLikeOfficeDocument(head) ? "an office document" : "a zip archive";
    case TContentKind::Tar:
        return "a tar archive";
    case TContentKind::Archive: {
        const std::string_view format = TStreamSource::ArchiveFormatName(head);
        const bool vowel = !format.empty() && std::string_view("AEIOUaeiou").find(format[0]) != std::string_view::npos;
        return (vowel ? "an " : "a ") + std::string(format) + " archive";
    }
    case TContentKind::Pdf:
        return "a PDF document";
    case TContentKind::Mail:
        return "an e-mail message";
    case TContentKind::Sqlite:
        return "a SQLite database";
    default:
        return "not text";
    }
}

} // namespace

TUtf16Masker::TUtf16Masker(bool bigEndian, TMaskKeep keep, const TBrandTable& table)
    : m_bigEndian(bigEndian), m_decoder(bigEndian), m_masker(keep, table)
{ }

std::size_t TUtf16Masker::NextDigitUnit(std::size_t from) const
{
    const std::size_t low = m_bigEndian ? 1 : 0;
    for (std::size_t p = from; p + 1 < m_raw.size(); p += 2) {
        if (m_raw[p + 1 - low] == 0 && IsAsciiDigit(m_raw[p + low]))
            return p;
    }
    return kNoDigit;
}

void TUtf16Masker::Apply(const std::string& masked)
{
    const std::size_t low = m_bigEndian ? 1 : 0;
    for (std::size_t i = 0; i < masked.size(); ++i) {
        if (!IsAsciiDigit(m_decoded[m_decodedDone + i]))
            continue;
        const std::size_t unit = NextDigitUnit(m_rawNext);
        if (unit == kNoDigit)
            break; // cannot happen: every digit given to the masker came from a unit still held
        if (masked[i] == '*')
            m_raw[unit + low] = '*';
        m_rawNext = unit + 2;
    }
    m_decodedDone += masked.size();
    // Dropped once the part given back is at least half, so that each byte is moved about once.
    if (m_decodedDone * 2 >= m_decoded.size()) {
        m_decoded.erase(0, m_decodedDone);
        m_decodedDone = 0;
    }
}

void TUtf16Masker::Release(std::string& out, bool all)
{
    // Everything before the first digit still open is settled: only digits ever change. Otherwise
    // up to the last whole code unit, so that what is held starts at one.
    std::size_t stop = all ? m_raw.size() : NextDigitUnit(m_rawNext);
    if (stop == kNoDigit)
        stop = m_raw.size() & ~std::size_t { 1 };
    out.append(m_raw, 0, stop);
    m_raw.erase(0, stop);
    m_rawNext = 0;
}

void TUtf16Masker::Feed(std::string_view block, std::string& out)
{
    m_raw.append(block);
    m_utf8.clear();
    m_decoder.Feed(block, m_utf8);
    m_decoded.append(m_utf8);
    m_masked.clear();
    m_masker.Feed(m_utf8, m_masked);
    Apply(m_masked);
    Release(out, false);
}

void TUtf16Masker::Finish(std::string& out)
{
    m_utf8.clear();
    m_decoder.Finish(m_utf8);
    m_decoded.append(m_utf8);
    m_masked.clear();
    m_masker.Feed(m_utf8, m_masked);
    m_masker.Finish(m_masked);
    Apply(m_masked);
    Release(out, true);
}

TMaskRun::TMaskRun(int fd, std::string name, TMaskKeep keep, const TBrandTable& table)
    : m_fd(fd), m_name(std::move(name)), m_keep(keep), m_table(table)
{ }

namespace {

// Waits up to timeoutMs for fd to have something to read (or its end, or an error, which the read
// then reports). A stop request ends the wait with EStopped, also one that came before it began.
bool WaitReadable(int fd, int timeoutMs)
{
    if (StopRequested())
        throw EStopped(StopSignal());
    pollfd wanted { fd, POLLIN, 0 };
    const int ready = ::poll(&wanted, 1, timeoutMs);
    if (ready < 0) {
        if (errno == EINTR) {
            ThrowIfStopped();
            return false;
        }
        return true; // not a descriptor poll knows: the read says what it is
    }
    return ready > 0;
}

} // namespace

std::size_t TMaskRun::Read(char* buffer, std::size_t size)
{
    for (;;) {
        // Waiting in steps, so that a stop that comes while nothing arrives is seen within one.
        if (!WaitReadable(m_fd, kPauseMilliseconds))
            continue;
        const ssize_t got = ::read(m_fd, buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno == EINTR || errno == EAGAIN) {
            ThrowIfStopped();
            continue;
        }
        throw EInputError(m_name + ": " + std::strerror(errno));
    }
}

void TMaskRun::Start()
{
    // A larger pipe takes fewer reads, and fewer waits for the writer, for the same bytes: as large
    // as the system lets anyone make one (1 MiB by default); a refusal changes nothing.
    (void)::fcntl(m_fd, F_SETPIPE_SZ, 1 << 20);
    m_head.resize(TStreamSource::kDetectBytes);
    std::size_t got = 0;
    while (got < m_head.size()) {
        // A pipe that pauses has said what it has to say for now: its first line is not kept
        // waiting for the bytes a tar's mark would need.
        if (got > 0 && !WaitReadable(m_fd, kPauseMilliseconds))
            break;
        const std::size_t n = Read(m_head.data() + got, m_head.size() - got);
        if (n == 0) {
            // Not read again: at a terminal, a second read after Ctrl-D would wait for another.
            m_ended = true;
            break;
        }
        got += n;
    }
    m_head.resize(got);
    const TContentKind kind = TStreamSource::DetectContent(m_head);
    switch (kind) {
    case TContentKind::Plain:
        return;
    case TContentKind::Utf16:
        m_utf16 = true;
        m_bigEndian = static_cast<unsigned char>(m_head[0]) == 0xFE;
        return;
    default:
        throw EMaskRefused(m_name + ": " + KindName(kind, m_head)
            + ", which mask cannot write back as it came; only plain text and UTF-16 are masked. Nothing was "
              "written");
    }
}

void TMaskRun::Run(const WriteFunction& write)
{
    std::string out;
    const auto put = [&] {
        if (!out.empty())
            write(out);
        out.clear();
    };
    // Plain text may hold UTF-16 without a byte-order mark: it is masked in UTF-16 too.
    TWideTextMasker plain(m_keep, m_table);
    std::optional<TUtf16Masker> utf16;
    std::string_view first = m_head;
    if (m_utf16) {
        utf16.emplace(m_bigEndian, m_keep, m_table);
        out.assign(first.substr(0, 2)); // the byte-order mark, as it came
        first.remove_prefix(2);
    }
    const auto feed = [&](std::string_view block) {
        if (utf16)
            utf16->Feed(block, out);
        else
            plain.Feed(block, out);
        put();
    };
    feed(first);
    m_head.clear();
    m_head.shrink_to_fit();

    std::string buffer(m_ended ? 0 : TStreamSource::kBlockSize, '\0');
    while (!m_ended) {
        // Whatever one read brings is written before the next read waits: a pipe hands over what
        // is there, so each complete line goes out at once.
        const std::size_t got = Read(buffer.data(), buffer.size());
        if (got == 0)
            break;
        feed(std::string_view(buffer.data(), got));
        if (StopRequested())
            throw EStopped(StopSignal());
    }
    if (utf16)
        utf16->Finish(out);
    else
        plain.Finish(out);
    put();
}

TMemoryMasker::TMemoryMasker(std::string_view text, char* out, TMaskKeep keep, const TBrandTable& table)
    : m_text(text), m_out(out), m_keep(keep), m_scanner(false, table)
{ }

void TMemoryMasker::Hide(const TCardFinding& finding)
{
    // A finding lies in bytes already fed, so already copied: it is written over in place.
    m_masked.clear();
    AppendMasked(m_masked, finding.Text, m_keep);
    std::memcpy(m_out + finding.Offset, m_masked.data(), m_masked.size());
}

bool TMemoryMasker::Step(std::size_t bytes)
{
    if (m_finished)
        return false;
    const std::string_view block = m_text.substr(m_done, bytes);
    if (!block.empty()) {
        std::memcpy(m_out + m_done, block.data(), block.size());
        m_scanner.Feed(block, [this](const TCardFinding& finding) { Hide(finding); });
        m_done += block.size();
    }
    if (m_done < m_text.size())
        return true;
    m_scanner.Finish([this](const TCardFinding& finding) { Hide(finding); });
    m_finished = true;
    return false;
}

} // namespace ondrel
