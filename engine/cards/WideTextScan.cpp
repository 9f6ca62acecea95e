#include "cards/WideTextScan.h"

#include <algorithm>
#include <cstring>

namespace ondrel {

namespace {

// What ends a chain in a reading's characters: the card rule reads it as it reads a stream's edge
// (no digit, letter, separator, '%', '+', '.', '\\' or ESC).
constexpr char kChainEnd = '\xFF';
// A character past ASCII (but the no-break space): no part of a number, and no letter.
constexpr char kWide = '\xFE';

// Appends a reading's character (a code unit whose high byte is 0) as the card rule reads it;
// returns the bytes appended.
int AppendCharacter(std::string& out, unsigned char low)
{
    if (low < 0x80) {
        out.push_back(static_cast<char>(low));
        return 1;
    }
    if (low == 0xA0) {
        out.append("\xC2\xA0");
        return 2;
    }
    out.push_back(kWide);
    return 1;
}

// The characters of text, a no-break space counting as one.
std::uint64_t Characters(std::string_view text)
{
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i, ++count) {
        if (static_cast<unsigned char>(text[i]) == 0xC2)
            ++i;
    }
    return count;
}

// Whether a finding of width Utf16 covers bytes a number already reported covers (the digits of the
// one are those of the other, read in the other byte order from the next offset); ends holds, per
// parity of the offset, the end of the last one reported. Findings come in stream order.
bool RepeatedDigits(std::array<std::uint64_t, 2>& ends, const TCardFinding& finding)
{
    const std::size_t parity = finding.Offset & 1;
    if (finding.Offset < ends[parity])
        return true;
    ends[parity] = finding.Offset + 2 * Characters(finding.Text);
    return false;
}

// The readings: little-endian with code units at even offsets, at odd ones, then big-endian.
constexpr int kReadings = 4;
int ReadingAlignment(int reading)
{
    return reading % 2;
}
bool ReadingBigEndian(int reading)
{
    return reading >= 2;
}

} // namespace

// One way of reading the bytes as UTF-16: its chains' characters as the card rule reads them, where
// each came from, and the scanner over them.
struct TWideTextScan::TReading
{
    // From Narrow on, the characters come from Raw, Raw + 2, ...
    struct TSegment
    {
        std::uint64_t Narrow = 0;
        std::uint64_t Raw = 0;
    };

    explicit TReading(const TBrandTable& table) : Scanner(false, table) { }

    void Character(unsigned char low, std::uint64_t raw)
    {
        const std::uint64_t at = Fed + Narrow.size();
        if (!InChain) {
            Map.push_back({ at, raw });
            InChain = true;
        }
        if (AppendCharacter(Narrow, low) == 2)
            Map.push_back({ at + 2, raw + 2 }); // the no-break space's second byte maps nowhere
    }

    void NotCharacter()
    {
        if (InChain) {
            Narrow.push_back(kChainEnd);
            InChain = false;
        }
    }

    std::uint64_t RawOf(std::uint64_t narrow) const
    {
        auto it = std::upper_bound(Map.begin(), Map.end(), narrow,
            [](std::uint64_t n, const TSegment& segment) { return n < segment.Narrow; });
        if (it == Map.begin())
            return Map.empty() ? 0 : Map.front().Raw; // cannot happen: a finding is within a chain
        --it;
        return it->Raw + 2 * (narrow - it->Narrow);
    }

    // Feeds what this block gave; findings go to hold with their raw offsets.
    template<class THold> void Scan(const THold& hold)
    {
        if (!Narrow.empty()) {
            Scanner.Feed(Narrow, [&](const TCardFinding& finding) {
                TCardFinding raw = finding;
                raw.Offset = RawOf(finding.Offset);
                hold(std::move(raw));
            });
            Fed += Narrow.size();
            Narrow.clear();
        }
        // Segments before the one that holds the settled offset are no longer looked up.
        const std::uint64_t settled = Scanner.Settled();
        while (Map.size() > 1 && Map[1].Narrow <= settled)
            Map.pop_front();
    }

