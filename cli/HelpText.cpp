/*
 * Builds the word lists of the help texts, with the brand names read from the built-in brand
 * table.
 */
#include "HelpText.h"

#include "cards/Brands.h"

namespace ondrel::cli {

std::string ListInWords(const std::vector<std::string>& words, std::string_view last)
{
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Tested before the comma case so that the last word gets the joining word instead; a
        // single word stays bare.
        if (i + 1 == words.size() && i > 0) {
            text += ' ';
            text += last;
            text += ' ';
        } else if (i > 0) {
            text += ", ";
        }
        text += words[i];
    }
    return text;
}

std::vector<std::string> BrandNames()
{
    std::vector<std::string> names;
    for (const TBrand& brand : TBrandTable::Builtin().Brands())
        names.emplace_back(brand.Name);
    return names;
}

} // namespace ondrel::cli
