// The libgit2 side of TGitBlobs, in the git module.
#include "files/GitBlobs.h"
#include "files/GitModule.h"

#include <git2.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <queue>
#include <unordered_map>
#include <vector>

namespace ondrel::gitreader {

namespace {

std::string LastGitError(int code)
{
    const git_error* error = git_error_last();
    if (error && error->message)
        return error->message;
    return "libgit2 error " + std::to_string(code);
}

std::string Hex(const git_oid& oid)
{
    char text[GIT_OID_HEXSZ + 1];
    git_oid_tostr(text, sizeof text, &oid);
    return text;
}

// Ids are already uniformly spread, so their first bytes are a hash.
struct TOidHash
{
    std::size_t operator()(const git_oid& oid) const noexcept
    {
        std::size_t hash;
        std::memcpy(&hash, oid.id, sizeof hash);
        return hash;
    }
};
// Compared as three words: the tables are probed for every entry of every tree walked, and a call
// of memcmp for each probe cost more than the probe.
inline bool SameOid(const git_oid& a, const git_oid& b) noexcept
{
    static_assert(GIT_OID_RAWSZ == 20);
    std::uint64_t a0, a1, b0, b1;
    std::uint32_t a2, b2;
    std::memcpy(&a0, a.id, 8);
    std::memcpy(&a1, a.id + 8, 8);
    std::memcpy(&a2, a.id + 16, 4);
    std::memcpy(&b0, b.id, 8);
    std::memcpy(&b1, b.id + 8, 8);
    std::memcpy(&b2, b.id + 16, 4);
    return ((a0 ^ b0) | (a1 ^ b1) | (a2 ^ b2)) == 0;
}
struct TOidEqual
{
    bool operator()(const git_oid& a, const git_oid& b) const noexcept { return SameOid(a, b); }
};

// The ids seen, in one flat table: a history of millions of objects costs about 30 bytes for each,
// where a node-based set would cost twice that and a lookup through a pointer.
class TOidSet
{
public:
    // True when id was not in the set before.
    bool insert(const git_oid& id)
    {
        if (IsZero(id)) {
            const bool added = !m_hasZero;
            m_hasZero = true;
            return added;
        }
        if ((m_used + 1) * 4 > m_slots.size() * 3)
            Grow();
        git_oid& slot = m_slots[Find(m_slots, id)];
        if (!IsZero(slot))
            return false;
        slot = id;
        ++m_used;
        return true;
    }

    bool count(const git_oid& id) const
    {
        if (IsZero(id))
            return m_hasZero;
        return !m_slots.empty() && !IsZero(m_slots[Find(m_slots, id)]);
    }

    bool empty() const { return m_used == 0 && !m_hasZero; }

private:
    static bool IsZero(const git_oid& id)
    {
        static const git_oid zero {};
        return SameOid(id, zero);
    }

    // The slot that holds id, or the empty one where it would go. The table is never full.
    static std::size_t Find(const std::vector<git_oid>& slots, const git_oid& id)
    {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t at = TOidHash {}(id)&mask;; at = (at + 1) & mask) {
            if (IsZero(slots[at]) || TOidEqual {}(slots[at], id))
                return at;
        }
    }

    void Grow()
    {
        std::vector<git_oid> slots(m_slots.empty() ? 1024 : m_slots.size() * 2);
        for (const git_oid& id : m_slots) {
            if (!IsZero(id))
                slots[Find(slots, id)] = id;
        }
        m_slots.swap(slots);
    }