    template<class THold> void Finish(const THold& hold)
    {
        Scanner.Finish([&](const TCardFinding& finding) {
            TCardFinding raw = finding;
            raw.Offset = RawOf(finding.Offset);
            hold(std::move(raw));
        });
    }

    // No finding of this reading handed on later begins before this; next is where its next code
    // unit starts.
    std::uint64_t Settled(std::uint64_t next) const
    {
        const std::uint64_t settled = Scanner.Settled();
        return settled >= Fed || Map.empty() ? next : std::min(next, RawOf(settled));
    }

    TCardScanner Scanner;
    std::string Narrow; // the characters of the block being read
    std::uint64_t Fed = 0; // characters given to the scanner before Narrow
    std::deque<TSegment> Map;
    bool InChain = false;
};

TWideTextScan::TWideTextScan(bool countLines, const TBrandTable& table)
    : m_countLines(countLines), m_table(table), m_bytes(countLines, table)
{ }

TWideTextScan::~TWideTextScan() = default;

void TWideTextScan::Start(std::uint64_t lineEnds, std::uint64_t lineStart)
{
    m_started = true;
    for (auto& reading : m_readings)
        reading = std::make_unique<TReading>(m_table);
    // The code unit that straddles the edge of the block with the first NUL is read with the byte
    // before it; no code unit before that has a NUL in it.
    for (int alignment = 0; alignment < 2; ++alignment) {
        const auto a = static_cast<std::uint64_t>(alignment);
        if (m_offset == 0)
            m_rawNext[alignment] = a;
        else
            m_rawNext[alignment] = ((m_offset - 1) & 1) == a ? m_offset - 1 : m_offset;
    }
    // The byte scanner's count up to here.
    m_lineEndsBefore = lineEnds;
    m_lineStartBefore = lineStart;
    m_lastWasCr = m_haveLast && m_last == '\r';
    m_lastWasCrNul = false;
    m_lastWasEnd = m_haveLast && (m_last == '\r' || m_last == '\n');
}

void TWideTextScan::ReadUnits(int alignment, std::string_view block, std::uint64_t blockStart)
{
    TReading& little = *m_readings[static_cast<std::size_t>(alignment)];
    TReading& big = *m_readings[static_cast<std::size_t>(alignment) + 2];
    const std::uint64_t end = blockStart + block.size();
    std::uint64_t u = m_rawNext[alignment];
    const auto byteAt = [&](std::uint64_t at) {
        return at < blockStart ? m_last : static_cast<unsigned char>(block[static_cast<std::size_t>(at - blockStart)]);
    };
    const auto unit = [&](unsigned char first, unsigned char second, std::uint64_t at) {
        if (second == 0)
            little.Character(first, at);
        else
            little.NotCharacter();
        if (first == 0)
            big.Character(second, at + 1);
        else
            big.NotCharacter();
    };
    // The unit cut by the block's edge.
    if (u < blockStart && u + 1 < end) {
        unit(m_last, byteAt(u + 1), u);
        u += 2;
    }
    if (u + 1 < end && std::memchr(block.data() + (u - blockStart), 0, static_cast<std::size_t>(end - u)) == nullptr) {
        // No NUL: no unit of it has a high byte of 0.
        little.NotCharacter();
        big.NotCharacter();
        u += (end - u) & ~std::uint64_t { 1 };
    }
    const char* p = block.data();
    for (; u + 1 < end; u += 2) {
        const auto at = static_cast<std::size_t>(u - blockStart);
        unit(static_cast<unsigned char>(p[at]), static_cast<unsigned char>(p[at + 1]), u);
    }
    m_rawNext[alignment] = u;
}

void TWideTextScan::Hold(TCardFinding finding, TTextWidth width, int rank)
{
    THeld held;
    held.Finding = std::move(finding);
    held.Width = width;
    held.Rank = rank;
    held.Order = m_order++;
    m_held.push_back(std::move(held));
}

