// What the save module makes of names that stand for open descriptors, and of the rights around a
// replaced file: its ACL and extended attributes, set-id bits, links and files in sticky folders,
// append-only and immutable flags. The root-only cases skip with a note elsewhere.
#include "files/SaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace ondrel::test {
namespace {

constexpr uid_t kOtherUid = 65534; // nobody

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const std::string& path, const std::string& bytes, mode_t mode = 0644)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    ::chmod(path.c_str(), mode);
}

// Runs a shell command quietly; true when it succeeded.
bool Shell(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string ShellOutput(const std::string& command)
{
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char block[4096];
        std::size_t got = 0;
        while ((got = std::fread(block, 1, sizeof block, pipe)) > 0)
            out.append(block, got);
        ::pclose(pipe);
    }
    return out;
}

void ExpectCannotCreate(const std::string& path)
{
    for (const auto& attempt : std::vector<std::function<void()>> {
             [&] { CheckCanCreate(path); }, [&] { SaveFile(path, "new\n"); }, [&] { TSaveFile file(path); } }) {
        try {
            attempt();
            ADD_FAILURE() << "no error for " << path;
        } catch (const ESaveError& e) {
            EXPECT_EQ(e.Kind(), ESaveError::CannotCreate);
            EXPECT_EQ(std::string(e.what()), "Cannot create file " + path);
        }
    }
}

class SaveFileTargets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tst_SaveFileTargets.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        // Flags a failed test left would keep the folder.
        Shell("chattr -R -a -i '" + m_dir + "'");
        std::error_code error;
        std::filesystem::remove_all(m_dir, error);
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    std::vector<std::string> Entries(const std::string& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string m_dir;
};

// ---- Names of open descriptors ----