    std::vector<git_oid> m_slots; // a power of two of them, the zero id marking an empty one
    std::size_t m_used = 0;
    bool m_hasZero = false;
};

template<typename T, void (*Free)(T*)> struct TGitFree
{
    void operator()(T* object) const { Free(object); }
};
template<typename T, void (*Free)(T*)> using TGitPtr = std::unique_ptr<T, TGitFree<T, Free>>;
using TCommitPtr = TGitPtr<git_commit, git_commit_free>;
using TTreePtr = TGitPtr<git_tree, git_tree_free>;
using TOdbObjectPtr = TGitPtr<git_odb_object, git_odb_object_free>;
using TObjectPtr = TGitPtr<git_object, git_object_free>;
using TReferencePtr = TGitPtr<git_reference, git_reference_free>;
using TIndexPtr = TGitPtr<git_index, git_index_free>;
using TReflogPtr = TGitPtr<git_reflog, git_reflog_free>;
using TIteratorPtr = TGitPtr<git_reference_iterator, git_reference_iterator_free>;

// Thrown out of the walk when the stop function says so, caught where the walk starts.
struct TStopped
{
};

// One reading: the ids already handed on or already known to hold nothing new, and the callbacks.
class TWalk
{
public:
    TWalk(git_repository* repository, std::uint64_t blobLimit, const TGitBlobs::BlobFunction& blob,
        const TGitBlobs::ErrorFunction& error, const TGitBlobs::StopFunction& stop)
        : m_repository(repository), m_blobLimit(blobLimit), m_blob(blob), m_error(error), m_stop(stop)
    {
        if (const int code = git_repository_odb(&m_odb, repository); code != 0)
            throw EGitError("object database: " + LastGitError(code));
    }
    ~TWalk() { git_odb_free(m_odb); }
    TWalk(const TWalk&) = delete;
    TWalk& operator=(const TWalk&) = delete;

    bool Exists(const git_oid& id) const { return git_odb_exists(m_odb, &id) == 1; }

    void CheckStop()
    {
        if (m_stop && m_stop())
            throw TStopped {};
    }

    void Error(const std::string& where, const std::string& message)
    {
        ++Summary.Errors;
        if (m_error)
            m_error(where, message);
    }

    // Marks every tree and blob under tree as seen without reading a blob: what lies on the far
    // side of a range's boundary.
    void MarkTree(const git_oid& treeId, int depth = 0)
    {
        if (depth > kMaxTreeDepth || !m_seenTrees.insert(treeId))
            return;
        CheckStop();
        git_tree* raw = nullptr;
        if (git_tree_lookup(&raw, m_repository, &treeId) != 0)
            return; // a tree missing beyond the range is not the range's to report
        const TTreePtr tree(raw);
        const std::size_t count = git_tree_entrycount(tree.get());
        for (std::size_t i = 0; i < count; ++i) {
            const git_tree_entry* entry = git_tree_entry_byindex(tree.get(), i);
            const git_object_t type = git_tree_entry_type(entry);
            if (type == GIT_OBJECT_TREE)
                MarkTree(*git_tree_entry_id(entry), depth + 1);
            else if (type == GIT_OBJECT_BLOB)
                m_seenBlobs.insert(*git_tree_entry_id(entry));
        }
    }

    // Hands on the blobs under tree that were not seen before, as found in commit at path. A
    // subtree is entered once: once walked, every blob under it has been handed on, which is what
    // makes a long history cost about its distinct objects rather than its commits times its trees.
    void WalkTree(const git_oid& treeId, std::string& path, TGitBlob& found, int depth = 0)
    {
        if (m_seenTrees.count(treeId))
            return;
        if (depth > kMaxTreeDepth) {
            m_seenTrees.insert(treeId);
            Error(Where(found, path),
                "tree " + Hex(treeId) + ": nested more than " + std::to_string(kMaxTreeDepth)
                    + " folders deep; not read");
            return;
        }
        CheckStop();
        git_tree* raw = nullptr;
        if (const int code = git_tree_lookup(&raw, m_repository, &treeId); code != 0) {
            // Marked all the same: reported once, not again for every commit that shares it.
            m_seenTrees.insert(treeId);
            Error(Where(found, path), "tree " + Hex(treeId) + ": " + LastGitError(code));
            return;
        }
        const TTreePtr tree(raw);
        const std::size_t length = path.size();
        const std::size_t count = git_tree_entrycount(tree.get());
        for (std::size_t i = 0; i < count; ++i) {
            const git_tree_entry* entry = git_tree_entry_byindex(tree.get(), i);
            const git_object_t type = git_tree_entry_type(entry);
            if (type != GIT_OBJECT_TREE && type != GIT_OBJECT_BLOB)
                continue; // a submodule's commit lives in another repository
            const git_oid& id = *git_tree_entry_id(entry);
            if (type == GIT_OBJECT_TREE ? m_seenTrees.count(id) : m_seenBlobs.count(id))
                continue;
            if (length)
                path += '/';
            path += git_tree_entry_name(entry);
            if (type == GIT_OBJECT_TREE)
                WalkTree(id, path, found, depth + 1);
            else
                ReadBlob(id, path, found);
            path.resize(length);
        }
        m_seenTrees.insert(treeId);
    }

