#include "cards/Brands.h"

#include "cards/CardNumber.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace ondrel {

namespace {

// One pattern as the built-in table writes it: a prefix, or a range when High is given. The
// digit count is the length of Low, since no built-in pattern begins with a zero.
struct TPatternText
{
    std::uint32_t Low;
    std::uint32_t High = 0;
};

// Powers of ten up to the table's resolution, which fit in 32 bits.
std::uint32_t Pow10Of(int exponent)
{
    return static_cast<std::uint32_t>(Pow10(exponent));
}

std::uint8_t DecimalDigits(std::uint32_t value)
{
    std::uint8_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

TBrand MakeBrand(std::string name, std::initializer_list<TPatternText> patterns, std::initializer_list<int> lengths,
    std::initializer_list<int> gaps, std::string codeName, int codeSize, bool luhn = true)
{
    TBrand brand;
    brand.Name = std::move(name);
    for (const TPatternText& pattern : patterns)
        brand.Patterns.push_back(
            { pattern.Low, pattern.High ? pattern.High : pattern.Low, DecimalDigits(pattern.Low) });
    for (const int length : lengths)
        brand.Lengths |= std::uint32_t { 1 } << length;
    brand.Gaps = gaps;
    brand.CodeName = std::move(codeName);
    brand.CodeSize = codeSize;
    brand.Luhn = luhn;
    return brand;
}

// The brands of the credit-card-type package, version 10.3.0 as published on npm, in the order it
// tests them, with its patterns in its order (a brand's first matching pattern is its match, so the
// order inside a brand matters too). Payment forms and their tests use this table; keeping ours the
// same means a number gets the same answer here as there. One difference on purpose: Visa also
// allows 13 digits, its old length, for which gateways still publish test numbers.
std::vector<TBrand> BuiltinBrands()
{
    std::vector<TBrand> brands;
    brands.push_back(MakeBrand("visa", { { 4 } }, { 13, 16, 18, 19 }, { 4, 8, 12 }, "CVV", 3));
    brands.push_back(
        MakeBrand("mastercard", { { 51, 55 }, { 2221, 2229 }, { 223, 229 }, { 23, 26 }, { 270, 271 }, { 2720 } },
            { 16 }, { 4, 8, 12 }, "CVC", 3));
    brands.push_back(MakeBrand("american-express", { { 34 }, { 37 } }, { 15 }, { 4, 10 }, "CID", 4));
    brands.push_back(
        MakeBrand("diners-club", { { 300, 305 }, { 36 }, { 38 }, { 39 } }, { 14, 16, 19 }, { 4, 10 }, "CVV", 3));
    brands.push_back(MakeBrand("discover", { { 6011 }, { 644, 649 }, { 65 } }, { 16, 19 }, { 4, 8, 12 }, "CID", 3));
    brands.push_back(MakeBrand("troy",
        { { 9792 }, { 650052 }, { 650082, 650083 }, { 650092 }, { 650161 }, { 650170 }, { 650173 }, { 650175 },
            { 650268 }, { 650271 }, { 650273, 650274 }, { 650456, 650457 }, { 650836 }, { 650846, 650850 }, { 650923 },
            { 650987 }, { 650990 }, { 654997 }, { 657366 }, { 657998 }, { 658758 }, { 658767, 658768 },
            { 65083700, 65083704 }, { 65085800, 65085804 }, { 65085900, 65085901 }, { 65086000 },
            { 65086100, 65086105 }, { 65086200, 65086203 }, { 65875000, 65875003 }, { 65875009 },
            { 65875101, 65875104 }, { 65875200 }, { 65875501 }, { 65875601 }, { 65875900 }, { 65876000, 65876002 },
            { 65876100, 65876103 }, { 65876110 }, { 65876115, 65876116 }, { 65876200, 65876201 }, { 65876500 },
            { 65876504, 65876505 }, { 65876600, 65876602 }, { 65877100, 65877101 }, { 65877600, 65877602 },
            { 65877700 }, { 65877801, 65877802 }, { 65878200, 65878202 }, { 65878300, 65878311 },
            { 65878400, 65878405 }, { 65878500, 65878505 }, { 65878600, 65878601 }, { 65879800 }, { 65880800 },
            { 65880900 } },
        { 16 }, { 4, 8, 12 }, "CVV", 3));
    brands.push_back(
        MakeBrand("jcb", { { 2131 }, { 1800 }, { 3528, 3589 } }, { 16, 17, 18, 19 }, { 4, 8, 12 }, "CVV", 3));
    // UnionPay issues cards without a valid Luhn digit, so a valid number need not have one.
    brands.push_back(MakeBrand("unionpay",
        { { 620 }, { 62100, 62182 }, { 62184, 62187 }, { 62185, 62197 }, { 62200, 62205 }, { 622010, 622999 },
            { 622018 }, { 62207, 62209 }, { 623, 626 }, { 6270 }, { 6272 }, { 6276 }, { 627700, 627779 },
            { 627781, 627799 }, { 6282, 6289 }, { 6291 }, { 6292 }, { 810 }, { 8110, 8131 }, { 8132, 8151 },
            { 8152, 8163 }, { 8164, 8171 } },
        { 14, 15, 16, 17, 18, 19 }, { 4, 8, 12 }, "CVN", 3, false));
    brands.push_back(MakeBrand("naranja", { { 589562 }, { 402918 }, { 527572 } }, { 16 }, { 4, 8, 12 }, "CVV", 3));
    brands.push_back(MakeBrand("verve",
        { { 506099, 506127 }, { 506129 }, { 506133, 506150 }, { 506158, 506163 }, { 506166 }, { 506168 }, { 506170 },
            { 506173 }, { 506176, 506180 }, { 506184 }, { 506187, 506188 }, { 506191 }, { 506195 }, { 506197 },
            { 507865 }, { 507866 }, { 507868, 507877 }, { 507880, 507888 }, { 507900 }, { 507941 } },
        { 16, 18, 19 }, { 4, 8, 12 }, "CVV", 3));
    brands.push_back(MakeBrand("maestro",
        { { 493698 }, { 500000, 504174 }, { 504176, 506698 }, { 506779, 508999 }, { 56, 59 }, { 63 }, { 67 }, { 6 } },
        { 12, 13, 14, 15, 16, 17, 18, 19 }, { 4, 8, 12 }, "CVC", 3));
    brands.push_back(MakeBrand("elo",
        { { 401178 }, { 401179 }, { 438935 }, { 457631 }, { 457632 }, { 431274 }, { 451416 }, { 457393 }, { 504175 },
            { 506699, 506778 }, { 509000, 509999 }, { 627780 }, { 636297 }, { 636368 }, { 650031, 650033 },
            { 650035, 650051 }, { 650405, 650439 }, { 650485, 650538 }, { 650541, 650598 }, { 650700, 650718 },
            { 650720, 650727 }, { 650901, 650978 }, { 651652, 651679 }, { 655000, 655019 }, { 655021, 655058 } },
        { 16 }, { 4, 8, 12 }, "CVE", 3));
    brands.push_back(MakeBrand("mir", { { 2200, 2204 } }, { 16, 17, 18, 19 }, { 4, 8, 12 }, "CVP2", 3));
    brands.push_back(
        MakeBrand("hiper", { { 637095 }, { 63737423 }, { 63743358 }, { 637568 }, { 637599 }, { 637609 }, { 637612 } },
            { 16 }, { 4, 8, 12 }, "CVC", 3));
    brands.push_back(MakeBrand("hipercard", { { 606282 } }, { 16 }, { 4, 8, 12 }, "CVC", 3));
    return brands;
}

// The names the tool used before it took the package's table; scripts still pass them.
struct TAlias
{
    std::string_view Alias;
    std::string_view Name;
};
constexpr TAlias kAliases[] = { { "amex", "american-express" }, { "diners", "diners-club" } };

bool SameNameAnyCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The leading value of the first `digits` digits of a pattern's end, for comparing with a number
// that has only that many digits so far.
std::uint32_t Truncated(std::uint32_t value, int patternDigits, int digits)
{
    return digits >= patternDigits ? value : value / Pow10Of(patternDigits - digits);
}

// Whether the first min(count, pattern's digits) digits of a number agree with the pattern; `head`
// holds the number's first min(count, kPrefixResolution) digits as a value.
bool Compatible(const TBrandPattern& pattern, std::uint32_t head, int count)
{
    const int digits = std::min<int>(count, pattern.Digits);
    const std::uint32_t leading = Truncated(head, std::min(count, kPrefixResolution), digits);
    return Truncated(pattern.Low, pattern.Digits, digits) <= leading
        && leading <= Truncated(pattern.High, pattern.Digits, digits);
}

std::uint32_t HeadValue(std::string_view digits)
{
    std::uint32_t head = 0;
    for (std::size_t i = 0; i < digits.size() && i < static_cast<std::size_t>(kPrefixResolution); ++i)
        head = head * 10 + static_cast<std::uint32_t>(digits[i] - '0');
    return head;
}

void CheckBrand(const TBrand& brand)
{
    const std::string where = "brand \"" + brand.Name + "\": ";
    if (brand.Name.empty())
        throw EBrandTableError("a brand has no name");
    for (const char c : brand.Name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '_' || c == '.';
        if (!allowed)
            throw EBrandTableError(where + "a name may hold only letters, digits, '-', '_' and '.'");
    }
    if (SameNameAnyCase(brand.Name, "unknown"))
        throw EBrandTableError(where + "\"unknown\" is what detect answers for no brand");
    if (brand.Patterns.empty())
        throw EBrandTableError(where + "no patterns");
    for (const TBrandPattern& pattern : brand.Patterns) {
        if (pattern.Digits < 1 || pattern.Digits > kPrefixResolution)
            throw EBrandTableError(where + "a pattern has more than 8 digits");
        if (pattern.Low > pattern.High || pattern.High >= Pow10Of(pattern.Digits))
            throw EBrandTableError(where + "a range ends below its start");
    }
    const std::uint32_t allowed
        = ((std::uint32_t { 1 } << (kMaxCardLength + 1)) - 1) & ~((std::uint32_t { 1 } << kMinCardLength) - 1);
    if (brand.Lengths == 0 || (brand.Lengths & ~allowed) != 0)
        throw EBrandTableError(where + "lengths must be 12 to 19");
    int previous = 0;
    for (const int gap : brand.Gaps) {
        if (gap <= previous || gap >= kMaxCardLength)
            throw EBrandTableError(where + "gaps must rise, from 1 to 18");
        previous = gap;
    }
    if (brand.CodeSize < 1 || brand.CodeSize > 8)
        throw EBrandTableError(where + "a code size must be 1 to 8");
}

std::vector<TPrefixSegment> BuildSegments(const std::vector<TBrand>& brands)
{
    // Cut the leading values where any pattern starts or ends; inside a piece every value is held by
    // the same patterns, so one owner holds the whole piece.
    std::vector<std::uint32_t> cuts;
    for (const TBrand& brand : brands) {
        for (const TBrandPattern& pattern : brand.Patterns) {
            const std::uint32_t scale = Pow10Of(kPrefixResolution - pattern.Digits);
            cuts.push_back(pattern.Low * scale);
            cuts.push_back((pattern.High + 1) * scale);
        }
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    if (cuts.empty())
        return {};

    struct TOwner
    {
        int Digits = 0; // 0: none yet
        std::uint16_t Brand = 0;
        int LastBrand = -1; // the last brand that had a match here: its later patterns do not count
    };
    std::vector<TOwner> pieces(cuts.size() - 1);
    // Brands in order and each brand's patterns in order: a piece takes a brand's first match only,
    // and a later brand only with a strictly longer match.
    for (std::size_t b = 0; b < brands.size(); ++b) {
        for (const TBrandPattern& pattern : brands[b].Patterns) {
            const std::uint32_t scale = Pow10Of(kPrefixResolution - pattern.Digits);
            const auto first = static_cast<std::size_t>(
                std::lower_bound(cuts.begin(), cuts.end(), pattern.Low * scale) - cuts.begin());
            const auto end = static_cast<std::size_t>(
                std::lower_bound(cuts.begin(), cuts.end(), (pattern.High + 1) * scale) - cuts.begin());
            for (std::size_t i = first; i < end; ++i) {
                TOwner& owner = pieces[i];
                if (owner.LastBrand == static_cast<int>(b))
                    continue;
                owner.LastBrand = static_cast<int>(b);
                if (pattern.Digits > owner.Digits) {
                    owner.Digits = pattern.Digits;
                    owner.Brand = static_cast<std::uint16_t>(b);
                }
            }
        }
    }
    std::vector<TPrefixSegment> segments;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].Digits == 0)
            continue;
        if (!segments.empty() && segments.back().Brand == pieces[i].Brand && segments.back().Last + 1 == cuts[i])
            segments.back().Last = cuts[i + 1] - 1;
        else
            segments.push_back({ cuts[i], cuts[i + 1] - 1, pieces[i].Brand });
    }
    return segments;
}

} // namespace