// /dev/fd/N, /proc/self/fd/N and a link to them reach the descriptor itself: a file opened for
// appending keeps its old lines and gets the new ones after them, in the same file.
TEST_F(SaveFileTargets, AnOpenDescriptorIsWrittenInPlace)
{
    const std::string path = Path("numbers.txt");
    for (const bool streamed : { false, true }) {
        for (const std::string prefix : { "/dev/fd/", "/proc/self/fd/", "link" }) {
            SCOPED_TRACE(prefix + (streamed ? ", streamed" : ", in one go"));
            ::unlink(Path("link").c_str());
            Put(path, "old 1\nold 2\n");
            struct stat before
            {
            };
            ASSERT_EQ(::stat(path.c_str(), &before), 0);
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            std::string name = (prefix == "link" ? "/dev/fd/" : prefix) + std::to_string(fd);
            if (prefix == "link") {
                ASSERT_EQ(::symlink(name.c_str(), Path("link").c_str()), 0);
                name = Path("link");
            }
            EXPECT_NO_THROW(CheckCanCreate(name));
            if (streamed) {
                TSaveFile file(name);
                file.Write("new 1\n");
                file.Write("new 2\n");
                file.Commit();
            } else {
                SaveFile(name, "new 1\nnew 2\n");
            }
            EXPECT_EQ(ReadAll(path), "old 1\nold 2\nnew 1\nnew 2\n");
            struct stat after
            {
            };
            ASSERT_EQ(::stat(path.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            // The descriptor is the caller's still.
            EXPECT_NE(::fcntl(fd, F_GETFD), -1);
            ::close(fd);
            const std::vector<std::string> expected = prefix == "link"
                ? std::vector<std::string> { "link", "numbers.txt" }
                : std::vector<std::string> { "numbers.txt" };
            EXPECT_EQ(Entries(m_dir), expected);
        }
    }
}

// A pipe has no name to follow; through /dev/fd it gets the bytes. A descriptor open only for
// reading, or one that is not open, cannot be saved to.
TEST_F(SaveFileTargets, APipeAndTheDescriptorsThatCannotTakeBytes)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const std::string writeEnd = "/dev/fd/" + std::to_string(ends[1]);
    EXPECT_NO_THROW(CheckCanCreate(writeEnd));
    SaveFile(writeEnd, "4111111111111111\n");
    char got[64] = {};
    EXPECT_EQ(::read(ends[0], got, sizeof got), 17);
    EXPECT_STREQ(got, "4111111111111111\n");

    ExpectCannotCreate("/dev/fd/" + std::to_string(ends[0]));
    ::close(ends[0]);
    ::close(ends[1]);
    ExpectCannotCreate("/dev/fd/" + std::to_string(ends[1]));
}

// A file another process has open is appended to through its /proc/<pid>/fd name: never cut short
// or overwritten from its start.
TEST_F(SaveFileTargets, AnotherProcesssDescriptorIsAppendedTo)
{
    const std::string path = Path("numbers.txt");
    Put(path, "old\n");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (::dup2(fd, 7) < 0)
            ::_exit(1);
        (void)!::write(ready[1], "r", 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const std::string name = "/proc/" + std::to_string(child) + "/fd/7";
    EXPECT_NO_THROW(SaveFile(name, "new\n"));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(ReadAll(path), "old\nnew\n");
}

// ---- Rights of a replaced file ----

// The ACL and the other extended attributes stay; the group gets no more than it had, the named
// user keeps access. A file without an ACL does not take up the folder's default one.
TEST_F(SaveFileTargets, ReplacingKeepsTheAclAndExtendedAttributes)
{
    const std::string path = Path("cards.txt");
    Put(path, "old\n", 0640);
    if (!Shell("setfacl -m u:nobody:rw '" + path + "'"))
        GTEST_SKIP() << "no ACLs on " << m_dir << "'s file system";
    const bool userAttributes = ::setxattr(path.c_str(), "user.origin", "list", 4, 0) == 0;
    const std::string aclBefore = ShellOutput("getfacl -cp '" + path + "'");
    struct stat before
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    SaveFile(path, "new\n");
    EXPECT_EQ(ReadAll(path), "new\n");
    EXPECT_EQ(ShellOutput("getfacl -cp '" + path + "'"), aclBefore);
    struct stat after
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    if (userAttributes) {
        char value[16] = {};
        EXPECT_EQ(::getxattr(path.c_str(), "user.origin", value, sizeof value), 4);
        EXPECT_STREQ(value, "list");
    }

    // A plain file in a folder with a default ACL stays without one.
    const std::string plain = Path("plain.txt");
    Put(plain, "old\n", 0600);
    ASSERT_TRUE(Shell("setfacl -d -m u:nobody:rwx '" + m_dir + "'"));
    SaveFile(plain, "new\n");
    EXPECT_LT(::getxattr(plain.c_str(), "system.posix_acl_access", nullptr, 0), 0);
    struct stat plainNow
    {
    };
    ASSERT_EQ(::stat(plain.c_str(), &plainNow), 0);
    EXPECT_EQ(plainNow.st_mode & 07777, 0600u);
}

// Set-user-ID and set-group-ID go; the rest of the mode stays.
TEST_F(SaveFileTargets, ReplacingDropsTheSetIdBits)
{
    for (const mode_t mode : { 04755u, 06755u, 02750u }) {
        SCOPED_TRACE(mode);
        const std::string path = Path("cards.txt");
        Put(path, "old\n", mode);
        struct stat before
        {
        };
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        if ((before.st_mode & 07777) != mode)
            GTEST_SKIP() << "cannot set mode " << std::oct << mode << " here";
        SaveFile(path, "new\n");
        struct stat after
        {
        };
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, mode & 0777);
    }
}

// ---- Sticky folders and inode flags (root) ----

// Sets the kernel's protected_symlinks for the test and puts it back afterwards.
class TProtectedSymlinks
{
public:
    explicit TProtectedSymlinks(const char* value)
    {
        m_previous = ReadAll(kPath);
        std::ofstream out(kPath);
        out << value;
        out.close();
        m_set = out.good() && ReadAll(kPath).substr(0, 1) == value;
    }
    ~TProtectedSymlinks()
    {
        if (!m_previous.empty()) {
            std::ofstream out(kPath);
            out << m_previous;
        }
    }
    TProtectedSymlinks(const TProtectedSymlinks&) = delete;
    TProtectedSymlinks& operator=(const TProtectedSymlinks&) = delete;
    bool Set() const { return m_set; }

private:
    static constexpr const char* kPath = "/proc/sys/fs/protected_symlinks";
    std::string m_previous;
    bool m_set = false;
};

// Root follows another user's link in a world-writable sticky folder only where the kernel would:
// when the rule is off, or the link is the folder owner's.
TEST_F(SaveFileTargets, AnotherUsersLinkInAStickyFolderIsNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making another user's link needs root";
    const std::string sticky = Path("shared");
    ASSERT_EQ(::mkdir(sticky.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const std::string system = Path("system.conf");
    Put(system, "keep\n");
    const std::string link = sticky + "/x";
    ASSERT_EQ(::symlink(system.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), kOtherUid, kOtherUid), 0);

    {
        TProtectedSymlinks on("1");
        if (!on.Set())
            GTEST_SKIP() << "cannot switch protected_symlinks on";
        ExpectCannotCreate(link);
        EXPECT_EQ(ReadAll(system), "keep\n");
        EXPECT_EQ(Entries(sticky), std::vector<std::string> { "x" });

        // The folder's owner's link is followed, as the kernel would.
        ASSERT_EQ(::chown(sticky.c_str(), kOtherUid, kOtherUid), 0);
        EXPECT_NO_THROW(SaveFile(link, "new\n"));
        EXPECT_EQ(ReadAll(system), "new\n");
        ASSERT_EQ(::chown(sticky.c_str(), 0, 0), 0);
    }
    TProtectedSymlinks off("0");
    if (off.Set()) {
        EXPECT_NO_THROW(SaveFile(link, "off\n"));
        EXPECT_EQ(ReadAll(system), "off\n");
    }
}

// A rename over another user's file in a sticky folder fails for anyone but root; it is foreseen
// before the run. Root (as euid 0 has CAP_FOWNER) may, and so may the folder's owner.
TEST_F(SaveFileTargets, AnotherUsersFileInAStickyFolderIsRefusedBeforeTheRun)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making another user's file and becoming a third needs root";
    const std::string sticky = Path("shared");
    ASSERT_EQ(::mkdir(sticky.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const std::string path = sticky + "/cards.txt";
    Put(path, "theirs\n", 0666);
    ASSERT_EQ(::chown(path.c_str(), kOtherUid, kOtherUid), 0);
    EXPECT_NO_THROW(CheckCanCreate(path));

    // A third user, in a child so the test keeps root.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(kOtherUid - 1) != 0 || ::setuid(kOtherUid - 1) != 0)
            ::_exit(3);
        int status = 0;
        try {
            CheckCanCreate(path);
            status = 1;
        } catch (const ESaveError&) { }
        try {
            TSaveFile file(path);
            status |= 2;
        } catch (const ESaveError&) { }
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "cannot become another user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the check passed, 2: the save began";
    EXPECT_EQ(ReadAll(path), "theirs\n");
    EXPECT_EQ(Entries(sticky), std::vector<std::string> { "cards.txt" });
}

// An append-only or immutable folder or file is refused before anything is made in the folder: a
// temporary file there could not be removed again.
TEST_F(SaveFileTargets, AppendOnlyAndImmutableAreRefusedBeforeTheRun)
{
    struct TCase
    {
        const char* Flag;
        bool OnFolder;
        bool Existing;
    };
    for (const TCase& row : { TCase { "a", true, false }, TCase { "a", true, true }, TCase { "i", true, false },
             TCase { "a", false, true }, TCase { "i", false, true } }) {
        SCOPED_TRACE(std::string("+") + row.Flag + (row.OnFolder ? " on the folder" : " on the file")
            + (row.Existing ? ", existing file" : ", new file"));
        const std::string folder = Path("flagged");
        std::filesystem::create_directory(folder);
        const std::string path = folder + "/cards.txt";
        if (row.Existing)
            Put(path, "old\n");
        const std::string flagged = row.OnFolder ? folder : path;
        if (!Shell(std::string("chattr +") + row.Flag + " '" + flagged + "'"))
            GTEST_SKIP() << "chattr +" << row.Flag << " is not possible on " << m_dir << "'s file system";
        ExpectCannotCreate(path);
        ASSERT_TRUE(Shell(std::string("chattr -") + row.Flag + " '" + flagged + "'"));
        EXPECT_EQ(
            Entries(folder), row.Existing ? std::vector<std::string> { "cards.txt" } : std::vector<std::string> {});
        if (row.Existing) {
            EXPECT_EQ(ReadAll(path), "old\n");
        }
        std::filesystem::remove_all(folder);
    }
}

} // namespace
} // namespace ondrel::test
