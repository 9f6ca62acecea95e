#include "files/SaveFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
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

// Holds back the signals that ask the program to end, so that a save that has begun replacing a file
// finishes first. The old mask comes back afterwards and a signal that arrived meanwhile is then
// delivered as usual.
class TSignalHold
{
public:
    TSignalHold()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &set, &m_previous);
    }
    ~TSignalHold() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    TSignalHold(const TSignalHold&) = delete;
    TSignalHold& operator=(const TSignalHold&) = delete;

private:
    sigset_t m_previous;
};

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            // Not an error by the letter, but no progress either; treat it as a device that is full.
            errno = ENOSPC;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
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

    const bool written = WriteAll(fd, data, size);
    const int error = errno;
    if (!written && error == EPIPE && !wasPending) {
        const timespec noWait {};
        while (sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR) { }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0)
{
    int fd = -1;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int OpenAtRetrying(int dirFd, const char* path, int flags, mode_t mode = 0)
{
    int fd = -1;
    do {
        fd = ::openat(dirFd, path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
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

enum class TTargetKind { Absent, Regular, Direct, Unusable };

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
    void Fail()
    {
        Failed = true;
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
        if (::access(target.Path.c_str(), W_OK) != 0)
            ThrowCannotCreate(Name);
        Existed = true;
        Old = target.Status;
        NewMode = target.Status.st_mode & 07777;
        break;
    case TTargetKind::Absent:
        NewMode = 0666 & ~CurrentUmask();
        break;
    }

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
    // A file system without unnamed files (or an older kernel): a named one, removed on failure.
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
    return Direct ? WriteAllToPipe(Fd, Buffer.data(), used) : WriteAll(Fd, Buffer.data(), used);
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
    const bool written
        = s.Direct ? WriteAllToPipe(s.Fd, bytes.data(), bytes.size()) : WriteAll(s.Fd, bytes.data(), bytes.size());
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
        const int fd = s.Fd;
        s.Fd = -1;
        const bool closed = CloseReporting(fd);
        if (!flushed || !closed)
            s.Fail();
        s.Committed = true;
        return;
    }

    std::optional<TSignalHold> hold;
    if (!s.Hold)
        hold.emplace();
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
    // The mode is set after the owner, which clears the set-id bits.
    if (::fchmod(s.Fd, s.NewMode) != 0 || !SyncRetrying(s.Fd))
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
}

void CheckCanCreate(const std::string& fileName)
{
    TTarget target;
    if (fileName.empty() || !FindTarget(fileName, target))
        ThrowCannotCreate(fileName);
    switch (target.Kind) {
    case TTargetKind::Unusable:
        ThrowCannotCreate(fileName);
    case TTargetKind::Direct:
        if (::access(target.Path.c_str(), W_OK) != 0)
            ThrowCannotCreate(fileName);
        return;
    case TTargetKind::Regular:
        if (::access(target.Path.c_str(), W_OK) != 0 || !FolderTakesNewFiles(target.Path))
            ThrowCannotCreate(fileName);
        return;
    case TTargetKind::Absent:
        if (!FolderTakesNewFiles(target.Path))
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
