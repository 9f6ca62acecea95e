#include "cards/CardScanner.h"

#include "cards/CardNumber.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace ondrel {

namespace {

inline bool IsDigit(int c)
{
    return static_cast<unsigned>(c - '0') < 10U;
}

inline bool IsSeparator(int c)
{
    return c == ' ' || c == '-';
}

// A byte that would make a number part of a longer word: a digit, an ASCII letter or an underscore.
inline bool IsWordByte(int c)
{
    return IsDigit(c) || static_cast<unsigned>((c | 0x20) - 'a') < 26U || c == '_';
}

inline int PopCount(std::uint64_t bits)
{
    bits -= (bits >> 1) & 0x5555555555555555ULL;
    bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
    bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    return static_cast<int>((bits * 0x0101010101010101ULL) >> 56);
}

// The x86-64 baseline has no population count instruction; set bits are few where this is used.
inline int CountBits(std::uint64_t bits)
{
    int count = 0;
    for (; bits != 0; bits &= bits - 1)
        ++count;
    return count;
}

// Whether the run of digits and separators between the given neighbours counts as a number, and its
// brand when it does. before and after are -1 at the ends of the stream.
const TBrand* Judge(const TBrandTable& table, std::string_view text, unsigned digits, bool mixed, int before, int after)
{
    if (digits < kScanMinDigits || digits > kScanMaxDigits || mixed)
        return nullptr;
    if ((before >= 0 && IsWordByte(before)) || (after >= 0 && IsWordByte(after)))
        return nullptr;
    char kept[kScanMaxDigits];
    std::size_t count = 0;
    for (const char c : text) {
        if (IsDigit(static_cast<unsigned char>(c)))
            kept[count++] = c;
    }
    return CardBrandIfValid(std::string_view(kept, count), table);
}

// Bit i of each mask: byte i of the 64 is a digit; a blank or dash; a dash.
inline void ClassifyBytes(const char* p, std::uint64_t& digits, std::uint64_t& separators, std::uint64_t& dashes)
{
#if defined(__SSE2__)
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(-128 + 10));
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i dash = _mm_set1_epi8('-');
    digits = 0;
    separators = 0;
    dashes = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + part * 16));
        const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(bytes, bias), limit);
        const __m128i isDash = _mm_cmpeq_epi8(bytes, dash);
        const __m128i separator = _mm_or_si128(_mm_cmpeq_epi8(bytes, blank), isDash);
        digits |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(digit))) << (part * 16);
        separators |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(separator)))
            << (part * 16);
        dashes |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(isDash))) << (part * 16);
    }
#else
    digits = 0;
    separators = 0;
    dashes = 0;
    for (int i = 0; i < 64; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        digits |= static_cast<std::uint64_t>(IsDigit(c)) << i;
        separators |= static_cast<std::uint64_t>(IsSeparator(c)) << i;
        dashes |= static_cast<std::uint64_t>(c == '-') << i;
    }
#endif
}

// Bit i of each mask: byte i of the 64 is a LF, or a CR.
inline void ClassifyLineEnds(const char* p, std::uint64_t& lf, std::uint64_t& cr)
{
#if defined(__SSE2__)
    const __m128i lfByte = _mm_set1_epi8('\n');
    const __m128i crByte = _mm_set1_epi8('\r');
    lf = 0;
    cr = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + part * 16));
        lf |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lfByte))))
            << (part * 16);
        cr |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, crByte))))
            << (part * 16);
    }
#else
    lf = 0;
    cr = 0;
    for (int i = 0; i < 64; ++i) {
        lf |= static_cast<std::uint64_t>(p[i] == '\n') << i;
        cr |= static_cast<std::uint64_t>(p[i] == '\r') << i;
    }
#endif
}

#if defined(__SSE2__)
// Byte i of the result is all ones where bit i of the 16 is set.
inline __m128i SpreadBits(unsigned bits)
{
    constexpr std::uint64_t kEach = 0x0101010101010101ULL;
    constexpr std::uint64_t kBit = 0x8040201008040201ULL;
    const std::uint64_t low = ((bits & 0xFFU) * kEach) & kBit;
    const std::uint64_t high = (((bits >> 8) & 0xFFU) * kEach) & kBit;
    const __m128i spread = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
    return _mm_cmpeq_epi8(spread, _mm_set1_epi64x(static_cast<long long>(kBit)));
}
#endif

