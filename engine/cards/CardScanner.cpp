#include "cards/CardScanner.h"

#include "cards/CardNumber.h"

#include <atomic>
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

inline bool IsLetter(int c)
{
    return static_cast<unsigned>((c | 0x20) - 'a') < 26U;
}

inline bool IsHex(int c)
{
    return IsDigit(c) || static_cast<unsigned>((c | 0x20) - 'a') < 6U;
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

using scan_detail::TGroup;
using scan_detail::TRunJudge;

constexpr int kEnd = TCardScanner::kEnd;
constexpr int kMore = TCardScanner::kMore;
constexpr unsigned char kNbspLead = 0xC2;
constexpr unsigned char kNbspTrail = 0xA0;
// The parameter bytes of a terminal escape sequence looked through before a number.
constexpr int kMaxEscapeParameters = 16;

// The rules below read a stream through At(offset): a byte, kEnd before its start and past its end,
// kMore past what has been fed. They look at most kMaxEscapeParameters + 3 bytes back and 4 ahead.

// Whether the digit at p is one of the two hex digits of a percent escape, and so in no run. The
// digits after track 1's "%B" are the card number, not an escape.
template<class TSource> int EscapedDigit(const TSource& s, std::int64_t p)
{
    const int before = s.At(p - 1);
    if (before == '%') {
        const int next = s.At(p + 1);
        return next == kMore ? kMore : static_cast<int>(IsHex(next));
    }
    return static_cast<int>(s.At(p - 2) == '%' && IsHex(before) && before != 'B');
}

// Whether a card may begin at p, the first digit of a run, for the bytes before it.
template<class TSource> bool BeforeAllows(const TSource& s, std::int64_t p)
{
    const int c1 = s.At(p - 1);
    if (c1 == kEnd)
        return true;
    if (c1 == '+') // a phone number
        return false;
    if (c1 == '.') // a decimal fraction
        return !IsDigit(s.At(p - 2));
    if (!IsDigit(c1) && !IsLetter(c1))
        return true;
    // Glued to a word, but for the places card numbers really follow a letter or digit.
    const int c2 = s.At(p - 2);
    if (s.At(p - 3) == '%' && IsHex(c2) && IsHex(c1)) // %3D in a link
        return true;
    if (c2 == '%' && c1 == 'B') // track 1
        return true;
    if (c2 == '\\' && (c1 == 'n' || c1 == 't' || c1 == 'r')) // an escape in JSON or C text
        return true;
    if (IsLetter(c1)) { // ESC [ parameters final-letter: coloured terminal output
        for (std::int64_t q = p - 2; q >= p - 2 - kMaxEscapeParameters; --q) {
            const int c = s.At(q);
            if (c == '[')
                return s.At(q - 1) == 0x1B;
            if (!IsDigit(c) && c != ';' && c != ':' && c != '?')
                return false;
        }
    }
    return false;
}

// Whether a card may end right before p, where its run ended, for the bytes from p on.
template<class TSource> int AfterAllows(const TSource& s, std::int64_t p)
{
    const int c = s.At(p);
    if (c == kMore || c == kEnd)
        return c == kMore ? kMore : 1;
    if (c == '.') { // a card number is no integer part
        const int next = s.At(p + 1);
        return next == kMore ? kMore : static_cast<int>(!IsDigit(next));
    }
    if (c == 'D') { // EMV track 2 equivalent data: the number, 'D', the expiry date
        for (std::int64_t k = 1; k <= 4; ++k) {
            const int next = s.At(p + k);
            if (next == kMore || !IsDigit(next))
                return next == kMore ? kMore : 0;
        }
        return 1;
    }
    return static_cast<int>(!IsDigit(c) && !IsLetter(c));
}

// The length of the separator at p that joins the digit before it to a digit after it: 1, 2 for a
// no-break space, 0 when there is none.
template<class TSource> int JoinAt(const TSource& s, std::int64_t p)
{
    const int c = s.At(p);
    if (c == ' ' || c == '-') {
        const int next = s.At(p + 1);
        return next == kMore ? kMore : (IsDigit(next) ? 1 : 0);
    }
    if (c != kNbspLead)
        return 0;
    const int trail = s.At(p + 1);
    if (trail != kNbspTrail)
        return trail == kMore ? kMore : 0;
    const int next = s.At(p + 2);
    return next == kMore ? kMore : (IsDigit(next) ? 2 : 0);
}

char SeparatorKind(int firstByte)
{
    return firstByte == kNbspLead ? 'n' : static_cast<char>(firstByte);
}

void AddDigit(TGroup& group, int c)
{
    if (group.Length < kScanMaxDigits)
        group.Digits[group.Length] = static_cast<char>(c);
    if (group.Length <= kScanMaxDigits)
        ++group.Length;
}

// One step of reading byte by byte at pos, inside a run or outside one. Returns false, having
// changed nothing, when the step needs bytes not fed yet. A digit after a run digit or after a
// joining separator is never part of an escape, so only a run's first digit is looked at for one.
template<class TSource>
bool StepOnce(const TSource& s, std::uint64_t& pos, bool& inRun, TGroup& group, TRunJudge& judge)
{
    const auto p = static_cast<std::int64_t>(pos);
    const int c = s.At(p);
    if (c == kMore)
        return false;
    if (!inRun) {
        if (!IsDigit(c)) {
            ++pos;
            return true;
        }
        const int escaped = EscapedDigit(s, p);
        if (escaped == kMore)
            return false;
        if (escaped == 0) {
            judge.Begin(BeforeAllows(s, p));
            group = TGroup {};
            group.Offset = pos;
            AddDigit(group, c);
            inRun = true;
        }
        ++pos;
        return true;
    }
    if (IsDigit(c)) {
        AddDigit(group, c);
        ++pos;
        return true;
    }
    const int join = JoinAt(s, p);
    if (join == kMore)
        return false;
    if (join > 0) {
        judge.Add(group);
        group = TGroup {};
        group.Offset = pos + static_cast<std::uint64_t>(join);
        group.Separator = SeparatorKind(c);
        pos += static_cast<std::uint64_t>(join);
        return true;
    }
    const int after = AfterAllows(s, p);
    if (after == kMore)
        return false;
    inRun = false;
    judge.End(group, after != 0); // the byte at pos is read again, outside the run
    return true;
}

// The stretches a card may take from a group on, as counts of groups, longest first: the group
// alone, or the printed layouts. lengths[0..4]: the digits of that group and the next four (0 where
// there is none); kinds[i]: the separator before group i.
[[gnu::always_inline]] inline int CardShapes(const std::uint32_t* lengths, const char* kinds, int* shapes)
{
    int count = 0;
    if (lengths[0] >= kScanMinDigits && lengths[0] <= kScanMaxDigits) {
        shapes[count++] = 1;
    } else if (lengths[0] == 4) {
        if (lengths[1] == 4 && lengths[2] == 4 && kinds[2] == kinds[1]) {
            if (lengths[3] == 4 && kinds[3] == kinds[1] && lengths[4] >= 1 && lengths[4] <= 3 && kinds[4] == kinds[1])
                shapes[count++] = 5;
            if (lengths[3] >= 1 && lengths[3] <= 4 && kinds[3] == kinds[1])
                shapes[count++] = 4;
            shapes[count++] = 3;
        } else if (lengths[1] == 6 && (lengths[2] == 4 || lengths[2] == 5) && kinds[2] == kinds[1]) {
            shapes[count++] = 3;
        }
    }
    return count;
}

// A stretch's text and digits, built where a card is judged: at most kScanMaxDigits digits and a
// separator of up to two bytes between each two, so no allocation is needed.
struct TStretch
{
    char Text[kScanMaxDigits * 3] = {};
    char Digits[kScanMaxDigits] = {};
    std::size_t TextSize = 0;
    std::size_t DigitCount = 0;

    // False, with nothing added, when the group would take it past kScanMaxDigits digits.
    bool Append(const TGroup& group, bool first)
    {
        if (DigitCount + group.Length > kScanMaxDigits)
            return false;
        if (!first) {
            if (group.Separator == 'n') {
                Text[TextSize++] = static_cast<char>(kNbspLead);
                Text[TextSize++] = static_cast<char>(kNbspTrail);
            } else {
                Text[TextSize++] = group.Separator;
            }
        }
        std::memcpy(Text + TextSize, group.Digits, group.Length);
        std::memcpy(Digits + DigitCount, group.Digits, group.Length);
        TextSize += group.Length;
        DigitCount += group.Length;
        return true;
    }
    std::string_view TextView() const { return { Text, TextSize }; }
    std::string_view DigitView() const { return { Digits, DigitCount }; }
};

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

// Bit i is set where byte i of the 64 is a UTF-8 continuation byte (10xxxxxx). Plain ASCII, the
// common case, costs one test of the bytes' top bits.
inline std::uint64_t ContinuationBytes(const char* p)
{
#if defined(__SSE2__)
    __m128i parts[4];
    for (int part = 0; part < 4; ++part)
        parts[part] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + part * 16));
    const __m128i any = _mm_or_si128(_mm_or_si128(parts[0], parts[1]), _mm_or_si128(parts[2], parts[3]));
    if (_mm_movemask_epi8(any) == 0)
        return 0;
    std::uint64_t continuations = 0;
    for (int part = 0; part < 4; ++part) {
        // The top bit set and the next one clear: adding a byte to itself moves bit 6 to the top.
        const auto top = static_cast<std::uint16_t>(_mm_movemask_epi8(parts[part]));
        const auto next = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_add_epi8(parts[part], parts[part])));
        continuations |= static_cast<std::uint64_t>(top & ~next & 0xFFFFU) << (part * 16);
    }
    return continuations;
