/*
 * Runs the built command-line program as a child process and captures what it writes, with small
 * file helpers for tests around it. The constructor makes three pipes and spawns the child. Wait
 * then feeds the input and drains both output streams in one poll loop, reaps the child and
 * returns its output with an exit status or signal. The descriptors and the pid are shared state,
 * where -1 means closed or already reaped, so the destructor can clean up whether or not Wait ran.
 */
#include "CliProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#ifndef ONDREL_CLI_PATH
#error "ONDREL_CLI_PATH must name the built ondrel-cli"
#endif

extern char** environ;

namespace ondrel::cli::test {

namespace {

// Reads errno, so it must directly follow the call it tests, with nothing between that could
// overwrite the value.
void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Takes the descriptor by reference to leave -1 behind. A second call then does nothing, and
// Wait's loop sees the stream as finished.
void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Deletes depth first, because rmdir accepts only an empty directory. A symbolic link to a
// directory is not DT_DIR, so the link itself is unlinked and its target is left alone.
void RemoveTree(const std::string& path)
{
    if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string child = path + "/" + name;
            if (entry->d_type == DT_DIR)
                RemoveTree(child);
            else
                ::unlink(child.c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(path.c_str());
}

} // namespace

CliProcess::CliProcess(const CliLaunch& launch) : m_input(launch.Input)
{
    int in[2], out[2], err[2];
    // Close-on-exec keeps the child from inheriting the parent's pipe ends. A stray copy of the
    // stdin write end in the child would stop it from ever seeing end of input. The copies made by
    // dup2 below do not carry the flag.
    Check(::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0, "pipe");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (launch.StdinFile)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, launch.StdinFile->c_str(), O_RDONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    // There is no O_CREAT here, so the file must already exist or the spawn fails. With a file in
    // place the stdout pipe has no writer left once the parent closes its copy, so Wait reads end
    // of file and Out stays empty.
    if (launch.StdoutFile)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, launch.StdoutFile->c_str(), O_WRONLY | O_TRUNC, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

    // The child starts with the stopping signals at their defaults, whatever the test runner did with them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A blocked signal mask survives exec, so an empty one is set to let signals sent by the test
    // reach the child.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv = { ONDREL_CLI_PATH };
    argv.insert(argv.end(), launch.Args.begin(), launch.Args.end());
    // These point into the strings of argv, which must not be changed or resized until the spawn
    // has returned.
    std::vector<char*> pointers;
    for (std::string& arg : argv)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    const int spawned = ::posix_spawn(&m_pid, ONDREL_CLI_PATH, &actions, &attributes, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    m_in = in[1];
    m_out = out[0];
    m_err = err[0];
    if (spawned != 0) {
        // posix_spawn returns its error code instead of setting errno, which is where Check looks.
        errno = spawned;
        Check(false, "posix_spawn " ONDREL_CLI_PATH);
    }
    // A child that exits without reading all its input must not kill the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    ::fcntl(m_in, F_SETFL, O_NONBLOCK);
    // With nothing to send, closing the write end at once gives a child reading the pipe its end
    // of input.
    if (m_input.empty())
        CloseFd(m_in);
}

CliProcess::~CliProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    CloseFd(m_in);
    CloseFd(m_out);
    CloseFd(m_err);
}

void CliProcess::Signal(int signal)
{
    if (m_pid > 0)
        ::kill(m_pid, signal);
}

// Serves all three pipes together, since a child blocked on a full output pipe would otherwise
// stall while the parent was busy with another one. On timeout the child is killed and the output
// gathered so far is still returned.
CliResult CliProcess::Wait(std::chrono::milliseconds timeout)
{
    CliResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t written = 0;
    char buffer[65536];
    while (m_out >= 0 || m_err >= 0 || m_in >= 0) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(m_pid, SIGKILL);
            break;
        }
        // poll skips entries with a negative descriptor, so closed streams can stay in the array
        // and keep their index.
        pollfd fds[3] = { { m_out, POLLIN, 0 }, { m_err, POLLIN, 0 }, { m_in, POLLOUT, 0 } };
        if (::poll(fds, 3, static_cast<int>(left.count())) < 0) {
            Check(errno == EINTR, "poll");
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // One read per wakeup: these descriptors are blocking, and a second read could hang
            // past the deadline.
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0)
                (i == 0 ? result.Out : result.Err).append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                CloseFd(i == 0 ? m_out : m_err);
        }
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLHUP | POLLERR))) {
            // The pipe may take just part of the input. If 65536 of 100000 bytes go through, the
            // next round offers the remaining 34464.
            const ssize_t put = ::write(m_in, m_input.data() + written, m_input.size() - written);
            if (put > 0)
                written += static_cast<std::size_t>(put);
            if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == m_input.size())
                CloseFd(m_in);
        }
    }
    CloseFd(m_in);
    CloseFd(m_out);
    CloseFd(m_err);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    // The pid may be reused once reaped, so it is forgotten here to keep Signal and the destructor
    // from hitting another process.
    m_pid = -1;
    if (WIFEXITED(status))
        result.ExitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.Signal = WTERMSIG(status);
    return result;
}

CliResult RunCli(const CliLaunch& launch)
{
    CliProcess process(launch);
    return process.Wait();
}

CliResult RunCli(std::vector<std::string> args, std::string input)
{
    return RunCli(CliLaunch { std::move(args), std::move(input), std::nullopt });
}

TempFolder::TempFolder()
{
    const char* base = std::getenv("TMPDIR");
    // mkdtemp overwrites the six X characters in place, so the string must be writable and
    // afterwards holds the real path.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ondrel-cli-test-XXXXXX";
    Check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    RemoveTree(m_path);
}

std::vector<std::string> TempFolder::Entries() const
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(m_path.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    // readdir gives no fixed order, so sorting lets tests compare against a plain list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened yields an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace ondrel::cli::test
