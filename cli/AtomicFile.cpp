#include "AtomicFile.h"

#include "CliError.h"
#include "OutputBuffer.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ondrel::cli {

namespace {

[[noreturn]] void ThrowCannotCreate(const std::string& name)
{
    throw ECliError("Cannot create file " + name, kExitNotValid);
}

[[noreturn]] void ThrowWriteError()
{
    throw ECliError("Stream write error", kExitNotValid);
}

// Removes the temporary file on every way out unless it was renamed into place.
class TempFile
{
public:
    TempFile(const std::string& target, const std::string& shownName)
    {
        // In the target's own folder, so that the rename never crosses file systems.
        std::string pattern = target + ".XXXXXX";
        m_path.assign(pattern.begin(), pattern.end());
        m_path.push_back('\0');
        m_fd = ::mkstemp(m_path.data());
        if (m_fd < 0)
            ThrowCannotCreate(shownName);
    }

    ~TempFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_committed)
            ::unlink(m_path.data());
    }

    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int Fd() const { return m_fd; }
    const char* Path() const { return m_path.data(); }

    bool Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

    void Committed() { m_committed = true; }

private:
    std::vector<char> m_path;
    int m_fd = -1;
    bool m_committed = false;
};

enum class TargetKind { Absent, Regular, Directory, Other };

TargetKind KindOf(const std::string& path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return TargetKind::Absent;
    if (S_ISREG(st.st_mode))
        return TargetKind::Regular;
    if (S_ISDIR(st.st_mode))
        return TargetKind::Directory;
    return TargetKind::Other;
}

// A symbolic link to a file is kept: the file it points to is the one replaced.
std::string ResolveTarget(const std::string& name)
{
    struct stat st
    {
    };
    if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(name.c_str(), nullptr)) {
            std::string path(resolved);
            std::free(resolved);
            return path;
        }
    }
    return name;
}

mode_t NewFileMode(const std::string& target)
{
    struct stat st
    {
    };
    if (::stat(target.c_str(), &st) == 0)
        return st.st_mode & 07777;
    // What an ordinary creation of the file would have given.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void WriteDirectly(const std::string& name, std::string_view bytes)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        ThrowCannotCreate(name);
    const bool written = WriteAll(fd, bytes);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed)
        ThrowWriteError();
}

void SyncFolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash ? slash : 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // The rename is already visible; this only makes it survive a power cut, so a folder
        // that cannot be synced is no failure.
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void CheckFileCreatable(const std::string& name)
{
    const std::string target = ResolveTarget(name);
    switch (KindOf(target)) {
    case TargetKind::Directory:
        ThrowCannotCreate(name);
    case TargetKind::Other:
        if (::access(target.c_str(), W_OK) != 0)
            ThrowCannotCreate(name);
        return;
    case TargetKind::Regular:
        // The file is replaced, not opened, but one that may not be written stays as it is.
        if (::access(target.c_str(), W_OK) != 0)
            ThrowCannotCreate(name);
        break;
    case TargetKind::Absent:
        break;
    }
    TempFile probe(target, name);
}

void WriteFileAtomically(const std::string& name, std::string_view bytes)
{
    const std::string target = ResolveTarget(name);
    const TargetKind kind = KindOf(target);
    if (kind == TargetKind::Directory)
        ThrowCannotCreate(name);
    if (kind == TargetKind::Other) {
        WriteDirectly(target, bytes);
        return;
    }
    if (kind == TargetKind::Regular && ::access(target.c_str(), W_OK) != 0)
        ThrowCannotCreate(name);

    const mode_t mode = NewFileMode(target);
    TempFile temp(target, name);
    if (::fchmod(temp.Fd(), mode) != 0 || !WriteAll(temp.Fd(), bytes) || ::fsync(temp.Fd()) != 0 || !temp.Close())
        ThrowWriteError();
    if (::rename(temp.Path(), target.c_str()) != 0)
        ThrowWriteError();
    temp.Committed();
    SyncFolderOf(target);
}

} // namespace ondrel::cli
