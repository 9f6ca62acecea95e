/*
 * Turns a choice of brand, BIN pattern, length and options into card records, or refuses it with
 * an ECardRecordError naming the part at fault. The constructor checks the choice and settles on
 * one source of numbers, a pattern or a brand's generator, adding a shuffle over that source's
 * indexes when numbers must be unique. Next picks an index and has the source write its number,
 * then fills in brand, expiry and code. Expiry and code come from a random stream of their own, so
 * asking for them leaves the numbers unchanged.
 */
#include "cards/CardRecords.h"

#include "cards/CardNumber.h"

#include <cstring>
#include <vector>

namespace ondrel {

namespace {

// "13, 16, 18 or 19"
std::string LengthList(const TBrand& brand)
{
    // Collected before any text is built, because the joiner depends on which length is last: " or
    // " goes before that one, ", " before the others.
    std::vector<int> lengths;
    for (int length = kMinCardLength; length <= kMaxCardLength; ++length) {
        if (brand.AllowsLength(static_cast<std::size_t>(length)))
            lengths.push_back(length);
    }
    std::string text;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        if (i > 0)
            text += i + 1 == lengths.size() ? " or " : ", ";
        text += std::to_string(lengths[i]);
    }
    return text;
}

std::string LengthProblem(int length, const TBrand& brand)
{
    return std::to_string(length) + " is not a length of " + brand.Name + " numbers (" + LengthList(brand) + ")";
}

// The pattern at its length, checked against the brand when one is asked for.
TBinPattern PatternFor(const TBrandTable& table, const TCardRecordChoice& choice)
{
    try {
        TBinPattern pattern(table, *choice.Bin);
        const int length = choice.Length.value_or(pattern.DefaultLength());
        pattern.SetLength(length);
        if (!choice.Brand.empty()) {
            const TBrand& brand = BrandNamed(table, choice.Brand);
            const TPatternBrand patternBrand = pattern.Brand();
            // Brands are compared by address, which works because both come from the same table. A
            // pattern that no brand claims has a null brand and is refused here too.
            if (patternBrand.Mixed || patternBrand.Brand != &brand)
                throw ECardRecordError(TCardRecordFault::Bin,
                    "not every number of the BIN pattern " + *choice.Bin + " is a " + brand.Name + " number");
            if (!brand.AllowsLength(static_cast<std::size_t>(length)))
                throw ECardRecordError(TCardRecordFault::Bin, LengthProblem(length, brand));
        }
        if (pattern.Count() == 0)
            throw ECardRecordError(
                TCardRecordFault::Bin, "no number of the BIN pattern " + *choice.Bin + " passes the Luhn check");
        return pattern;
    } catch (const EBinPatternError& e) {
        throw ECardRecordError(TCardRecordFault::Bin, e.what());
    }
}

} // namespace

const TBrand& BrandNamed(const TBrandTable& table, const std::string& name)
{
    if (const TBrand* brand = table.Find(name))
        return *brand;
    std::string names;
    for (const TBrand& brand : table.Brands())
        names += (names.empty() ? "" : ",") + brand.Name;
    throw ECardRecordError(TCardRecordFault::Brand, name + " not in {" + names + "}");
}

TCardRecords::TCardRecords(const TBrandTable& table, const TCardRecordChoice& choice, std::uint64_t seed,
    std::uint64_t count, TYearMonth today)
    : m_table(table)
    , m_patternRandom(seed)
    , m_random(seed ^ 0x6A09E667F3BCC909ULL)
    , m_months(today.Year, today.Month, choice.ExpiryYears)
    , m_expiry(choice.Expiry)
    , m_code(choice.Code)
{
    // The brand is looked at first: a pattern is read against it.
    if (!choice.Brand.empty())
        m_brand = &BrandNamed(table, choice.Brand);
    std::uint64_t numbers = 0;
    if (choice.Bin) {
        m_pattern.emplace(PatternFor(table, choice));
        const TPatternBrand brand = m_pattern->Brand();
        // Null when the pattern's numbers have no single brand; m_mixed then tells Next whether to
        // look each number up.
        m_brand = brand.Brand;
        m_mixed = brand.Mixed;
        numbers = m_pattern->Count();
    } else {
        m_brand = &BrandNamed(table, choice.Brand);
        const int length = choice.Length.value_or(m_brand->UsualLength());
        if (!m_brand->AllowsLength(static_cast<std::size_t>(length)))
            throw ECardRecordError(TCardRecordFault::Length, LengthProblem(length, *m_brand));
        try {
            m_generator.emplace(table, *m_brand, length, seed);
        } catch (const std::invalid_argument& e) {
            throw ECardRecordError(TCardRecordFault::Length, e.what());
        }
        numbers = m_generator->Population();
    }
    if (choice.Unique) {
        // A count equal to the population passes. This is the only check: Next does not compare
        // m_next with it, so callers must stay within count.
        if (count > numbers)
            throw ECardRecordError(TCardRecordFault::Count,
                "count " + std::to_string(count) + " is more than the " + std::to_string(numbers)
                    + " different numbers there are");
        m_shuffle.emplace(numbers, seed ^ 0xBB67AE8584CAA73BULL);
    }
}

void TCardRecords::Next(TCardRecord& record)
{
    std::uint64_t index = 0;
    if (m_shuffle)
        index = (*m_shuffle)(m_next++);
    else if (m_generator)
        index = m_generator->DrawIndex();
    else
        index = m_patternRandom.Below(m_pattern->Count());
    if (m_generator)
        m_generator->WriteIndex(index, record.Number);
    else
        m_pattern->Write(index, record.Number);
    // Number has no terminating zero, so the view is given its length; the number must be written
    // before this lookup.
    record.Brand = m_mixed
        ? m_table.BrandOfDigits(std::string_view(record.Number, static_cast<std::size_t>(kPrefixResolution)))
        : m_brand;
    record.CodeSize = SecurityCodeSize(record.Brand);
    // Month and code from one draw, as the tool's records take them.
    const std::uint64_t months = m_expiry ? m_months.Count() : 1;
    const std::uint64_t codes = m_code ? Pow10(record.CodeSize) : 1;
    // One draw holds both values, the code in the low digits. With 60 months and a 3-digit code
    // the draw is below 60000, and 41237 gives month index 41 and code 237. A field not asked for
    // has a range of 1 and is still written, from index 0.
    const std::uint64_t draw = m_expiry || m_code ? m_random.Below(months * codes) : 0;
    m_months.Write(draw / codes, record.Expiry);
    WriteCode(draw % codes, record.CodeSize, record.Code);
}

} // namespace ondrel