    void ReadBlob(const git_oid& id, const std::string& path, TGitBlob& found)
    {
        if (!m_seenBlobs.insert(id))
            return;
        CheckStop();
        // libgit2 reads an object whole; its size is known before it is read.
        std::size_t size = 0;
        git_object_t type;
        if (const int code = git_odb_read_header(&size, &type, m_odb, &id); code != 0) {
            Error(Where(found, path), "blob " + Hex(id) + ": " + LastGitError(code));
            return;
        }
        if (size > m_blobLimit) {
            Error(Where(found, path),
                "blob " + Hex(id) + ": " + std::to_string(size) + " bytes, more than the " + std::to_string(m_blobLimit)
                    + " read at once; not read");
            return;
        }
        git_odb_object* raw = nullptr;
        if (const int code = git_odb_read(&raw, m_odb, &id); code != 0) {
            Error(Where(found, path), "blob " + Hex(id) + ": " + LastGitError(code));
            return;
        }
        const TOdbObjectPtr blob(raw);
        size = git_odb_object_size(blob.get());
        const std::string_view bytes(static_cast<const char*>(git_odb_object_data(blob.get())), size);
        found.Id = Hex(id);
        found.Path = path;
        ++Summary.Blobs;
        Summary.Bytes += size;
        m_blob(found, bytes);
    }

    static std::string Where(const TGitBlob& found, const std::string& path)
    {
        if (!found.Commit.empty())
            return found.Commit + ":" + path;
        if (!found.Ref.empty())
            return path.empty() ? found.Ref : found.Ref + ":" + path;
        return path;
    }

    TGitSummary Summary;

private:
    // Git refuses trees deeper than this (core.maxTreeDepth); the walk's recursion stays bounded.
    static constexpr int kMaxTreeDepth = 4096;

    git_repository* m_repository;
    git_odb* m_odb = nullptr;
    std::uint64_t m_blobLimit;
    const TGitBlobs::BlobFunction& m_blob;
    const TGitBlobs::ErrorFunction& m_error;
    const TGitBlobs::StopFunction& m_stop;
    TOidSet m_seenTrees;
    TOidSet m_seenBlobs;
};

// The commits a shallow clone was cut at, as its "shallow" file names them: their parents are not
// there, and are not missing either.
TOidSet ShallowCommits(git_repository* repository, TWalk& walk)
{
    TOidSet shallow;
    if (git_repository_is_shallow(repository) != 1)
        return shallow;
    const std::string path = std::string(git_repository_path(repository)) + "shallow";
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        git_oid id;
        if (line.size() < GIT_OID_HEXSZ || git_oid_fromstrn(&id, line.data(), GIT_OID_HEXSZ) != 0) {
            walk.Error(path, "not a commit id");
            continue;
        }
        shallow.insert(id);
    }
    return shallow;
}

// The commits of the walk and their parents, loaded once. libgit2's own walker (1.5) gives up on
// the whole walk at the first commit it cannot load, and walks on past a shallow clone's cut into
// parents that are not there; here a missing commit is reported and the rest still walked.
class TCommitGraph
{
public:
    struct TNode
    {
        git_oid Id;
        git_oid Tree;
        std::int64_t CommitTime;
        std::int64_t AuthorTime;
        int AuthorOffset;
        std::vector<std::uint32_t> Parents;
    };

    TCommitGraph(git_repository* repository, TWalk& walk) : m_repository(repository), m_walk(walk)
    {
        m_shallow = ShallowCommits(repository, walk);
    }

