// The one save module: what it makes of each kind of target (a new or existing file, links, devices,
// pipes), how it refuses what cannot be created, and that a save cut short by a full disk or by a
// signal leaves either the old file or the complete new one, and no temporary file.
#include "files/SaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ondrel::test {
namespace {

// Bytes of every value, CR LF and NUL among them, long enough to pass the module's buffer several times.
std::string Bytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string ReadAll(const std::string& path)
{
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<cannot open>";
    char block[65536];
    ssize_t got = 0;
    while ((got = ::read(fd, block, sizeof block)) > 0)
        bytes.append(block, static_cast<std::size_t>(got));
    ::close(fd);
    return bytes;
}

void Put(const std::string& path, const std::string& bytes, mode_t mode = 0644)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::fchmod(fd, mode), 0);
    ::close(fd);
}

void Link(const std::string& text, const std::string& path)
{
    ASSERT_EQ(::symlink(text.c_str(), path.c_str()), 0) << path << ": " << std::strerror(errno);
}

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Everything under a folder, hidden entries included: kind, mode, link text and contents, so that a
// comparison shows any file changed, added or left behind.
using TSnapshot = std::map<std::string, std::string>;

void Describe(const std::string& folder, const std::string& prefix, TSnapshot& snapshot)
{
    for (const std::string& name : Entries(folder)) {
        const std::string path = folder + "/" + name;
        struct stat status
        {
        };
        ASSERT_EQ(::lstat(path.c_str(), &status), 0);
        const std::string mode = std::to_string(status.st_mode & 07777);
        std::string& text = snapshot[prefix + name];
        if (S_ISLNK(status.st_mode)) {
            char target[4096];
            const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
            text = "link " + std::string(target, static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
        } else if (S_ISDIR(status.st_mode)) {
            text = "folder " + mode;
            Describe(path, prefix + name + "/", snapshot);
        } else if (S_ISREG(status.st_mode)) {
            text = "file " + mode + " " + ReadAll(path);
        } else {
            text = "other " + std::to_string(status.st_mode);
        }
    }
}

TSnapshot Snapshot(const std::string& folder)
{
    TSnapshot snapshot;
    Describe(folder, "", snapshot);
    return snapshot;
}

std::string FileEntry(mode_t mode, const std::string& bytes)
{
    return "file " + std::to_string(mode) + " " + bytes;
}

// The two ways to save: in one go, and streamed in pieces of uneven sizes, some larger than the
// module's buffer.
struct TWriter
{
    const char* Name;
    void (*Save)(const std::string& name, std::string_view bytes);
};

const TWriter kWriters[] = {
    { "SaveFile", [](const std::string& name, std::string_view bytes) { SaveFile(name, bytes); } },
    { "TSaveFile",
        [](const std::string& name, std::string_view bytes) {
            TSaveFile file(name);
            static constexpr std::size_t kPieces[] = { 1, 7919, 100000, 0, 65536 };
            for (std::size_t i = 0; !bytes.empty(); ++i) {
                const std::size_t size = std::min(bytes.size(), kPieces[i % std::size(kPieces)]);
                file.Write(bytes.substr(0, size));
                bytes.remove_prefix(size);
            }
            file.Commit();
        } },
};

// Runs `action` and expects it to raise exactly this save error.
void ExpectSaveError(const std::function<void()>& action, ESaveError::TKind kind, const std::string& message)
{
    try {
        action();
        ADD_FAILURE() << "no error, expected \"" << message << "\"";
    } catch (const ESaveError& e) {
        EXPECT_EQ(e.Kind(), kind);
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// Sets the umask for the test's duration.
class TUmask
{
public:
    explicit TUmask(mode_t mask) : m_previous(::umask(mask)) { }
    ~TUmask() { ::umask(m_previous); }
    TUmask(const TUmask&) = delete;
    TUmask& operator=(const TUmask&) = delete;

private:
    mode_t m_previous;
};

// Limits the size of any file this process writes; a write beyond it fails with EFBIG instead of
// ending the process.
class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        m_active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~TFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
    bool Active() const { return m_active; }

private:
    rlimit m_previous {};
    void (*m_previousHandler)(int) = SIG_DFL;
    bool m_active = false;
};

// The module as it runs where /proc is missing: it cannot give an unnamed temporary file a name
// there, so it makes a named one, and it reads the umask another way. Root only: the test enters a
// mount namespace of its own with an empty file system over /proc, and leaves it again.
class TWithoutProc
{
public:
    TWithoutProc()
    {
        if (::geteuid() != 0) {
            m_why = "hiding /proc needs root";
            return;
        }
        m_folder = std::filesystem::current_path();
        m_home = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (m_home < 0) {
            m_why = std::string("no mount namespace to come back to: ") + std::strerror(errno);
            return;
        }
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", "/proc", "tmpfs", 0, "size=4k") != 0) {
            m_why = std::string("cannot hide /proc: ") + std::strerror(errno);
            Leave();
        }
    }
    ~TWithoutProc() { Leave(); }
    TWithoutProc(const TWithoutProc&) = delete;
    TWithoutProc& operator=(const TWithoutProc&) = delete;

    // Empty when /proc is hidden, else why not.
    const std::string& Why() const { return m_why; }

private:
    void Leave()
    {
        if (m_home < 0)
            return;
        ::setns(m_home, CLONE_NEWNS);
        ::close(m_home);
        m_home = -1;
        // Entering a mount namespace moves the process to its root folder.
        std::error_code error;
        std::filesystem::current_path(m_folder, error);
    }

    std::string m_why;
    std::filesystem::path m_folder;
    int m_home = -1;
};

struct TMode
{
    const char* Name;
    bool HideProc;
};

const TMode kModes[] = { { "unnamed", false }, { "named", true } };

// Runs `body` once as the module normally works, and once more where it has to fall back to a named
// temporary file (skipped, with a note, where that cannot be arranged).
void InEachMode(const std::function<void(const TMode&)>& body)
{
    for (const TMode& mode : kModes) {
        SCOPED_TRACE(std::string("temporary file ") + mode.Name);
        std::optional<TWithoutProc> hidden;
        if (mode.HideProc) {
            hidden.emplace();
            if (!hidden->Why().empty()) {
                std::cout << "[   NOTE   ] not run with a named temporary file: " << hidden->Why() << std::endl;
                continue;
            }
        }
        body(mode);
    }
}

// Whether the folder's file system makes unnamed files (an overlay file system before Linux 6.6 does
// not); without them the module falls back to a named temporary file.
bool MakesUnnamedFiles(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// A scratch folder per test, removed afterwards with whatever was mounted in it.
class SaveFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tst_SaveFile.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }

    void TearDown() override
    {
        for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir, error))
            if (entry.is_directory(error) && !entry.is_symlink(error))
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, error);
        std::filesystem::remove_all(m_dir, error);
    }