#else
    std::uint64_t continuations = 0;
    for (int i = 0; i < 64; ++i)
        continuations |= static_cast<std::uint64_t>((static_cast<unsigned char>(p[i]) & 0xC0U) == 0x80U) << i;
    return continuations;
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

// Whether a card of count digits may begin with the four at p, by the brands' heads and lengths.
inline bool UnbrokenHeadMayBeCard(const TBrandTable& table, const char* p, int count)
{
    const auto head
        = static_cast<std::uint32_t>((p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0'));
    return (table.LengthsByHead(head) >> (count - static_cast<int>(kScanMinDigits)) & 1U) != 0;
}

// Whether a card may lie in the digits the mask marks (count of them, 12 to 19) by the brands'
// heads and lengths and by Luhn.
[[gnu::always_inline]] inline bool MayBeCard(
    const TBrandTable& table, const char* bytes, std::uint64_t digits, int count)
{
    std::uint32_t head = 0;
    const int first = std::countr_zero(digits);
    if (((digits >> first) & 0xF) == 0xF) { // the first four digits side by side, as they mostly are
        const char* at = bytes + first;
        head = static_cast<std::uint32_t>(
            (at[0] - '0') * 1000 + (at[1] - '0') * 100 + (at[2] - '0') * 10 + (at[3] - '0'));
    } else {
        std::uint64_t rest = digits;
        for (int i = 0; i < 4; ++i, rest &= rest - 1)
            head = head * 10 + static_cast<std::uint32_t>(bytes[std::countr_zero(rest)] - '0');
    }
    if ((table.LengthsByHead(head) >> (count - static_cast<int>(kScanMinDigits)) & 1U) == 0)
        return false;
    return LuhnOfMarked(bytes, digits);
}

// Bits from..to-1, from < to <= 64.
inline std::uint64_t Bits(int from, int to)
{
    return (~std::uint64_t { 0 } >> (64 - (to - from))) << from;
}

// Bit i of each mask: byte i of the 64 is a digit; a blank or a dash; not ASCII.
inline void ClassifyBytes(const char* p, std::uint64_t& digits, std::uint64_t& singles, std::uint64_t& high)
{
    digits = 0;
    singles = 0;
    high = 0;
#if defined(__SSE2__)
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(-128 + 10));
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i dash = _mm_set1_epi8('-');
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + part * 16));
        const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(bytes, bias), limit);
        const __m128i single = _mm_or_si128(_mm_cmpeq_epi8(bytes, blank), _mm_cmpeq_epi8(bytes, dash));
        digits |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(digit))) << (part * 16);
        singles |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(single))) << (part * 16);
        high |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(bytes))) << (part * 16);
    }
