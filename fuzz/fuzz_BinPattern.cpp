// Numbers from a BIN pattern against a plain model: for any pattern text, length and index, the
// number must keep the pattern's digits, pass Luhn, and differ from the number of a neighbouring
// index; the pattern's brand must be what the table gives every number it can make.
//
// Input: byte 0 the length (12 + byte % 8), bytes 1..8 the index, the rest the pattern text. The
// pattern is read from the last bytes of a heap block of its exact size, so that AddressSanitizer
// reports a read past it.
#include "cards/BinPattern.h"
#include "cards/CardNumber.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The leading kPrefixResolution digits of every number the pattern allows, by brute force, when
// there are few enough; false when there are too many to try.
bool OwnersByHand(
    const ondrel::TBrandTable& table, const std::string& leading, const ondrel::TBrand*& owner, bool& mixed)
{
    std::size_t drawn = 0;
    for (const char c : leading)
        drawn += c == 'x' ? 1 : 0;
    if (drawn > 4)
        return false;
    std::string digits = leading;
    bool first = true;
    mixed = false;
    const auto walk = [&](auto& self, std::size_t at) -> void {
        if (at == digits.size()) {
            const ondrel::TBrand* brand = table.BrandOfDigits(digits);
            if (first)
                owner = brand;
            else if (brand != owner)
                mixed = true;
            first = false;
            return;
        }
        if (leading[at] != 'x')
            return self(self, at + 1);
        for (char d = '0'; d <= '9'; ++d) {
            digits[at] = d;
            self(self, at + 1);
        }
    };
    walk(walk, 0);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 9)
        return 0;
    const int length = 12 + data[0] % 8;
    std::uint64_t index = 0;
    std::memcpy(&index, data + 1, sizeof index);
    const std::size_t textSize = size - 9;
    const auto block = std::make_unique<char[]>(textSize == 0 ? 1 : textSize);
    std::memcpy(block.get(), data + 9, textSize);
    const std::string_view text(block.get(), textSize);

    const ondrel::TBrandTable& table = ondrel::TBrandTable::Builtin();
    std::optional<ondrel::TBinPattern> pattern;
    try {
        pattern.emplace(table, text);
        pattern->SetLength(length);
    } catch (const ondrel::EBinPatternError&) {
        // Refused only for a byte other than digits and x, or a size or length out of bounds.
        bool clean = !text.empty() && text.size() <= static_cast<std::size_t>(length);
        for (const char c : text)
            clean = clean && ((c >= '0' && c <= '9') || c == 'x' || c == 'X');
        if (clean)
            std::abort();
        return 0;
    }
    if (pattern->Count() == 0)
        return 0;
    index %= pattern->Count();
    const std::string number = pattern->Number(index);
    if (number.size() != static_cast<std::size_t>(length) || !ondrel::AllDigits(number) || !ondrel::LuhnValid(number))
        std::abort();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != 'x' && text[i] != 'X' && text[i] != number[i])
            std::abort();
    }
    if (pattern->Count() > 1 && pattern->Number((index + 1) % pattern->Count()) == number)
        std::abort();

    std::string leading;
    for (std::size_t i = 0; i < static_cast<std::size_t>(ondrel::kPrefixResolution); ++i)
        leading += i < text.size() && text[i] != 'X' ? text[i] : 'x';
    const ondrel::TBrand* owner = nullptr;
    bool mixed = false;
    if (OwnersByHand(table, leading, owner, mixed)) {
        const ondrel::TPatternBrand brand = pattern->Brand();
        if (brand.Mixed != mixed || (!mixed && brand.Brand != owner))
            std::abort();
    }
    return 0;
}