int TBrand::UsualLength() const
{
    if (AllowsLength(16))
        return 16;
    for (int length = kMinCardLength; length <= kMaxCardLength; ++length) {
        if (AllowsLength(static_cast<std::size_t>(length)))
            return length;
    }
    return 16;
}

int TBrand::LongestLength() const
{
    for (int length = kMaxCardLength; length >= kMinCardLength; --length) {
        if (AllowsLength(static_cast<std::size_t>(length)))
            return length;
    }
    return 0;
}

TBrandTable::TBrandTable(std::vector<TBrand> brands) : m_brands(std::move(brands))
{
    if (m_brands.size() > 0xFFFF)
        throw EBrandTableError("too many brands");
    for (std::size_t i = 0; i < m_brands.size(); ++i) {
        CheckBrand(m_brands[i]);
        for (std::size_t j = 0; j < i; ++j) {
            if (SameNameAnyCase(m_brands[i].Name, m_brands[j].Name))
                throw EBrandTableError("brand \"" + m_brands[i].Name + "\" is named twice");
        }
    }
    m_segments = BuildSegments(m_brands);
    // Each segment lends its brand's lengths to every four-digit head it reaches into.
    static_assert(kPrefixResolution == 8 && kMaxCardLength - kMinCardLength < 8);
    constexpr std::uint32_t kHeadScale = 10000; // kPrefixResolution digits over four
    m_lengthsByHead.assign(kHeadScale, 0);
    for (const TPrefixSegment& segment : m_segments) {
        const auto lengths = static_cast<std::uint8_t>(m_brands[segment.Brand].Lengths >> kMinCardLength);
        for (std::uint32_t head = segment.First / kHeadScale; head <= segment.Last / kHeadScale; ++head)
            m_lengthsByHead[head] |= lengths;
    }
}

