// A user's brand file: JSON brands read into a table, added to the built-in ones or in their stead,
// and any table written back in the same shape so that it can be edited and read again.
#pragma once

#include "cards/Brands.h"

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

// What a brand file holds, checked brand by brand, before it meets a table.
struct TBrandFile
{
    bool Replace = false; // only the file's brands, none of the table it is applied to
    std::vector<TBrand> Brands;
    std::vector<int> Lines; // the line of each brand's name, for errors found when it is applied
};

// A file that cannot be read or used; the message names the file and, where there is one, the
// line: "my.json:7: unknown field \"lenghts\"".
class EBrandFileError : public std::exception
{
public:
    explicit EBrandFileError(std::string message) : m_message(std::move(message)) { }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// Reads the JSON text of a brand file; fileName only goes into the messages. Raises EBrandFileError
// for a syntax error, an unknown or repeated field, a value of the wrong kind, a range whose ends
// differ in length, a length outside 12 to 19, or a brand named twice.
TBrandFile ParseBrandFile(std::string_view text, std::string_view fileName);

// The table the file makes of base: with Replace only the file's brands; otherwise base's brands
// with each one the file names (or an old short name of it) replaced in its place, and the file's
// other brands after them. The result is whole or not at all.
TBrandTable ApplyBrandFile(const TBrandTable& base, const TBrandFile& file, std::string_view fileName);

// Reads the file at path and applies it to base. Raises EBrandFileError.
TBrandTable LoadBrandTable(const std::string& path, const TBrandTable& base = TBrandTable::Builtin());

// The whole table as a brand file with "replace": true, which ParseBrandFile reads back to the same
// table.
std::string BrandFileText(const TBrandTable& table);

// A pattern as the file writes a prefix or a range end: its digits, leading zeros kept.
std::string PatternDigits(std::uint32_t value, int digits);

// A brand's patterns as they are listed: a prefix, or a range's two ends joined by '-' ("2221-2720").
std::vector<std::string> PatternTexts(const TBrand& brand);
// The lengths a brand's numbers may have, shortest first.
std::vector<int> BrandLengths(const TBrand& brand);

} // namespace ondrel
