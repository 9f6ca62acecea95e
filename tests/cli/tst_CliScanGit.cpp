// scan --git, --git-range and --staged on a scratch repository made by git itself: every blob once,
// named by the oldest commit that brought it in, loose or packed, in a merged branch, a tag only,
// the stash and inside a committed zip.

#include "CliProcess.h"
#include "TestArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace ondrel::cli::test;

// Runs a shell command in dir with a fixed identity and clock; the test fails on a nonzero status.
void Shell(const std::string& dir, const std::string& command)
{
    // Each call starts a new shell, so the cd and the exported variables last for one command
    // only. HOME is the working directory and system configuration is off, so a developer's own
    // ~/.gitconfig or /etc/gitconfig cannot change the result. All commits share one timestamp, so
    // their order can only be told from their parents. The closing redirect binds to the last
    // command of a && chain, which Commit has to work around.
    const std::string line = "cd '" + dir
        + "' && export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=t "
          "GIT_COMMITTER_EMAIL=t@example.org GIT_AUTHOR_DATE='2024-01-02T03:04:05+0100' "
          "GIT_COMMITTER_DATE='2024-01-02T03:04:05+0100' GIT_CONFIG_NOSYSTEM=1 HOME=\"$PWD\" && "
        + command + " >/dev/null";
    // A fatal assertion leaves only Shell, not its caller: SetUp or a test goes on after a failed
    // command, and the later failures follow from this first one.
    ASSERT_EQ(std::system(line.c_str()), 0) << command;
}

// Resolves a revision name to its full id by way of a file, since Shell returns no output. The
// file lies beside the repository, not in it, so it never becomes an untracked file there, and the
// next call overwrites it.
std::string Commit(const std::string& dir, const std::string& name)
{
    // Shell appends its redirect to /dev/null at the end; the trailing true takes it, so that the
    // output of rev-parse still reaches ../rev.
    Shell(dir, "git rev-parse " + name + " > ../rev && true");
    std::string id = ReadFile(dir + "/../rev");
    while (!id.empty() && id.back() == '\n')
        id.pop_back();
    return id;
}

// Finds a string member by plain text search, not by parsing: it relies on compact JSON with no
// blank around the colon, and a value holding an escaped quote would be cut there. A missing
// member gives an empty string.
std::string Field(const std::string& record, const std::string& name)
{
    const std::string key = "\"" + name + "\":\"";
    const std::size_t at = record.find(key);
    if (at == std::string::npos)
        return {};
    const std::size_t begin = at + key.size();
    return record.substr(begin, record.find('"', begin) - begin);
}

// "path commit" of every finding record.
std::multiset<std::string> Findings(const std::string& jsonLines)
{
    // A multiset, because one blob can hold several numbers under the same path and commit, and a
    // blob reported twice must show up as an extra entry.
    std::multiset<std::string> found;
    std::size_t begin = 0;
    while (begin < jsonLines.size()) {
        const std::size_t end = jsonLines.find('\n', begin);
        const std::string record = jsonLines.substr(begin, end - begin);
        // Records of another type, such as the summary, are passed over.
        if (Field(record, "type") == "finding")
            found.insert(Field(record, "path") + " " + Field(record, "commit"));
        // A last line without a newline ends the loop here; substr has already clamped its
        // oversized length to the end of the text.
        begin = end == std::string::npos ? jsonLines.size() : end + 1;
    }
    return found;
}

