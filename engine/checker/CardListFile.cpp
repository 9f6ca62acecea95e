#include "checker/CardListFile.h"

#include "checker/RunTime.h"

namespace ondrel {

const std::string_view kCardListNotice = "\xA9 2026 Tessary Ltd";
static_assert(sizeof("\xA9 2026 Tessary Ltd") - 1 == 18, "the notice line is 18 bytes");

std::string CardListFileBytes(const std::vector<CardListRow>& rows)
{
    static constexpr std::string_view kTitle = "Credit Card List";
    static constexpr std::string_view kRule = "------------------------------------------";
    static_assert(kRule.size() == 42);

    std::size_t size = kTitle.size() + kCardListNotice.size() + kRule.size() + 6;
    for (const CardListRow& row : rows)
        size += row.Number.size() + 8; // up to five digits of position, a blank, CR LF
    std::string bytes;
    bytes.reserve(size);

    bytes += kTitle;
    bytes += "\r\n";
    bytes += kCardListNotice;
    bytes += "\r\n";
    bytes += kRule;
    bytes += "\r\n";
    std::size_t position = 0;
    for (const CardListRow& row : rows) {
        bytes += IntToStr(static_cast<std::int64_t>(++position));
        bytes += ' ';
        bytes += row.Number;
        bytes += "\r\n";
    }
    return bytes;
}

} // namespace ondrel
