#include "cards/InlineAllow.h"

#include <algorithm>
#include <cstring>

namespace ondrel {

bool LineAllowsFinding(std::string_view line)
{
    // Every line of every file goes through here: glibc's memmem skips ahead where string_view's
    // find stops at each 'o' of the text.
    return ::memmem(line.data(), line.size(), kInlineAllowMark.data(), kInlineAllowMark.size()) != nullptr;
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

} // namespace

void TInlineAllowFilter::Finding(const TCardFinding& finding)
{
    if (finding.Offset < m_lineStart) {
        // Its line has ended already; one no longer kept is handed on, since reporting is the safe side.
        for (const TLine& line : m_ended) {
            if (finding.Offset >= line.Begin && finding.Offset < line.End) {
                if (!line.Allowed)
                    m_emit(finding);
                return;
            }
        }
        m_emit(finding);
        return;
    }
    m_held.push_back(finding);
    if (m_held.size() > kMaxHeld) {
        m_emit(m_held.front());
        m_held.pop_front();
    }
}

void TInlineAllowFilter::Feed(std::string_view block)
{
    while (!block.empty()) {
        const std::size_t end = LineEnd(block);
        const std::string_view part = block.substr(0, end);
        std::size_t taken = 0;
        while (taken < part.size()) {
            if (m_line.size() >= kWindow) {
                m_lineAllowed = m_lineAllowed || LineAllowsFinding(m_line);
                m_line.erase(0, m_line.size() - (kInlineAllowMark.size() - 1));
            }
            const std::size_t n = std::min(part.size() - taken, kWindow - m_line.size());
            m_line.append(part.substr(taken, n));
            taken += n;
        }
        m_offset += part.size();
        if (end == std::string_view::npos)
            return;
        EndLine(m_offset);
        ++m_offset;
        m_lineStart = m_offset;
        block.remove_prefix(end + 1);
    }
}

void TInlineAllowFilter::Finish()
{
    EndLine(m_offset);
    m_lineStart = m_offset;
}

void TInlineAllowFilter::EndLine(std::uint64_t end)
{
    const bool allowed = m_lineAllowed || LineAllowsFinding(m_line);
    while (!m_held.empty() && m_held.front().Offset < end) {
        if (!allowed)
            m_emit(m_held.front());
        m_held.pop_front();
    }
    m_ended.push_back({ m_lineStart, end + 1, allowed });
    if (m_ended.size() > kLinesKept)
        m_ended.pop_front();
    m_line.clear();
    m_lineAllowed = false;
}

} // namespace ondrel