// Builds a new repository for each test, so a test may delete objects or add files without
// touching the others. The id of a commit is taken right after it is made, while HEAD or the tag
// still names it.
class CliScanGit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_repo = m_folder.File("repo");
        Shell(m_folder.Path(), "git init -q -b main repo");
        WriteFile(m_repo + "/a.txt", "visa 4111111111111111\n");
        // The gc packs the first commit's objects. Everything committed later stays loose, so both
        // kinds of storage are read, and the damage test can delete one later blob by itself.
        Shell(m_repo, "git add a.txt && git commit -qm added && git gc -q");
        m_added = Commit(m_repo, "HEAD");
        // The new blob repeats the first number and adds a second, so this commit accounts for two
        // findings.
        WriteFile(m_repo + "/a.txt", "visa 4111111111111111\nmastercard 5555555555554444\n");
        Shell(m_repo, "git commit -qam changed");
        m_changed = Commit(m_repo, "HEAD");
        Shell(m_repo, "git checkout -qb feature");
        // Only the second line counts: the first carries the inline mark.
        WriteFile(m_repo + "/b.txt", "amex 378282246310005 # ondrel:allow\namex 371449635398431\n");
        Shell(m_repo, "git add b.txt && git commit -qm branch");
        m_branch = Commit(m_repo, "HEAD");
        Shell(m_repo, "git checkout -q main");
        WriteFile(m_repo + "/c.txt", "nothing\n");
        // main gets a commit of its own, and --no-ff forces a real merge commit with two parents.
        Shell(m_repo, "git add c.txt && git commit -qm plain && git merge -q --no-ff -m merge feature");
        // With a.txt removed, both of its versions exist in history only. With the branch deleted,
        // its commit is reached only through the merge's second parent.
        Shell(m_repo, "git rm -q a.txt && git commit -qm removed && git branch -qD feature");
        // The next commit is made on a detached HEAD and then left, so the tag alone keeps it
        // reachable.
        Shell(m_repo, "git checkout -q --detach");
        WriteFile(m_repo + "/t.txt", "discover 6011111111111117\n");
        Shell(m_repo, "git add t.txt && git commit -qm tagged && git tag only-tag && git checkout -q main");
        m_tagged = Commit(m_repo, "only-tag");
        WriteFile(m_repo + "/cards.zip",
            ondrel::test::Write(
                "zip", "", { { "inner.txt", "x\njcb 3530111333300000\nvisa 4111111111111111 # ondrel:allow\n" } }));
        Shell(m_repo, "git add cards.zip && git commit -qm zip");
        m_zip = Commit(m_repo, "HEAD");
        WriteFile(m_repo + "/c.txt", "visa 4012888888881881\n");
        // The change was not staged, so the new c.txt is in the stash commit itself and not in the
        // index commit that is its parent. Afterwards c.txt reads "nothing" again in the index and
        // the working tree.
        Shell(m_repo, "git stash -q");
        m_stash = Commit(m_repo, "stash");
    }

    TempFolder m_folder;
    std::string m_repo;
    std::string m_added, m_changed, m_branch, m_tagged, m_zip, m_stash;
};

TEST_F(CliScanGit, EveryBlobOnceUnderTheCommitThatBroughtItIn)
{
    const CliResult result = RunCli({ "scan", "--git", "--format", "json", m_repo });
    EXPECT_EQ(result.ExitStatus, 1) << result.Err;
    EXPECT_EQ(result.Err, "");
    // The changed a.txt appears twice for its two numbers. The merge and the removal bring in no
    // new blob and so appear nowhere.
    EXPECT_EQ(Findings(result.Out),
        (std::multiset<std::string> { "a.txt " + m_added, "a.txt " + m_changed, "a.txt " + m_changed,
            "b.txt " + m_branch, "t.txt " + m_tagged, "cards.zip!inner.txt " + m_zip, "c.txt " + m_stash }))
        << result.Out;
    EXPECT_NE(result.Out.find("\"author_time\":\"2024-01-02T03:04:05+01:00\""), std::string::npos);

    const CliResult text = RunCli({ "scan", "--git", m_repo });
    // The text form shortens the commit to 12 characters. Column 6 follows the five bytes of "amex
    // "; the 15 digits show six, hide five and show four.
    EXPECT_NE(text.Out.find(m_repo + "@" + m_branch.substr(0, 12) + ":b.txt:2:6: american-express 371449*****8431\n"),
        std::string::npos)
        << text.Out;
}