    // Loads id and all its ancestors; the node's index, or -1 when id is not a commit there.
    std::int64_t Load(const git_oid& start)
    {
        // Depth first with a stack of its own: a history is deeper than any thread's stack.
        struct TPending
        {
            git_oid Id;
            std::uint32_t Child; // whose parent it is, or kNone
        };
        constexpr std::uint32_t kNone = UINT32_MAX;
        std::vector<TPending> pending { { start, kNone } };
        std::int64_t first = -1;
        while (!pending.empty()) {
            const TPending next = pending.back();
            pending.pop_back();
            std::uint32_t at;
            if (const auto known = m_index.find(next.Id); known != m_index.end()) {
                at = known->second;
            } else if (m_missing.count(next.Id)) {
                continue;
            } else {
                m_walk.CheckStop();
                git_commit* raw = nullptr;
                if (const int code = git_commit_lookup(&raw, m_repository, &next.Id); code != 0) {
                    m_missing.insert(next.Id);
                    m_walk.Error(Hex(next.Id), "commit: " + LastGitError(code));
                    continue;
                }
                const TCommitPtr commit(raw);
                const git_signature* author = git_commit_author(commit.get());
                at = static_cast<std::uint32_t>(Nodes.size());
                Nodes.push_back({ next.Id, *git_commit_tree_id(commit.get()), git_commit_time(commit.get()),
                    author->when.time, author->when.offset, {} });
                m_index.emplace(next.Id, at);
                if (!m_shallow.count(next.Id)) {
                    const unsigned parents = git_commit_parentcount(commit.get());
                    for (unsigned i = parents; i-- > 0;)
                        pending.push_back({ *git_commit_parent_id(commit.get(), i), at });
                }
            }
            if (next.Child == kNone)
                first = at;
            else
                Nodes[next.Child].Parents.push_back(at);
        }
        return first;
    }

    // Every node reachable from the ones marked, marked too.
    std::vector<bool> Ancestors(std::vector<bool> marked) const
    {
        std::vector<std::uint32_t> stack;
        for (std::uint32_t i = 0; i < marked.size(); ++i) {
            if (marked[i])
                stack.push_back(i);
        }
        while (!stack.empty()) {
            const std::uint32_t at = stack.back();
            stack.pop_back();
            for (const std::uint32_t parent : Nodes[at].Parents) {
                if (!marked[parent]) {
                    marked[parent] = true;
                    stack.push_back(parent);
                }
            }
        }
        return marked;
    }

    // The nodes in take, parents before children and otherwise the oldest first (by commit time,
    // then id), so that the first commit to hold a blob is the one that brought it in.
    std::vector<std::uint32_t> Order(const std::vector<bool>& take) const
    {
        std::vector<std::uint32_t> waiting(Nodes.size(), 0);
        std::vector<std::vector<std::uint32_t>> children(Nodes.size());
        for (std::uint32_t i = 0; i < Nodes.size(); ++i) {
            if (!take[i])
                continue;
            for (const std::uint32_t parent : Nodes[i].Parents) {
                if (take[parent]) {
                    ++waiting[i];
                    children[parent].push_back(i);
                }
            }
        }
        const auto later = [this](std::uint32_t a, std::uint32_t b) {
            if (Nodes[a].CommitTime != Nodes[b].CommitTime)
                return Nodes[a].CommitTime > Nodes[b].CommitTime;
            return git_oid_cmp(&Nodes[a].Id, &Nodes[b].Id) > 0;
        };
        std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, decltype(later)> ready(later);
        for (std::uint32_t i = 0; i < Nodes.size(); ++i) {
            if (take[i] && waiting[i] == 0)
                ready.push(i);
        }
        std::vector<std::uint32_t> order;
        while (!ready.empty()) {
            const std::uint32_t at = ready.top();
            ready.pop();
            order.push_back(at);
            for (const std::uint32_t child : children[at]) {
                if (--waiting[child] == 0)
                    ready.push(child);
            }
        }
        return order;
    }

    std::vector<TNode> Nodes;

private:
    git_repository* m_repository;
    TWalk& m_walk;
    TOidSet m_shallow;
    TOidSet m_missing;
    std::unordered_map<git_oid, std::uint32_t, TOidHash, TOidEqual> m_index;
};

// A view of an open repository for one call, as TGitBlobs holds it.
class TLibgit2Repository
{
public:
    TLibgit2Repository(git_repository* repository, std::uint64_t blobLimit)
        : m_repository(repository), m_blobLimit(blobLimit)
    { }

