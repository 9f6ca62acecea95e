#include "cards/CardScanner.h"

#include "cards/CardNumber.h"

#include <array>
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

// Bit i of each mask: byte i of the 64 is a digit, or a blank or dash.
inline void ClassifyBytes(const char* p, std::uint64_t& digits, std::uint64_t& separators)
{
#if defined(__SSE2__)
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(-128 + 10));
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i dash = _mm_set1_epi8('-');
    digits = 0;
    separators = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + part * 16));
        const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(bytes, bias), limit);
        const __m128i separator = _mm_or_si128(_mm_cmpeq_epi8(bytes, blank), _mm_cmpeq_epi8(bytes, dash));
        digits |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(digit))) << (part * 16);
        separators |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(separator)))
            << (part * 16);
    }
#else
    digits = 0;
    separators = 0;
    for (int i = 0; i < 64; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        digits |= static_cast<std::uint64_t>(IsDigit(c)) << i;
        separators |= static_cast<std::uint64_t>(IsSeparator(c)) << i;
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

// Luhn's sum, mod 10, of the 12 to 19 digits ending right before end, with at least 16 bytes of the
// block before end. The bytes before the run are read as well and masked off.
inline bool LuhnRightBefore(const char* end, std::size_t count)
{
#if defined(__SSE2__)
    // Lane 15 is the last digit; from the right, every second digit is doubled: lanes 14, 12, ...
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    static constexpr std::array<std::uint8_t, 32> kLanes = [] {
        std::array<std::uint8_t, 32> lanes {};
        for (std::size_t i = 16; i < 32; ++i)
            lanes[i] = 0xFF;
        return lanes;
    }();
    const std::size_t kept = count < 16 ? count : 16;
    // 16 - kept lanes of zeros, then kept lanes of ones.
    const __m128i inRun = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLanes.data() + kept));
    const __m128i digit = _mm_and_si128(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), inRun);
    const __m128i twice = _mm_add_epi8(digit, digit);
    const __m128i doubled
        = _mm_sub_epi8(twice, _mm_and_si128(_mm_cmpgt_epi8(digit, _mm_set1_epi8(4)), _mm_set1_epi8(9)));
    const __m128i evenLanes = _mm_set1_epi16(0x00FF);
    const __m128i mixed = _mm_or_si128(_mm_and_si128(evenLanes, doubled), _mm_andnot_si128(evenLanes, digit));
    const __m128i sums = _mm_sad_epu8(mixed, _mm_setzero_si128());
    unsigned sum = static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    // Digits 17 to 19 from the right: the 17th is not doubled, the 18th is, the 19th is not.
    for (std::size_t i = 16; i < count; ++i) {
        const auto d = static_cast<unsigned>(end[-1 - static_cast<std::ptrdiff_t>(i)] - '0');
        sum += (i & 1) != 0 ? kLuhnDoubled[d] : d;
    }
    return sum % 10 == 0;
#else
    return LuhnValid(std::string_view(end - count, count));
#endif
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

bool TCardScanner::UnbrokenRunFails(std::string_view block, std::size_t start, std::size_t end, bool unbroken) const
{
    // Only a run of digits alone, with 16 bytes of the block before its end, is judged here; any
    // other goes to ChainAt. What this turns away ChainAt would turn away as well: a word byte
    // right before or after it, or a wrong Luhn digit.
    if (!unbroken || end < 16)
        return false;
    const int before = start > 0 ? static_cast<unsigned char>(block[start - 1]) : m_lastByte;
    if ((before >= 0 && IsWordByte(before)) || IsWordByte(static_cast<unsigned char>(block[end])))
        return true;
    return !LuhnRightBefore(block.data() + end, end - start);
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
            ClassifyBytes(b + pos, digits, separators);
            const std::uint64_t digitBefore
                = pos > 0 ? IsDigit(static_cast<unsigned char>(b[pos - 1])) : IsDigit(m_lastByte);
            const std::uint64_t digitAfter = IsDigit(static_cast<unsigned char>(b[pos + 64]));
            const std::uint64_t run
                = digits | (separators & ((digits << 1) | digitBefore) & ((digits >> 1) | (digitAfter << 63)));
            if (trailing > 0 && trailing + static_cast<std::size_t>(std::countr_one(run)) >= kScanMinDigits) {
                pos = ChainAt(block, pos - trailing, sink);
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
                    pos = ChainAt(block, pos + static_cast<std::size_t>(first), sink);
                    reload = true;
                    break;
                }
                // A run with too many or too few digits (IDs, timestamps) is passed over without
                // reading it byte by byte.
                const int end = first + std::countr_zero(after);
                const std::uint64_t below = end == 64 ? ~std::uint64_t { 0 } : (std::uint64_t { 1 } << end) - 1;
                const int count = PopCount(digits & below & ~((std::uint64_t { 1 } << first) - 1));
                if (count >= static_cast<int>(kScanMinDigits) && count <= static_cast<int>(kScanMaxDigits)
                    && !UnbrokenRunFails(block, pos + static_cast<std::size_t>(first),
                        pos + static_cast<std::size_t>(end), (separators & below) >> first == 0))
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
