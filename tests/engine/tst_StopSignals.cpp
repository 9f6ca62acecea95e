// Stop requests and the process-wide signal hold, and the one WriteAll below the save module and the
// command-line tool: a stop ends a wait for a pipe or a named pipe's reader and leaves nothing
// behind; a non-blocking descriptor is waited for, not given up on; a hold covers every thread.
#include "files/FileWrite.h"
#include "files/SaveFile.h"
#include "files/StopSignals.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ondrel::test {
namespace {

using namespace std::chrono_literals;

std::string Lines(std::size_t count)
{
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes += std::to_string(4000000000000000ULL + i * 7919) + "\n";
    return bytes;
}

// Sends `signal` to the calling thread after `delay`, from a helper thread that blocks it itself.
class TDelayedSignal
{
public:
    TDelayedSignal(int signal, std::chrono::milliseconds delay) : m_target(::pthread_self())
    {
        m_thread = std::thread([this, signal, delay] {
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, nullptr);
            std::this_thread::sleep_for(delay);
            ::pthread_kill(m_target, signal);
        });
    }
    ~TDelayedSignal() { m_thread.join(); }
    TDelayedSignal(const TDelayedSignal&) = delete;
    TDelayedSignal& operator=(const TDelayedSignal&) = delete;

private:
    pthread_t m_target;
    std::thread m_thread;
};

// A pipe whose reader never reads, full already: the next write waits.
struct TStalledPipe
{
    int Ends[2] = { -1, -1 };
    TStalledPipe()
    {
        if (::pipe2(Ends, O_CLOEXEC) != 0)
            return;
        ::fcntl(Ends[1], F_SETFL, O_NONBLOCK);
        const std::string block(65536, 'x');
        while (::write(Ends[1], block.data(), block.size()) > 0) { }
        ::fcntl(Ends[1], F_SETFL, 0);
    }
    ~TStalledPipe()
    {
        ::close(Ends[0]);
        ::close(Ends[1]);
    }
};

// A stop request ends a write that waits on a stalled pipe (EINTR, the signal recorded); without
// one, the same interruption is tried again and the write completes.
TEST(StopSignals, AStopRequestEndsAStalledWrite)
{
    TStalledPipe pipe;
    ASSERT_GE(pipe.Ends[1], 0);
    {
        TStopRequest request;
        EXPECT_FALSE(StopRequested());
        const auto started = std::chrono::steady_clock::now();
        TDelayedSignal signal(SIGTERM, 100ms);
        EXPECT_FALSE(WriteAll(pipe.Ends[1], "4111111111111111\n"));
        EXPECT_EQ(errno, EINTR);
        EXPECT_EQ(StopSignal(), SIGTERM);
        EXPECT_THROW(ThrowIfStopped(), EStopped);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    }
    // Handled by the caller itself (here: ignored), the signal is no stop request.
    struct sigaction previous
    {
    };
    ::sigaction(SIGTERM, nullptr, &previous);
    EXPECT_NE(previous.sa_handler, SIG_IGN);
    {
        const sighandler_t before = std::signal(SIGTERM, SIG_IGN);
        TStopRequest request;
        ::raise(SIGTERM);
        EXPECT_FALSE(StopRequested());
        std::signal(SIGTERM, before);
    }
}

// A named pipe without a reader: the open waits until a stop is requested, then the save ends with
// EStopped and the folder holds the pipe alone.
TEST(StopSignals, AStopRequestEndsTheWaitForAReader)
{
    const std::string folder
        = std::filesystem::temp_directory_path() / ("tst_StopSignals." + std::to_string(::getpid()));
    std::filesystem::create_directory(folder);
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const bool streamed : { false, true }) {
        TStopRequest request;
        TDelayedSignal signal(SIGINT, 100ms);
        try {
            if (streamed)
                TSaveFile file(fifo);
            else
                SaveFile(fifo, "4111111111111111\n");
            ADD_FAILURE() << "the open did not end";
        } catch (const EStopped& e) {
            EXPECT_EQ(e.Signal(), SIGINT);
        }
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    std::filesystem::remove_all(folder);
}

// A descriptor a parent made non-blocking (EAGAIN once the pipe is full) is waited for: every byte
// arrives, in order, however slowly the reader takes them.
TEST(StopSignals, ANonBlockingPipeIsWaitedFor)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    const std::string bytes = Lines(30000); // well past a pipe's 64 KiB
    std::string got;
    std::thread reader([&] {
        char block[4096];
        ssize_t n = 0;
        int reads = 0;
        while ((n = ::read(ends[0], block, sizeof block)) > 0) {
            got.append(block, static_cast<std::size_t>(n));
            if (++reads < 40)
                std::this_thread::sleep_for(2ms);
        }
    });
    EXPECT_TRUE(WriteAll(ends[1], bytes)) << std::strerror(errno);
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_TRUE(got == bytes) << got.size() << " of " << bytes.size() << " bytes";
}

// The errors that are no wait: a full device and a reader that left.
TEST(StopSignals, WriteErrorsAreReported)
{
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full >= 0) {
        EXPECT_FALSE(WriteAll(full, "x"));
        EXPECT_EQ(errno, ENOSPC);
        ::close(full);
    }
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    const sighandler_t before = std::signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(WriteAll(ends[1], "x"));
    EXPECT_EQ(errno, EPIPE);
    std::signal(SIGPIPE, before);
    ::close(ends[1]);
}

// A hold covers the process, not the thread that took it: a signal sent to another thread waits
// until the hold ends and then ends the program as it would have. Run in a child, which it ends.
TEST(StopSignals, AHoldCoversEveryThread)
{
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        std::signal(SIGUSR1, SIG_DFL);
        {
            TSignalHold hold;
            TSignalHold overlapping;
            std::thread other([] { ::pthread_kill(::pthread_self(), SIGUSR1); });
            other.join();
            // Still alive inside the hold.
            (void)!::write(report[1], "h", 1);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    char byte = 0;
    EXPECT_EQ(::read(report[0], &byte, 1), 1) << "the signal ended the child within the hold";
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1) << "status " << status;
    // The hold leaves the parent's handling as it was.
    struct sigaction now
    {
    };
    ::sigaction(SIGUSR1, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

} // namespace
} // namespace ondrel::test