public:
    std::string Path(const std::string& relative) const { return m_dir + "/" + relative; }

    // Mounts a tmpfs at `relative`; an empty answer, or why it could not be done.
    std::string MountTmpfs(const std::string& relative, const char* options)
    {
        if (::geteuid() != 0)
            return "mounting a tmpfs needs root";
        const std::string point = Path(relative);
        ::mkdir(point.c_str(), 0755);
        if (::mount("tmpfs", point.c_str(), "tmpfs", 0, options) != 0)
            return std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        m_mounts.push_back(point);
        return {};
    }

    std::string RemountReadOnly(const std::string& relative)
    {
        if (::mount(nullptr, Path(relative).c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return std::string("cannot remount read-only: ") + std::strerror(errno);
        return {};
    }

protected:
    std::string m_dir;
    std::vector<std::string> m_mounts;
};

// ---- Regular files, new or existing, and links to them ----

struct TRegularCase
{
    const char* Name;
    // Makes the folder's contents; the name saved, relative to the folder; the file that gets the bytes.
    void (*Prepare)(const std::string& dir);
    std::string Target;
    std::string Written;
    mode_t Umask;
    mode_t Mode; // the mode the written file must end with
    bool FromInside = false; // save by a name relative to the current folder
};

const std::string kLongestName = std::string(NAME_MAX - 4, 'n') + ".txt";

const TRegularCase kRegularCases[] = {
    { "NewFile", [](const std::string&) {}, "cards.txt", "cards.txt", 022, 0644 },
    { "NewFileUnderStrictUmask", [](const std::string&) {}, "cards.txt", "cards.txt", 077, 0600 },
    { "NewFileUnderNoUmask", [](const std::string&) {}, "cards.txt", "cards.txt", 0, 0666 },
    { "ExistingKeepsItsMode", [](const std::string& dir) { Put(dir + "/cards.txt", Bytes(1 << 20, 9), 0604); },
        "cards.txt", "cards.txt", 077, 0604 },
    { "LongestName", [](const std::string&) {}, kLongestName, kLongestName, 022, 0644 },
    { "LongestNameExisting", [](const std::string& dir) { Put(dir + "/" + kLongestName, "old", 0640); }, kLongestName,
        kLongestName, 022, 0640 },
    { "LinkToFile",
        [](const std::string& dir) {
            Put(dir + "/cards.txt", "old", 0640);
            Link("cards.txt", dir + "/link");
        },
        "link", "cards.txt", 022, 0640 },
    { "DanglingLink",
        [](const std::string& dir) {
            ::mkdir((dir + "/sub").c_str(), 0755);
            Link("sub/new.txt", dir + "/link");
        },
        "link", "sub/new.txt", 022, 0644 },
    // Each link's text is read from the link's own folder: sub/b's "../c" is the folder's c.
    { "LinkChain",
        [](const std::string& dir) {
            ::mkdir((dir + "/sub").c_str(), 0755);
            Link("sub/b", dir + "/a");
            Link("../c", dir + "/sub/b");
            Link(dir + "/sub/final.txt", dir + "/c");
            Put(dir + "/sub/final.txt", "old", 0600);
        },
        "a", "sub/final.txt", 022, 0600 },
    { "LinkInsideALinkedFolder",
        [](const std::string& dir) {
            ::mkdir((dir + "/sub").c_str(), 0755);
            Link("sub", dir + "/linked");
            Link("../other.txt", dir + "/sub/link");
        },
        "linked/link", "other.txt", 022, 0644 },
    { "NameWithoutFolder",
        [](const std::string& dir) {
            Put(dir + "/cards.txt", "old", 0644);
            Link("cards.txt", dir + "/link");
        },
        "link", "cards.txt", 022, 0644, true },
};

void PrintTo(const TRegularCase& row, std::ostream* out)
{
    *out << row.Name;
}

class RegularTargets : public SaveFileTest, public ::testing::WithParamInterface<TRegularCase>
{
};

// Saved twice, so that the second save finds the first one's file: the bytes, the mode, the links
// kept and nothing else in the folder changed or left behind.
TEST_P(RegularTargets, WriteTheFileAndLeaveNothingElse)
{
    const TRegularCase& row = GetParam();
    const TUmask umask(row.Umask);
    InEachMode([&](const TMode& mode) {
        for (const TWriter& writer : kWriters) {
            SCOPED_TRACE(writer.Name);
            const std::string dir = Path(std::string(writer.Name) + "-" + mode.Name);
            ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
            row.Prepare(dir);
            TSnapshot expected = Snapshot(dir);
            const std::string name = row.FromInside ? row.Target : dir + "/" + row.Target;
            const std::string previousFolder = std::filesystem::current_path();
            if (row.FromInside)
                std::filesystem::current_path(dir);
            for (unsigned save = 1; save <= 2; ++save) {
                const std::string bytes = Bytes(300000 / save, save);
                EXPECT_NO_THROW(CheckCanCreate(name));
                EXPECT_NO_THROW(writer.Save(name, bytes));
                expected[row.Written] = FileEntry(row.Mode, bytes);
                EXPECT_EQ(Snapshot(dir), expected) << "save " << save;
            }
            std::filesystem::current_path(previousFolder);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(SaveFile, RegularTargets, ::testing::ValuesIn(kRegularCases),
    [](const ::testing::TestParamInfo<TRegularCase>& info) { return std::string(info.param.Name); });

// ---- Names that cannot be created ----

struct TCannotCreateCase
{
    const char* Name;
    // Makes the folder's contents; an empty answer, or why the case cannot be made here.
    std::string (*Prepare)(SaveFileTest& test, const std::string& dir);
    std::string Target; // relative to the folder unless absolute; empty: the empty name itself
};

void PrintTo(const TCannotCreateCase& row, std::ostream* out)
{
    *out << row.Name;
}

class CannotCreate : public SaveFileTest, public ::testing::WithParamInterface<TCannotCreateCase>
{
};

std::string Nothing(SaveFileTest&, const std::string&)
{
    return {};
}

std::string NotAsRoot()
{
    return ::geteuid() == 0 ? "root may write whatever the permission bits say" : "";
}

// A file system that holds one file and is then mounted read-only.
std::string ReadOnlyTmpfs(SaveFileTest& test, const std::string& dir)
{
    std::string why = test.MountTmpfs("case/ro", "size=64k");
    if (why.empty()) {
        Put(dir + "/ro/cards.txt", "old");
        why = test.RemountReadOnly("case/ro");
    }
    return why;
}

const TCannotCreateCase kCannotCreateCases[] = {
    { "EmptyName", Nothing, "" },
    { "Folder",
        [](SaveFileTest&, const std::string& dir) {
            ::mkdir((dir + "/sub").c_str(), 0755);
            return std::string();
        },
        "sub" },
    { "NameEndingInSlash", Nothing, "new/" },
    { "MissingFolder", Nothing, "missing/cards.txt" },
    { "FileTakenForAFolder",
        [](SaveFileTest&, const std::string& dir) {
            Put(dir + "/file", "old");
            return std::string();
        },
        "file/cards.txt" },
    { "LinkLoop",
        [](SaveFileTest&, const std::string& dir) {
            Link("b", dir + "/a");
            Link("a", dir + "/b");
            return std::string();
        },
        "a" },
    { "LinkToItself",
        [](SaveFileTest&, const std::string& dir) {
            Link("self", dir + "/self");
            return std::string();
        },
        "self" },
    { "LinkToAFolder",
        [](SaveFileTest&, const std::string& dir) {
            ::mkdir((dir + "/sub").c_str(), 0755);
            Link("sub", dir + "/link");
            return std::string();
        },
        "link" },
    { "DanglingLinkIntoAMissingFolder",
        [](SaveFileTest&, const std::string& dir) {
            Link("missing/cards.txt", dir + "/link");
            return std::string();
        },
        "link" },
    { "NameOverTheLimit", Nothing, std::string(NAME_MAX + 1, 'n') },
    // A folder that access() calls writable for root, where no file can be made all the same.
    { "FolderThatTakesNoFiles", Nothing, "/proc/ondrel-cards.txt" },
    { "Socket",
        [](SaveFileTest&, const std::string& dir) {
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const std::string path = dir + "/socket";
            if (path.size() >= sizeof address.sun_path)
                return std::string("folder name too long for a socket");
            std::strcpy(address.sun_path, path.c_str());
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            return bound ? std::string() : std::string("cannot bind a socket");
        },
        "socket" },
    { "ReadOnlyFolder",
        [](SaveFileTest&, const std::string& dir) {
            ::mkdir((dir + "/ro").c_str(), 0755);
            Put(dir + "/ro/cards.txt", "old");
            ::chmod((dir + "/ro").c_str(), 0555);
            return NotAsRoot();
        },
        "ro/new.txt" },
    { "ExistingFileInAReadOnlyFolder",
        [](SaveFileTest&, const std::string& dir) {
            ::mkdir((dir + "/ro").c_str(), 0755);
            Put(dir + "/ro/cards.txt", "old");
            ::chmod((dir + "/ro").c_str(), 0555);
            return NotAsRoot();
        },
        "ro/cards.txt" },
    { "ReadOnlyFile",
        [](SaveFileTest&, const std::string& dir) {
            Put(dir + "/cards.txt", "old", 0444);
            return NotAsRoot();
        },
        "cards.txt" },
    // Where root ignores permission bits, a file system mounted read-only still says no.
    { "ReadOnlyFileSystem", ReadOnlyTmpfs, "ro/new.txt" },
    { "ExistingFileOnAReadOnlyFileSystem", ReadOnlyTmpfs, "ro/cards.txt" },
};

// The check made before a long run and both writers give the same answer, and nothing changes.
TEST_P(CannotCreate, EveryWayGivesTheSameErrorAndChangesNothing)
{
    const TCannotCreateCase& row = GetParam();
    const std::string dir = Path("case");
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    const std::string why = row.Prepare(*this, dir);
    if (!why.empty())
        GTEST_SKIP() << why;
    const TSnapshot before = Snapshot(dir);
    const std::string name = row.Target.empty() || row.Target.front() == '/' ? row.Target : dir + "/" + row.Target;
    const std::string message = "Cannot create file " + name;

    ExpectSaveError([&] { CheckCanCreate(name); }, ESaveError::CannotCreate, message);
    ExpectSaveError([&] { TSaveFile file(name); }, ESaveError::CannotCreate, message);
    for (const TWriter& writer : kWriters) {
        SCOPED_TRACE(writer.Name);
        ExpectSaveError([&] { writer.Save(name, Bytes(1000, 1)); }, ESaveError::CannotCreate, message);
    }
    EXPECT_EQ(Snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(SaveFile, CannotCreate, ::testing::ValuesIn(kCannotCreateCases),
    [](const ::testing::TestParamInfo<TCannotCreateCase>& info) { return std::string(info.param.Name); });

// ---- A file system that fills up part-way ----

struct TFullCase
{
    const char* Name;
    void (*Prepare)(const std::string& dir);
    std::string Target;
};

const TFullCase kFullCases[] = {
    { "NewFile", [](const std::string&) {}, "cards.txt" },
    { "ExistingFile", [](const std::string& dir) { Put(dir + "/cards.txt", Bytes(1000, 7), 0640); }, "cards.txt" },
    { "ThroughALink",
        [](const std::string& dir) {
            Put(dir + "/cards.txt", Bytes(1000, 7), 0640);
            Link("cards.txt", dir + "/link");
        },
        "link" },
};

// A process file size limit stops the write at 64 KiB, part-way through a block of the module's
// buffer as well as through a large write.
TEST_F(SaveFileTest, WriteErrorPartWayKeepsTheOldFile)
{
    InEachMode([&](const TMode& mode) {
        for (const TFullCase& row : kFullCases) {
            for (const TWriter& writer : kWriters) {
                SCOPED_TRACE(std::string(row.Name) + " " + writer.Name);
                const std::string dir = Path(std::string(row.Name) + "-" + writer.Name + "-" + mode.Name);
                ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
                row.Prepare(dir);
                const TSnapshot before = Snapshot(dir);
                {
                    const TFileSizeLimit limit(65536 + 100);
                    ASSERT_TRUE(limit.Active());
                    ExpectSaveError([&] { writer.Save(dir + "/" + row.Target, Bytes(300000, 3)); },
                        ESaveError::WriteError, "Stream write error");
                }
                EXPECT_EQ(Snapshot(dir), before);
            }
        }
    });
}

TEST_F(SaveFileTest, FullFileSystemKeepsTheOldFile)
{
    const std::string why = MountTmpfs("small", "size=64k");
    if (!why.empty())
        GTEST_SKIP() << why;
    const std::string dir = Path("small");
    for (const TFullCase& row : kFullCases) {
        row.Prepare(dir);
        {
            // Fill what is left, so that not one more block can be had.
            const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            const std::string block(4096, 'f');
            while (::write(fd, block.data(), block.size()) > 0) { }
            ::close(fd);
        }
        const TSnapshot before = Snapshot(dir);
        for (const TWriter& writer : kWriters) {
            SCOPED_TRACE(std::string(row.Name) + " " + writer.Name);
            ExpectSaveError([&] { writer.Save(dir + "/" + row.Target, Bytes(100000, 3)); }, ESaveError::WriteError,
                "Stream write error");
            EXPECT_EQ(Snapshot(dir), before);
        }
        for (const std::string& name : Entries(dir))
            std::filesystem::remove_all(dir + "/" + name);
    }
}

// After a failed write the save stays failed; and without Commit the old file stays.
TEST_F(SaveFileTest, AFailedOrAbandonedSaveStaysUndone)
{
    const std::string path = Path("cards.txt");
    const std::string old = Bytes(1000, 7);
    Put(path, old);
    InEachMode([&](const TMode&) {
        {
            TSaveFile file(path);
            {
                const TFileSizeLimit limit(1000);
                ASSERT_TRUE(limit.Active());
                ExpectSaveError([&] { file.Write(Bytes(200000, 1)); }, ESaveError::WriteError, "Stream write error");
            }
            ExpectSaveError([&] { file.Write("more"); }, ESaveError::WriteError, "Stream write error");
            ExpectSaveError([&] { file.Commit(); }, ESaveError::WriteError, "Stream write error");
        }
        {
            TSaveFile file(path);
            file.Write(Bytes(200000, 1));
        }
        EXPECT_EQ(Entries(m_dir), std::vector<std::string> { "cards.txt" });
        EXPECT_EQ(ReadAll(path), old);
    });
}

// While a save is being written the target is untouched and the bytes go to a file in the same
// folder, readable by the owner alone, under a short name (or none at all).
TEST_F(SaveFileTest, TheTemporaryFileIsPrivateAndShortNamed)
{
    const std::string path = Path(kLongestName);
    const TUmask umask(0);
    InEachMode([&](const TMode& mode) {
        Put(path, "old", 0644);
        TSaveFile file(path);
        file.Write(Bytes(200000, 1));
        EXPECT_EQ(ReadAll(path), "old");

        // Named, it is the folder's other entry; unnamed, only the process's open files show it.
        const bool named = mode.HideProc || !MakesUnnamedFiles(m_dir);
        std::vector<std::string> temporary;
        for (const std::string& name : Entries(m_dir))
            if (name != kLongestName)
                temporary.push_back(m_dir + "/" + name);
        if (!named) {
            EXPECT_EQ(temporary, std::vector<std::string> {});
            for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
                std::error_code error;
                const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
                if (!error && target.rfind(m_dir + "/", 0) == 0)
                    temporary.push_back(entry.path());
            }
        }
        ASSERT_EQ(temporary.size(), 1u);
        if (named) {
            EXPECT_LE(temporary[0].size() - m_dir.size() - 1, 16u) << temporary[0];
        }
        struct stat status
        {
        };
        ASSERT_EQ(::stat(temporary[0].c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_EQ(status.st_size, 200000);

        file.Commit();
        EXPECT_EQ(ReadAll(path), Bytes(200000, 1));
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0644u);
        EXPECT_EQ(Entries(m_dir), std::vector<std::string> { kLongestName });
    });
}

// ---- Devices and pipes: written where they are, never replaced ----

// Reads a FIFO to its end on a thread of its own, with the signals the test sends held back. It is
// open before the save starts and gives up a second after Bytes() is asked while no writer came, so
// that a save that never writes the FIFO fails the test instead of hanging it.
class TFifoReader
{
public:
    explicit TFifoReader(const std::string& path, bool slow = false)
        : m_fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), m_slow(slow)
    {
        if (m_fd >= 0)
            m_thread = std::thread([this] { Run(); });
    }
    ~TFifoReader()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TFifoReader(const TFifoReader&) = delete;
    TFifoReader& operator=(const TFifoReader&) = delete;

    std::string Bytes()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_bytes;
    }

private:
    void Run()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        char block[4096];
        std::size_t sinceNap = 0;
        int idleAfterStop = 0;
        for (;;) {
            pollfd entry { m_fd, POLLIN, 0 };
            if (::poll(&entry, 1, 100) == 0) {
                if (m_stop && ++idleAfterStop >= 10)
                    return;
                continue;
            }
            const ssize_t got = ::read(m_fd, block, sizeof block);
            if (got < 0 && errno == EAGAIN)
                continue;
            // A writer came and went: the end.
            if (got <= 0)
                return;
            m_bytes.append(block, static_cast<std::size_t>(got));
            sinceNap += static_cast<std::size_t>(got);
            if (m_slow && sinceNap >= 65536) {
                sinceNap = 0;
                ::usleep(2000);
            }
        }
    }

    int m_fd;
    bool m_slow;
    std::atomic<bool> m_stop { false };
    std::string m_bytes;
    std::thread m_thread;
};

TEST_F(SaveFileTest, AFifoIsWrittenAndStaysAFifo)
{
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    Link("fifo", Path("link"));
    const TSnapshot before = Snapshot(m_dir);
    for (const char* name : { "fifo", "link" }) {
        for (const TWriter& writer : kWriters) {
            SCOPED_TRACE(std::string(name) + " " + writer.Name);
            const std::string bytes = Bytes(300000, 5);
            TFifoReader reader(Path("fifo"));
            EXPECT_NO_THROW(writer.Save(Path(name), bytes));
            EXPECT_TRUE(reader.Bytes() == bytes);
            EXPECT_EQ(Snapshot(m_dir), before);
        }
    }
}

struct TDeviceCase
{
    const char* Name;
    unsigned Minor; // of the memory devices, major 1
    bool Fails;
};

// The null device takes everything; the full device fails every write. As root a fault here could
// replace the system's own nodes, so root gets copies of them in the test's folder.
TEST_F(SaveFileTest, ADeviceIsWrittenAndEveryErrorReported)
{
    for (const TDeviceCase& row : { TDeviceCase { "null", 3, false }, TDeviceCase { "full", 7, true } }) {
        std::string path = "/dev/" + std::string(row.Name);
        if (::geteuid() == 0) {
            path = Path(row.Name);
            if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, row.Minor)) != 0)
                GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
        }
        struct stat before
        {
        };
        if (::stat(path.c_str(), &before) != 0 || !S_ISCHR(before.st_mode))
            GTEST_SKIP() << path << " is not a character device here";
        // A file system mounted nodev refuses to open device nodes.
        const int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0)
            GTEST_SKIP() << path << " cannot be opened here: " << std::strerror(errno);
        ::close(probe);
        EXPECT_NO_THROW(CheckCanCreate(path));
        for (const TWriter& writer : kWriters) {
            SCOPED_TRACE(path + " " + writer.Name);
            for (const std::size_t size : { std::size_t { 10 }, std::size_t { 300000 } }) {
                if (row.Fails)
                    ExpectSaveError(
                        [&] { writer.Save(path, Bytes(size, 1)); }, ESaveError::WriteError, "Stream write error");
                else
                    EXPECT_NO_THROW(writer.Save(path, Bytes(size, 1)));
            }
            struct stat after
            {
            };
            ASSERT_EQ(::stat(path.c_str(), &after), 0);
            EXPECT_TRUE(S_ISCHR(after.st_mode));
            EXPECT_EQ(after.st_rdev, before.st_rdev);
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
    }
}

// A reader that goes away is a write error, not a SIGPIPE that ends the program.
TEST_F(SaveFileTest, AFifoWhoseReaderLeftIsAWriteError)
{
    const std::string path = Path("fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // As a program starts, unless its parent ignored the signal.
    const auto previous = std::signal(SIGPIPE, SIG_DFL);
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    TSaveFile file(path);
    ::close(reader);
    file.Write("some bytes");
    ExpectSaveError([&] { file.Commit(); }, ESaveError::WriteError, "Stream write error");
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    std::signal(SIGPIPE, previous);
}

std::atomic<int> g_alarms { 0 };

// A write to a pipe that a signal interrupts ends early (EINTR, or fewer bytes than asked); the
// save goes on with the rest. The alarm's handler is installed without SA_RESTART to make that happen.
TEST_F(SaveFileTest, InterruptedAndShortWritesGoOn)
{
    const std::string path = Path("fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    struct sigaction action
    {
    };
    action.sa_handler = [](int) { ++g_alarms; };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    struct sigaction previous
    {
    };
    ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
    for (const TWriter& writer : kWriters) {
        SCOPED_TRACE(writer.Name);
        g_alarms = 0;
        const std::string bytes = Bytes(4 << 20, 11);
        TFifoReader reader(path, true);
        itimerval timer {};
        timer.it_interval.tv_usec = 300;
        timer.it_value.tv_usec = 300;
        ::setitimer(ITIMER_REAL, &timer, nullptr);
        EXPECT_NO_THROW(writer.Save(path, bytes));
        timer = {};
        ::setitimer(ITIMER_REAL, &timer, nullptr);
        EXPECT_TRUE(reader.Bytes() == bytes);
        EXPECT_GT(g_alarms.load(), 0);
    }
    ::sigaction(SIGALRM, &previous, nullptr);
}

// The check before a run never opens the target, so that a FIFO's reader never sees an early end
// of file, and leaves nothing in the folder.
TEST_F(SaveFileTest, TheCheckOpensNoTargetAndLeavesNoTrace)
{
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    Link("fifo", Path("fifo-link"));
    Put(Path("cards.txt"), "old");
    Link("new.txt", Path("dangling"));
    // A reader waiting on the FIFO, so that a writer's open would succeed at once.
    const int reader = ::open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, m_dir.c_str(), IN_CREATE | IN_DELETE | IN_MOVE | IN_ATTRIB), 0);
    for (const char* target : { "fifo", "cards.txt" })
        ASSERT_GE(::inotify_add_watch(watch, Path(target).c_str(), IN_ALL_EVENTS), 0);
    for (const char* name : { "fifo", "fifo-link", "cards.txt", "dangling", "new.txt" }) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(CheckCanCreate(Path(name)));
        char events[4096];
        EXPECT_LT(::read(watch, events, sizeof events), 0);
        EXPECT_EQ(errno, EAGAIN);
    }
    ::close(watch);
    ::close(reader);
}