    bool Shallow() const;
    bool Bare() const;
    std::string WorkDir() const;
    std::string GitDir() const;
    TGitSummary ReadHistory(const TGitHistoryOptions& options, const TGitBlobs::BlobFunction& blob,
        const TGitBlobs::ErrorFunction& error, const TGitBlobs::StopFunction& stop);
    TGitSummary ReadStaged(const TGitStagedOptions& options, const TGitBlobs::BlobFunction& blob,
        const TGitBlobs::ErrorFunction& error, const TGitBlobs::StopFunction& stop);

private:
    git_repository* m_repository;
    std::uint64_t m_blobLimit;
};

} // namespace

git_repository* Open(const std::string& path)
{
    git_repository* repository = nullptr;
    // libgit2's global state lives as long as one repository is open; the last one out releases
    // it, so that leak checkers see nothing left over.
    git_libgit2_init();
    // Each object is read once here, so libgit2's object cache only costs; and its check of every
    // object's hash (SHA-1 with collision detection) costs a third of the reading, where git's own
    // reader does not check it either: zlib's check of each object's stream still catches a
    // damaged object. Both are process-wide, and nothing else in the program uses libgit2.
    git_libgit2_opts(GIT_OPT_ENABLE_CACHING, 0);
    git_libgit2_opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
    int code;
    if (path.empty()) {
        code = git_repository_open_ext(&repository, nullptr, GIT_REPOSITORY_OPEN_FROM_ENV, nullptr);
    } else {
        code = git_repository_open_ext(&repository, path.c_str(), 0, nullptr);
    }
    if (code != 0) {
        std::string message = LastGitError(code);
        git_libgit2_shutdown();
        if (code == GIT_ENOTFOUND)
            message = "not a git repository: " + (path.empty() ? std::string(".") : path);
        throw EGitError(message);
    }
    return repository;
}

void Close(git_repository* repository)
{
    git_repository_free(repository);
    git_libgit2_shutdown();
}

bool TLibgit2Repository::Shallow() const
{
    return git_repository_is_shallow(m_repository) == 1;
}

bool TLibgit2Repository::Bare() const
{
    return git_repository_is_bare(m_repository) == 1;
}

std::string TLibgit2Repository::WorkDir() const
{
    const char* folder = git_repository_workdir(m_repository);
    return folder ? folder : "";
}

std::string TLibgit2Repository::GitDir() const
{
    return git_repository_path(m_repository);
}