void TWideTextScan::NoteLineEnds(std::string_view block, std::uint64_t blockStart)
{
    // A LF that ends a CR LF or a CR NUL LF moves the line's start past it without a line end more;
    // so does the NUL after a line end (UTF-16LE's high byte, or UTF-16BE's first of the next line).
    const auto moveStart = [&](std::uint64_t to) {
        if (!m_lineEndsAhead.empty())
            m_lineEndsAhead.back() = to;
        else
            m_lineStartBefore = to;
    };
    for (std::size_t i = 0; i < block.size(); ++i) {
        const char c = block[i];
        const std::uint64_t after = blockStart + i + 1;
        if (c == '\n') {
            if (!m_lastWasCr && !m_lastWasCrNul)
                m_lineEndsAhead.push_back(after);
            else
                moveStart(after);
        } else if (c == '\r') {
            m_lineEndsAhead.push_back(after);
        } else if (c == 0 && m_lastWasEnd) {
            moveStart(after);
        }
        m_lastWasCrNul = m_lastWasCr && c == 0;
        m_lastWasCr = c == '\r';
        m_lastWasEnd = c == '\r' || c == '\n';
    }
}

std::uint64_t TWideTextScan::WideSettled() const
{
    std::uint64_t settled = m_bytes.Settled();
    for (int i = 0; i < kReadings; ++i) {
        // Where the character of the next code unit is: a number can begin no sooner. A lone byte
        // at the end that is no digit cannot be the first of one, so that a line mask writes out
        // is not kept waiting for the half code unit after it.
        const std::uint64_t unit = m_rawNext[static_cast<std::size_t>(ReadingAlignment(i))];
        std::uint64_t next = ReadingBigEndian(i) ? unit + 1 : unit;
        if (!ReadingBigEndian(i) && unit + 1 == m_offset && !(m_last >= '0' && m_last <= '9'))
            next = m_offset;
        settled = std::min(settled, m_readings[static_cast<std::size_t>(i)]->Settled(next));
    }
    return settled;
}

void TWideTextScan::Release(std::uint64_t before, const TWidthSink& sink)
{
    if (m_held.empty())
        return;
    std::sort(m_held.begin(), m_held.end(), [](const THeld& a, const THeld& b) {
        if (a.Finding.Offset != b.Finding.Offset)
            return a.Finding.Offset < b.Finding.Offset;
        return a.Rank != b.Rank ? a.Rank < b.Rank : a.Order < b.Order;
    });
    std::size_t done = 0;
    for (; done < m_held.size() && m_held[done].Finding.Offset < before; ++done) {
        THeld& held = m_held[done];
        TCardFinding& finding = held.Finding;
        if (held.Width == TTextWidth::Utf16) {
            if (RepeatedDigits(m_wideEnd, finding))
                continue;
        }
        if (m_countLines) {
            while (!m_lineEndsAhead.empty() && m_lineEndsAhead.front() <= finding.Offset) {
                m_lineStartBefore = m_lineEndsAhead.front();
                ++m_lineEndsBefore;
                m_lineEndsAhead.pop_front();
            }
            finding.Line = m_lineEndsBefore + 1;
            finding.Column = finding.Offset - m_lineStartBefore + 1;
            // Bytes that hold UTF-16 are no UTF-8: their characters are not counted apart.
            finding.CharColumn = finding.Column;
        }
        sink(finding, held.Width);
    }
    m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(done));
}