const TBrandTable& TBrandTable::Builtin()
{
    static const TBrandTable table(BuiltinBrands());
    return table;
}

const TBrand* TBrandTable::Find(std::string_view name) const
{
    for (const TBrand& brand : m_brands) {
        if (SameNameAnyCase(brand.Name, name))
            return &brand;
    }
    for (const TAlias& alias : kAliases) {
        if (SameNameAnyCase(alias.Alias, name))
            return Find(alias.Name);
    }
    return nullptr;
}

const TBrand* TBrandTable::BrandOfDigits(std::string_view digits) const
{
    if (digits.size() >= static_cast<std::size_t>(kPrefixResolution)) {
        const std::uint32_t leading = HeadValue(digits);
        const auto after = std::upper_bound(m_segments.begin(), m_segments.end(), leading,
            [](std::uint32_t value, const TPrefixSegment& segment) { return value < segment.First; });
        if (after == m_segments.begin())
            return nullptr;
        const TPrefixSegment& segment = *(after - 1);
        return leading <= segment.Last ? &m_brands[segment.Brand] : nullptr;
    }
    // Too short for the flattened table: only the patterns that fit in the digits there are.
    const std::uint32_t head = HeadValue(digits);
    const int count = static_cast<int>(digits.size());
    const TBrand* found = nullptr;
    int foundDigits = 0;
    for (const TBrand& brand : m_brands) {
        for (const TBrandPattern& pattern : brand.Patterns) {
            if (pattern.Digits > count || !Compatible(pattern, head, count))
                continue;
            if (pattern.Digits > foundDigits) {
                found = &brand;
                foundDigits = pattern.Digits;
            }
            break;
        }
    }
    return found;
}

