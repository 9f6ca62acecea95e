#include "cards/InlineAllow.h"

#include <algorithm>

namespace ondrel {

bool LineAllowsFinding(std::string_view line)
{
    return line.find(kInlineAllowMark) != std::string_view::npos;
}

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
        const std::size_t end = block.find_first_of("\r\n");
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
