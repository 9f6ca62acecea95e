/*
 * Forwards TGitBlobs to the function table of a git module loaded on demand. The constructor
 * obtains the repository handle, the other methods pass it back through the same table, and the
 * destructor closes it.
 */
#include "files/GitBlobs.h"

#include "files/GitModule.h"
#include "files/ModuleLoader.h"

namespace ondrel {

namespace {

// Loaded when the first repository is opened (once, whichever thread comes first); every other
// call comes after that one succeeded.
const TGitModule& Git()
{
    // A failed load is kept too: later calls throw the same error without another attempt.
    static const TModuleTable<TGitModule> load
        = LoadModuleTable<TGitModule, TGitModuleEntry>(kGitModuleFile, kGitModuleEntry);
    if (!load.Module)
        throw EGitError("cannot read git repositories: " + load.Error);
    return *load.Module;
}

} // namespace

// If loading or opening throws, the destructor does not run, so Close only meets a handle that
// Open returned.
TGitBlobs::TGitBlobs(const std::string& path) : m_repository(Git().Open(path)) { }

TGitBlobs::~TGitBlobs()
{
    Git().Close(m_repository);
}

bool TGitBlobs::Shallow() const
{
    return Git().Shallow(m_repository);
}

bool TGitBlobs::Bare() const
{
    return Git().Bare(m_repository);
}

std::string TGitBlobs::WorkDir() const
{
    return Git().WorkDir(m_repository);
}

std::string TGitBlobs::GitDir() const
{
    return Git().GitDir(m_repository);
}

TGitSummary TGitBlobs::ReadHistory(
    const TGitHistoryOptions& options, const BlobFunction& blob, const ErrorFunction& error, const StopFunction& stop)
{
    // The limit travels with each call, so SetBlobLimit takes effect from the next reading.
    return Git().ReadHistory(m_repository, m_blobLimit, options, blob, error, stop);
}

TGitSummary TGitBlobs::ReadStaged(
    const TGitStagedOptions& options, const BlobFunction& blob, const ErrorFunction& error, const StopFunction& stop)
{
    return Git().ReadStaged(m_repository, m_blobLimit, options, blob, error, stop);
}

} // namespace ondrel