TDetection TBrandTable::Detect(std::string_view text) const
{
    const TNumberDigits digits = ReadDigits(text, TSeparators::BlanksAndDashes);
    const std::string_view leading = digits.Leading();
    TDetection result;
    result.Brand = BrandOfDigits(leading.substr(0, kPrefixResolution));
    if (!digits.Clean) {
        result.Reason = TDetectReason::Characters;
        return result;
    }
    if (!result.Brand) {
        result.Reason = TDetectReason::UnknownBrand;
        return result;
    }
    if (!result.Brand->AllowsLength(digits.Count)) {
        result.Reason = TDetectReason::Length;
        return result;
    }
    // Every length a brand allows is below TNumberDigits::kKept, so then all the digits are kept.
    static_assert(TNumberDigits::kKept >= 32, "AllowsLength admits up to 31 digits");
    if (result.Brand->Luhn && !LuhnValid(leading)) {
        result.Reason = TDetectReason::Luhn;
        result.RightDigit = LuhnCheckDigit(leading.substr(0, leading.size() - 1));
        return result;
    }
    result.Valid = true;
    result.Reason = TDetectReason::Ok;
    return result;
}

TPartialAnswer TBrandTable::Partial(std::string_view text) const
{
    TPartialAnswer answer;
    std::string digits;
    for (const char c : text) {
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c != ' ' && c != '-')
            return answer;
    }
    if (digits.empty()) {
        for (const TBrand& brand : m_brands)
            answer.Brands.push_back(&brand);
        answer.PotentiallyValid = !m_brands.empty();
        return answer;
    }

    const std::uint32_t head = HeadValue(digits);
    const int count = static_cast<int>(digits.size());
    const TBrand* best = nullptr;
    int bestDigits = 0;
    bool allTypedInFull = true;
    for (const TBrand& brand : m_brands) {
        for (const TBrandPattern& pattern : brand.Patterns) {
            if (!Compatible(pattern, head, count))
                continue;
            answer.Brands.push_back(&brand);
            if (pattern.Digits > count)
                allTypedInFull = false;
            else if (pattern.Digits > bestDigits) {
                best = &brand;
                bestDigits = pattern.Digits;
            }
            break;
        }
    }
    if (answer.Brands.empty())
        return answer;
    if (allTypedInFull)
        answer.Brands.assign(1, best);
    if (answer.Brands.size() > 1) {
        answer.PotentiallyValid = true;
        return answer;
    }
    // One brand: a number may still grow to the brand's longest length; at an allowed length it
    // must already be right, unless it can still grow.
    const TBrand& brand = *answer.Brands.front();
    const bool shorterThanLongest = count < brand.LongestLength();
    const bool right = !brand.Luhn || LuhnValid(digits);
    answer.PotentiallyValid = shorterThanLongest || (brand.AllowsLength(static_cast<std::size_t>(count)) && right);
    return answer;
}

} // namespace ondrel