TEST_F(CliScanGit, ARangeReadsOnlyWhatItsCommitsBringIn)
{
    // The range holds only the commit that added the zip. The stash and the tag, though still in
    // the repository, lie outside it.
    const CliResult result = RunCli({ "scan", "--git-range", "HEAD~1..HEAD", "--format", "json", m_repo });
    EXPECT_EQ(Findings(result.Out), (std::multiset<std::string> { "cards.zip!inner.txt " + m_zip })) << result.Out;
    EXPECT_EQ(RunCli({ "scan", "--git-range", "nothing..HEAD", m_repo }).ExitStatus, 2);
}

TEST_F(CliScanGit, StagedReadsTheIndexGitHandsTheHook)
{
    WriteFile(m_repo + "/s.txt", "visa 4916338506082832\n");
    // Only the copied index learns of s.txt; .git/index stays as the last commit left it.
    Shell(m_repo, "cp .git/index .git/other-index && GIT_INDEX_FILE=.git/other-index git add s.txt");
    const CliResult plain = RunCli({ "scan", "--staged", m_repo });
    EXPECT_EQ(plain.Out.find("s.txt"), std::string::npos) << plain.Out;
    // cards.zip is the same in HEAD, so --staged reads the whole index and not just what differs
    // from the last commit. The position is the one inside inner.txt.
    EXPECT_NE(plain.Out.find("cards.zip!inner.txt:2:5: jcb"), std::string::npos) << plain.Out;
    ::setenv("GIT_INDEX_FILE", (m_repo + "/.git/other-index").c_str(), 1);
    const CliResult hook = RunCli({ "scan", "--staged", m_repo });
    ::unsetenv("GIT_INDEX_FILE");
    EXPECT_EQ(hook.ExitStatus, 1);
    EXPECT_NE(hook.Out.find("s.txt:1:6: visa 491633******2832\n"), std::string::npos) << hook.Out;
}

TEST_F(CliScanGit, AShallowCloneIsANoteAndAMissingObjectAnErrorWithTheRestRead)
{
    Shell(m_folder.Path(), "git clone -q --depth 1 file://" + m_repo + " shallow");
    const CliResult shallow = RunCli({ "scan", "--git", m_folder.File("shallow") });
    // Status 1 is the one for findings, here from the tip's files; the note about the cut history
    // does not raise it to 2.
    EXPECT_EQ(shallow.ExitStatus, 1) << shallow.Err;
    EXPECT_NE(shallow.Err.find("shallow"), std::string::npos);
    EXPECT_EQ(std::count(shallow.Err.begin(), shallow.Err.end(), '\n'), 1) << shallow.Err;

    // The changed a.txt is a loose object: without it, an error, exit 2, and every other blob read.
    Shell(m_repo, "f=$(git rev-parse " + m_changed + ":a.txt) && rm -f .git/objects/${f%${f#??}}/${f#??}");
    const CliResult damaged = RunCli({ "scan", "--git", "--format", "json", m_repo });
    EXPECT_EQ(damaged.ExitStatus, 2);
    EXPECT_FALSE(damaged.Err.empty());
    // Both findings of the deleted blob are gone, while the older a.txt remains because it is a
    // separate object in the pack.
    EXPECT_EQ(Findings(damaged.Out),
        (std::multiset<std::string> { "a.txt " + m_added, "b.txt " + m_branch, "t.txt " + m_tagged,
            "cards.zip!inner.txt " + m_zip, "c.txt " + m_stash }))
        << damaged.Out << damaged.Err;
}

TEST(CliScanGitUsage, NotARepositoryOrTwoIsAnError)
{
    TempFolder folder;
    EXPECT_EQ(RunCli({ "scan", "--git", folder.Path() }).ExitStatus, 2);
    EXPECT_EQ(RunCli({ "scan", "--git", folder.Path(), folder.Path() }).ExitStatus, 2);
}

} // namespace
