// ondrel-cli's option parsing fed any argument vector, in process: no crash, no hang, an exit
// status of 0, 1 or 2, and at most one error line. check's numbers, taken out before the option
// parser sees the rest, must come out as the parser itself reads them. Only check is run after
// parsing (its numbers from the arguments, no input), as the other commands start a search or
// write a file.
//
// Input: the arguments, separated by NUL bytes (the program name is put in front).
#include "CliApp.h"
#include "CliError.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace ondrel::cli;

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "fuzz_CommandLine: %s: %s\n", what, detail.c_str());
    std::abort();
}

void CheckErrorText(const std::string& err, bool expected)
{
    const auto lines = std::count(err.begin(), err.end(), '\n');
    if (!expected) {
        if (!err.empty())
            Fail("an error line where none belongs", err);
        return;
    }
    if (lines != 1 || err.back() != '\n' || err.rfind("ondrel-cli: ", 0) != 0)
        Fail("not one error line", err);
}

// Everything a run writes to a descriptor, read back from an unnamed file.
class Capture
{
public:
    Capture() : m_fd(::memfd_create("fuzz_CommandLine", MFD_CLOEXEC)) { }
    ~Capture() { ::close(m_fd); }
    int Fd() const { return m_fd; }
    std::string Take()
    {
        const off_t size = ::lseek(m_fd, 0, SEEK_END);
        std::string text(static_cast<std::size_t>(size), '\0');
        if (size > 0 && ::pread(m_fd, text.data(), text.size(), 0) != size)
            Fail("capture", "short read");
        if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0)
            Fail("capture", "reset");
        return text;
    }

private:
    int m_fd;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> args = { "ondrel-cli" };
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (size > 0)
        args.push_back(current);
    if (args.size() > 200)
        return 0;
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);

    TCommandLine commandLine;
    std::string out;
    std::string err;
    const std::optional<int> status
        = ParseCommandLine(static_cast<int>(args.size()), argv.data(), commandLine, out, err);

    TCommandLine byParser;
    std::string parserOut;
    std::string parserErr;
    const std::optional<int> parserStatus
        = ParseCommandLine(static_cast<int>(args.size()), argv.data(), byParser, parserOut, parserErr, false);
    if (status != parserStatus || out != parserOut || err != parserErr)
        Fail("taking the numbers first changed the outcome", err + " / " + parserErr);
    if (!status
        && (commandLine.Command != byParser.Command || commandLine.Check.Numbers != byParser.Check.Numbers
            || commandLine.Check.Card != byParser.Check.Card || commandLine.Check.Expiry != byParser.Check.Expiry
            || commandLine.Check.FromArguments != byParser.Check.FromArguments))
        Fail("taking the numbers first read the command line differently", "");
    if (status) {
        if (*status != kExitOk && *status != kExitUsage)
            Fail("parsing ended with another status", std::to_string(*status));
        CheckErrorText(err, *status != kExitOk);
        if (*status == kExitOk && out.empty())
            Fail("help or version without text", "");
        return 0;
    }
    if (!out.empty() || !err.empty())
        Fail("a parsed command line printed something", out + err);
    if (commandLine.Command != TCliCommand::Check)
        return 0;

    static Capture answers;
    static Capture errors;
    static const int noInput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int ran = RunCommandLine(commandLine, noInput, answers.Fd(), errors.Fd());
    if (ran != kExitOk && ran != kExitNotValid && ran != kExitUsage)
        Fail("check ended with another status", std::to_string(ran));
    const std::string answerText = answers.Take();
    CheckErrorText(errors.Take(), ran == kExitUsage);
    const auto answerLines = static_cast<std::size_t>(std::count(answerText.begin(), answerText.end(), '\n'));
    if (commandLine.Check.Format == TOutputFormat::Text && ran != kExitUsage
        && answerLines < commandLine.Check.Numbers.size())
        Fail("a number went unanswered", answerText);
    return 0;
}