void TWideTextScan::FeedWidths(std::string_view block, const TWidthSink& sink)
{
    if (block.empty())
        return;
    const std::uint64_t blockStart = m_offset;
    if (!m_started) {
        // The NUL is looked for after the byte scanner has read the block, from the cache; what it
        // found waits for the answer, so that an earlier number in UTF-16 still comes first.
        const std::uint64_t lineEnds = m_bytes.LineEnds();
        const std::uint64_t lineStart = m_bytes.LineStart();
        m_found.clear();
        m_bytes.Feed(block, [this](const TCardFinding& finding) { m_found.push_back(finding); });
        if (std::memchr(block.data(), 0, block.size()) == nullptr) {
            for (const TCardFinding& finding : m_found)
                sink(finding, TTextWidth::Bytes);
            m_offset += block.size();
            m_haveLast = true;
            m_last = static_cast<unsigned char>(block.back());
            return;
        }
        Start(lineEnds, lineStart);
        for (TCardFinding& finding : m_found)
            Hold(std::move(finding), TTextWidth::Bytes, 0);
    } else {
        m_bytes.Feed(block, [&](const TCardFinding& finding) { Hold(finding, TTextWidth::Bytes, 0); });
    }
    for (int alignment = 0; alignment < 2; ++alignment)
        ReadUnits(alignment, block, blockStart);
    for (int i = 0; i < kReadings; ++i) {
        m_readings[static_cast<std::size_t>(i)]->Scan(
            [&](TCardFinding&& finding) { Hold(std::move(finding), TTextWidth::Utf16, 1 + i); });
    }
    m_offset += block.size();
    m_haveLast = true;
    m_last = static_cast<unsigned char>(block.back());
    if (m_countLines)
        NoteLineEnds(block, blockStart);
    const std::uint64_t settled = WideSettled();
    Release(settled, sink);
    // Line ends before what may still be found are counted in.
    while (!m_lineEndsAhead.empty() && m_lineEndsAhead.front() <= settled) {
        m_lineStartBefore = m_lineEndsAhead.front();
        ++m_lineEndsBefore;
        m_lineEndsAhead.pop_front();
    }
}

void TWideTextScan::FinishWidths(const TWidthSink& sink)
{
    if (!m_started) {
        m_bytes.Finish([&](const TCardFinding& finding) { sink(finding, TTextWidth::Bytes); });
        return;
    }
    m_bytes.Finish([&](const TCardFinding& finding) { Hold(finding, TTextWidth::Bytes, 0); });
    for (int i = 0; i < kReadings; ++i) {
        m_readings[static_cast<std::size_t>(i)]->Finish(
            [&](TCardFinding&& finding) { Hold(std::move(finding), TTextWidth::Utf16, 1 + i); });
    }
    Release(UINT64_MAX, sink);
}

void TWideTextScan::Feed(std::string_view block, const TSink& sink)
{
    FeedWidths(block, [&](const TCardFinding& finding, TTextWidth) { sink(finding); });
}

void TWideTextScan::Finish(const TSink& sink)
{
    FinishWidths([&](const TCardFinding& finding, TTextWidth) { sink(finding); });
}

std::uint64_t TWideTextScan::Settled() const
{
    if (!m_started)
        return m_bytes.Settled();
    std::uint64_t settled = WideSettled();
    for (const THeld& held : m_held)
        settled = std::min(settled, held.Finding.Offset);
    return settled;
}

void TWideTextScan::RestartLines()
{
    m_bytes.RestartLines();
    m_lineEndsAhead.clear();
    m_lineEndsBefore = 0;
    m_lineStartBefore = m_offset;
}

std::uint64_t TWideTextScan::LineEnds() const
{
    return m_started ? m_lineEndsBefore + m_lineEndsAhead.size() : m_bytes.LineEnds();
}

std::uint64_t TWideTextScan::LineContinuations() const
{
    return m_started ? 0 : m_bytes.LineContinuations();
}

std::uint64_t TWideTextScan::LineStart() const
{
    if (!m_started)
        return m_bytes.LineStart();
    return m_lineEndsAhead.empty() ? m_lineStartBefore : m_lineEndsAhead.back();
}

TWideTextMasker::TWideTextMasker(TMaskKeep keep, const TBrandTable& table) : m_keep(keep), m_scan(false, table) { }

void TWideTextMasker::Mark(const TCardFinding& finding, TTextWidth width)
{
    m_masked.clear();
    AppendMasked(m_masked, finding.Text, m_keep);
    std::uint64_t at = finding.Offset;
    const std::uint64_t step = width == TTextWidth::Utf16 ? 2 : 1;
    for (std::size_t i = 0; i < m_masked.size(); ++i, at += step) {
        if (m_masked[i] == '*')
            m_stars.push_back(at);
        // A no-break space is one code unit in UTF-16, two bytes in the text.
        if (width == TTextWidth::Utf16 && static_cast<unsigned char>(m_masked[i]) == 0xC2)
            ++i;
    }
}

