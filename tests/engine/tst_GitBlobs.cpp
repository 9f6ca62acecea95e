// What scan reads of a git repository: each distinct blob once, named by the oldest commit that
// brought it in, from every ref including tags, the stash and its older entries, packed or loose;
// a range as a pull request's CI job gives it; the index a pre-commit hook sees; a shallow clone;
// and a missing object reported while the rest is read. The repositories are made by the test with
// git itself, offline, under a home folder of its own so that no user's configuration counts.
#include "files/GitBlobs.h"

#include "files/StreamSource.h"

#include "TestArchive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace ondrel {
namespace {

namespace fs = std::filesystem;

// Runs the command through popen with the error stream folded into the output, so a failure shows
// what was printed. A non-zero exit is a non-fatal test failure, and the caller still gets the
// text. For a pipeline the status is that of its last command.
std::string Shell(const std::string& command)
{
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    // Output is gathered in blocks of up to 4096 bytes until fread gives 0, which must come before
    // pclose so that the command can finish writing.
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    // Trailing newlines go so that the output of rev-parse or hash-object can be compared as an id
    // or spliced straight into another command.
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// Makes the parent folders first, so a path such as sub/deep/b.txt works in a fresh repository.
// The stream is a temporary: it is flushed and closed at the end of the statement, before git
// looks at the file. Binary mode keeps zip bytes as they are.
void WriteFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Everything a reading handed on.
struct TRead
{
    // In the order handed on. Blob() fills this and Bytes together, which is why Find may use at()
    // for each id.
    std::vector<TGitBlob> Blobs;
    std::map<std::string, std::string> Bytes; // by blob id
    // Pairs of where and message. For a file in history the tests expect where to be
    // "commit:path", for a lost commit its bare id.
    std::vector<std::pair<std::string, std::string>> Errors;
    TGitSummary Summary;

    // The function returned holds this object's address, so it may be used only while the object
    // lives in place. ReadHistory below uses it up within one call.
    TGitBlobs::BlobFunction Blob()
    {
        return [this](const TGitBlob& blob, std::string_view bytes) {
            // Checked before the map is written, because the assignment below would silently
            // replace an earlier entry and hide a second delivery.
            EXPECT_FALSE(Bytes.count(blob.Id)) << "blob " << blob.Id << " handed on twice";
            Blobs.push_back(blob);
            // The bytes are copied into a string, as the view is needed no longer than this call
            // while the tests compare the text afterwards.
            Bytes[blob.Id] = std::string(bytes);
        };
    }
    TGitBlobs::ErrorFunction Error()
    {
        return [this](const std::string& where, const std::string& message) { Errors.emplace_back(where, message); };
    }
    // The blob whose bytes are text; a failure when there is none.
    const TGitBlob* Find(const std::string& text) const
    {
        // A linear search by content, not by id. The pointer leads into Blobs and holds while this
        // object is alive and Blobs does not grow. Null means no such text, which some tests use
        // to show that a blob was not read.
        for (const TGitBlob& blob : Blobs) {
            if (Bytes.at(blob.Id) == text)
                return &blob;
        }
        return nullptr;
    }
    // The ids as a set, to be compared with what GitBlobIds gets from git regardless of order.
    std::set<std::string> Ids() const
    {
        std::set<std::string> ids;
        for (const auto& [id, bytes] : Bytes)
            ids.insert(id);
        return ids;
    }
};

// An empty range stands for the whole history, with all refs and the stash. Anything else is a
// revision range such as "main..main".
TRead ReadHistory(TGitBlobs& repository, const std::string& range = {})
{
    TRead read;
    read.Summary = repository.ReadHistory({ range }, read.Blob(), read.Error());
    return read;
}

// One history with every place a number can hide, made once for all the tests.
class GitBlobs : public testing::Test
{
protected:
    // Runs once before the first test, and the order of its steps is part of the fixture: what
    // comes before gc is packed, what comes after is loose, and the stashes sit on the last
    // commit. The tests share this repository, so one that needs to damage or commit something
    // works on a copy or clone.
    static void SetUpTestSuite()
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char name[] = "/tmp/tst_GitBlobs.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        s_root = name;
        // Offline, with one identity, and nothing of the user's or the system's configuration.
        setenv("HOME", s_root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", s_root.c_str(), 1);
        setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        setenv("GIT_AUTHOR_NAME", "Tester", 1);
        setenv("GIT_AUTHOR_EMAIL", "tester@example.invalid", 1);
        setenv("GIT_COMMITTER_NAME", "Tester", 1);
        setenv("GIT_COMMITTER_EMAIL", "tester@example.invalid", 1);
        setenv("GIT_TERMINAL_PROMPT", "0", 1);
        setenv("LC_ALL", "C", 1);
        // These would be inherited if the tests were themselves started from a git hook, and would
        // point the git commands and the reader at another repository or index.
        for (const char* variable : { "GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY",
                 "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_CEILING_DIRECTORIES", "GIT_NAMESPACE" })
            unsetenv(variable);

        s_repo = s_root + "/repo";
        // Run from the root folder, since the repository folder does not exist until init makes
        // it. Naming the branch main keeps the later checkouts independent of git's default.
        Git("init -q -b main " + s_repo, s_root);
        // Without this git could pack loose objects by itself after a commit, and the tests that
        // look for loose files or delete them would fail.
        Git("config gc.auto 0");

        Commit({ { "a.txt", "visa 4111111111111111\n" }, { "keep.txt", "nothing here\n" } }, "first");
        s_commits["first"] = Head();
        Commit({ { "a.txt", "mastercard 5555555555554444\n" }, { "sub/deep/b.txt", "visa 4012888888881881\n" } },
            "change a, add b");
        s_commits["change"] = Head();
        // Stages the removal, which the commit with no files below then records. From here on
        // b.txt is found only through older commits.
        Git("rm -q sub/deep/b.txt");
        Commit({}, "remove b");
        s_commits["remove"] = Head();

        Git("checkout -q -b feature");
        Commit({ { "feature.txt", "amex 378282246310005\n" } }, "on the branch");
        s_commits["feature"] = Head();
        Git("checkout -q main");
        // A commit on main after the branch point makes the two lines diverge, so the merge joins
        // two real histories.
        Commit({ { "main2.txt", "discover 6011111111111117\n" } }, "on main meanwhile");
        s_commits["main2"] = Head();
        Dated("merge -q --no-ff feature -m merge");
        s_commits["merge"] = Head();
        // The branch commit is now reachable only as the merge's second parent, no longer through
        // a ref of its own.
        Git("branch -q -D feature");

        // A commit that only an annotated tag keeps, and a blob tagged by itself.
        Git("checkout -q -b gone");
        Commit({ { "tagged.txt", "jcb 3530111333300000\n" } }, "only tagged");
        s_commits["tagged"] = Head();
        Dated("tag -a v1 -m release");
        Git("checkout -q main");
        Git("branch -q -D gone");
        WriteFile(s_root + "/loose.txt", "diners 36227206271667\n");
        const std::string blobId = Git("hash-object -w " + s_root + "/loose.txt");
        // An annotated tag whose target is a blob: no commit or tree leads to it, so a reader has
        // to follow the ref itself.
        Dated("tag -a bare-blob -m blob " + blobId);

        // Everything so far into a pack; what follows stays loose.
        Git("gc -q");
        Commit({ { "data.zip", test::Write("zip", "", { { "inner/card.txt", "zipped 4000056655665556\n" } }) },
                   { "copy.txt", "nothing here\n" } },
            "a zip, and a copy of a file already there");
        s_commits["zip"] = Head();
        Commit({ { "late.txt", "loose 5105105105105100\n" } }, "loose");
        s_commits["late"] = Head();

        // Two stashes: the older one is only in the stash's reflog.
        WriteFile(s_repo + "/keep.txt", "stashed older 6011000990139424\n");
        Dated("stash -q");
        WriteFile(s_repo + "/keep.txt", "stashed newer 4222222222222\n");
        Dated("stash -q");
        // The keep.txt change was not staged, so the stash's index commit still has the old file
        // and the changed blob first appears in the stash commit itself. That is the id the tests
        // expect for it.
        s_commits["stash-older"] = Git("rev-parse stash@{1}");
        s_commits["stash-newer"] = Git("rev-parse stash@{0}");
    }

    static void TearDownTestSuite() { fs::remove_all(s_root); }

    // The default folder is evaluated at each call, so it is right once the setup has assigned the
    // repository path. Arguments go to the shell as written, which lets callers use quotes and
    // $(...).
    static std::string Git(const std::string& arguments, const std::string& folder = s_repo)
    {
        return Shell("cd '" + folder + "' && git " + arguments);
    }

    // Every commit a minute after the one before, so that the order of history is fixed.
    static std::string Dated(const std::string& arguments)
    {
        // The clock is raised before use: the first dated command gets 1700000060, the second
        // 1700000120. The leading @ marks seconds since 1970, and +0100 is the zone that the tests
        // expect back as an offset of 60 minutes.
        const std::string date = "@" + std::to_string(1700000000 + 60 * ++s_clock) + " +0100";
        return Shell(
            "cd '" + s_repo + "' && GIT_AUTHOR_DATE='" + date + "' GIT_COMMITTER_DATE='" + date + "' git " + arguments);
    }

    // Adds the files one by one, then commits the whole index. An empty list therefore commits
    // whatever was staged before, as the removal of b.txt needs. Paths and message are put in
    // single quotes and must not contain one.
    static void Commit(const std::vector<std::pair<std::string, std::string>>& files, const std::string& message)
    {
        for (const auto& [path, bytes] : files) {
            WriteFile(s_repo + "/" + path, bytes);
            Git("add '" + path + "'");
        }
        Dated("commit -q -m '" + message + "'");
    }

    static std::string Head() { return Git("rev-parse HEAD"); }

    // The blobs git itself finds reachable from every ref, HEAD and the stash's reflog.
    static std::set<std::string> GitBlobIds(const std::string& folder, const std::string& extra = {})
    {
        // rev-list prints an id and often a path, so cut keeps the 40 hex digits that cat-file
        // needs; cat-file adds the type and sed keeps the blobs. --all covers just the newest
        // stash, as refs/stash points there, so older entries must be passed in extra.
        const std::string listed = Shell("cd '" + folder + "' && git rev-list --objects --all " + extra
            + " | cut -c1-40 | git cat-file --batch-check='%(objecttype) %(objectname)' | sed -n 's/^blob //p'");
        std::set<std::string> ids;
        std::size_t start = 0;
        while (start < listed.size()) {
            // Shell has stripped the last newline, so for the last id find gives npos and min
            // brings it down to the length. With two ids, 81 characters, the ends are 40 and 81,
            // and start becomes 82, which ends the loop.
            const std::size_t end = std::min(listed.find('\n', start), listed.size());
            ids.insert(listed.substr(start, end - start));
            start = end + 1;
        }
        return ids;
    }

    static inline std::string s_root;
    static inline std::string s_repo;
    static inline int s_clock = 0;
    // Commit ids under short names given in the setup. Tests look them up with at(), so a misspelt
    // name throws instead of adding an empty id.
    static inline std::map<std::string, std::string> s_commits;
};

TEST_F(GitBlobs, EveryBlobOnceWithTheOldestCommitAndPathThatHoldIt)
{
    TGitBlobs repository(s_repo);
    EXPECT_FALSE(repository.Shallow());
    EXPECT_FALSE(repository.Bare());
    const TRead read = ReadHistory(repository);
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(read.Errors.empty()) << read.Errors.front().first << ": " << read.Errors.front().second;

    struct TCase
    {
        const char* Text;
        const char* Commit;
        const char* Path;
    };
    // The commit is the oldest one holding the text, not the latest: "nothing here" belongs to
    // first although the zip commit adds it again. The zip itself has no row here and is covered
    // by the comparison of ids below.
    const TCase cases[] = {
        { "visa 4111111111111111\n", "first", "a.txt" },
        { "nothing here\n", "first", "keep.txt" }, // not again as copy.txt
        { "mastercard 5555555555554444\n", "change", "a.txt" },
        { "visa 4012888888881881\n", "change", "sub/deep/b.txt" }, // removed later
        { "amex 378282246310005\n", "feature", "feature.txt" }, // on a merged branch
        { "discover 6011111111111117\n", "main2", "main2.txt" },
        { "jcb 3530111333300000\n", "tagged", "tagged.txt" }, // a tag keeps it
        { "loose 5105105105105100\n", "late", "late.txt" },
        { "stashed older 6011000990139424\n", "stash-older", "keep.txt" },
        { "stashed newer 4222222222222\n", "stash-newer", "keep.txt" },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Text);
        const TGitBlob* blob = read.Find(row.Text);
        ASSERT_NE(blob, nullptr);
        EXPECT_EQ(blob->Commit, s_commits.at(row.Commit));
        EXPECT_EQ(blob->Path, row.Path);
        // A blob reached through a commit carries no ref; the blob tagged by itself, checked after
        // the loop, is the reverse.
        EXPECT_TRUE(blob->Ref.empty());
        EXPECT_EQ(blob->AuthorTime, std::stoll(Git("log -1 --format=%at " + blob->Commit)));
        EXPECT_EQ(blob->AuthorOffset, 60);
        // Asks git which blob that commit holds at that path, so id, commit and path are proved to
        // belong together.
        EXPECT_EQ(blob->Id, Git("rev-parse " + blob->Commit + ":" + blob->Path));
    }

    const TGitBlob* tagged = read.Find("diners 36227206271667\n");
    ASSERT_NE(tagged, nullptr);
    EXPECT_EQ(tagged->Ref, "refs/tags/bare-blob");
    EXPECT_TRUE(tagged->Commit.empty());

    // Nothing more and nothing less than git finds, the stash's older entries included.
    EXPECT_EQ(read.Ids(), GitBlobIds(s_repo, "$(git reflog show --format=%H refs/stash)"));
    EXPECT_EQ(read.Summary.Blobs, read.Blobs.size());
    EXPECT_EQ(read.Summary.Errors, 0u);
    EXPECT_FALSE(read.Summary.Stopped);
    std::uint64_t bytes = 0;
    for (const auto& [id, text] : read.Bytes)
        bytes += text.size();
    // The total counts the blobs' uncompressed contents, each distinct blob once.
    EXPECT_EQ(read.Summary.Bytes, bytes);
}

TEST_F(GitBlobs, PackedAndLooseObjectsAlike)
{
    // The fixture's premise: the first commits are packed, the last one is loose.
    const std::string early = Git("rev-parse " + s_commits.at("first") + ":a.txt");
    const std::string late = Git("rev-parse " + s_commits.at("late") + ":late.txt");
    // A loose object lies in a folder named by the first two hex digits of its id, in a file named
    // by the rest. No such file for the early blob means that it is in the pack.
    EXPECT_FALSE(fs::exists(s_repo + "/.git/objects/" + early.substr(0, 2) + "/" + early.substr(2)));
    EXPECT_TRUE(fs::exists(s_repo + "/.git/objects/" + late.substr(0, 2) + "/" + late.substr(2)));
    TGitBlobs repository(s_repo);
    const TRead read = ReadHistory(repository);
    EXPECT_TRUE(read.Bytes.count(early));
    EXPECT_TRUE(read.Bytes.count(late));
}

TEST_F(GitBlobs, CommittedZipIsReadInsideByTheStreamSource)
{
    TGitBlobs repository(s_repo);
    TStreamSource source;
    std::vector<std::string> names;
    std::string text;
    // Passes an empty error function, so a failure would show up in the summary's error count,
    // which is checked below.
    const TGitSummary summary = repository.ReadHistory({},
        [&](const TGitBlob& blob, std::string_view bytes) {
            source.ReadMemory(
                blob.Commit.substr(0, 7) + ":" + blob.Path, bytes,
                [&](const std::string& name) { names.push_back(name); },
                [&](std::string_view block) {
                    // The name function must be called before the blocks of that entry, since the
                    // last name decides where a block belongs. An exclamation mark separates
                    // archive from entry, so plain files are left out of the text.
                    if (names.back().find('!') != std::string::npos)
                        text.append(block);
                },
                [] {}, [](const std::string&, const std::string&) {});
        },
        {});
    EXPECT_EQ(summary.Errors, 0u);
    const std::string zipName = s_commits.at("zip").substr(0, 7) + ":data.zip!inner/card.txt";
    EXPECT_NE(std::find(names.begin(), names.end(), zipName), names.end());
    EXPECT_EQ(text, "zipped 4000056655665556\n");
}

TEST_F(GitBlobs, OpensABareRepositoryAndFindsOneFromAFolderInside)
{
    const std::string bare = s_root + "/bare.git";
    if (!fs::exists(bare))
        Shell("git clone -q --bare '" + s_repo + "' '" + bare + "'");
    TGitBlobs repository(bare);
    EXPECT_TRUE(repository.Bare());
    // A bare repository has no work tree, hence the empty path, and asking it for staged files
    // throws.
    EXPECT_EQ(repository.WorkDir(), "");
    const TRead read = ReadHistory(repository);
    EXPECT_TRUE(read.Errors.empty());
    EXPECT_EQ(read.Ids(), GitBlobIds(bare)); // a clone leaves the stash behind
    EXPECT_THROW(repository.ReadStaged({}, [](const TGitBlob&, std::string_view) {}, {}), EGitError);

    // The current folder belongs to the whole process, so it is put back on the normal path and on
    // an exception too; otherwise later tests would start from inside the repository.
    const fs::path before = fs::current_path();
    fs::create_directories(s_repo + "/inside/deeper");
    fs::current_path(s_repo + "/inside/deeper");
    try {
        // An empty path means searching upwards from the current folder. Both sides go through
        // canonical, so symbolic links or a trailing slash make no difference.
        TGitBlobs found("");
        EXPECT_EQ(fs::canonical(found.WorkDir()), fs::canonical(s_repo));
        TGitBlobs given(s_repo + "/inside");
        EXPECT_EQ(fs::canonical(given.GitDir()), fs::canonical(s_repo + "/.git"));
    } catch (...) {
        fs::current_path(before);
        throw;
    }
    fs::current_path(before);

    try {
        TGitBlobs none(s_root + "/nowhere");
        ADD_FAILURE() << "opened a folder that does not exist";
    } catch (const EGitError& error) {
        EXPECT_NE(std::string(error.what()).find("nowhere"), std::string::npos) << error.what();
    }
}

TEST_F(GitBlobs, DetachedHeadOnNoBranchIsRead)
{
    const std::string work = s_root + "/detached";
    fs::remove_all(work);
    Shell("git clone -q '" + s_repo + "' '" + work + "'");
    // The commit made below is on no branch, and HEAD alone leads to it. Its text is unlike any
    // other in the fixture, so its blob is new.
    Git("checkout -q --detach", work);
    WriteFile(work + "/detached.txt", "detached 4111111111111111\n");
    Git("add detached.txt", work);
    Git("commit -q -m detached", work);
    TGitBlobs repository(work);
    const TRead read = ReadHistory(repository);
    EXPECT_TRUE(read.Errors.empty());
    ASSERT_NE(read.Find("detached 4111111111111111\n"), nullptr);
    EXPECT_EQ(read.Find("detached 4111111111111111\n")->Commit, Git("rev-parse HEAD", work));
}

TEST_F(GitBlobs, RangeReadsOnlyWhatItsCommitsBringIn)
{
    TGitBlobs repository(s_repo);
    // The left end is excluded: what the tree of "remove" and its ancestors hold counts as already
    // there. copy.txt is therefore absent too, as its blob is that of keep.txt.
    const TRead read = ReadHistory(repository, s_commits.at("remove") + "..main");
    EXPECT_TRUE(read.Errors.empty());
    std::set<std::string> paths;
    for (const TGitBlob& blob : read.Blobs)
        paths.insert(blob.Path);
    // keep.txt and a.txt were there at the boundary, the tag and the stash are not on main.
    EXPECT_EQ(paths, (std::set<std::string> { "feature.txt", "main2.txt", "data.zip", "late.txt" }));
    EXPECT_EQ(read.Find("amex 378282246310005\n")->Commit, s_commits.at("feature"));
    EXPECT_EQ(read.Summary.Commits, 5u); // feature, main2, merge, zip, late

    // Equal ends are a valid, empty range and give zero counts, while an unknown name is an error
    // and throws.
    const TRead none = ReadHistory(repository, "main..main");
    EXPECT_EQ(none.Summary.Blobs, 0u);
    EXPECT_EQ(none.Summary.Commits, 0u);
    EXPECT_THROW(ReadHistory(repository, "no-such-ref..main"), EGitError);
}

TEST_F(GitBlobs, StagedReadsTheIndexGitHandsTheHook)
{
    const std::string work = s_root + "/staged";
    if (!fs::exists(work))
        Shell("git clone -q '" + s_repo + "' '" + work + "'");
    WriteFile(work + "/new.txt", "staged 4111111111111111\n");
    Git("add new.txt", work);
    // What `git commit -a` hands its hook: another index file, here with another file staged.
    WriteFile(work + "/other.txt", "other 5555555555554444\n");
    // The change goes into a copy of the index, so the clone's own index does not know other.txt
    // and the two readings can be told apart.
    Shell("cd '" + work
        + "' && cp .git/index .git/index.lock-test && GIT_INDEX_FILE=.git/index.lock-test git add other.txt");

    // The variable is set before the repository is opened and cleared after the reading, so it
    // covers both steps and does not leak into the next call. The result maps each path to its
    // bytes.
    const auto staged = [&](const char* indexFile, bool onlyNew = false) {
        if (indexFile)
            setenv("GIT_INDEX_FILE", indexFile, 1);
        TGitBlobs repository(work);
        TRead read;
        read.Summary = repository.ReadStaged({ onlyNew }, read.Blob(), read.Error());
        unsetenv("GIT_INDEX_FILE");
        EXPECT_TRUE(read.Errors.empty());
        std::map<std::string, std::string> byPath;
        for (const TGitBlob& blob : read.Blobs) {
            EXPECT_TRUE(blob.Commit.empty());
            byPath[blob.Path] = read.Bytes.at(blob.Id);
        }
        return byPath;
    };
    const auto own = staged(nullptr);
    EXPECT_EQ(own.at("new.txt"), "staged 4111111111111111\n");
    EXPECT_FALSE(own.count("other.txt"));
    // a.txt is unchanged since HEAD, yet it is read: by default the whole index counts, not just
    // the difference.
    EXPECT_TRUE(own.count("a.txt"));
    // keep.txt holds the same blob as copy.txt, which comes first: read once.
    EXPECT_TRUE(own.count("copy.txt"));
    EXPECT_FALSE(own.count("keep.txt"));

    // The index may be given relative or absolute. The process does not run inside this clone, so
    // the relative name has to be resolved against the clone, not the current folder.
    for (const std::string& indexFile : { std::string(".git/index.lock-test"), work + "/.git/index.lock-test" }) {
        SCOPED_TRACE(indexFile);
        const auto other = staged(indexFile.c_str());
        EXPECT_EQ(other.at("other.txt"), "other 5555555555554444\n");
        EXPECT_EQ(other.at("new.txt"), "staged 4111111111111111\n");
        // Only what the commit brings in: the rest of the index is HEAD's tree.
        const auto onlyNew = staged(indexFile.c_str(), true);
        EXPECT_EQ(onlyNew.size(), 2u);
        EXPECT_TRUE(onlyNew.count("other.txt"));
        EXPECT_TRUE(onlyNew.count("new.txt"));
    }

    setenv("GIT_INDEX_FILE", ".git/no-such-index", 1);
    // Opening succeeds even though the index file is missing; the error is expected from
    // ReadStaged, rather than a reading with no files.
    TGitBlobs repository(work);
    EXPECT_THROW(repository.ReadStaged({}, [](const TGitBlob&, std::string_view) {}, {}), EGitError);
    unsetenv("GIT_INDEX_FILE");
}

TEST_F(GitBlobs, ShallowCloneIsReadAsFarAsItGoes)
{
    const std::string shallow = s_root + "/shallow";
    if (!fs::exists(shallow))
        Shell("git clone -q --depth 1 'file://" + s_repo + "' '" + shallow + "'");
    TGitBlobs repository(shallow);
    EXPECT_TRUE(repository.Shallow());
    const TRead read = ReadHistory(repository);
    EXPECT_TRUE(read.Errors.empty()) << read.Errors.front().first << ": " << read.Errors.front().second;
    EXPECT_EQ(read.Summary.Commits, 1u);
    ASSERT_NE(read.Find("loose 5105105105105100\n"), nullptr);
    // The cut commit brought in all its tree holds, as far as this clone can tell.
    EXPECT_EQ(read.Find("visa 4111111111111111\n"), nullptr);
    // In the full history this blob belongs to "change". Here the only commit present is "late",
    // so it gets the credit.
    EXPECT_EQ(read.Find("mastercard 5555555555554444\n")->Commit, s_commits.at("late"));
    EXPECT_EQ(read.Ids(), GitBlobIds(shallow));
}

TEST_F(GitBlobs, MissingObjectIsReportedAndTheRestRead)
{
    const std::string broken = s_root + "/broken";
    fs::remove_all(broken);
    // A plain copy rather than a clone, as a clone would leave the stash and its reflog behind.
    // The expected ids can then be taken from the intact repository.
    Shell("cp -a '" + s_repo + "' '" + broken + "'");
    const std::string lost = Git("rev-parse " + s_commits.at("late") + ":late.txt", broken);
    // Works because late.txt was committed after gc: its blob is a single loose file, and deleting
    // that loses just this object.
    fs::remove(broken + "/.git/objects/" + lost.substr(0, 2) + "/" + lost.substr(2));

    TGitBlobs repository(broken);
    const TRead read = ReadHistory(repository);
    // Fatal, because the next lines index into the list. The stash trees hold the lost file as
    // well, yet it is reported once, under its oldest commit.
    ASSERT_EQ(read.Errors.size(), 1u);
    EXPECT_EQ(read.Errors[0].first, s_commits.at("late") + ":late.txt");
    EXPECT_NE(read.Errors[0].second.find(lost), std::string::npos) << read.Errors[0].second;
    EXPECT_EQ(read.Summary.Errors, 1u);
    std::set<std::string> expected = GitBlobIds(s_repo, "$(git reflog show --format=%H refs/stash)");
    expected.erase(lost);
    EXPECT_EQ(read.Ids(), expected);
}

TEST_F(GitBlobs, MissingCommitIsReportedAndWhatElseReachesItsBlobsRead)
{
    const std::string broken = s_root + "/broken-commit";
    fs::remove_all(broken);
    Shell("cp -a '" + s_repo + "' '" + broken + "'");
    const std::string lost = s_commits.at("late");
    // Only the commit object goes. Its tree and blobs stay, and other commits can still lead to
    // them.
    fs::remove(broken + "/.git/objects/" + lost.substr(0, 2) + "/" + lost.substr(2));

    TGitBlobs repository(broken);
    const TRead read = ReadHistory(repository);
    // main and both stashes lead to it: reported once.
    ASSERT_EQ(read.Errors.size(), 1u);
    EXPECT_EQ(read.Errors[0].first, lost);
    // Everything is still read: the older stash's index (its second parent) holds the file the lost
    // commit brought in.
    EXPECT_EQ(read.Ids(), GitBlobIds(s_repo, "$(git reflog show --format=%H refs/stash)"));
    EXPECT_EQ(read.Find("loose 5105105105105100\n")->Commit, Git("rev-parse " + s_commits.at("stash-older") + "^2"));
    // The commits up to the merge are still reached through the tag v1, so older blobs keep their
    // true commit although main's own path is cut.
    EXPECT_EQ(read.Find("mastercard 5555555555554444\n")->Commit, s_commits.at("change"));
}

TEST_F(GitBlobs, BlobLargerThanTheLimitIsReportedNotRead)
{
    TGitBlobs repository(s_repo);
    // Among the fixture's texts, "nothing here" with its newline has 13 bytes and passes, while
    // "visa 4111111111111111" with its newline has 22 and does not.
    repository.SetBlobLimit(20);
    const TRead read = ReadHistory(repository);
    for (const auto& [id, bytes] : read.Bytes)
        EXPECT_LE(bytes.size(), 20u);
    EXPECT_NE(read.Find("nothing here\n"), nullptr);
    // Blobs read and blobs reported add up to all that git finds, so none is dropped silently or
    // reported twice.
    EXPECT_EQ(
        read.Errors.size(), GitBlobIds(s_repo, "$(git reflog show --format=%H refs/stash)").size() - read.Blobs.size());
    const std::string zip = Git("rev-parse " + s_commits.at("zip") + ":data.zip");
    bool zipReported = false;
    for (const auto& [where, message] : read.Errors) {
        if (where == s_commits.at("zip") + ":data.zip") {
            zipReported = true;
            EXPECT_EQ(message.find("blob " + zip + ": "), 0u) << message;
            EXPECT_NE(message.find("bytes, more than the 20 read at once; not read"), std::string::npos) << message;
        }
    }
    EXPECT_TRUE(zipReported);
}

TEST_F(GitBlobs, StopsBetweenObjects)
{
    TGitBlobs repository(s_repo);
    std::size_t blobs = 0;
    // The last argument is asked whether to stop. It turns true once the second blob is counted,
    // so a third must not be handed on, and the summary says that the reading was cut short.
    const TGitSummary summary = repository.ReadHistory(
        {}, [&](const TGitBlob&, std::string_view) { ++blobs; }, {}, [&] { return blobs >= 2; });
    EXPECT_TRUE(summary.Stopped);
    EXPECT_EQ(blobs, 2u);
    EXPECT_EQ(summary.Blobs, 2u);
}

} // namespace
} // namespace ondrel