TGitSummary TLibgit2Repository::ReadHistory(const TGitHistoryOptions& options, const TGitBlobs::BlobFunction& blob,
    const TGitBlobs::ErrorFunction& error, const TGitBlobs::StopFunction& stop)
{
    TWalk walk(m_repository, m_blobLimit, blob, error, stop);
    TCommitGraph graph(m_repository, walk);
    std::vector<std::int64_t> starts;
    std::vector<std::int64_t> hidden;
    // Tags that name a tree or a blob rather than a commit; read after the commits, so that their
    // blobs keep the commit they came with when they have one.
    std::vector<std::pair<std::string, git_oid>> taggedTrees;
    std::vector<std::pair<std::string, git_oid>> taggedBlobs;

    try {
        if (!options.Range.empty()) {
            git_revspec spec;
            if (const int code = git_revparse(&spec, m_repository, options.Range.c_str()); code != 0)
                throw EGitError("range " + options.Range + ": " + LastGitError(code));
            const TObjectPtr from(spec.from);
            const TObjectPtr to(spec.to);
            if (!(spec.flags & GIT_REVSPEC_RANGE) || (spec.flags & GIT_REVSPEC_MERGE_BASE) || !from || !to)
                throw EGitError("range " + options.Range + ": not of the form A..B");
            for (const auto& [object, list] : { std::pair(from.get(), &hidden), std::pair(to.get(), &starts) }) {
                git_object* raw = nullptr;
                if (const int code = git_object_peel(&raw, object, GIT_OBJECT_COMMIT); code != 0)
                    throw EGitError("range " + options.Range + ": " + LastGitError(code));
                const TObjectPtr commit(raw);
                list->push_back(graph.Load(*git_object_id(commit.get())));
            }
        } else {
            git_reference_iterator* rawIterator = nullptr;
            if (const int code = git_reference_iterator_new(&rawIterator, m_repository); code != 0)
                throw EGitError("cannot list the refs: " + LastGitError(code));
            const TIteratorPtr iterator(rawIterator);
            git_reference* rawReference = nullptr;
            int code;
            while ((code = git_reference_next(&rawReference, iterator.get())) == 0) {
                const TReferencePtr reference(rawReference);
                const std::string name = git_reference_name(reference.get());
                git_object* rawTarget = nullptr;
                if (const int peeled = git_reference_peel(&rawTarget, reference.get(), GIT_OBJECT_ANY); peeled != 0) {
                    // A branch whose commit is missing: reported once as that commit, however many
                    // refs lead to it.
                    git_oid direct;
                    if (git_reference_name_to_id(&direct, m_repository, name.c_str()) == 0 && !walk.Exists(direct))
                        starts.push_back(graph.Load(direct));
                    else
                        walk.Error(name, LastGitError(peeled));
                    continue;
                }
                const TObjectPtr target(rawTarget);
                const git_oid& id = *git_object_id(target.get());
                switch (git_object_type(target.get())) {
                case GIT_OBJECT_COMMIT:
                    starts.push_back(graph.Load(id));
                    break;
                case GIT_OBJECT_TREE:
                    taggedTrees.emplace_back(name, id);
                    break;
                case GIT_OBJECT_BLOB:
                    taggedBlobs.emplace_back(name, id);
                    break;
                default:
                    break;
                }
            }
            if (code != GIT_ITEROVER)
                walk.Error("refs", LastGitError(code));
            // A detached HEAD may be on no branch; an unborn one (a new repository) holds nothing.
            if (git_repository_head_detached(m_repository) == 1) {
                git_oid head;
                if (git_reference_name_to_id(&head, m_repository, "HEAD") == 0)
                    starts.push_back(graph.Load(head));
            }
            // Older stashes live only in the stash's reflog.
            git_reflog* rawReflog = nullptr;
            if (git_reflog_read(&rawReflog, m_repository, "refs/stash") == 0) {
                const TReflogPtr reflog(rawReflog);
                const std::size_t count = git_reflog_entrycount(reflog.get());
                for (std::size_t i = 0; i < count; ++i) {
                    const git_oid* id = git_reflog_entry_id_new(git_reflog_entry_byindex(reflog.get(), i));
                    if (!git_oid_is_zero(id))
                        starts.push_back(graph.Load(*id));
                }
            }
        }

        const auto mark = [&](const std::vector<std::int64_t>& list) {
            std::vector<bool> marked(graph.Nodes.size(), false);
            for (const std::int64_t at : list) {
                if (at >= 0)
                    marked[static_cast<std::size_t>(at)] = true;
            }
            return graph.Ancestors(std::move(marked));
        };
        std::vector<bool> take = mark(starts);
        if (!hidden.empty()) {
            const std::vector<bool> behind = mark(hidden);
            for (std::size_t i = 0; i < take.size(); ++i) {
                // What the boundary's parents already hold is not new in the range.
                if (!take[i] || behind[i])
                    continue;
                for (const std::uint32_t parent : graph.Nodes[i].Parents) {
                    if (behind[parent])
                        walk.MarkTree(graph.Nodes[parent].Tree);
                }
            }
            for (std::size_t i = 0; i < take.size(); ++i)
                take[i] = take[i] && !behind[i];
        }

        std::string path;
        for (const std::uint32_t at : graph.Order(take)) {
            walk.CheckStop();
            const TCommitGraph::TNode& node = graph.Nodes[at];
            ++walk.Summary.Commits;
            TGitBlob where;
            where.Commit = Hex(node.Id);
            where.AuthorTime = node.AuthorTime;
            where.AuthorOffset = node.AuthorOffset;
            path.clear();
            walk.WalkTree(node.Tree, path, where);
        }

        for (const auto& [name, treeId] : taggedTrees) {
            TGitBlob where;
            where.Ref = name;
            path.clear();
            walk.WalkTree(treeId, path, where);
        }
        for (const auto& [name, blobId] : taggedBlobs) {
            TGitBlob where;
            where.Ref = name;
            walk.ReadBlob(blobId, std::string(), where);
        }
    } catch (const TStopped&) {
        walk.Summary.Stopped = true;
    }
    return walk.Summary;
}

