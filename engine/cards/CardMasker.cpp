/*
 * Masks card numbers in a stream that arrives in blocks, where a number may straddle two of them.
 * Feed collects the scanner's findings, writes out what is settled and holds back the rest; Finish
 * writes what is still held. Positions are offsets from the start of the stream.
 */
#include "cards/CardMasker.h"

namespace ondrel {

TCardMasker::TCardMasker(TMaskKeep keep, const TBrandTable& table) : m_keep(keep), m_scanner(false, table) { }

void TCardMasker::CopyBytes(std::uint64_t from, std::uint64_t to, std::string_view block, std::string& out) const
{
    // m_held covers m_heldStart up to m_blockStart, where block begins; a range across that border
    // is copied in two parts.
    if (from < m_blockStart) {
        const std::uint64_t heldEnd = to < m_blockStart ? to : m_blockStart;
        out.append(m_held, static_cast<std::size_t>(from - m_heldStart), static_cast<std::size_t>(heldEnd - from));
        from = heldEnd;
    }
    if (from < to)
        out.append(block.substr(static_cast<std::size_t>(from - m_blockStart), static_cast<std::size_t>(to - from)));
}

void TCardMasker::Emit(std::uint64_t upTo, std::string_view block, std::string& out)
{
    for (const TCardFinding& finding : m_findings) {
        CopyBytes(m_written, finding.Offset, block, out);
        AppendMasked(out, finding.Text, m_keep);
        m_written = finding.Offset + finding.Text.size();
    }
    m_findings.clear();
    // A finding may end past upTo; m_written must not then step back.
    if (upTo > m_written) {
        CopyBytes(m_written, upTo, block, out);
        m_written = upTo;
    }
}

void TCardMasker::Feed(std::string_view block, std::string& out)
{
    m_scanner.Feed(block, [this](const TCardFinding& finding) { m_findings.push_back(finding); });
    Emit(m_scanner.Settled(), block, out);
    // Keep what is not written yet: what a card and its neighbours may still need.
    const std::uint64_t end = m_blockStart + block.size();
    // With 100 to 110 held, a block up to 150 and 105 written, 105 to 150 is kept.
    if (m_written < m_blockStart) {
        m_held.erase(0, static_cast<std::size_t>(m_written - m_heldStart));
        m_held.append(block);
    } else {
        m_held.assign(block.substr(static_cast<std::size_t>(m_written - m_blockStart)));
    }
    m_heldStart = m_written;
    // Moved last, since the steps above still measure from this block's start.
    m_blockStart = end;
}

void TCardMasker::Finish(std::string& out)
{
    m_scanner.Finish([this](const TCardFinding& finding) { m_findings.push_back(finding); });
    Emit(m_blockStart, std::string_view(), out);
    m_held.clear();
    m_heldStart = m_written;
}

} // namespace ondrel