void TWideTextMasker::Write(std::uint64_t upTo, std::string_view block, std::string& out)
{
    if (upTo <= m_written)
        return;
    const std::size_t outStart = out.size();
    const std::uint64_t from = m_written;
    if (m_written < m_blockStart) {
        const std::uint64_t heldEnd = std::min(upTo, m_blockStart);
        out.append(m_held, 0, static_cast<std::size_t>(heldEnd - m_written));
        m_held.erase(0, static_cast<std::size_t>(heldEnd - m_written));
        m_written = heldEnd;
    }
    if (m_written < upTo) {
        out.append(block.substr(
            static_cast<std::size_t>(m_written - m_blockStart), static_cast<std::size_t>(upTo - m_written)));
        m_written = upTo;
    }
    if (m_stars.empty())
        return;
    std::sort(m_stars.begin(), m_stars.end());
    std::size_t done = 0;
    for (; done < m_stars.size() && m_stars[done] < upTo; ++done) {
        if (m_stars[done] >= from)
            out[outStart + static_cast<std::size_t>(m_stars[done] - from)] = '*';
    }
    m_stars.erase(m_stars.begin(), m_stars.begin() + static_cast<std::ptrdiff_t>(done));
}

void TWideTextMasker::Feed(std::string_view block, std::string& out)
{
    m_scan.FeedWidths(block, [this](const TCardFinding& finding, TTextWidth width) { Mark(finding, width); });
    Write(m_scan.Settled(), block, out);
    // What is not written yet stays for the findings still to come.
    const std::uint64_t end = m_blockStart + block.size();
    if (m_written < end) {
        const std::uint64_t from = std::max(m_written, m_blockStart);
        m_held.append(block.substr(static_cast<std::size_t>(from - m_blockStart)));
    }
    m_blockStart = end;
}

void TWideTextMasker::Finish(std::string& out)
{
    m_scan.FinishWidths([this](const TCardFinding& finding, TTextWidth width) { Mark(finding, width); });
    Write(m_blockStart, std::string_view(), out);
}

std::vector<TCardFinding> PlainFindWideCards(std::string_view bytes, const TBrandTable& table)
{
    std::vector<std::pair<TCardFinding, int>> found;
    for (int reading = 0; reading < kReadings; ++reading) {
        const auto alignment = static_cast<std::size_t>(ReadingAlignment(reading));
        const bool big = ReadingBigEndian(reading);
        std::string chain;
        std::vector<std::uint64_t> raw; // of each byte of chain
        const auto judge = [&] {
            for (TCardFinding& finding : PlainFindCards(chain, table)) {
                finding.Offset = raw[static_cast<std::size_t>(finding.Offset)];
                finding.Line = 1;
                finding.Column = 1;
                found.emplace_back(std::move(finding), reading);
            }
            chain.clear();
            raw.clear();
        };
        for (std::size_t u = alignment; u + 1 < bytes.size(); u += 2) {
            const auto first = static_cast<unsigned char>(bytes[u]);
            const auto second = static_cast<unsigned char>(bytes[u + 1]);
            const unsigned char high = big ? first : second;
            if (high != 0) {
                judge();
                continue;
            }
            const int n = AppendCharacter(chain, big ? second : first);
            for (int i = 0; i < n; ++i)
                raw.push_back(big ? u + 1 : u);
        }
        judge();
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first.Offset != b.first.Offset ? a.first.Offset < b.first.Offset : a.second < b.second;
    });
    std::vector<TCardFinding> kept;
    std::array<std::uint64_t, 2> ends {};
    for (auto& [finding, reading] : found) {
        if (!RepeatedDigits(ends, finding))
            kept.push_back(std::move(finding));
    }
    return kept;
}

} // namespace ondrel