TGitSummary TLibgit2Repository::ReadStaged(const TGitStagedOptions& options, const TGitBlobs::BlobFunction& blob,
    const TGitBlobs::ErrorFunction& error, const TGitBlobs::StopFunction& stop)
{
    git_index* rawIndex = nullptr;
    int code;
    const char* indexFile = std::getenv("GIT_INDEX_FILE");
    if (indexFile && *indexFile) {
        std::string indexPath = indexFile;
        const char* workDir = git_repository_workdir(m_repository);
        if (indexPath.front() != '/' && workDir)
            indexPath = workDir + indexPath;
        // libgit2 takes a missing index file for an empty index; git refuses it, and so do we.
        std::error_code missing;
        if (!std::filesystem::is_regular_file(indexPath, missing))
            throw EGitError("index " + indexPath + ": no such file");
        code = git_index_open(&rawIndex, indexPath.c_str());
        if (code != 0)
            throw EGitError("index " + indexPath + ": " + LastGitError(code));
    } else if (Bare()) {
        throw EGitError("a bare repository has no index");
    } else {
        code = git_repository_index(&rawIndex, m_repository);
        if (code != 0)
            throw EGitError("index: " + LastGitError(code));
    }
    const TIndexPtr index(rawIndex);

    TWalk walk(m_repository, m_blobLimit, blob, error, stop);
    try {
        if (options.OnlyNew) {
            git_object* rawHead = nullptr;
            // An unborn branch (the first commit) has no tree: everything staged is new.
            if (git_revparse_single(&rawHead, m_repository, "HEAD^{tree}") == 0) {
                const TObjectPtr head(rawHead);
                walk.MarkTree(*git_object_id(head.get()));
            }
        }
        const std::size_t count = git_index_entrycount(index.get());
        for (std::size_t i = 0; i < count; ++i) {
            walk.CheckStop();
            const git_index_entry* entry = git_index_get_byindex(index.get(), i);
            // A submodule's commit is not a blob; a path added with --intent-to-add has no blob yet.
            if ((entry->mode & 0170000) == 0160000 || (entry->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD))
                continue;
            TGitBlob where;
            walk.ReadBlob(entry->id, entry->path, where);
        }
    } catch (const TStopped&) {
        walk.Summary.Stopped = true;
    }
    return walk.Summary;
}

} // namespace ondrel::gitreader

// The git module's one exported symbol.
extern "C" __attribute__((visibility("default"))) const ondrel::TGitModule* ondrel_git_module()
{
    using namespace ondrel;
    using gitreader::TLibgit2Repository;
    static constexpr TGitModule module {
        TGitModule::kVersion,
        gitreader::Open,
        gitreader::Close,
        [](git_repository* repository) { return TLibgit2Repository(repository, 0).Shallow(); },
        [](git_repository* repository) { return TLibgit2Repository(repository, 0).Bare(); },
        [](git_repository* repository) { return TLibgit2Repository(repository, 0).WorkDir(); },
        [](git_repository* repository) { return TLibgit2Repository(repository, 0).GitDir(); },
        [](git_repository* repository, std::uint64_t blobLimit, const TGitHistoryOptions& options,
            const TGitBlobs::BlobFunction& blob, const TGitBlobs::ErrorFunction& error,
            const TGitBlobs::StopFunction& stop) {
            return TLibgit2Repository(repository, blobLimit).ReadHistory(options, blob, error, stop);
        },
        [](git_repository* repository, std::uint64_t blobLimit, const TGitStagedOptions& options,
            const TGitBlobs::BlobFunction& blob, const TGitBlobs::ErrorFunction& error,
            const TGitBlobs::StopFunction& stop) {
            return TLibgit2Repository(repository, blobLimit).ReadStaged(options, blob, error, stop);
        },
    };
    return &module;
}
