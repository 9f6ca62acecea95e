// Runs the built ondrel-cli as a child process for the end-to-end tests: feeds its standard
// input, collects its standard output and error, and can interrupt it as Ctrl-C would.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ondrel::cli::test {

struct CliResult
{
    int ExitStatus = -1; // -1 when the child did not exit normally
    int Signal = 0; // the signal that ended it, if one did
    std::string Out;
    std::string Err;
};

struct CliLaunch
{
    std::vector<std::string> Args; // without the program name
    std::string Input; // written to its standard input, which is then closed
    std::optional<std::string> StdoutFile; // a file opened for writing instead of the output pipe
    std::optional<std::string> StdinFile = {}; // a file opened for reading instead of Input
};

class CliProcess
{
public:
    explicit CliProcess(const CliLaunch& launch);
    ~CliProcess(); // kills a child that is still running
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    void Signal(int signal);
    // Collects the output until the child ends; a child still running after timeout is killed
    // and reported with Signal SIGKILL.
    CliResult Wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_input;
};

// Starts the tool, waits for it and returns what it did.
CliResult RunCli(const CliLaunch& launch);
CliResult RunCli(std::vector<std::string> args, std::string input = {});

// A fresh folder under the test's temporary directory, removed with everything in it.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    std::vector<std::string> Entries() const;

private:
    std::string m_path;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

} // namespace ondrel::cli::test
