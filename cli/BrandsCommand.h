// `ondrel-cli brands`: the brand table detect, generate and format work with, as text, CSV, or the
// JSON of a brand file that --brands reads back.
#pragma once

#include "BrandOptions.h"
#include "OutputFormat.h"

namespace CLI {
class App;
}

namespace ondrel::cli {

struct TBrandsOptions
{
    TOutputFormat Format = TOutputFormat::Text;
    TBrandOptions Brands;
};

CLI::App* AddBrandsCommand(CLI::App& app, TBrandsOptions& options);

int RunBrands(const TBrandsOptions& options, int outFd);

} // namespace ondrel::cli