#else
    for (int i = 0; i < 64; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        digits |= static_cast<std::uint64_t>(IsDigit(c)) << i;
        singles |= static_cast<std::uint64_t>(c == ' ' || c == '-') << i;
        high |= static_cast<std::uint64_t>(c >= 0x80) << i;
    }
#endif
}

// Bit i of each mask: byte i of the 64 (of those high marks) is 0xC2; 0xA0.
inline void ClassifyNoBreakSpaces(const char* p, std::uint64_t high, std::uint64_t& leads, std::uint64_t& trails)
{
    leads = 0;
    trails = 0;
    for (; high != 0; high &= high - 1) {
        const int at = std::countr_zero(high);
        const auto c = static_cast<unsigned char>(p[at]);
        leads |= static_cast<std::uint64_t>(c == kNbspLead) << at;
        trails |= static_cast<std::uint64_t>(c == kNbspTrail) << at;
    }
}

// The byte classes for the 64-byte path, 16 bytes at a time (the x86-64 baseline).
struct TClassify16
{
    static void Bytes(const char* p, std::uint64_t& digits, std::uint64_t& singles, std::uint64_t& high)
    {
        ClassifyBytes(p, digits, singles, high);
    }
    static void LineEnds(const char* p, std::uint64_t& lf, std::uint64_t& cr) { ClassifyLineEnds(p, lf, cr); }
};

#if defined(__x86_64__) && defined(__GNUC__)
#define ONDREL_SCAN_AVX2 1
// The same classes 32 bytes at a time, where the processor has AVX2: only ever called from the
// functions compiled for it, which the scanner picks at run time.
struct TClassify32
{
    [[gnu::target("avx2")]] static inline std::uint64_t Mask(__m256i bytes)
    {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes)));
    }
    [[gnu::target("avx2")]] static inline void Bytes(
        const char* p, std::uint64_t& digits, std::uint64_t& singles, std::uint64_t& high)
    {
        const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80 - '0'));
        const __m256i limit = _mm256_set1_epi8(static_cast<char>(-128 + 10));
        const __m256i blank = _mm256_set1_epi8(' ');
        const __m256i dash = _mm256_set1_epi8('-');
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i upper = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        digits = Mask(_mm256_cmpgt_epi8(limit, _mm256_add_epi8(low, bias)))
            | Mask(_mm256_cmpgt_epi8(limit, _mm256_add_epi8(upper, bias))) << 32;
        singles = Mask(_mm256_or_si256(_mm256_cmpeq_epi8(low, blank), _mm256_cmpeq_epi8(low, dash)))
            | Mask(_mm256_or_si256(_mm256_cmpeq_epi8(upper, blank), _mm256_cmpeq_epi8(upper, dash))) << 32;
        high = Mask(low) | Mask(upper) << 32;
    }
    [[gnu::target("avx2")]] static inline void LineEnds(const char* p, std::uint64_t& lf, std::uint64_t& cr)
    {
        const __m256i lfByte = _mm256_set1_epi8('\n');
        const __m256i crByte = _mm256_set1_epi8('\r');
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i upper = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        lf = Mask(_mm256_cmpeq_epi8(low, lfByte)) | Mask(_mm256_cmpeq_epi8(upper, lfByte)) << 32;
        cr = Mask(_mm256_cmpeq_epi8(low, crByte)) | Mask(_mm256_cmpeq_epi8(upper, crByte)) << 32;
    }
};

bool WideVectorsAvailable()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")
        && __builtin_cpu_supports("popcnt");
}

std::atomic<bool>& WideVectors()
{
    static std::atomic<bool> wide { WideVectorsAvailable() };
    return wide;
}
#endif

