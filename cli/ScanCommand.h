// `ondrel-cli scan`: finds card numbers in files, folders and standard input, several files and
// pieces of large files at a time, and reports them in path order with the numbers masked.
#pragma once

#include "files/StreamSource.h"

#include "BrandOptions.h"
#include "OutputFormat.h"

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace ondrel::cli {

struct TScanOptions
{
    std::vector<std::string> Paths; // none: standard input
    bool Follow = false;
    std::vector<std::string> Excludes;
    bool ShowNumbers = false;
    TOutputFormat Format = TOutputFormat::Text;
    bool Sarif = false; // --format sarif: one SARIF 2.1.0 log (Format stays Text)
    std::optional<std::string> IgnoreFile;
    std::optional<std::string> BaselineFile; // report only findings not in it
    std::optional<std::string> WriteBaselineFile; // write this run's findings there instead
    std::optional<std::string> KeyFile; // the baseline's key; none: ONDREL_SCAN_KEY
    bool Git = false; // PATH, at most one, is a git repository whose history is read
    bool Staged = false; // its index instead
    std::string GitRange; // "A..B"
    unsigned Jobs = 0; // 0: one per core
    std::uint64_t MaxExpansion = TStreamSource::kExpansionRatio; // 0: no limit
    TBrandOptions Brands;
};

CLI::App* AddScanCommand(CLI::App& app, TScanOptions& options);

// Wires the engine's scan run (cards/ScanRun.h) to the printers of the three formats. 0 when no
// number was found, 1 when one was, 2 when a path could not be read (each named once on errFd, the
// others still scanned), the ignore file could not be read or the output could not be written;
// 128 + the signal when one stopped it.
int RunScan(const TScanOptions& options, int inFd, int outFd, int errFd);

} // namespace ondrel::cli
