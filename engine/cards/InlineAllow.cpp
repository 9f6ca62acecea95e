#include "cards/InlineAllow.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace ondrel {

bool LineAllowsFinding(std::string_view line)
{
    // Every line that holds a finding comes here. Horspool's search skips up to the mark's length at
    // each step; glibc's memmem reads every byte, and string_view's find stops at each 'o'.
    static const std::boyer_moore_horspool_searcher<const char*> searcher(
        kInlineAllowMark.data(), kInlineAllowMark.data() + kInlineAllowMark.size());
    const char* end = line.data() + line.size();
    return searcher(line.data(), end).first != end;
}

namespace {

// Where the first LF or CR of text is, npos without one. string_view's find_first_of looks up each
// byte of the text in the set; two memchr calls read the text at the library's speed instead.
std::size_t LineEnd(std::string_view text)
{
    const void* lf = std::memchr(text.data(), '\n', text.size());
    const std::size_t lfAt = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
    const void* cr = std::memchr(text.data(), '\r', lfAt);
    const std::size_t at = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - text.data()) : lfAt;
    return at == text.size() ? std::string_view::npos : at;
}

// Where the last LF or CR of text is, npos without one. Lines are short: looking from the end
// stops soon, where one from the start would read the whole text.
std::size_t LastLineEnd(std::string_view text)
{
    const void* lf = ::memrchr(text.data(), '\n', text.size());
    const std::size_t from = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1 : 0;
    const void* cr = ::memrchr(text.data() + from, '\r', text.size() - from);
    if (cr)
        return static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
    return lf ? from - 1 : std::string_view::npos;
}

} // namespace

void TInlineAllowFilter::Finding(const TCardFinding& finding)
{
    if (finding.Offset < m_lineStart) {
        // Its line has ended already; one not kept is handed on, since reporting is the safe side.
        for (const TLine& line : m_ended) {
            if (finding.Offset >= line.Begin && finding.Offset < line.End) {
                if (!line.Allowed)
                    m_emit(TCardFinding(finding));
                return;
            }
        }
        m_emit(TCardFinding(finding));
        return;
    }
    m_held.push_back(finding);
    if (m_held.size() > kMaxHeld) {
        m_emit(std::move(m_held.front()));
        m_held.pop_front();
    }
}

bool TInlineAllowFilter::CarriedAllows(std::string_view part) const
{
    if (m_lineAllowed || LineAllowsFinding(m_line) || LineAllowsFinding(part))
        return true;
    // The mark may straddle the block's edge.
    const std::size_t reach = kInlineAllowMark.size() - 1;
    std::string seam(m_line.substr(m_line.size() - std::min(m_line.size(), reach)));
    seam.append(part.substr(0, reach));
    return LineAllowsFinding(seam);
}

void TInlineAllowFilter::Carry(std::string_view part)
{
    while (!part.empty()) {
        if (m_line.size() >= kWindow) {
            m_lineAllowed = m_lineAllowed || LineAllowsFinding(m_line);
            m_line.erase(0, m_line.size() - (kInlineAllowMark.size() - 1));
        }
        const std::size_t n = std::min(part.size(), kWindow - m_line.size());
        m_line.append(part.substr(0, n));
        part.remove_prefix(n);
    }
}

void TInlineAllowFilter::Feed(std::string_view block)
{
    const std::uint64_t blockStart = m_offset;
    m_offset += block.size();
    // Lines are settled up to done: the lines that hold findings, one by one.
    std::size_t done = 0;
    while (!m_held.empty()) {
        const std::uint64_t offset = m_held.front().Offset;
        std::size_t at = offset > blockStart ? static_cast<std::size_t>(offset - blockStart) : 0;
        at = std::max(at, done);
        if (at >= block.size())
            break;
        const std::size_t lineEnd = LineEnd(block.substr(at));
        if (lineEnd == std::string_view::npos)
            break;
        const std::size_t end = at + lineEnd;
        // Where its line begins: after the last line end before the finding, or further back.
        const std::size_t before = LastLineEnd(block.substr(done, at - done));
        bool allowed = false;
        std::uint64_t begin = m_lineStart;
        if (before != std::string_view::npos) {
            begin = blockStart + done + before + 1;
            allowed = LineAllowsFinding(block.substr(done + before + 1, end - (done + before + 1)));
        } else if (done == 0) {
            allowed = CarriedAllows(block.substr(0, end));
        } else {
            allowed = LineAllowsFinding(block.substr(done, end - done));
        }
        EndLine(begin, blockStart + end, allowed);
        done = end + 1;
        m_lineStart = blockStart + done;
        m_line.clear();
        m_lineAllowed = false;
    }
    // What is left: only where its last line begins matters, for findings still to come.
    const std::string_view rest = block.substr(done);
    const std::size_t last = LastLineEnd(rest);
    if (last == std::string_view::npos) {
        Carry(rest);
        return;
    }
    m_lineStart = blockStart + done + last + 1;
    m_line.clear();
    m_lineAllowed = false;
    Carry(rest.substr(last + 1));
}

void TInlineAllowFilter::Finish()
{
    EndLine(m_lineStart, m_offset, m_lineAllowed || LineAllowsFinding(m_line));
    m_lineStart = m_offset;
    m_line.clear();
    m_lineAllowed = false;
}

void TInlineAllowFilter::EndLine(std::uint64_t begin, std::uint64_t end, bool allowed)
{
    // Findings held before begin were on lines that ended unseen (none should be): handed on.
    while (!m_held.empty() && m_held.front().Offset < end) {
        if (!allowed || m_held.front().Offset < begin)
            m_emit(std::move(m_held.front()));
        m_held.pop_front();
    }
    m_ended.push_back({ begin, end + 1, allowed });
    if (m_ended.size() > kLinesKept)
        m_ended.pop_front();
}

} // namespace ondrel
