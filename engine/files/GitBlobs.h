// What scan reads of a git repository: every blob its history holds, each distinct blob once and
// named by the oldest commit that brought it in, or the blobs of its index for a pre-commit hook.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

struct git_repository;

namespace ondrel {

// A repository that cannot be opened, or a range or index that cannot be read at all; the message
// is whole ("not a git repository: /some/where").
class EGitError : public std::exception
{
public:
    explicit EGitError(std::string message) : m_message(std::move(message)) { }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// Where a blob was found.
struct TGitBlob
{
    std::string Id; // the blob's id, full hex
    // The oldest commit (in topological order, oldest first) whose tree holds the blob, full hex;
    // empty for a blob of the index and for a blob or tree that a tag names directly.
    std::string Commit;
    std::int64_t AuthorTime = 0; // the commit's author time, seconds since 1970 UTC
    int AuthorOffset = 0; // the author's time zone, minutes east of UTC
    // The path in the commit's tree or in the index, '/'-separated, bytes as git stores them
    // (not necessarily UTF-8). Empty for a blob that a tag names directly.
    std::string Path;
    // Set only for a blob or tree reached through a tag that names it directly ("refs/tags/key").
    std::string Ref;
};

struct TGitHistoryOptions
{
    // "A..B" (each side anything git names a commit by): only commits reachable from B and not
    // from A, and of their trees only blobs that the trees of A's side of the boundary do not hold. Empty: every ref
    // (branches, tags, remote- tracking refs, notes, the stash and its older entries) and HEAD.
    std::string Range;
};

struct TGitStagedOptions
{
    // Only blobs that HEAD's tree does not hold (anywhere): what the commit being made brings in,
    // so that a hook does not read the whole tree again at every commit.
    bool OnlyNew = false;
};

struct TGitSummary
{
    std::uint64_t Commits = 0; // commits walked
    std::uint64_t Blobs = 0; // distinct blobs handed on
    std::uint64_t Bytes = 0; // their bytes
    std::uint64_t Errors = 0; // calls of the error function
    bool Stopped = false; // the stop function said so; the rest was not read
};

// One open repository. Not for more than one thread at a time.
class TGitBlobs
{
public:
    // bytes is the whole blob, valid only during the call. An exception thrown by it propagates
    // out of ReadHistory/ReadStaged (everything is released).
    using BlobFunction = std::function<void(const TGitBlob& blob, std::string_view bytes)>;
    // where: "<commit>:<path>", a ref name or an object id; message: libgit2's. After an error
    // the reading goes on with what can still be read. Paths, ref names and libgit2's messages are
    // the repository's bytes: escape them where they are printed.
    using ErrorFunction = std::function<void(const std::string& where, const std::string& message)>;
    // Looked at between objects; true stops the reading.
    using StopFunction = std::function<bool()>;

    // Opens the repository at path (a work tree or any folder inside one, its .git, or a bare
    // repository); an empty path looks for the one around the current folder, as git does
    // (GIT_DIR and GIT_CEILING_DIRECTORIES honoured). Raises EGitError.
    explicit TGitBlobs(const std::string& path);
    ~TGitBlobs();
    TGitBlobs(const TGitBlobs&) = delete;
    TGitBlobs& operator=(const TGitBlobs&) = delete;

    // libgit2 reads a blob whole into memory: a larger blob is reported through the error function
    // and not read.
    static constexpr std::uint64_t kDefaultBlobLimit = std::uint64_t { 256 } << 20;
    void SetBlobLimit(std::uint64_t bytes) { m_blobLimit = bytes; }

    // A shallow clone: its history ends at the commits it was cut at, and is read that far; the
    // caller says so once.
    bool Shallow() const;
    bool Bare() const;
    // The work tree's folder ending in '/', empty for a bare repository.
    std::string WorkDir() const;
    // The .git folder (or the bare repository's) ending in '/'.
    std::string GitDir() const;

    // Hands on every blob of the history (see TGitHistoryOptions), each distinct blob once, with
    // the oldest commit whose tree holds it and its path there. A missing or damaged object is
    // reported through error and skipped (a missing commit with the history behind it, as far as
    // nothing else reaches it). A shallow clone's history ends at its cut without an error. Raises EGitError when there
    // is nothing to walk at all (a range that does not resolve, a repository whose refs cannot be listed).
    TGitSummary ReadHistory(const TGitHistoryOptions& options, const BlobFunction& blob, const ErrorFunction& error,
        const StopFunction& stop = {});

    // Hands on the blobs of the index, each distinct blob once, named by path (Commit empty). The
    // index is GIT_INDEX_FILE when that is set (a relative name taken from the work tree, as git
    // does in a hook, where `git commit -a` and `git commit PATH` hand over a lock file), else the
    // repository's own. Conflicted paths give each of their stages. Raises EGitError when the
    // index cannot be read (a bare repository has none).
    TGitSummary ReadStaged(const TGitStagedOptions& options, const BlobFunction& blob, const ErrorFunction& error,
        const StopFunction& stop = {});

private:
    git_repository* m_repository = nullptr;
    std::uint64_t m_blobLimit = kDefaultBlobLimit;
};

} // namespace ondrel
