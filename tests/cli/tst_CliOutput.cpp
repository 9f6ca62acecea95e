// Where ondrel-cli's output goes when --output names an open descriptor (/dev/stdout, /dev/fd/N, a
// process substitution), how it waits on a non-blocking pipe, and that a stop signal ends a wait for
// a reader or a stalled pipe at once, leaving nothing behind. Run through bash, as users do.
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ondrel::cli::test {
namespace {

using namespace std::chrono_literals;

const std::string kTwoVisa = "4702941540975537\n4520444576276862\n"; // what kGenerateTwo makes
const std::string kGenerateTwo = "\"$CLI\" generate --brand visa --count 2 --seed 1";

struct TShellRun
{
    pid_t Pid = -1;
    int Status = -1;
};

// Starts `script` under bash with $CLI naming the built tool; `out` becomes its standard output when
// given.
TShellRun StartShell(const std::string& script, const std::string& folder, int out = -1)
{
    TShellRun run;
    run.Pid = ::fork();
    if (run.Pid == 0) {
        if (out >= 0)
            ::dup2(out, STDOUT_FILENO);
        ::setenv("CLI", ONDREL_CLI_PATH, 1);
        if (::chdir(folder.c_str()) != 0)
            ::_exit(125);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(126);
    }
    return run;
}

// The exit status, or -signal, or 999 when it did not end within `timeout` (it is then killed).
int Finish(TShellRun& run, std::chrono::milliseconds timeout = 30s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (::waitpid(run.Pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(run.Pid, SIGKILL);
            ::waitpid(run.Pid, &status, 0);
            return 999;
        }
        std::this_thread::sleep_for(5ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

int RunShell(const std::string& script, const std::string& folder)
{
    TShellRun run = StartShell(script, folder);
    return Finish(run);
}

// The ways a shell hands the tool an open descriptor by name: the numbers go into it, after what
// was there for >>, and the file keeps its inode.
TEST(CliOutput, ANameOfAnOpenDescriptorIsWrittenInPlace)
{
    struct TCase
    {
        const char* Name;
        std::string Script;
        std::string Expected;
    };
    const TCase cases[] = {
        { "stdout appended", kGenerateTwo + " --output /dev/stdout >> numbers.txt", "old\n" + kTwoVisa },
        { "stdout replaced by the shell", kGenerateTwo + " --output /dev/stdout > numbers.txt", kTwoVisa },
        { "stdout to a pipe", kGenerateTwo + " --output /dev/stdout | cat > numbers.txt", kTwoVisa },
        { "an inherited descriptor", kGenerateTwo + " --output /dev/fd/3 3>> numbers.txt", "old\n" + kTwoVisa },
        { "/proc/self/fd", kGenerateTwo + " --output /proc/self/fd/1 >> numbers.txt", "old\n" + kTwoVisa },
        { "a process substitution", kGenerateTwo + " --output >(cat >> numbers.txt); wait $!", "old\n" + kTwoVisa },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        TempFolder folder;
        WriteFile(folder.File("numbers.txt"), "old\n");
        struct stat before
        {
        };
        ASSERT_EQ(::stat(folder.File("numbers.txt").c_str(), &before), 0);
        EXPECT_EQ(RunShell(row.Script, folder.Path()), 0);
        EXPECT_EQ(ReadFile(folder.File("numbers.txt")), row.Expected);
        struct stat after
        {
        };
        ASSERT_EQ(::stat(folder.File("numbers.txt").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(folder.Entries(), std::vector<std::string> { "numbers.txt" });
    }
}

// A stop signal ends the wait for a named pipe's reader, and for a pipe nobody reads: 128 + the
// signal, quickly, and nothing left in the folder.
TEST(CliOutput, AStopSignalEndsAWaitForAPipe)
{
    struct TCase
    {
        const char* Name;
        const char* Arguments;
        bool StalledStdout;
    };
    const TCase cases[] = {
        { "named pipe without a reader", " --output fifo", false },
        { "stalled standard output", "", true },
        { "stalled /dev/stdout", " --output /dev/stdout", true },
    };
    for (const TCase& row : cases) {
        for (const int signal : { SIGINT, SIGTERM }) {
            SCOPED_TRACE(std::string(row.Name) + ", " + sigabbrev_np(signal));
            TempFolder folder;
            ASSERT_EQ(::mkfifo(folder.File("fifo").c_str(), 0600), 0);
            int ends[2] = { -1, -1 };
            if (row.StalledStdout) {
                ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            }
            TShellRun run
                = StartShell(std::string("exec \"$CLI\" generate --brand visa --count 100000000") + row.Arguments,
                    folder.Path(), ends[1]);
            // Long enough for the tool to fill the pipe or block in its open, even under ASan.
            std::this_thread::sleep_for(700ms);
            ::kill(run.Pid, signal);
            EXPECT_EQ(Finish(run, 5s), 128 + signal);
            if (row.StalledStdout) {
                ::close(ends[0]);
                ::close(ends[1]);
            }
            EXPECT_EQ(folder.Entries(), std::vector<std::string> { "fifo" });
        }
    }
}

// A standard output a parent made non-blocking is waited for once full: every line arrives whole.
TEST(CliOutput, ANonBlockingStandardOutputGetsEveryLine)
{
    TempFolder folder;
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    TShellRun run = StartShell("exec \"$CLI\" generate --brand visa --count 50000 --seed 1", folder.Path(), ends[1]);
    ::close(ends[1]);
    std::string got;
    char block[4096];
    ssize_t n = 0;
    int reads = 0;
    while ((n = ::read(ends[0], block, sizeof block)) > 0) {
        got.append(block, static_cast<std::size_t>(n));
        // A slow reader at first, so that the pipe fills.
        if (++reads < 30)
            std::this_thread::sleep_for(10ms);
    }
    ::close(ends[0]);
    EXPECT_EQ(Finish(run), 0);
    EXPECT_EQ(got.size(), 50000u * 17);
    EXPECT_EQ(got.substr(0, kTwoVisa.size()), kTwoVisa);
}

} // namespace
} // namespace ondrel::cli::test