// ---- Signals ----

// The signal mask is the caller's again afterwards, whatever it held.
TEST_F(SaveFileTest, TheSignalMaskComesBack)
{
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGHUP);
    sigset_t original;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &original), 0);
    for (const TWriter& writer : kWriters) {
        SCOPED_TRACE(writer.Name);
        writer.Save(Path("cards.txt"), "bytes");
        ExpectSaveError([&] { writer.Save(Path("missing/cards.txt"), "bytes"); }, ESaveError::CannotCreate,
            "Cannot create file " + Path("missing/cards.txt"));
        sigset_t now;
        ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &now), 0);
        for (const int signal : { SIGINT, SIGTERM, SIGHUP, SIGUSR1 })
            EXPECT_EQ(sigismember(&now, signal), sigismember(&blocked, signal)) << signal;
    }
    pthread_sigmask(SIG_SETMASK, &original, nullptr);
}

// How a child that saved ended, by its exit status.
enum : int { kChildSaved = 0, kChildFailed = 3, kChildNeverHeld = 4, kChildNoNamedMode = 5, kChildSignalLost = 6 };

volatile sig_atomic_t g_signalToSend = 0;
volatile sig_atomic_t g_sent = 0;

// An alarm handler that sends the child its own signal once the save holds that signal back: the
// signal, at its default action before, then has the hold's handler. So the signal is sure to
// arrive in the middle of the save.
void SendOnceHeld(int, siginfo_t*, void*)
{
    if (g_sent)
        return;
    struct sigaction now
    {
    };
    if (::sigaction(g_signalToSend, nullptr, &now) == 0 && now.sa_handler != SIG_DFL) {
        g_sent = 1;
        ::kill(::getpid(), g_signalToSend);
    }
}