// Whether Luhn's sum is right for the digits of the 64 bytes at p that the mask marks, read in
// order whatever lies between them.
inline bool LuhnOfMarked(const char* p, std::uint64_t digits)
{
    // From the last digit, every second one is doubled: those with an odd number of digits after them.
    std::uint64_t parity = digits; // bit i: whether the digits at i and after are odd in number
    parity ^= parity >> 1;
    parity ^= parity >> 2;
    parity ^= parity >> 4;
    parity ^= parity >> 8;
    parity ^= parity >> 16;
    parity ^= parity >> 32;
    const std::uint64_t doubled = digits & (parity >> 1);
#if defined(__SSE2__)
    __m128i sums = _mm_setzero_si128();
    for (int part = 0; part < 4; ++part) {
        const auto marked = static_cast<unsigned>((digits >> (part * 16)) & 0xFFFFU);
        if (marked == 0)
            continue;
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + part * 16));
        const __m128i digit = _mm_and_si128(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), SpreadBits(marked));
        const __m128i twice = SpreadBits(static_cast<unsigned>((doubled >> (part * 16)) & 0xFFFFU));
        // A doubled digit d adds 2d, less 9 when 2d > 9.
        const __m128i extra = _mm_sub_epi8(
            _mm_and_si128(digit, twice), _mm_and_si128(_mm_cmpgt_epi8(digit, _mm_set1_epi8(4)), _mm_set1_epi8(9)));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_add_epi8(digit, _mm_and_si128(extra, twice)), _mm_setzero_si128()));
    }
    const auto sum = static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
#else
    unsigned sum = 0;
    for (std::uint64_t rest = digits; rest != 0; rest &= rest - 1) {
        const int at = std::countr_zero(rest);
        const auto d = static_cast<unsigned>(p[at] - '0');
        sum += ((doubled >> at) & 1) != 0 ? kLuhnDoubled[d] : d;
    }
#endif
    return sum % 10 == 0;
}

} // namespace

const TBrand* CardBrandIfValid(std::string_view digits, const TBrandTable& table)
{
    // Luhn first: it turns away nine in ten runs for less than the brand table's search costs.
    if (digits.size() < kScanMinDigits || digits.size() > kScanMaxDigits || !LuhnValid(digits))
        return nullptr;
    const TBrand* brand = table.BrandOfDigits(digits);
    return brand && brand->AllowsLength(digits.size()) ? brand : nullptr;
}

void AppendMasked(std::string& out, std::string_view text, TMaskKeep keep)
{
    std::size_t digits = 0;
    for (const char c : text)
        digits += IsDigit(static_cast<unsigned char>(c)) ? 1 : 0;
    const std::size_t shownFirst = keep == TMaskKeep::First6Last4 ? 6 : 0;
    std::size_t index = 0;
    for (const char c : text) {
        if (!IsDigit(static_cast<unsigned char>(c))) {
            out += c;
            continue;
        }
        out += (index < shownFirst || index + 4 >= digits) ? c : '*';
        ++index;
    }
}

TCardScanner::TCardScanner(bool countLines, const TBrandTable& table) : m_countLines(countLines), m_table(table) { }

void TCardScanner::RestartLines()
{
    m_countedTo = m_offset;
    m_lineEnds = 0;
    m_lineStart = m_offset;
}

