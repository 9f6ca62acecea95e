// The --brands FILE option of the commands that work with the brand table, and the table it gives:
// the built-in one, or the built-in one with a user's brand file applied.
#pragma once

#include "cards/Brands.h"

#include <memory>
#include <string>

namespace CLI {
class App;
}

namespace ondrel::cli {

struct TBrandOptions
{
    std::string File; // empty: the built-in table
    // The file's table, read on first use: parsing the command line reads no file.
    mutable std::shared_ptr<const TBrandTable> Loaded;
};

void AddBrandsOption(CLI::App& command, TBrandOptions& options);

// The table the options ask for. A file that cannot be read or used raises ondrel::EBrandFileError,
// which the tool reports as a usage error (exit 2) before any answer is written.
const TBrandTable& TableFor(const TBrandOptions& options);

} // namespace ondrel::cli