// The whole text at once, for the plain reading.
struct TTextSource
{
    std::string_view Text;
    int At(std::int64_t offset) const
    {
        return offset < 0 || static_cast<std::uint64_t>(offset) >= Text.size()
            ? kEnd
            : static_cast<unsigned char>(Text[static_cast<std::size_t>(offset)]);
    }
};

} // namespace

namespace scan_detail {

void TRunJudge::Begin(bool beforeAllows)
{
    m_groups.clear();
    m_cursor = 0;
    m_dropped = 0;
    m_digits = 0;
    m_kind = 0;
    m_mixed = false;
    m_found = false;
    m_beforeAllows = beforeAllows;
    m_afterAllows = true;
}

void TRunJudge::Add(const TGroup& group)
{
    m_digits = std::min<std::uint32_t>(m_digits + group.Length, kScanMaxDigits + 1);
    if (group.Separator != 0) {
        m_mixed = m_mixed || (m_kind != 0 && m_kind != group.Separator);
        m_kind = group.Separator;
    }
    m_groups.push_back(group);
    Decide(false);
}

void TRunJudge::End(const TGroup& last, bool afterAllows)
{
    m_afterAllows = afterAllows;
    m_digits = std::min<std::uint32_t>(m_digits + last.Length, kScanMaxDigits + 1);
    if (last.Separator != 0)
        m_mixed = m_mixed || (m_kind != 0 && m_kind != last.Separator);
    m_groups.push_back(last);
    Decide(true);
    // Only a run where no well-formed card was found counts as a whole, in any grouping.
    if (WholeRunOpen() && m_digits >= kScanMinDigits && !m_mixed && m_beforeAllows && m_afterAllows) {
        TStretch stretch;
        bool fits = true;
        for (std::size_t i = 0; fits && i < m_groups.size(); ++i)
            fits = stretch.Append(m_groups[i], i == 0);
        const TBrand* brand = fits ? CardBrandIfValid(stretch.DigitView(), m_table) : nullptr;
        if (brand)
            m_emit(m_context, m_groups[0].Offset, stretch.TextView(), stretch.DigitView(), brand);
    }
    m_groups.clear();
}

void TRunJudge::Step(std::size_t groups)
{
    m_cursor += groups;
    if (!WholeRunOpen()) {
        m_groups.erase(m_groups.begin(), m_groups.begin() + static_cast<std::ptrdiff_t>(m_cursor));
        m_dropped += m_cursor;
        m_cursor = 0;
    }
}

void TRunJudge::Decide(bool ended)
{
    while (m_cursor < m_groups.size()) {
        const std::uint32_t length = m_groups[m_cursor].Length;
        if (length != 4 && (length < kScanMinDigits || length > kScanMaxDigits)) {
            Step(1);
            continue;
        }
        // A layout may take the next four groups, and its last may end the run.
        if (length == 4 && !ended && m_groups.size() - m_cursor < 5)
            break;
        const std::size_t taken = BestAt(m_cursor, ended);
        m_found = m_found || taken > 0;
        Step(taken > 0 ? taken : 1);
    }
}

std::size_t TRunJudge::BestAt(std::size_t index, bool ended)
{
    std::uint32_t lengths[5] = {};
    char kinds[5] = {};
    for (std::size_t j = 0; j < 5 && index + j < m_groups.size(); ++j) {
        lengths[j] = m_groups[index + j].Length;
        kinds[j] = m_groups[index + j].Separator;
    }
    int shapes[3];
    const int count = CardShapes(lengths, kinds, shapes);
    for (int i = 0; i < count; ++i) {
        const auto taken = static_cast<std::size_t>(shapes[i]);
        if (m_dropped + index == 0 && !m_beforeAllows)
            return 0;
        if (ended && index + taken == m_groups.size() && !m_afterAllows)
            continue;
        TStretch stretch;
        bool fits = true;
        for (std::size_t j = 0; fits && j < taken; ++j)
            fits = stretch.Append(m_groups[index + j], j == 0);
        const TBrand* brand = fits ? CardBrandIfValid(stretch.DigitView(), m_table) : nullptr;
        if (brand) {
            m_emit(m_context, m_groups[index].Offset, stretch.TextView(), stretch.DigitView(), brand);
            return taken;
        }
    }
    return 0;
}

std::uint64_t TRunJudge::Earliest(const TGroup& current, std::uint64_t position) const
{
    if (!m_found && m_digits + current.Length <= kScanMaxDigits)
        return m_groups.empty() ? current.Offset : m_groups[0].Offset;
    if (m_cursor < m_groups.size())
        return m_groups[m_cursor].Offset;
    // A group too long for any card: nothing in it can begin one.
    return current.Length > kScanMaxDigits ? position : current.Offset;
}

} // namespace scan_detail

namespace scan_detail {

bool UseWideVectors(bool wanted)
{
#if defined(ONDREL_SCAN_AVX2)
    const bool able = WideVectorsAvailable();
    WideVectors().store(wanted && able, std::memory_order_relaxed);
    return wanted && able;
#else
    (void)wanted;
    return false;
#endif
}

} // namespace scan_detail

const TBrand* CardBrandIfValid(std::string_view digits, const TBrandTable& table)
{
    // Luhn first: it turns away nine in ten runs for less than the brand table's search costs.
    if (digits.size() < kScanMinDigits || digits.size() > kScanMaxDigits || !LuhnValid(digits))
        return nullptr;
    const TBrand* brand = table.BrandOfDigits(digits);
    return brand && brand->AllowsLength(digits.size()) ? brand : nullptr;
}

