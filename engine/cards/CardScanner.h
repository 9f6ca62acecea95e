// Finding card numbers in any bytes, for scan and mask: what counts as a number in text, a scanner
// that reads a stream in blocks of any size, and a plain reading of the same rules to hold it to.
#pragma once

#include "cards/Brands.h"
#include "cards/CardDisplay.h"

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
    // 1-based, in code points of UTF-8 (every byte but a 10xxxxxx one begins one), of the first digit:
    // what an editor or a code-review page shows as the column.
    std::uint64_t CharColumn = 1;
    const TBrand* Brand = nullptr;
    std::string Text; // the number as it stands, separators kept
    std::string Digits; // its digits only
};

namespace scan_detail {

// A group of digits in a run: where it begins, how many digits (counted up to kScanMaxDigits + 1)
// and the separator before it (0 for the first, ' ', '-', or 'n' for a no-break space).
struct TGroup
{
    std::uint64_t Offset = 0;
    std::uint32_t Length = 0;
    char Separator = 0;
    char Digits[kScanMaxDigits] = {};
};

// The cards of one run, told group by group: the well-formed ones from the left as soon as the
// groups after them are known, then the whole run when none was found. Holds at most the groups a
// card may still take (the whole run only while it has kScanMaxDigits digits or fewer).
class TRunJudge
{
public:
    using TEmit = void (*)(
        void* context, std::uint64_t offset, std::string_view text, std::string_view digits, const TBrand* brand);

    TRunJudge(const TBrandTable& table, TEmit emit, void* context)
        : m_table(table), m_emit(emit), m_context(context) { }

    // Where findings go from now on (a scanner that was moved or copied points it at itself).
    void Rebind(void* context) { m_context = context; }
    void Begin(bool beforeAllows);
    // A complete group with a further group after it.
    void Add(const TGroup& group);
    // The run's last group, and whether the bytes after the run let a card end there.
    void End(const TGroup& last, bool afterAllows);
    // Nothing waits to be decided and the run as a whole is out of the question: a further group
    // that no card can begin with changes nothing but the count Skip keeps.
    bool Quiet() const { return m_groups.empty() && !WholeRunOpen(); }
    void Skip() { ++m_dropped; }
    // Where the earliest card still undecided may begin, given the group being read.
    std::uint64_t Earliest(const TGroup& current, std::uint64_t position) const;

private:
    bool WholeRunOpen() const { return !m_found && m_digits <= kScanMaxDigits; }
    void Decide(bool ended);
    std::size_t BestAt(std::size_t index, bool ended);
    void Step(std::size_t groups);

    const TBrandTable& m_table;
    TEmit m_emit;
    void* m_context;
    std::vector<TGroup> m_groups; // from the first one that may still matter
    std::size_t m_cursor = 0; // the first group not yet decided
    std::uint64_t m_dropped = 0; // groups of the run before m_groups[0]
    std::uint32_t m_digits = 0; // counted up to kScanMaxDigits + 1
    char m_kind = 0;
    bool m_mixed = false;
    bool m_found = false;
    bool m_beforeAllows = true;
    bool m_afterAllows = true;
};

// The 64-byte path classifies bytes 32 at a time where the processor has AVX2, and 16 at a time
// otherwise. Tests and fuzzers turn the wide path off to hold both to the plain reading; returns
// whether it is on now.
bool UseWideVectors(bool wanted);

} // namespace scan_detail