void TCardScanner::CountLinesTo(std::uint64_t offset)
{
    if (!m_countLines || offset <= m_countedTo)
        return;
    const char* p = m_block.data() + (m_countedTo - m_blockOffset);
    std::size_t size = static_cast<std::size_t>(offset - m_countedTo);
    std::uint64_t at = m_countedTo;
    // A CR LF is one line end: every LF and every CR count, less each CR directly before a LF.
    while (size >= 64) {
        std::uint64_t lf = 0;
        std::uint64_t cr = 0;
        ClassifyLineEnds(p, lf, cr);
        const std::uint64_t ends = lf | cr;
        if (ends != 0) {
            const std::uint64_t pairs = (cr & (lf >> 1)) | (m_lastWasCr ? (lf & 1) : 0);
            m_lineEnds += static_cast<std::uint64_t>(CountBits(ends) - CountBits(pairs));
            m_lineStart = at + 64 - static_cast<std::uint64_t>(std::countl_zero(ends));
        }
        m_lastWasCr = (cr >> 63) != 0;
        p += 64;
        at += 64;
        size -= 64;
    }
    for (std::size_t i = 0; i < size; ++i, ++at) {
        const char c = p[i];
        if (c == '\n') {
            if (!m_lastWasCr)
                ++m_lineEnds;
            m_lineStart = at + 1;
        } else if (c == '\r') {
            ++m_lineEnds;
            m_lineStart = at + 1;
        }
        m_lastWasCr = c == '\r';
    }
    m_countedTo = offset;
}

void TCardScanner::Report(std::uint64_t offset, std::string_view text, const TBrand* brand, const TSink& sink)
{
    TCardFinding finding;
    finding.Offset = offset;
    if (m_countLines) {
        // A number holds no line end, so counting up to where it begins is enough even when it
        // began in an earlier block.
        CountLinesTo(offset);
        finding.Line = m_lineEnds + 1;
        finding.Column = offset - m_lineStart + 1;
    }
    finding.Brand = brand;
    finding.Text.assign(text);
    for (const char c : text) {
        if (IsDigit(static_cast<unsigned char>(c)))
            finding.Digits += c;
    }
    sink(finding);
}

void TCardScanner::EndChain(int after, const TSink& sink)
{
    TChain& chain = m_chain;
    chain.Active = false;
    if (chain.SeparatorPending) {
        after = static_cast<unsigned char>(chain.Text.back());
        chain.Text.pop_back();
    }
    if (const TBrand* brand = Judge(m_table, chain.Text, chain.Digits, chain.Mixed, chain.Before, after))
        Report(chain.Start, chain.Text, brand, sink);
}

std::size_t TCardScanner::ContinueChain(std::string_view block, const TSink& sink)
{
    TChain& chain = m_chain;
    for (std::size_t i = 0; i < block.size(); ++i) {
        const auto c = static_cast<unsigned char>(block[i]);
        if (IsDigit(c)) {
            if (chain.SeparatorPending) {
                const char separator = chain.Digits <= kScanMaxDigits ? chain.Text.back() : chain.Separator;
                chain.Mixed = chain.Mixed || (chain.Separator != 0 && chain.Separator != separator);
                chain.Separator = separator;
                chain.SeparatorPending = false;
            }
            if (++chain.Digits <= kScanMaxDigits)
                chain.Text += static_cast<char>(c);
            else
                chain.Text.clear(); // too long to be a number: only its end is still looked for
        } else if (IsSeparator(c) && !chain.SeparatorPending) {
            chain.SeparatorPending = true;
            if (chain.Digits <= kScanMaxDigits)
                chain.Text += static_cast<char>(c);
            else
                chain.Separator = chain.Separator == 0 ? static_cast<char>(c) : chain.Separator;
        } else {
            if (chain.Digits > kScanMaxDigits) {
                chain.Active = false;
            } else {
                EndChain(c, sink);
            }
            return i;
        }
    }
    return block.size();
}

void TCardScanner::StartPending(std::string_view block, std::size_t start)
{
    m_chain.Active = true;
    m_chain.Start = m_blockOffset + start;
    m_chain.Before = start > 0 ? static_cast<unsigned char>(block[start - 1]) : m_lastByte;
    m_chain.Digits = 0;
    m_chain.Separator = 0;
    m_chain.Mixed = false;
    m_chain.SeparatorPending = false;
    m_chain.Text.clear();
    static const TSink none = [](const TCardFinding&) {};
    ContinueChain(block.substr(start), none);
}