TCardScanner::TCardScanner(bool countLines, const TBrandTable& table)
    : m_countLines(countLines), m_table(table), m_judge(table, &TCardScanner::Emit, this)
{ }

void TCardScanner::RestartLines()
{
    m_countedTo = m_offset;
    m_lineEnds = 0;
    m_lineStart = m_offset;
    m_lineContinuations = 0;
}

template<class TClassify> inline void TCardScanner::CountLinesWith(std::uint64_t offset)
{
    const char* p = m_block.data() + (m_countedTo - m_blockOffset);
    std::size_t size = static_cast<std::size_t>(offset - m_countedTo);
    std::uint64_t at = m_countedTo;
    // A CR LF is one line end: every LF and every CR count, less each CR directly before a LF.
    while (size >= 64) {
        std::uint64_t lf = 0;
        std::uint64_t cr = 0;
        TClassify::LineEnds(p, lf, cr);
        const std::uint64_t ends = lf | cr;
        std::uint64_t continuations = ContinuationBytes(p);
        if (ends != 0) {
            const std::uint64_t pairs = (cr & (lf >> 1)) | (m_lastWasCr ? (lf & 1) : 0);
            m_lineEnds += static_cast<std::uint64_t>(CountBits(ends) - CountBits(pairs));
            m_lineStart = at + 64 - static_cast<std::uint64_t>(std::countl_zero(ends));
            // Only those after the last line end are on the open line.
            const int after = 64 - std::countl_zero(ends);
            continuations = after < 64 ? continuations >> after : 0;
            m_lineContinuations = 0;
        }
        if (continuations != 0)
            m_lineContinuations += static_cast<std::uint64_t>(std::popcount(continuations));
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
            m_lineContinuations = 0;
        } else if (c == '\r') {
            ++m_lineEnds;
            m_lineStart = at + 1;
            m_lineContinuations = 0;
        } else if ((static_cast<unsigned char>(c) & 0xC0U) == 0x80U) {
            ++m_lineContinuations;
        }
        m_lastWasCr = c == '\r';
    }
    m_countedTo = offset;
}

std::uint64_t TCardScanner::ContinuationsBefore(std::uint64_t offset, std::string_view text) const
{
    // The count may have run past the number's start already, at the end of the block before: the
    // number's own bytes (a no-break space) and the few read after it are taken off again.
    std::uint64_t continuations = m_lineContinuations;
    for (std::uint64_t at = offset; at < m_countedTo; ++at) {
        const std::uint64_t i = at - offset;
        const int c = i < text.size() ? static_cast<unsigned char>(text[static_cast<std::size_t>(i)])
                                      : At(static_cast<std::int64_t>(at));
        if (c >= 0 && (static_cast<unsigned>(c) & 0xC0U) == 0x80U && continuations > 0)
            --continuations;
    }
    return continuations;
}

void TCardScanner::CountLinesTo(std::uint64_t offset)
{
    if (!m_countLines || offset <= m_countedTo)
        return;
#if defined(ONDREL_SCAN_AVX2)
    if (WideVectors().load(std::memory_order_relaxed)) {
        CountLinesWide(offset);
        return;
    }
#endif
    CountLinesWith<TClassify16>(offset);
}

#if defined(ONDREL_SCAN_AVX2)
// Everything it calls is compiled into it, for AVX2.
[[gnu::target("avx2,bmi,bmi2,popcnt"), gnu::flatten]] void TCardScanner::CountLinesWide(std::uint64_t offset)
{
    CountLinesWith<TClassify32>(offset);
}
#else
void TCardScanner::CountLinesWide(std::uint64_t offset)
{
    CountLinesWith<TClassify16>(offset);
}
#endif

int TCardScanner::At(std::int64_t offset) const
{
    if (offset < 0)
        return kEnd;
    const auto at = static_cast<std::uint64_t>(offset);
    if (at >= m_blockOffset) {
        if (at < m_blockOffset + m_block.size())
            return static_cast<unsigned char>(m_block[static_cast<std::size_t>(at - m_blockOffset)]);
        return m_finished ? kEnd : kMore;
    }
    const std::uint64_t back = m_blockOffset - at;
    // Further back than kept is before the stream's start: the rules never look that far.
    return back > m_tailSize ? kEnd : static_cast<unsigned char>(m_tail[m_tailSize - back]);
}

std::uint64_t TCardScanner::Settled() const
{
    return m_inRun ? m_judge.Earliest(m_group, m_pos) : m_pos;
}

void TCardScanner::Emit(
    void* context, std::uint64_t offset, std::string_view text, std::string_view digits, const TBrand* brand)
{
    static_cast<TCardScanner*>(context)->Report(offset, text, digits, brand);
}

void TCardScanner::Report(std::uint64_t offset, std::string_view text, std::string_view digits, const TBrand* brand)
{
    // One finding is filled again each time: its strings keep their room, so none is allocated.
    TCardFinding& finding = m_finding;
    finding.Offset = offset;
    if (m_countLines) {
        // A number holds no line end, nor do the bytes after it that were waited for, so counting
        // up to where it begins is enough even when it began in an earlier block.
        CountLinesTo(offset);
        finding.Line = m_lineEnds + 1;
        finding.Column = offset - m_lineStart + 1;
        finding.CharColumn = finding.Column - ContinuationsBefore(offset, text);
    }
    finding.Brand = brand;
    finding.Text.assign(text);
    finding.Digits.assign(digits);
    (*m_sink)(finding);
}