// The child's side: saves `bytes` over `path` and ends. `ready` gets a byte just before the save
// starts (before TSaveFile's first Write); with `sendOnceHeld` an alarm firing every 50 us (and
// interrupting system calls, having no SA_RESTART) sends the signal once it is held back.
[[noreturn]] void SaveInChild(const TWriter& writer, const TMode& mode, int signal, bool sendOnceHeld,
    const std::string& path, const std::string& bytes, int ready)
{
    std::signal(signal, SIG_DFL);
    // The parent may not read the ready byte.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    if (mode.HideProc) {
        // Never left: the child ends with the namespace.
        auto* hidden = new TWithoutProc;
        if (!hidden->Why().empty())
            ::_exit(kChildNoNamedMode);
    }
    if (sendOnceHeld) {
        g_signalToSend = signal;
        struct sigaction action
        {
        };
        action.sa_sigaction = SendOnceHeld;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGALRM, &action, nullptr);
        itimerval timer {};
        timer.it_interval.tv_usec = 50;
        timer.it_value.tv_usec = 50;
        ::setitimer(ITIMER_REAL, &timer, nullptr);
    }
    try {
        if (writer.Save == kWriters[0].Save) {
            (void)!::write(ready, "s", 1);
            SaveFile(path, bytes);
        } else {
            TSaveFile file(path);
            (void)!::write(ready, "s", 1);
            file.Write(bytes);
            file.Commit();
        }
    } catch (...) {
        ::_exit(kChildFailed);
    }
    if (sendOnceHeld)
        ::_exit(g_sent ? kChildSignalLost : kChildNeverHeld);
    ::_exit(kChildSaved);
}

