// Where ondrel-cli's answers cannot go: a full device, a file size limit, "-" for standard output,
// controls in error lines, and a seeded generate that never asks the system for entropy.
#include "CliApp.h"
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace ondrel::cli::test {
namespace {

bool HaveFullDevice()
{
    struct stat info
    {
    };
    return ::stat("/dev/full", &info) == 0 && S_ISCHR(info.st_mode);
}

// Standard output that cannot take the answers is a fault (2), never a negative answer (1); a file
// named with --output that cannot be written stays 1.
TEST(CliOutputFaults, FailedWriteOfStandardOutputIsStatusTwo)
{
    if (!HaveFullDevice())
        GTEST_SKIP() << "no /dev/full here";
    const std::vector<std::vector<std::string>> commands = {
        { "check", "--card", "visa", "4111111111111111" },
        { "check", "--card", "visa", "--format", "json", "1234" },
        { "detect", "4111111111111111" },
        { "generate", "--brand", "visa", "--count", "3" },
        { "generate", "--brand", "visa", "--count", "3", "--output", "-" },
        { "random", "--card", "visa", "--digits", "13" },
    };
    for (const auto& args : commands) {
        const CliResult r = RunCli(CliLaunch { args, {}, std::string("/dev/full") });
        EXPECT_EQ(r.ExitStatus, 2) << args[0];
        EXPECT_EQ(r.Err, "ondrel-cli: Stream write error\n") << args[0];
    }
    const CliResult toFile = RunCli({ "generate", "--brand", "visa", "--output", "/dev/full" });
    EXPECT_EQ(toFile.ExitStatus, 1);
    EXPECT_EQ(toFile.Err, "ondrel-cli: Stream write error\n");
}

// Past `ulimit -f` the write fails and is reported, rather than SIGXFSZ killing the process.
TEST(CliOutputFaults, FileSizeLimitIsAWriteError)
{
    TempFolder folder;
    const std::string path = folder.File("numbers.txt");
    WriteFile(path, "");
    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const CliResult r = RunCli(CliLaunch { { "generate", "--brand", "visa", "--count", "10000" }, {}, path });
    ::setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_EQ(r.Signal, 0);
    EXPECT_EQ(r.ExitStatus, 2);
    EXPECT_EQ(r.Err, "ondrel-cli: Stream write error\n");
    EXPECT_EQ(ReadFile(path).size(), 4096U);
}

TEST(CliOutputFaults, DashIsStandardOutput)
{
    TempFolder folder;
    const std::string cwd = folder.Path();
    const CliResult plain = RunCli({ "generate", "--brand", "mir", "--seed", "7", "--count", "4" });
    const CliResult dash = RunCli({ "generate", "--brand", "mir", "--seed", "7", "--count", "4", "--output", "-" });
    EXPECT_EQ(dash.ExitStatus, 0);
    EXPECT_EQ(dash.Out, plain.Out);
    EXPECT_FALSE(dash.Out.empty());

    const CliResult list = RunCli({ "list", "--card", "visa", "--count", "1", "--output", "-" });
    EXPECT_EQ(list.ExitStatus, 0);
    EXPECT_FALSE(list.Out.empty());
    EXPECT_EQ(::access("-", F_OK), -1) << "a file named - was made";
}

TEST(CliOutputFaults, ErrorLineEscapesControls)
{
    const struct
    {
        std::string Message;
        std::string Line;
    } cases[] = {
        { "plain", "ondrel-cli: plain\n" }, { "a\x1b[31mred", "ondrel-cli: a\\x1b[31mred\n" },
        { std::string("nul\0x", 5), "ondrel-cli: nul\\x00x\n" }, { "tab\there\x7f", "ondrel-cli: tab\\x09here\\x7f\n" },
        { "two\nlines\r\n", "ondrel-cli: two lines\n" },
        { "caf\xc3\xa9", "ondrel-cli: caf\xc3\xa9\n" }, // UTF-8 stays as it is
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorLine(c.Message), c.Line);

    // End to end: an expiry text typed with an escape sequence.
    const CliResult r = RunCli({ "check", "--card", "visa", "--expiry", "\x1b]0;x\x07", "4111" });
    EXPECT_EQ(r.ExitStatus, 2);
    EXPECT_EQ(r.Err.find('\x1b'), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("\\x1b"), std::string::npos) << r.Err;
}

// With a seed nothing is asked of the system's entropy; without one it is.
TEST(CliOutputFaults, SeedLeavesTheSystemEntropyAlone)
{
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed or may not trace here";
    TempFolder folder;
    const auto getrandomCalls = [&folder](const std::string& args) {
        const std::string log = folder.File("trace");
        // LeakSanitizer cannot run under a tracer; a sanitizer build leaves it off for this run.
        const std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=getrandom -o '" + log
            + "' '" ONDREL_CLI_PATH "' generate --brand visa " + args + " >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        // The C library's malloc draws a few bytes of its own at start, without waiting
        // (GRND_NONBLOCK); the program's seed is asked for with no flags.
        const std::string trace = ReadFile(log);
        int calls = 0;
        for (std::size_t start = 0, stop; (stop = trace.find('\n', start)) != std::string::npos; start = stop + 1) {
            const std::string line = trace.substr(start, stop - start);
            if (line.find("getrandom(") != std::string::npos && line.find("GRND_NONBLOCK") == std::string::npos)
                ++calls;
        }
        return calls;
    };
    EXPECT_EQ(getrandomCalls("--seed 1"), 0);
    EXPECT_GT(getrandomCalls(""), 0); // the trace does see the call where there is one
}

TEST(CliOutputFaults, BrandInAnyLetterCase)
{
    const CliResult lower = RunCli({ "generate", "--brand", "visa", "--seed", "1" });
    const CliResult upper = RunCli({ "generate", "--brand", "ViSA", "--seed", "1" });
    EXPECT_EQ(upper.ExitStatus, 0);
    EXPECT_EQ(upper.Out, lower.Out);
}

} // namespace
} // namespace ondrel::cli::test