bool TCardScanner::RowHoldsNoCard(
    const char* window, int first, int end, std::uint64_t digits, std::uint64_t joins) const
{
    // The bytes before the row: from the window where it has them.
    const auto start
        = static_cast<std::int64_t>(m_blockOffset + static_cast<std::uint64_t>(window - m_block.data())) + first;
    const auto before = [&](int back) {
        return first >= back ? static_cast<int>(static_cast<unsigned char>(window[first - back])) : At(start - back);
    };
    const int c1 = before(1);
    const int c2 = before(2);
    // A percent escape may take the row's first digits and so change its groups: read it plainly.
    if (c1 == '%' || c2 == '%')
        return false;
    // What surely keeps a card from the row's first or last digit, as BeforeAllows and AfterAllows
    // read it; the few places where a letter may stand before a card go to the judge.
    const bool glued = IsLetter(c1)
        && !(c2 == '\\' || c2 == '[' || c2 == ';' || c2 == ':' || c2 == '?' || IsDigit(c2) || before(3) == '%');
    const bool beforeFails = glued || c1 == '+' || (c1 == '.' && IsDigit(c2));
    const auto last = static_cast<unsigned char>(window[end]);
    const bool afterFails
        = (IsLetter(last) && last != 'D') || (last == '.' && IsDigit(static_cast<unsigned char>(window[end + 1])));
    const int total = joins == 0 ? end - first : PopCount(digits);
    if (joins == 0) // one group: an unbroken number or none
        return beforeFails || afterFails || total > static_cast<int>(kScanMaxDigits)
            || !MayBeCard(m_table, window, digits, total);
    return GroupsHoldNoCard(window, digits, total, beforeFails, afterFails);
}

bool TCardScanner::GroupsHoldNoCard(
    const char* window, std::uint64_t digits, int total, bool beforeFails, bool afterFails) const
{
    // Most such rows (dates and times, counts a blank apart) have no group that could begin a card:
    // none of 12 digits or more, and no four digits with four more after one separator.
    const std::uint64_t two = digits & (digits >> 1);
    const std::uint64_t four = two & (two >> 2);
    const std::uint64_t long12 = four & (four >> 4) & (four >> 8);
    const std::uint64_t exactlyFour = four & ~(digits << 1) & ~(digits >> 4);
    const std::uint64_t printed = exactlyFour & ((four >> 5) | (four >> 6));
    const bool wholeMay = total >= static_cast<int>(kScanMinDigits) && total <= static_cast<int>(kScanMaxDigits)
        && !beforeFails && !afterFails;
    if (!wholeMay && long12 == 0 && printed == 0)
        return true;
    // Every stretch a card may take in the row, judged on the masks; CardShapes is the judge's own.
    constexpr int kMostGroups = 32;
    // Filled as far as the groups go, and four past them with none.
    std::uint32_t lengths[kMostGroups + 4];
    char kinds[kMostGroups + 4];
    std::uint64_t masks[kMostGroups];
    int groups = 0;
    bool mixed = false;
    for (std::uint64_t rest = digits; rest != 0 && groups < kMostGroups; ++groups) {
        const int from = std::countr_zero(rest);
        const int length = std::countr_one(digits >> from);
        masks[groups] = Bits(from, from + length);
        lengths[groups] = static_cast<std::uint32_t>(length);
        kinds[groups] = 0;
        if (groups > 0) {
            kinds[groups] = SeparatorKind(static_cast<unsigned char>(window[from - 1]) == kNbspTrail
                    ? kNbspLead
                    : static_cast<unsigned char>(window[from - 1]));
            mixed = mixed || (groups > 1 && kinds[groups] != kinds[1]);
        }
        rest &= ~masks[groups];
    }
    // Four plain stores: a loop here becomes two calls of memset.
    lengths[groups] = lengths[groups + 1] = lengths[groups + 2] = lengths[groups + 3] = 0;
    kinds[groups] = kinds[groups + 1] = kinds[groups + 2] = kinds[groups + 3] = 0;
    const bool whole = total >= static_cast<int>(kScanMinDigits) && total <= static_cast<int>(kScanMaxDigits) && !mixed
        && !beforeFails && !afterFails;
    if (whole && MayBeCard(m_table, window, digits, total))
        return false;
    for (int g = 0; g < groups; ++g) {
        if (g == 0 && beforeFails)
            continue;
        int shapes[3];
        const int count = CardShapes(lengths + g, kinds + g, shapes);
        for (int i = 0; i < count; ++i) {
            if (g + shapes[i] == groups && (afterFails || (g == 0 && whole)))
                continue; // cannot end there, or the whole row, looked at above
            std::uint64_t mask = 0;
            int length = 0;
            for (int j = 0; j < shapes[i]; ++j) {
                mask |= masks[g + j];
                length += static_cast<int>(lengths[g + j]);
            }
            if (MayBeCard(m_table, window, mask, length))
                return false;
        }
    }
    return true;
}