std::size_t TCardScanner::ChainAt(std::string_view block, std::size_t start, const TSink& sink)
{
    const char* b = block.data();
    const std::size_t n = block.size();
    std::size_t p = start;
    unsigned digits = 0;
    char separator = 0;
    bool mixed = false;
    int after = -1;
    for (;;) {
        while (p < n && IsDigit(static_cast<unsigned char>(b[p]))) {
            ++p;
            ++digits;
        }
        if (p >= n || (IsSeparator(b[p]) && p + 1 >= n)) {
            StartPending(block, start);
            return n;
        }
        after = static_cast<unsigned char>(b[p]);
        if (!IsSeparator(after) || !IsDigit(static_cast<unsigned char>(b[p + 1])))
            break;
        mixed = mixed || (separator != 0 && separator != b[p]);
        separator = b[p];
        ++p;
    }
    if (digits >= kScanMinDigits && digits <= kScanMaxDigits) {
        const int before = start > 0 ? static_cast<unsigned char>(b[start - 1]) : m_lastByte;
        const std::string_view text(b + start, p - start);
        if (const TBrand* brand = Judge(m_table, text, digits, mixed, before, after))
            Report(m_blockOffset + start, text, brand, sink);
    }
    return p;
}

bool TCardScanner::RunSurelyFails(std::string_view block, std::size_t window, int first, int end, int count,
    std::uint64_t digits, std::uint64_t separators, std::uint64_t dashes) const
{
    // A run that ends inside the 64 bytes at window, with 12 to 19 digits, is judged on its masks;
    // what this turns away ChainAt would turn away as well: a word byte right before or after it,
    // blanks and dashes mixed, a brand table with no brand for it, or a wrong Luhn digit.
    // Whatever passes goes to ChainAt.
    const std::size_t start = window + static_cast<std::size_t>(first);
    const std::size_t stop = window + static_cast<std::size_t>(end);
    const int before = start > 0 ? static_cast<unsigned char>(block[start - 1]) : m_lastByte;
    if ((before >= 0 && IsWordByte(before)) || IsWordByte(static_cast<unsigned char>(block[stop])))
        return true;
    if (dashes != 0 && dashes != separators)
        return true;
    // No brand of the table owns numbers that begin so and have so many digits.
    const char* bytes = block.data() + window;
    std::uint32_t head = 0;
    std::uint64_t rest = digits;
    for (int i = 0; i < 4; ++i, rest &= rest - 1)
        head = head * 10 + static_cast<std::uint32_t>(bytes[std::countr_zero(rest)] - '0');
    if ((m_table.LengthsByHead(head) >> (count - static_cast<int>(kScanMinDigits)) & 1U) == 0)
        return true;
    return !LuhnOfMarked(bytes, digits);
}