struct TChild
{
    pid_t Pid = -1;
    int Ready = -1;
};

TChild StartSaveChild(const TWriter& writer, const TMode& mode, int signal, bool sendOnceHeld, const std::string& path,
    const std::string& bytes)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        SaveInChild(writer, mode, signal, sendOnceHeld, path, bytes, ready[1]);
    }
    ::close(ready[1]);
    return { pid, ready[0] };
}

int WaitFor(const TChild& child)
{
    ::close(child.Ready);
    int status = 0;
    while (::waitpid(child.Pid, &status, 0) < 0 && errno == EINTR) { }
    return status;
}

class SignalDuringSave : public SaveFileTest, public ::testing::WithParamInterface<int>
{
};

// The signal arrives while the save holds it back: the save completes, the signal is delivered
// afterwards (its default action ends the child), and the folder holds the new file and nothing else.
TEST_P(SignalDuringSave, ArrivingWhileHeldEndsTheProgramAfterTheSave)
{
    const int signal = GetParam();
    const std::string path = Path("cards.txt");
    const std::string old = Bytes(5000, 2);
    const std::string fresh = Bytes(4 << 20, 3);
    for (const TMode& mode : kModes) {
        for (const TWriter& writer : kWriters) {
            SCOPED_TRACE(std::string(writer.Name) + ", temporary file " + mode.Name);
            int caught = 0;
            bool noNamedMode = false;
            for (int attempt = 0; attempt < 40 && caught < 3; ++attempt) {
                Put(path, old, 0640);
                const TChild child = StartSaveChild(writer, mode, signal, true, path, fresh);
                ASSERT_GT(child.Pid, 0);
                const int status = WaitFor(child);
                noNamedMode = WIFEXITED(status) && WEXITSTATUS(status) == kChildNoNamedMode;
                if (noNamedMode)
                    break;
                if (WIFEXITED(status) && WEXITSTATUS(status) == kChildNeverHeld) {
                    // The alarm never fell into the save; the file is the new one, though.
                    EXPECT_TRUE(ReadAll(path) == fresh);
                    continue;
                }
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
                ++caught;
                EXPECT_TRUE(ReadAll(path) == fresh);
                EXPECT_EQ(Entries(m_dir), std::vector<std::string> { "cards.txt" });
            }
            if (noNamedMode)
                continue;
            EXPECT_GT(caught, 0) << "the signal was never seen held back during the save";
        }
    }
}

