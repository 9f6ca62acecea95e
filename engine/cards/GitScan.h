// scan over a git repository: every blob of its history (or of its index), each distinct blob once,
// through the same stream source and card scanner as files, to the same sink.
#pragma once

#include "cards/ScanRun.h"
#include "files/GitBlobs.h"

#include <string>

namespace ondrel {

struct TGitScanOptions
{
    std::string Repository; // empty: the one around the current folder
    bool Staged = false; // the index (GIT_INDEX_FILE honoured) instead of the history
    std::string Range; // "A..B": only what those commits bring in
};

// What a git scan tells its sink besides findings, each before the findings of its blob.
class IGitScanSink : public IScanSink
{
public:
    virtual void Blob(const TGitBlob& blob) = 0;
    // Once, when the repository is shallow: its history is read as far as it goes.
    virtual void Shallow() { }
};

// Reads blob after blob on the calling thread (options.Jobs is not used): findings are named by the
// blob's path (a member inside it "path!member"); a missing or damaged object goes to NotRead and the
// rest is read. Raises EGitError when the repository, the range or the index cannot be read at all.
TScanSummary RunGitScan(const TScanRunOptions& options, const TGitScanOptions& git, IGitScanSink& sink);

} // namespace ondrel