template<class TClassify> inline void TCardScanner::SkimWith()
{
    const char* b = m_block.data();
    const std::size_t n = m_block.size();
    std::size_t pos = static_cast<std::size_t>(m_pos - m_blockOffset);
    // The bytes that can be part of a run are digits and separators joining two digits. A card
    // needs 12 digits in a row of them, so 64 bytes at a time are classified and only a row that
    // long is looked at; a row that may hold one is read byte by byte from its first digit.
    std::size_t trailing = 0; // such bytes in a row right before pos
    while (pos + 66 <= n) {
        std::uint64_t digits = 0;
        std::uint64_t singles = 0;
        std::uint64_t high = 0;
        TClassify::Bytes(b + pos, digits, singles, high);
        const auto here = static_cast<std::int64_t>(m_blockOffset + pos);
        const int before1 = pos > 0 ? static_cast<unsigned char>(b[pos - 1]) : At(here - 1);
        const int next0 = static_cast<unsigned char>(b[pos + 64]);
        const std::uint64_t digitBefore = IsDigit(before1) ? 1 : 0;
        const std::uint64_t digitPrev = (digits << 1) | digitBefore;
        const std::uint64_t digitNext = (digits >> 1) | (static_cast<std::uint64_t>(IsDigit(next0)) << 63);
        std::uint64_t joinLeads = 0;
        std::uint64_t joinTrails = 0;
        if (high != 0) { // no-break spaces are rare: their masks only where bytes are not ASCII
            std::uint64_t leads = 0;
            std::uint64_t trails = 0;
            ClassifyNoBreakSpaces(b + pos, high, leads, trails);
            const int next1 = static_cast<unsigned char>(b[pos + 65]);
            const std::uint64_t digitNext2 = (digits >> 2) | (static_cast<std::uint64_t>(IsDigit(next0)) << 62)
                | (static_cast<std::uint64_t>(IsDigit(next1)) << 63);
            const std::uint64_t trailNext = (trails >> 1) | (static_cast<std::uint64_t>(next0 == kNbspTrail) << 63);
            joinLeads = leads & digitPrev & trailNext & digitNext2;
            joinTrails = joinLeads << 1;
            if ((trails & 1) != 0 && (digits & 2) != 0 && before1 == kNbspLead && IsDigit(At(here - 2)))
                joinTrails |= 1;
        }
        const std::uint64_t joins = (singles & digitPrev & digitNext) | joinLeads | joinTrails;
        const std::uint64_t run = digits | joins;
        if (trailing > 0 && trailing + static_cast<std::size_t>(std::countr_one(run)) >= kScanMinDigits) {
            // A row that began near the end of the last 64 bytes goes on here: looked at again from
            // its first byte.
            pos -= trailing;
            trailing = 0;
            continue;
        }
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
                // A row that goes on past these 64 bytes: looked at again from its first byte,
                // where it most often ends within the next 64; a longer one is read byte by byte.
                if (first > 0) {
                    pos += static_cast<std::size_t>(first);
                    reload = true;
                    break;
                }
                m_pos = m_blockOffset + pos;
                return;
            }
            // Rows with too few digits (dates, times, addresses) or with no stretch that could be
            // a card are passed over without reading them byte by byte.
            const int end = first + std::countr_zero(after);
            const std::uint64_t span = Bits(first, end);
            // A row without separators is all digits: no count of bits needed.
            const bool oneGroup = (joins & span) == 0;
            const int count = oneGroup ? end - first : PopCount(digits & span);
            if (oneGroup && count >= static_cast<int>(kScanMinDigits) && count <= static_cast<int>(kScanMaxDigits)
                && first >= 2 && b[pos + first - 1] != '%' && b[pos + first - 2] != '%'
                && !UnbrokenHeadMayBeCard(m_table, b + pos + first, count)) {
                // Most long numbers (timestamps, ids) begin as no card of their length does: turned
                // away here, before the neighbours and Luhn are looked at.
                live &= ~span;
                continue;
            }
            // A number two digits too long may still hold one after a percent escape (%204111...):
            // RowHoldsNoCard looks at what comes before it.
            if (count >= static_cast<int>(kScanMinDigits)
                && (!oneGroup || count <= static_cast<int>(kScanMaxDigits) + 2)
                && !RowHoldsNoCard(b + pos, first, end, digits & span, joins & span)) {
                m_pos = m_blockOffset + pos + static_cast<std::size_t>(first);
                return;
            }
            live &= ~span;
        }
        if (reload) {
            trailing = 0;
            continue;
        }
        trailing = static_cast<std::size_t>(std::countl_one(run));
        pos += 64;
    }
    m_pos = m_blockOffset + pos - trailing;
}

void TCardScanner::Skim()
{
#if defined(ONDREL_SCAN_AVX2)
    if (WideVectors().load(std::memory_order_relaxed)) {
        SkimWide();
        return;
    }
#endif
    SkimWith<TClassify16>();
}

#if defined(ONDREL_SCAN_AVX2)
// Everything it calls is compiled into it, for AVX2.
[[gnu::target("avx2,bmi,bmi2,popcnt"), gnu::flatten]] void TCardScanner::SkimWide()
{
    SkimWith<TClassify32>();
}
#else
void TCardScanner::SkimWide()
{
    SkimWith<TClassify16>();
}
#endif

