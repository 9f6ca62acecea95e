// Finding card numbers in any bytes, for scan and mask: what counts as a number in text, a scanner
// that reads a stream in blocks of any size, and a plain reading of the same rules to hold it to.
#pragma once

#include "cards/Brands.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

// The fewest and the most digits a number found in text may have.
constexpr unsigned kScanMinDigits = 12;
constexpr unsigned kScanMaxDigits = 19;
static_assert(kScanMinDigits == kMinCardLength && kScanMaxDigits == kMaxCardLength);

// The brand of a number ('0'..'9' only), the table's best match, when the brand allows its length
// and its Luhn digit is right, for every brand, UnionPay too; none otherwise. Without Luhn, every 16 digits starting 62
// in a log would be a UnionPay card.
const TBrand* CardBrandIfValid(std::string_view digits, const TBrandTable& table = TBrandTable::Builtin());

struct TCardFinding
{
    std::uint64_t Offset = 0; // of the first digit, from where the stream (or the line count) began
    std::uint64_t Line = 1; // 1-based; LF, CR LF and a lone CR each end a line
    std::uint64_t Column = 1; // 1-based, in bytes, of the first digit
    const TBrand* Brand = nullptr;
    std::string Text; // the number as it stands, separators kept
    std::string Digits; // its digits only
};

// Which digits a masked number still shows; all others become '*', separators stay.
enum class TMaskKeep : std::uint8_t { First6Last4, Last4 };

// Appends text (a number as it stands) with its hidden digits replaced by '*'.
void AppendMasked(std::string& out, std::string_view text, TMaskKeep keep);

// Finds the card numbers of a stream fed in blocks cut anywhere. A number is a run of 12 to 19 ASCII
// digits, unbroken or in groups split by single blanks or single dashes (one kind throughout), that
// CardBrandIfValid accepts, and that is no part of a longer run: no digit, letter or underscore right
// before or after it, and no separator followed by a further digit on either side. Of a number that
// may go on past the end of a block, only that number's bytes (at most 38) are kept until the next.
class TCardScanner
{
public:
    using TSink = std::function<void(const TCardFinding&)>;

    // countLines false: Line and Column stay 1 (mask has no use for them and saves the pass). The
    // brands are the table's, which must outlive the scanner.
    explicit TCardScanner(bool countLines = true, const TBrandTable& table = TBrandTable::Builtin());

    // Scans the next bytes of the stream; every number that is complete within what has been fed
    // goes to sink, in stream order.
    void Feed(std::string_view block, const TSink& sink);
    // The stream has ended: a number at its very end goes to sink.
    void Finish(const TSink& sink);

    // Bytes fed so far.
    std::uint64_t Offset() const { return m_offset; }
    // No number found later can begin before this offset: mask may write out everything before it.
    std::uint64_t Settled() const { return m_chain.Active ? m_chain.Start : m_offset; }

    // Line counting starts over here: what follows counts as line 1, and a column on that line
    // counts from this offset (a worker that scans one piece of a file fixes both up afterwards).
    void RestartLines();
    // Line ends since the last restart, and the offset right after the last of them (the restart's
    // offset while there is none).
    std::uint64_t LineEnds() const { return m_lineEnds; }
    std::uint64_t LineStart() const { return m_lineStart; }

private:
    // A run of digits and single separators that the block ended in the middle of.
    struct TChain
    {
        bool Active = false;
        std::uint64_t Start = 0;
        int Before = -1; // the byte before the first digit, -1 at the start of the stream
        unsigned Digits = 0;
        char Separator = 0;
        bool Mixed = false;
        bool SeparatorPending = false; // the last byte is a separator after a digit
        std::string Text; // kept while Digits <= kScanMaxDigits
    };

    std::size_t ContinueChain(std::string_view block, const TSink& sink);
    std::size_t ChainAt(std::string_view block, std::size_t start, const TSink& sink);
    void StartPending(std::string_view block, std::size_t start);
    void EndChain(int after, const TSink& sink);
    void Report(std::uint64_t offset, std::string_view text, const TBrand* brand, const TSink& sink);
    void CountLinesTo(std::uint64_t offset);
    // True when the run of bits [first, end) of the 64 bytes at window, with count digits (12 to
    // 19), is surely no number; the masks hold only the run's own digits, separators and dashes.
    bool RunSurelyFails(std::string_view block, std::size_t window, int first, int end, int count, std::uint64_t digits,
        std::uint64_t separators, std::uint64_t dashes) const;

    bool m_countLines;
    const TBrandTable& m_table;
    std::uint64_t m_offset = 0;
    int m_lastByte = -1;
    TChain m_chain;
    // Line counting reaches up to m_countedTo, within the current block m_block.
    std::string_view m_block;
    std::uint64_t m_blockOffset = 0;
    std::uint64_t m_countedTo = 0;
    std::uint64_t m_lineEnds = 0;
    std::uint64_t m_lineStart = 0;
    bool m_lastWasCr = false;
};

// The same rules read plainly, one byte after another over the whole text at once: what the fuzzer
// and the tests hold TCardScanner to.
std::vector<TCardFinding> PlainFindCards(std::string_view text, const TBrandTable& table = TBrandTable::Builtin());

} // namespace ondrel