// Finds the card numbers of a stream fed in blocks cut anywhere.
//
// A run is a longest sequence of ASCII digit groups, each two joined by exactly one separator (a
// blank, a dash or a no-break space, U+00A0 in UTF-8); the two hex digits after a '%' belong to no
// run (but the digits after track 1's "%B" do). A stretch is one or more groups of a run joined by
// one kind of separator, 12 to 19 digits; it is a card when CardBrandIfValid accepts its digits and
// its neighbours let it stand there. In each run the well-formed cards come first: from the left,
// at each group, the longest card that is one group or laid out as cards are printed (4-4-4 with a
// last group of 1 to 4 digits, 4-4-4-4 with one of 1 to 3, 4-6-4, 4-6-5); after a card the search
// goes on behind it. A run where that finds nothing is one card when all of it is one.
//
// Before a card, unless a separator of its run: no digit or ASCII letter, but for the end of a
// percent escape (%3D), a backslash escape (\n \t \r), a terminal escape sequence (ESC [ 1 m)
// and track 1's %B; and not a '+' (phone numbers) nor a digit and a dot (decimal fractions). After
// it: no digit or ASCII letter but for a 'D' with four digits (EMV track 2 data), and not a dot with
// a digit. An underscore is no letter here.
//
// Memory stays bounded whatever the input: of an endless run only the groups a card may still take
// are kept, and Settled() moves past digits that can no longer be part of one.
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
    std::uint64_t Settled() const;

    // Line counting starts over here: what follows counts as line 1, and a column on that line
    // counts from this offset (a worker that scans one piece of a file fixes both up afterwards).
    void RestartLines();
    // Line ends since the last restart, and the offset right after the last of them (the restart's
    // offset while there is none).
    std::uint64_t LineEnds() const { return m_lineEnds; }
    std::uint64_t LineStart() const { return m_lineStart; }
    // UTF-8 continuation bytes (10xxxxxx) from LineStart() to the end of what has been fed.
    std::uint64_t LineContinuations() const { return m_lineContinuations; }

    // The stream's bytes as the rules read them: within the current block, or among the last few
    // bytes before it; kEnd before the stream's start or past its end, kMore past what has been fed.
    static constexpr int kEnd = -1;
    static constexpr int kMore = -2;
    int At(std::int64_t offset) const;

private:
    static void Emit(
        void* context, std::uint64_t offset, std::string_view text, std::string_view digits, const TBrand* brand);
    // Reads byte by byte from m_pos as far as the bytes fed allow, back to the 64-byte path where
    // nothing is being read.
    void Run(const TSink& sink);
    // The 64-byte path from m_pos: skips what surely holds no card and stops where a run must be
    // read byte by byte, or near the block's end.
    void Skim();
    void SkimWide(); // compiled for AVX2, called where the processor has it
    template<class TClassify> void SkimWith();
    void SkipGroups();
    bool RowHoldsNoCard(const char* window, int first, int end, std::uint64_t digits, std::uint64_t joins) const;
    bool GroupsHoldNoCard(const char* window, std::uint64_t digits, int total, bool beforeFails, bool afterFails) const;
    void Report(std::uint64_t offset, std::string_view text, std::string_view digits, const TBrand* brand);
    void CountLinesTo(std::uint64_t offset);
    void CountLinesWide(std::uint64_t offset);
    template<class TClassify> void CountLinesWith(std::uint64_t offset);
    std::uint64_t ContinuationsBefore(std::uint64_t offset, std::string_view text) const;

    bool m_countLines;
    const TBrandTable& m_table;
    std::uint64_t m_offset = 0;
    bool m_finished = false;
    // The byte-by-byte reading: where it stands, and the run it is in.
    std::uint64_t m_pos = 0;
    bool m_inRun = false;
    scan_detail::TGroup m_group; // the group being read
    scan_detail::TRunJudge m_judge;
    const TSink* m_sink = nullptr;
    // The last bytes before the current block, for what the rules look at before a run.
    static constexpr std::size_t kTail = 32;
    char m_tail[kTail] = {};
    std::size_t m_tailSize = 0;
    // Line counting reaches up to m_countedTo, within the current block m_block.
    std::string_view m_block;
    std::uint64_t m_blockOffset = 0;
    std::uint64_t m_countedTo = 0;
    std::uint64_t m_lineEnds = 0;
    std::uint64_t m_lineStart = 0;
    std::uint64_t m_lineContinuations = 0; // from m_lineStart up to m_countedTo
    bool m_lastWasCr = false;
    TCardFinding m_finding; // handed to the sink, filled anew for each number
};

// The same rules read plainly, one byte after another over the whole text at once: what the fuzzer
// and the tests hold TCardScanner to.
std::vector<TCardFinding> PlainFindCards(std::string_view text, const TBrandTable& table = TBrandTable::Builtin());

} // namespace ondrel
