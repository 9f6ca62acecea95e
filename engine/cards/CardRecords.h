// generate's records where they are more than a brand's plain numbers: numbers of a BIN pattern,
// numbers that do not repeat (a keyed shuffle walked in order), and each number's brand, expiry
// month and security code, all drawn from one seed as ondrel-cli generate draws them.
#pragma once

#include "cards/BinPattern.h"
#include "cards/Brands.h"
#include "cards/CardEntry.h"
#include "cards/CardFields.h"
#include "cards/CardGenerator.h"
#include "cards/KeyedPermutation.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace ondrel {

// The part of a choice that makes no run, so a caller can name its own option for it.
enum class TCardRecordFault : std::uint8_t {
    Brand, // a brand the table lacks
    Bin, // a pattern of no numbers, or not of the brand's numbers or lengths
    Length, // a length the brand does not allow
    Count, // more unique numbers than there are
};

// A choice that makes no run. The message says what is wrong, Fault() which part of the choice.
class ECardRecordError : public std::invalid_argument
{
public:
    ECardRecordError(TCardRecordFault fault, const std::string& message)
        : std::invalid_argument(message), m_fault(fault)
    { }

    TCardRecordFault Fault() const { return m_fault; }

private:
    TCardRecordFault m_fault;
};

// The table's brand of that name (any letter case, or an old short name); a name it lacks raises
// ECardRecordError with the table's names in the message.
const TBrand& BrandNamed(const TBrandTable& table, const std::string& name);

struct TCardRecordChoice
{
    std::string Brand; // empty: the pattern's brands
    std::optional<std::string> Bin;
    std::optional<int> Length;
    bool Unique = false;
    bool Expiry = false; // whether records have an expiry month and a code: each takes a share of
    bool Code = false; // a draw, so the same seed gives other ones without them
    int ExpiryYears = 5;
};

struct TCardRecord
{
    const TBrand* Brand = nullptr; // none: no brand claims the number
    char Number[kMaxBinLength];
    char Expiry[5]; // MM/YY
    char Code[4];
    int CodeSize = 3;
};

class TCardRecords
{
public:
    // The table must outlive the records. `count` is checked against the numbers there are when
    // Unique. Raises ECardRecordError.
    TCardRecords(const TBrandTable& table, const TCardRecordChoice& choice, std::uint64_t seed, std::uint64_t count,
        TYearMonth today);

    int Length() const { return m_generator ? m_generator->Length() : m_pattern->Length(); }
    const TBrandTable& Table() const { return m_table; }
    // The brand of every number; none when the pattern's numbers are of several or of none.
    const TBrand* Brand() const { return m_mixed ? nullptr : m_brand; }
    // The brand's generator when the numbers are its plain draws (no pattern, not unique): its own
    // block writer is the fastest way to them and makes the numbers Next would.
    TCardGenerator* PlainGenerator() { return m_generator && !m_shuffle ? &*m_generator : nullptr; }

    void Next(TCardRecord& record);

private:
    const TBrandTable& m_table;
    std::optional<TCardGenerator> m_generator;
    std::optional<TBinPattern> m_pattern;
    TRandom64 m_patternRandom;
    TRandom64 m_random;
    std::optional<TKeyedPermutation> m_shuffle;
    std::uint64_t m_next = 0;
    TExpiryMonths m_months;
    const TBrand* m_brand = nullptr;
    bool m_mixed = false;
    bool m_expiry;
    bool m_code;
};

} // namespace ondrel
