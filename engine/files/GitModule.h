// What the git module (ondrel-git.so, libgit2) hands to TGitBlobs, which loads it when the first
// repository is opened, so that a program that reads no repository never maps libgit2 with all it
// brings.
#pragma once

#include "files/GitBlobs.h"

#include <cstdint>
#include <string>

namespace ondrel {

// Both sides are built together by the same compiler on the same C++ library, so the table takes
// the callers' own types, and EGitError and the callbacks' exceptions pass through it. Version is
// checked before anything else is used.
struct TGitModule
{
    static constexpr int kVersion = 1;
    int Version;
    git_repository* (*Open)(const std::string& path); // raises EGitError
    void (*Close)(git_repository* repository);
    bool (*Shallow)(git_repository* repository);
    bool (*Bare)(git_repository* repository);
    std::string (*WorkDir)(git_repository* repository);
    std::string (*GitDir)(git_repository* repository);
    TGitSummary (*ReadHistory)(git_repository* repository, std::uint64_t blobLimit, const TGitHistoryOptions& options,
        const TGitBlobs::BlobFunction& blob, const TGitBlobs::ErrorFunction& error,
        const TGitBlobs::StopFunction& stop);
    TGitSummary (*ReadStaged)(git_repository* repository, std::uint64_t blobLimit, const TGitStagedOptions& options,
        const TGitBlobs::BlobFunction& blob, const TGitBlobs::ErrorFunction& error,
        const TGitBlobs::StopFunction& stop);
};

// The file and its one exported function, which returns the table (valid for the rest of the run).
inline constexpr const char* kGitModuleFile = "ondrel-git.so";
inline constexpr const char* kGitModuleEntry = "ondrel_git_module";
using TGitModuleEntry = const TGitModule* (*)();

} // namespace ondrel
