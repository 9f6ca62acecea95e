// Card numbers in UTF-16 text that has no byte-order mark, found beside those in the bytes as they
// are: what scan and mask read in every plain stream, so that exports written as UTF-16 (bcp -w) and
// the strings inside binary documents (.xls, .doc, .msg) are searched as well.
#pragma once

#include "cards/CardDisplay.h"
#include "cards/CardScanner.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

// How the number of a finding is written in the stream: a byte a character, or a UTF-16 code unit a
// character (its digits two bytes apart, starting at Offset).
enum class TTextWidth : std::uint8_t { Bytes, Utf16 };

// Scans one stream both as bytes (TCardScanner) and as UTF-16 without a mark, and hands on the
// findings of both in stream order.
//
// UTF-16 is read four ways: little- and big-endian, code units starting at even and at odd offsets.
// In each reading the code units whose high byte is 0 make chains; the characters of the chains are
// fed to a TCardScanner of that reading, each chain ended by a byte the card rule takes as neither
// digit, letter nor separator (so two chains are never glued into one number, and a number at a
// chain's edge is judged as at a stream's edge); U+00A0 goes in as its UTF-8, the other characters
// past ASCII as one such byte. The same digits are seen little-endian from one offset and big-endian
// from the next: of the findings whose digits lie on the same bytes, only the first is reported.
// Bytes that hold no NUL need no second reading: until a stream's first NUL nothing but the byte
// scanner and a memchr per block run, and it hands on exactly what TCardScanner alone would (each
// block's findings at the end of its Feed); after it, a block without a NUL costs a memchr and a few
// steps at its edges.
//
// Positions, for both kinds of finding: Offset is the byte offset of the first digit (for UTF-16 its
// low byte, the digit itself). Line and Column are those of the raw bytes, so that a finding in
// UTF-16 and one in bytes of the same stream count alike and the pieces of a large file add up: a
// line ends at LF, at CR LF, at CR NUL LF (UTF-16's CR LF, either byte order) and at a lone CR, and
// the next line starts after it and after a NUL that follows it; the column is 1 + the bytes from
// the line's start to the first digit. So in UTF-16 the n-th character of a line (from 0) is at
// column 2n + 1, but on a big-endian stream's first line, where it is at 2n + 2. Before the stream's
// first NUL these are TCardScanner's own counts.
// Text and Digits hold the number in ASCII (a no-break space as UTF-8), whatever its width.
class TWideTextScan
{
public:
    using TSink = TCardScanner::TSink;
    using TWidthSink = std::function<void(const TCardFinding&, TTextWidth)>;

    explicit TWideTextScan(bool countLines = true, const TBrandTable& table = TBrandTable::Builtin());
    ~TWideTextScan();
    TWideTextScan(const TWideTextScan&) = delete;
    TWideTextScan& operator=(const TWideTextScan&) = delete;

    // As TCardScanner's: every number complete within what has been fed goes to sink, in stream order.
    void Feed(std::string_view block, const TSink& sink);
    void Finish(const TSink& sink);
    // The same, telling each finding's width (what mask needs to hide it).
    void FeedWidths(std::string_view block, const TWidthSink& sink);
    void FinishWidths(const TWidthSink& sink);

    std::uint64_t Offset() const { return m_offset; }
    // No finding handed on later begins before this offset.
    std::uint64_t Settled() const;

    // As TCardScanner's, for a worker that scans one piece of a file.
    void RestartLines();
    std::uint64_t LineEnds() const;
    std::uint64_t LineStart() const;
    // UTF-8 continuation bytes on the open line since its start (none once a NUL has been seen:
    // columns are then counted in bytes, CharColumn as Column).
    std::uint64_t LineContinuations() const;

private:
    struct TReading;
    struct THeld
    {
        TCardFinding Finding;
        TTextWidth Width = TTextWidth::Bytes;
        int Rank = 0; // the byte scanner's findings first, then the readings' in their order
        std::uint64_t Order = 0;
    };

    void Start(std::uint64_t lineEnds, std::uint64_t lineStart);
    void ReadUnits(int alignment, std::string_view block, std::uint64_t blockStart);
    void Hold(TCardFinding finding, TTextWidth width, int rank);
    void NoteLineEnds(std::string_view block, std::uint64_t blockStart);
    void Release(std::uint64_t before, const TWidthSink& sink);
    std::uint64_t WideSettled() const;

    bool m_countLines;
    const TBrandTable& m_table;
    TCardScanner m_bytes;
    std::uint64_t m_offset = 0;
    bool m_haveLast = false;
    unsigned char m_last = 0; // the last byte fed, the first half of a code unit cut by a block's edge
    // From the stream's first NUL on: the four readings (little-endian at even offsets, at odd
    // ones, then big-endian), and what they and the byte scanner found that may still have an earlier one
    // before it.
    bool m_started = false;
    std::array<std::unique_ptr<TReading>, 4> m_readings;
    std::array<std::uint64_t, 2> m_rawNext {}; // per alignment, the next code unit not yet read
    std::vector<THeld> m_held;
    std::vector<TCardFinding> m_found; // the byte scanner's, of a block before the first NUL
    std::uint64_t m_order = 0;
    std::array<std::uint64_t, 2> m_wideEnd {}; // per parity, the end of the last UTF-16 number reported
    // Line ends (the offset after each) not yet passed by what was reported, and the count before them.
    std::deque<std::uint64_t> m_lineEndsAhead;
    std::uint64_t m_lineEndsBefore = 0;
    std::uint64_t m_lineStartBefore = 0;
    bool m_lastWasCr = false;
    bool m_lastWasCrNul = false;
    bool m_lastWasEnd = false;
};

// Masks what TWideTextScan finds, in place: each hidden digit's byte becomes '*' (in UTF-16 the low
// byte of its code unit, the NUL stays), every other byte stays as it came. Holds back only what a
// number may still be found in.
class TWideTextMasker
{
public:
    explicit TWideTextMasker(
        TMaskKeep keep = TMaskKeep::First6Last4, const TBrandTable& table = TBrandTable::Builtin());

    // Appends to out the bytes of the stream that are settled, masked.
    void Feed(std::string_view block, std::string& out);
    // The stream has ended: appends the rest.
    void Finish(std::string& out);

private:
    void Mark(const TCardFinding& finding, TTextWidth width);
    void Write(std::uint64_t upTo, std::string_view block, std::string& out);

    TMaskKeep m_keep;
    TWideTextScan m_scan;
    std::vector<std::uint64_t> m_stars; // offsets of the bytes to hide, not yet written
    std::string m_held; // the bytes from m_written up to the current block
    std::uint64_t m_written = 0;
    std::uint64_t m_blockStart = 0;
    std::string m_masked;
};

// The plain reading the fuzzer holds TWideTextScan to: the UTF-16 numbers of bytes read at once,
// each reading's chains cut out and given to PlainFindCards one by one, the repeats dropped. Line
// and Column are left 1.
std::vector<TCardFinding> PlainFindWideCards(std::string_view bytes, const TBrandTable& table = TBrandTable::Builtin());

} // namespace ondrel
