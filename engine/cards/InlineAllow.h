// The inline suppression of scan: a finding on a line that says so is not reported, whatever the
// comment syntax of the file around it.
#pragma once

#include "cards/CardScanner.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace ondrel {

// The mark, exactly as written (case matters, as in a tag a reviewer searches for).
inline constexpr std::string_view kInlineAllowMark = "ondrel:allow";

// Does the line (the bytes of the line that holds a finding, with or without its line end) hold the
// mark? The caller gives the line; nothing here looks past it.
bool LineAllowsFinding(std::string_view line);

// Stands between a card scanner and whoever takes its findings: holds each finding until the line
// it is on has ended, then hands it on unless the line holds the mark. It is given the same bytes
// as the scanner, after the scanner (findings use the scanner's offsets). Only the lines that hold
// a finding are looked at, and of the others only where the last one began, so a file without
// findings costs a look back from each block's end. Memory stays bounded: the line that goes on
// past a block is kept in windows of kWindow bytes that overlap by the mark's length, and a line
// that holds more than kMaxHeld findings hands the oldest on, reported: the safe side.
class TInlineAllowFilter
{
public:
    // A held finding is handed on as an rvalue: the taker may keep it without a copy.
    using TEmit = std::function<void(TCardFinding&&)>;
    static constexpr std::size_t kWindow = std::size_t { 64 } << 10;
    static constexpr std::size_t kMaxHeld = 4096;

    explicit TInlineAllowFilter(TEmit emit) : m_emit(std::move(emit)) { }

    void Finding(const TCardFinding& finding);
    void Feed(std::string_view block);
    // The stream has ended: its last line is whole.
    void Finish();

private:
    struct TLine
    {
        std::uint64_t Begin = 0;
        std::uint64_t End = 0;
        bool Allowed = false;
    };
    // Lines ended lately that held findings, for one the scanner would hand on late.
    static constexpr std::size_t kLinesKept = 64;

    // The line kept from earlier blocks, with part (what follows it in this block), holds the mark.
    bool CarriedAllows(std::string_view part) const;
    void Carry(std::string_view part);
    void EndLine(std::uint64_t begin, std::uint64_t end, bool allowed);

    TEmit m_emit;
    std::uint64_t m_offset = 0; // bytes fed so far
    std::uint64_t m_lineStart = 0; // of the line that goes on past what was fed
    std::string m_line; // its last bytes, at most kWindow
    bool m_lineAllowed = false; // the mark was in what m_line no longer holds
    std::deque<TLine> m_ended;
    std::deque<TCardFinding> m_held;
};

} // namespace ondrel