// The signal is sent from outside at different moments of a large save (for the streamed save,
// of its writing and its Commit): afterwards the folder holds the old file intact or the complete
// new one, and no temporary file. A streamed save with a named temporary file holds the signal for
// its whole life, so that one too leaves nothing behind.
TEST_P(SignalDuringSave, SentFromOutsideLeavesTheOldFileOrTheNewOne)
{
    const int signal = GetParam();
    const std::string path = Path("cards.txt");
    const std::string old = Bytes(5000, 2);
    const std::string fresh = Bytes(16 << 20, 3);
    int endedBySignal = 0;
    for (const TMode& mode : kModes) {
        for (const TWriter& writer : kWriters) {
            for (const int delayMicroseconds : { 0, 200, 2000, 10000, 40000 }) {
                SCOPED_TRACE(std::string(writer.Name) + ", temporary file " + mode.Name + ", after "
                    + std::to_string(delayMicroseconds) + " us");
                Put(path, old, 0640);
                const TChild child = StartSaveChild(writer, mode, signal, false, path, fresh);
                ASSERT_GT(child.Pid, 0);
                char byte = 0;
                if (::read(child.Ready, &byte, 1) == 1) {
                    if (delayMicroseconds > 0)
                        ::usleep(static_cast<useconds_t>(delayMicroseconds));
                    ::kill(child.Pid, signal);
                }
                const int status = WaitFor(child);
                if (WIFEXITED(status) && WEXITSTATUS(status) == kChildNoNamedMode)
                    break;
                // A save that ended before the signal came exits normally; nothing else is allowed.
                EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == signal)
                    || (WIFEXITED(status) && WEXITSTATUS(status) == kChildSaved))
                    << "status " << status;
                if (WIFSIGNALED(status))
                    ++endedBySignal;
                const std::string now = ReadAll(path);
                EXPECT_TRUE(now == old || now == fresh) << "size " << now.size();
                EXPECT_EQ(Entries(m_dir), std::vector<std::string> { "cards.txt" });
            }
        }
    }
    EXPECT_GT(endedBySignal, 0);
}

// SIGUSR1 stands for the signals other than the three stop signals that end a program by default.
INSTANTIATE_TEST_SUITE_P(SaveFile, SignalDuringSave, ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGUSR1),
    [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

} // namespace
} // namespace ondrel::test