void TCardScanner::SkipGroups()
{
    // Far into a long run (a table of small numbers), group after group goes by that no card can
    // begin with; they are read here without the judge until one may begin a card or the run ends.
    const char* b = m_block.data();
    const std::size_t n = m_block.size();
    auto at = static_cast<std::size_t>(m_pos - m_blockOffset);
    for (;;) {
        while (at < n && IsDigit(static_cast<unsigned char>(b[at]))) {
            AddDigit(m_group, static_cast<unsigned char>(b[at]));
            ++at;
        }
        if (at + 2 >= n)
            break;
        const auto c = static_cast<unsigned char>(b[at]);
        const auto next = static_cast<unsigned char>(b[at + 1]);
        std::size_t join = 0;
        if (c == ' ' || c == '-')
            join = IsDigit(next) ? 1 : 0;
        else if (c == kNbspLead && next == kNbspTrail)
            join = IsDigit(static_cast<unsigned char>(b[at + 2])) ? 2 : 0;
        const std::uint32_t length = m_group.Length;
        if (join == 0 || length == 4 || (length >= kScanMinDigits && length <= kScanMaxDigits))
            break;
        m_judge.Skip();
        m_group = TGroup {};
        m_group.Offset = m_blockOffset + at + join;
        m_group.Separator = SeparatorKind(c);
        at += join;
    }
    m_pos = m_blockOffset + at;
}

void TCardScanner::Run(const TSink& sink)
{
    m_sink = &sink;
    m_judge.Rebind(this);
    for (;;) {
        if (!m_inRun) {
            if (m_pos >= m_offset)
                return;
            // Where no run is being read and none goes on, the 64-byte path takes over.
            if (m_pos >= m_blockOffset && m_pos + 66 <= m_blockOffset + m_block.size()) {
                const auto c = static_cast<unsigned char>(m_block[static_cast<std::size_t>(m_pos - m_blockOffset)]);
                if (!IsDigit(c) && c != ' ' && c != '-' && c != kNbspLead && c != kNbspTrail)
                    Skim();
            }
        }
        if (m_inRun && m_group.Length > kScanMaxDigits && m_pos >= m_blockOffset) {
            // The digits of a group too long for any card change nothing: passed over.
            const std::size_t n = m_block.size();
            auto at = static_cast<std::size_t>(m_pos - m_blockOffset);
            while (at < n && IsDigit(static_cast<unsigned char>(m_block[at])))
                ++at;
            m_pos = m_blockOffset + at;
        }
        if (m_inRun && m_judge.Quiet() && m_pos >= m_blockOffset)
            SkipGroups();
        if (!StepOnce(*this, m_pos, m_inRun, m_group, m_judge))
            return;
    }
}

void TCardScanner::Feed(std::string_view block, const TSink& sink)
{
    m_block = block;
    m_blockOffset = m_offset;
    m_offset += block.size();
    Run(sink);
    CountLinesTo(m_offset);
    // Keep the last bytes for the rules that look back across the block's edge.
    if (block.size() >= kTail) {
        std::memcpy(m_tail, block.data() + block.size() - kTail, kTail);
        m_tailSize = kTail;
    } else {
        const std::size_t keep = std::min(m_tailSize, kTail - block.size());
        std::memmove(m_tail, m_tail + m_tailSize - keep, keep);
        std::memcpy(m_tail + keep, block.data(), block.size());
        m_tailSize = keep + block.size();
    }
    // The caller's block is gone after this: what follows reads the kept bytes only.
    m_block = std::string_view();
    m_blockOffset = m_offset;
}

void TCardScanner::Finish(const TSink& sink)
{
    m_finished = true;
    Run(sink);
}

std::vector<TCardFinding> PlainFindCards(std::string_view text, const TBrandTable& table)
{
    struct TContext
    {
        std::string_view Text;
        std::vector<TCardFinding> Found;
        std::uint64_t Line = 1;
        std::size_t LineStart = 0;
        std::size_t Counted = 0;
        std::uint64_t Continuations = 0; // on the line, before Counted
    } context { text, {}, 1, 0, 0, 0 };
    const auto emit
        = [](void* data, std::uint64_t offset, std::string_view number, std::string_view digits, const TBrand* brand) {
              auto& c = *static_cast<TContext*>(data);
              const auto start = static_cast<std::size_t>(offset);
              for (; c.Counted < start; ++c.Counted) {
                  const char ch = c.Text[c.Counted];
                  const bool crlf = ch == '\r' && c.Counted + 1 < c.Text.size() && c.Text[c.Counted + 1] == '\n';
                  if (ch == '\n' || (ch == '\r' && !crlf)) {
                      ++c.Line;
                      c.LineStart = c.Counted + 1;
                      c.Continuations = 0;
                  } else if (ch == '\r') {
                      c.LineStart = c.Counted + 1; // the LF that follows ends the line
                      c.Continuations = 0;
                  } else if ((static_cast<unsigned char>(ch) & 0xC0U) == 0x80U) {
                      ++c.Continuations;
                  }
              }
              TCardFinding finding;
              finding.Offset = offset;
              finding.Line = c.Line;
              finding.Column = start - c.LineStart + 1;
              finding.CharColumn = finding.Column - c.Continuations;
              finding.Brand = brand;
              finding.Text.assign(number);
              finding.Digits.assign(digits);
              c.Found.push_back(std::move(finding));
          };
    TRunJudge judge(table, emit, &context);
    const TTextSource source { text };
    TGroup group;
    bool inRun = false;
    std::uint64_t pos = 0;
    while (pos < text.size() || inRun)
        StepOnce(source, pos, inRun, group, judge);
    return std::move(context.Found);
}

} // namespace ondrel