void TCardScanner::Feed(std::string_view block, const TSink& sink)
{
    m_block = block;
    m_blockOffset = m_offset;
    const char* b = block.data();
    const std::size_t n = block.size();
    std::size_t pos = 0;
    if (m_chain.Active)
        pos = ContinueChain(block, sink);

    if (!m_chain.Active) {
        // The bytes that can be part of a run are digits and separators with a digit on both sides.
        // A number needs at least 12 such bytes in a row, so 64 bytes at a time are classified and
        // only a row that long is read exactly.
        std::size_t trailing = 0; // such bytes in a row right before pos
        while (pos + 65 <= n) {
            std::uint64_t digits = 0;
            std::uint64_t separators = 0;
            std::uint64_t dashes = 0;
            ClassifyBytes(b + pos, digits, separators, dashes);
            const std::uint64_t digitBefore
                = pos > 0 ? IsDigit(static_cast<unsigned char>(b[pos - 1])) : IsDigit(m_lastByte);
            const std::uint64_t digitAfter = IsDigit(static_cast<unsigned char>(b[pos + 64]));
            const std::uint64_t run
                = digits | (separators & ((digits << 1) | digitBefore) & ((digits >> 1) | (digitAfter << 63)));
            if (trailing > 0 && trailing + static_cast<std::size_t>(std::countr_one(run)) >= kScanMinDigits) {
                // A row that began near the end of the last 64 bytes (fewer than 12 of them) and
                // goes on here: looked at again from its first byte.
                pos -= trailing;
                trailing = 0;
                continue;
            }
            // Every run of 12 or more in these 64 bytes, one after another on the same masks; a run
            // that reaches their end is read on from the block, and the masks then loaded afresh.
            std::uint64_t live = run;
            bool reload = false;
            for (;;) {
                const std::uint64_t run2 = live & (live >> 1);
                const std::uint64_t run4 = run2 & (run2 >> 2);
                const std::uint64_t run12 = run4 & (run4 >> 4) & (run4 >> 8);
                if (run12 == 0)
                    break;
                const int first = std::countr_zero(run12);
                const std::uint64_t after = ~live >> first;
                if (after == 0) {
                    // A run that goes on past these 64 bytes: looked at again from its first
                    // digit, where it most often ends within the next 64; a longer one is read.
                    if (first > 0)
                        pos += static_cast<std::size_t>(first);
                    else
                        pos = ChainAt(block, pos, sink);
                    reload = true;
                    break;
                }
                // A run with too many or too few digits (IDs, timestamps) is passed over without
                // reading it byte by byte.
                const int end = first + std::countr_zero(after);
                const std::uint64_t below = end == 64 ? ~std::uint64_t { 0 } : (std::uint64_t { 1 } << end) - 1;
                const std::uint64_t span = below & ~((std::uint64_t { 1 } << first) - 1);
                const int count = PopCount(digits & span);
                if (count >= static_cast<int>(kScanMinDigits) && count <= static_cast<int>(kScanMaxDigits)
                    && !RunSurelyFails(block, pos, first, end, count, digits & span, separators & span, dashes & span))
                    ChainAt(block, pos + static_cast<std::size_t>(first), sink);
                live &= ~below;
            }
            if (reload) {
                trailing = 0;
                continue;
            }
            trailing = static_cast<std::size_t>(std::countl_one(run));
            pos += 64;
        }
        // The last bytes, and a short row that may go on past them, one run at a time.
        pos -= trailing;
        while (pos < n) {
            const void* digit = nullptr;
            for (std::size_t i = pos; i < n; ++i) {
                if (IsDigit(static_cast<unsigned char>(b[i]))) {
                    digit = b + i;
                    break;
                }
            }
            if (!digit)
                break;
            pos = ChainAt(block, static_cast<std::size_t>(static_cast<const char*>(digit) - b), sink);
        }
    }

    CountLinesTo(m_blockOffset + n);
    m_offset += n;
    if (n > 0)
        m_lastByte = static_cast<unsigned char>(b[n - 1]);
}

void TCardScanner::Finish(const TSink& sink)
{
    if (m_chain.Active) {
        if (m_chain.Digits > kScanMaxDigits)
            m_chain.Active = false;
        else
            EndChain(-1, sink);
    }
}

std::vector<TCardFinding> PlainFindCards(std::string_view text, const TBrandTable& table)
{
    std::vector<TCardFinding> found;
    std::uint64_t line = 1;
    std::size_t lineStart = 0;
    std::size_t counted = 0;
    std::size_t i = 0;
    const auto at
        = [&](std::size_t index) -> int { return index < text.size() ? static_cast<unsigned char>(text[index]) : -1; };
    while (i < text.size()) {
        if (!IsDigit(at(i))) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        unsigned digits = 0;
        char separator = 0;
        bool mixed = false;
        for (;;) {
            if (IsDigit(at(i))) {
                ++digits;
                ++i;
            } else if (IsSeparator(at(i)) && IsDigit(at(i + 1))) {
                mixed = mixed || (separator != 0 && separator != text[i]);
                separator = text[i];
                ++i;
            } else {
                break;
            }
        }
        const std::string_view number = text.substr(start, i - start);
        const TBrand* brand = Judge(table, number, digits, mixed, start > 0 ? at(start - 1) : -1, at(i));
        if (!brand)
            continue;
        for (; counted < start; ++counted) {
            const char c = text[counted];
            if (c == '\n' || (c == '\r' && at(counted + 1) != '\n')) {
                ++line;
                lineStart = counted + 1;
            } else if (c == '\r') {
                lineStart = counted + 1; // the LF that follows ends the line
            }
        }
        TCardFinding finding;
        finding.Offset = start;
        finding.Line = line;
        finding.Column = start - lineStart + 1;
        finding.Brand = brand;
        finding.Text.assign(number);
        for (const char c : number) {
            if (IsDigit(static_cast<unsigned char>(c)))
                finding.Digits += c;
        }
        found.push_back(std::move(finding));
    }
    return found;
}

} // namespace ondrel
