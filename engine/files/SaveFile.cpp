#include "files/SaveFile.h"

#include "files/FileWrite.h"
#include "files/StopSignals.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace ondrel {

namespace {

// The kernel's own limit on links followed in one lookup; a longer chain is taken for a loop.
constexpr int kMaxLinkHops = 40;
// Bytes collected before they go to the file, so that a caller writing one row at a time does not
// pay a system call per row.
constexpr std::size_t kBufferSize = std::size_t { 64 } << 10;
// The temporary file's name: short whatever the target is called, so that a target name at the
// system's limit still leaves room for it. The dot keeps it out of ordinary folder listings.
constexpr char kTempPrefix[] = ".ondrel-";
constexpr int kTempSuffixLength = 8;
constexpr int kTempAttempts = 100;

[[noreturn]] void ThrowCannotCreate(const std::string& name)
{
    throw ESaveError(ESaveError::CannotCreate, "Cannot create file " + name);
}

[[noreturn]] void ThrowWriteError()
{
    throw ESaveError(ESaveError::WriteError, "Stream write error");
}

// A pipe whose reader has gone raises SIGPIPE, whose default action ends the program without a
// word. Here it becomes an ordinary write error: the signal is held back for the write, and the
// one the failed write caused is taken off again, unless one was already pending before.
bool WriteAllToPipe(int fd, const char* data, std::size_t size)
{
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;

    const bool written = WriteAll(fd, std::string_view(data, size));
    const int error = errno;
    if (!written && error == EPIPE && !wasPending) {
        const timespec noWait {};
        while (sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR) { }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

// An open waits for a named pipe's reader as long as it takes; a stop request ends the wait with
// EStopped.
int OpenAtRetrying(int dirFd, const char* path, int flags, mode_t mode = 0)
{
    for (;;) {
        const int fd = ::openat(dirFd, path, flags, mode);
        if (fd >= 0 || errno != EINTR)
            return fd;
        ThrowIfStopped();
    }
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0)
{
    return OpenAtRetrying(AT_FDCWD, path, flags, mode);
}

// A file system that cannot sync at all (EINVAL) has nothing pending to lose; any other failure may
// mean bytes that never reached the disk.
bool SyncRetrying(int fd)
{
    int result = 0;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0 || errno == EINVAL;
}

// Some network file systems report a failed write only when the file is closed. EINTR is no such
// failure: on Linux the descriptor is gone all the same, and trying again could close another.
bool CloseReporting(int fd)
{
    return ::close(fd) == 0 || errno == EINTR;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string BaseOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The umask, read where reading it changes nothing: umask() can only be read by setting it, and
// another thread creating a file in between would get the wrong one.
mode_t CurrentUmask()
{
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            unsigned int mask = 0;
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                std::fclose(status);
                return static_cast<mode_t>(mask & 0777);
            }
        }
        std::fclose(status);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

std::string ReadLink(const std::string& path, std::size_t sizeHint)
{
    std::vector<char> buffer(sizeHint > 0 ? sizeHint + 1 : PATH_MAX);
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return {};
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        // The link changed since it was looked at; try again with room to spare.
        buffer.resize(buffer.size() * 2);
    }
}

// Descriptor: a name that stands for an open file rather than a path (/dev/stdout, /dev/fd/N,
// /proc/<pid>/fd/N): the link the kernel follows to the file itself, pipe or deleted file alike.
enum class TTargetKind { Absent, Regular, Direct, Descriptor, Unusable };

// What a name stands for once its symbolic links are followed: the file to be written (which may
// not exist yet, for a dangling link) and what kind of file it is.
struct TTarget
{
    std::string Path;
    TTargetKind Kind = TTargetKind::Absent;
    struct stat Status
    {
    };
};

// The links under /proc (a process's fd folder, and /dev/fd and /dev/stdout through it) are not
// text to follow: their text names a pipe or a file that may have no name any more.
bool OnProc(const std::string& folder)
{
    struct statfs info
    {
    };
    return ::statfs(folder.c_str(), &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// The kernel's protected_symlinks rule, which the module must apply itself since it follows links
// by reading them: it is on unless the setting says 0.
bool SymlinksProtected()
{
    bool on = true;
    if (std::FILE* setting = std::fopen("/proc/sys/fs/protected_symlinks", "re")) {
        int value = 1;
        if (std::fscanf(setting, "%d", &value) == 1)
            on = value != 0;
        std::fclose(setting);
    }
    return on;
}

// In a sticky folder anyone may write to, the kernel follows a link only for the link's owner or
// the folder's owner: someone else's link there could point a privileged save at a system file.
bool MayFollow(const std::string& linkPath, const struct stat& link)
{
    struct stat folder
    {
    };
    if (::stat(FolderOf(linkPath).c_str(), &folder) != 0)
        return false;
    if ((folder.st_mode & S_ISVTX) == 0 || (folder.st_mode & S_IWOTH) == 0)
        return true;
    return link.st_uid == ::geteuid() || link.st_uid == folder.st_uid || !SymlinksProtected();
}

// Follows the links one at a time rather than asking realpath(), which fails on a dangling link: a
// link's text is taken relative to the folder that holds the link. False (errno set) when the name
// cannot stand for a file that can be written, ELOOP for a link loop.
bool FindTarget(const std::string& name, TTarget& target)
{
    target.Path = name;
    for (int hops = 0;; ++hops) {
        if (target.Path.empty() || target.Path.back() == '/') {
            // No file name left: a folder at best.
            errno = EISDIR;
            return false;
        }
        if (::lstat(target.Path.c_str(), &target.Status) != 0) {
            if (errno != ENOENT)
                return false;
            target.Kind = TTargetKind::Absent;
            return true;
        }
        if (!S_ISLNK(target.Status.st_mode))
            break;
        if (OnProc(FolderOf(target.Path))) {
            target.Kind = TTargetKind::Descriptor;
            return true;
        }
        if (!MayFollow(target.Path, target.Status)) {
            errno = EACCES;
            return false;
        }
        if (hops == kMaxLinkHops) {
            errno = ELOOP;
            return false;
        }
        std::string text = ReadLink(target.Path, static_cast<std::size_t>(target.Status.st_size));
        if (text.empty())
            return false;
        if (text.front() != '/') {
            const std::size_t slash = target.Path.rfind('/');
            if (slash != std::string::npos)
                text.insert(0, target.Path, 0, slash + 1);
        }
        target.Path = std::move(text);
    }
    const mode_t type = target.Status.st_mode & S_IFMT;
    if (type == S_IFREG)
        target.Kind = TTargetKind::Regular;
    else if (type == S_IFCHR || type == S_IFIFO || type == S_IFBLK)
        target.Kind = TTargetKind::Direct;
    else
        target.Kind = TTargetKind::Unusable;
    return true;
}

std::string RandomSuffix()
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator { std::random_device {}() ^ static_cast<std::uint64_t>(::getpid()) };
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix;
    for (int i = 0; i < kTempSuffixLength; ++i)
        suffix += kLetters[pick(generator)];
    return suffix;
}

std::string ProcFdPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Whether a save could make its temporary file beside `path`. access() answers yes to root for
// every folder not mounted read-only, /proc and the like included, so the folder is also tried with
// a temporary file as the save would make it: unnamed where the file system allows, so that nobody
// sees it, else under a short name removed at once.
bool FolderTakesNewFiles(const std::string& path)
{
    const std::string folder = FolderOf(path);
    struct stat status
    {
    };
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || ::access(folder.c_str(), W_OK | X_OK) != 0)
        return false;
    int fd = OpenRetrying(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        const std::string probe = folder + "/" + kTempPrefix + RandomSuffix();
        fd = OpenRetrying(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// The number of this process's own descriptor that `path` names (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N, /proc/<own pid>/fd/N, a thread's view of them), or -1 for any other name.
int OwnDescriptor(const std::string& path)
{
    char* resolved = ::realpath(FolderOf(path).c_str(), nullptr);
    if (!resolved)
        return -1;
    std::string folder(resolved);
    std::free(resolved);
    const std::string own = "/proc/" + std::to_string(::getpid());
    if (folder.compare(0, own.size(), own) != 0)
        return -1;
    folder.erase(0, own.size());
    if (folder.compare(0, 6, "/task/") == 0) {
        const std::size_t end = folder.find('/', 6);
        if (end == std::string::npos || folder.find_first_not_of("0123456789", 6) != end)
            return -1;
        folder.erase(0, end);
    }
    const std::string base = BaseOf(path);
    if (folder != "/fd" || base.empty() || base.size() > 9 || base.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int fd = std::stoi(base);
    // The number is only a name: the descriptor behind it must still be the file the link shows.
    struct stat viaLink
    {
    };
    struct stat open
    {
    };
    if (::stat(path.c_str(), &viaLink) != 0 || ::fstat(fd, &open) != 0 || viaLink.st_dev != open.st_dev
        || viaLink.st_ino != open.st_ino)
        return -1;
    return fd;
}

// Opens the file a descriptor's name stands for, to be written in place. The process's own
// descriptor is shared, so the bytes go where its other writes go: after the old lines of a file the
// shell opened with >>, after what went before to a file opened with >. Another process's is opened
// anew, and a regular file then only appended to, never overwritten. -1 (errno set) on failure.
int OpenDescriptor(const std::string& path)
{
    const int own = OwnDescriptor(path);
    if (own >= 0) {
        const int flags = ::fcntl(own, F_GETFL);
        if (flags < 0)
            return -1;
        if ((flags & O_ACCMODE) == O_RDONLY || (flags & O_PATH) != 0) {
            errno = EBADF;
            return -1;
        }
        return ::fcntl(own, F_DUPFD_CLOEXEC, 0);
    }
    struct stat status
    {
    };
    if (::stat(path.c_str(), &status) != 0)
        return -1;
    return OpenRetrying(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (S_ISREG(status.st_mode) ? O_APPEND : 0));
}

// The inode flags that forbid a rename over a file or an unlink in a folder, read without opening
// it (a named pipe's reader would notice an open). A file system without such flags has none set.
bool AppendOnlyOrImmutable(const char* path)
{
    struct statx status
    {
    };
    if (::statx(AT_FDCWD, path, AT_NO_AUTOMOUNT, STATX_TYPE, &status) != 0)
        return false;
    constexpr std::uint64_t kForbidding = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    return (status.stx_attributes & status.stx_attributes_mask & kForbidding) != 0;
}

// Whether the rename at the end of a save, and the unlink of its temporary file on failure, would be
// allowed: a sticky folder lets only the file's owner or its own owner (or root) replace a file,
// and an append-only or immutable folder or file refuses both. Known before the run, so that a long
// run is not wasted and no temporary file is left that could not be removed.
bool FolderAllowsReplacing(const std::string& path, const struct stat* existing)
{
    const std::string folderName = FolderOf(path);
    struct stat folder
    {
    };
    if (::stat(folderName.c_str(), &folder) != 0)
        return false;
    if (AppendOnlyOrImmutable(folderName.c_str()))
        return false;
    if (!existing)
        return true;
    const uid_t euid = ::geteuid();
    if ((folder.st_mode & S_ISVTX) != 0 && euid != 0 && existing->st_uid != euid && folder.st_uid != euid)
        return false;
    return !AppendOnlyOrImmutable(path.c_str());
}

constexpr char kAclName[] = "system.posix_acl_access";

std::string GetAttribute(const std::string& path, const char* name)
{
    for (;;) {
        const ssize_t size = ::lgetxattr(path.c_str(), name, nullptr, 0);
        if (size < 0)
            return {};
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::lgetxattr(path.c_str(), name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno != ERANGE)
            return {};
    }
}

// The group bits an access ACL allows when it cannot be kept: the owning group's entry within the
// mask, so that nobody gains what the ACL did not give. The ACL's entries are little-endian: a
// four-byte version, then tag (16 bits), permissions (16 bits) and id (32 bits) per entry.
mode_t GroupBitsWithoutAcl(const std::string& acl, mode_t groupBits)
{
    constexpr unsigned kGroupObj = 0x04;
    constexpr unsigned kMask = 0x10;
    unsigned group = 7;
    unsigned mask = 7;
    const auto word = [&acl](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(acl[at]))
            | static_cast<unsigned>(static_cast<unsigned char>(acl[at + 1])) << 8;
    };
    for (std::size_t at = 4; at + 8 <= acl.size(); at += 8) {
        if (word(at) == kGroupObj)
            group = word(at + 2) & 7;
        else if (word(at) == kMask)
            mask = word(at + 2) & 7;
    }
    return groupBits & static_cast<mode_t>((group & mask) << 3);
}

// Gives the new file the old one's extended attributes, its access ACL among them, and takes off an
// ACL the old file did not have (the folder's default one, which the new file inherited). A file
// capability is not carried over, as a plain write clears it too. An ACL that cannot be kept leaves
// the group with no more than the ACL gave it. False when the mode could not be narrowed.
bool CopyAttributes(const std::string& oldPath, int fd, mode_t mode)
{
    std::vector<char> names;
    for (;;) {
        const ssize_t size = ::llistxattr(oldPath.c_str(), nullptr, 0);
        if (size <= 0)
            break;
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::llistxattr(oldPath.c_str(), names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        names.clear();
        if (errno != ERANGE)
            break;
    }
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        if (name == kAclName || name == "security.capability" || name == "system.posix_acl_default")
            continue;
        const std::string value = GetAttribute(oldPath, name.c_str());
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
            // An attribute the new file cannot take (another's namespace, a read-only security
            // label) gives no one access; the save goes on without it.
        }
    }

    const std::string acl = GetAttribute(oldPath, kAclName);
    if (acl.empty()) {
        ::fremovexattr(fd, kAclName);
        return true;
    }
    if (::fsetxattr(fd, kAclName, acl.data(), acl.size(), 0) == 0)
        return true;
    ::fremovexattr(fd, kAclName);
    return ::fchmod(fd, (mode & ~static_cast<mode_t>(070)) | GroupBitsWithoutAcl(acl, mode & 070)) == 0;
}

} // namespace

struct TSaveFile::TState
{
    std::string Name; // as the caller gave it, for the messages
    bool Direct = false;
    int Fd = -1;
    // Regular files: the folder that gets the temporary file and the rename, and whether it could be
    // opened for reading, which syncing it needs.
    int FolderFd = -1;
    bool FolderReadable = false;
    std::string Base;
    std::string TargetPath; // the file replaced, for its extended attributes
    std::string TempName; // empty while the temporary file has no name, or once it is renamed
    bool Unnamed = false;
    bool Existed = false;
    struct stat Old
    {
    };
    mode_t NewMode = 0;
    std::vector<char> Buffer;
    std::size_t Used = 0;
    bool Failed = false;
    bool Committed = false;
    // Held from before the temporary file exists until it is gone or in place (SaveFile).
    std::optional<TSignalHold> Hold;

    ~TState()
    {
        if (Fd >= 0)
            ::close(Fd);
        if (!TempName.empty())
            ::unlinkat(FolderFd, TempName.c_str(), 0);
        if (FolderFd >= 0)
            ::close(FolderFd);
    }

    void Open(bool holdSignals);
    void CreateTemp();
    bool LinkUnnamed();
    bool Flush();
    // After a failed write: a wait that a stop request ended is EStopped, anything else a write error.
    void Fail()
    {
        const int error = errno;
        Failed = true;
        if (error == EINTR)
            ThrowIfStopped();
        ThrowWriteError();
    }
};

void TSaveFile::TState::Open(bool holdSignals)
{
    TTarget target;
    if (Name.empty() || !FindTarget(Name, target))
        ThrowCannotCreate(Name);
    switch (target.Kind) {
    case TTargetKind::Unusable:
        ThrowCannotCreate(Name);
    case TTargetKind::Descriptor: {
        // Written in place whatever it is: an open file cannot be replaced, only its name could,
        // and what it names may be a pipe, a terminal or a file a shell opened for appending.
        Direct = true;
        Fd = OpenDescriptor(target.Path);
        struct stat opened
        {
        };
        if (Fd < 0 || ::fstat(Fd, &opened) != 0 || S_ISDIR(opened.st_mode))
            ThrowCannotCreate(Name);
        return;
    }
    case TTargetKind::Direct: {
        // A device or a pipe cannot be replaced, only written. No O_CREAT: if the node went away
        // meanwhile, nothing is made in its place; no O_TRUNC: it means nothing for these.
        Direct = true;
        Fd = OpenRetrying(target.Path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (Fd < 0)
            ThrowCannotCreate(Name);
        struct stat opened
        {
        };
        if (::fstat(Fd, &opened) != 0 || S_ISREG(opened.st_mode) || S_ISDIR(opened.st_mode))
            ThrowCannotCreate(Name);
        return;
    }
    case TTargetKind::Regular:
        // Replacing goes by the folder's rights, but a file the user may not write stays as it is.
        if (::access(target.Path.c_str(), W_OK) != 0 || !FolderAllowsReplacing(target.Path, &target.Status))
            ThrowCannotCreate(Name);
        Existed = true;
        Old = target.Status;
        // A file of card numbers is no program: set-user-ID and set-group-ID go, as a plain write
        // by its owner would clear them.
        NewMode = target.Status.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
        break;
    case TTargetKind::Absent:
        if (!FolderAllowsReplacing(target.Path, nullptr))
            ThrowCannotCreate(Name);
        NewMode = 0666 & ~CurrentUmask();
        break;
    }
    TargetPath = target.Path;

    const std::string folder = FolderOf(target.Path);
    Base = BaseOf(target.Path);
    FolderFd = OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FolderReadable = FolderFd >= 0;
    if (FolderFd < 0 && errno == EACCES)
        FolderFd = OpenRetrying(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (FolderFd < 0)
        ThrowCannotCreate(Name);
    if (holdSignals)
        Hold.emplace();
    CreateTemp();
}

void TSaveFile::TState::CreateTemp()
{
    // Best an unnamed file, which vanishes with the process however it ends. Giving it a name at the
    // end goes through /proc, so it is used only where /proc shows it.
    Fd = OpenAtRetrying(FolderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (Fd >= 0) {
        struct stat viaProc
        {
        };
        struct stat own
        {
        };
        if (::stat(ProcFdPath(Fd).c_str(), &viaProc) == 0 && ::fstat(Fd, &own) == 0 && viaProc.st_ino == own.st_ino
            && viaProc.st_dev == own.st_dev) {
            Unnamed = true;
            return;
        }
        ::close(Fd);
        Fd = -1;
    }
    // A file system without unnamed files (or an older kernel): a named one, removed on failure. A
    // signal that ended the program would leave it behind, so they are held from before it exists
    // until it is gone or in place.
    if (!Hold)
        Hold.emplace();
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        const std::string name = kTempPrefix + RandomSuffix();
        Fd = OpenAtRetrying(FolderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (Fd >= 0) {
            TempName = name;
            return;
        }
        if (errno != EEXIST)
            break;
    }
    ThrowCannotCreate(Name);
}

bool TSaveFile::TState::LinkUnnamed()
{
    const std::string source = ProcFdPath(Fd);
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        const std::string name = kTempPrefix + RandomSuffix();
        if (::linkat(AT_FDCWD, source.c_str(), FolderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            TempName = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool TSaveFile::TState::Flush()
{
    if (Used == 0)
        return true;
    const std::size_t used = Used;
    Used = 0;
    return Direct ? WriteAllToPipe(Fd, Buffer.data(), used) : WriteAll(Fd, std::string_view(Buffer.data(), used));
}

TSaveFile::TSaveFile(const std::string& fileName) : TSaveFile(fileName, false) { }

TSaveFile::TSaveFile(const std::string& fileName, bool holdSignals) : m_state(std::make_unique<TState>())
{
    m_state->Name = fileName;
    m_state->Open(holdSignals);
}

TSaveFile::~TSaveFile() = default;

void TSaveFile::Write(std::string_view bytes)
{
    TState& s = *m_state;
    if (s.Failed || s.Committed)
        ThrowWriteError();
    if (bytes.size() <= kBufferSize - s.Used) {
        if (s.Buffer.empty())
            s.Buffer.resize(kBufferSize);
        std::memcpy(s.Buffer.data() + s.Used, bytes.data(), bytes.size());
        s.Used += bytes.size();
        return;
    }
    if (!s.Flush())
        s.Fail();
    const bool written = s.Direct ? WriteAllToPipe(s.Fd, bytes.data(), bytes.size()) : WriteAll(s.Fd, bytes);
    if (!written)
        s.Fail();
}

void TSaveFile::Commit()
{
    TState& s = *m_state;
    if (s.Failed)
        ThrowWriteError();
    if (s.Committed)
        return;
    if (s.Direct) {
        // Not held back: a pipe whose reader is slow may keep the write waiting, and Ctrl-C must
        // still end it. There is nothing to replace, so nothing to leave half done.
        const bool flushed = s.Flush();
        const int error = errno;
        const int fd = s.Fd;
        s.Fd = -1;
        const bool closed = CloseReporting(fd);
        if (!flushed)
            errno = error;
        if (!flushed || !closed)
            s.Fail();
        s.Committed = true;
        return;
    }

    // Kept in the state, so that on failure it ends only after the temporary file is gone.
    if (!s.Hold)
        s.Hold.emplace();
    if (!s.Flush())
        s.Fail();
    if (s.Existed && (s.Old.st_uid != ::geteuid() || s.Old.st_gid != ::getegid())) {
        // Root saving over someone else's file leaves it theirs. An ordinary user cannot give a file
        // away, but may keep its group.
        if (::fchown(s.Fd, s.Old.st_uid, s.Old.st_gid) != 0
            && ::fchown(s.Fd, static_cast<uid_t>(-1), s.Old.st_gid) != 0) {
            // Neither: the file is the user's, as a new one would be. No reason to fail the save.
        }
    }
    // The mode is set after the owner, which clears the set-id bits; the ACL after the mode, whose
    // group bits it sets to its mask.
    if (::fchmod(s.Fd, s.NewMode) != 0 || (s.Existed && !CopyAttributes(s.TargetPath, s.Fd, s.NewMode))
        || !SyncRetrying(s.Fd))
        s.Fail();
    if (s.Unnamed && !s.LinkUnnamed())
        s.Fail();
    const int fd = s.Fd;
    s.Fd = -1;
    if (!CloseReporting(fd))
        s.Fail();
    if (::renameat(s.FolderFd, s.TempName.c_str(), s.FolderFd, s.Base.c_str()) != 0)
        s.Fail();
    s.TempName.clear();
    // The new file is in place; syncing the folder makes the rename survive a power cut. A folder
    // that cannot be read cannot be synced, and one whose file system does not sync folders has
    // nothing to lose: neither undoes a save that has taken place.
    if (s.FolderReadable)
        SyncRetrying(s.FolderFd);
    s.Committed = true;
    s.Hold.reset();
}

void CheckCanCreate(const std::string& fileName)
{
    TTarget target;
    if (fileName.empty() || !FindTarget(fileName, target))
        ThrowCannotCreate(fileName);
    switch (target.Kind) {
    case TTargetKind::Unusable:
        ThrowCannotCreate(fileName);
    case TTargetKind::Descriptor: {
        // Looked at, not opened: the process's own descriptor by its access mode, another's by the
        // rights on what it stands for.
        const int own = OwnDescriptor(target.Path);
        const int flags = own >= 0 ? ::fcntl(own, F_GETFL) : 0;
        struct stat status
        {
        };
        if (::stat(target.Path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)
            || (own >= 0 ? flags < 0 || (flags & O_ACCMODE) == O_RDONLY : ::access(target.Path.c_str(), W_OK) != 0))
            ThrowCannotCreate(fileName);
        return;
    }
    case TTargetKind::Direct:
        if (::access(target.Path.c_str(), W_OK) != 0)
            ThrowCannotCreate(fileName);
        return;
    case TTargetKind::Regular:
        // The folder's flags are looked at first: a trial file in an append-only folder could not
        // be removed again.
        if (::access(target.Path.c_str(), W_OK) != 0 || !FolderAllowsReplacing(target.Path, &target.Status)
            || !FolderTakesNewFiles(target.Path))
            ThrowCannotCreate(fileName);
        return;
    case TTargetKind::Absent:
        if (!FolderAllowsReplacing(target.Path, nullptr) || !FolderTakesNewFiles(target.Path))
            ThrowCannotCreate(fileName);
        return;
    }
}

void SaveFile(const std::string& fileName, std::string_view bytes)
{
    TSaveFile file(fileName, true);
    file.Write(bytes);
    file.Commit();
}

} // namespace ondrel
