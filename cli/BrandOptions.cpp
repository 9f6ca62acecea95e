#include "BrandOptions.h"

#include "cards/BrandFile.h"

#include <CLI/CLI.hpp>

namespace ondrel::cli {

void AddBrandsOption(CLI::App& command, TBrandOptions& options)
{
    command
        .add_option("--brands", options.File,
            "JSON brand file (in the shape of the brands command's json): its brands added to the built-in ones, or "
            "instead of them with \"replace\": true")
        ->option_text("FILE");
}

const TBrandTable& TableFor(const TBrandOptions& options)
{
    if (options.File.empty())
        return TBrandTable::Builtin();
    if (!options.Loaded)
        options.Loaded = std::make_shared<const TBrandTable>(LoadBrandTable(options.File));
    return *options.Loaded;
}

} // namespace ondrel::cli
