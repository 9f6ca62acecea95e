// `ondrel-cli scan` and `mask` run as a program: findings in path order with masked numbers in every
// format, folders, exclusions and links, the ignore list, the exit statuses, the same output for any
// -j (across files and within a file scanned in pieces), what is read inside compressed files,
// archives, office documents and UTF-16 text, output that cannot be written and signals at any wait,
// names from the data printed escaped, and mask byte for byte.
#include "CliProcess.h"
#include "TestArchive.h"
#include "TestText.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ondrel::cli::test {
namespace {

using ondrel::test::Compress;
using ondrel::test::Utf16;
using ondrel::test::Write;

TEST(CliScan, ReportsFindingsOfEachPathInOrder)
{
    TempFolder folder;
    WriteFile(folder.File("b.log"), "x\r\nid 4111 1111 1111 1111, 5555555555554444\n");
    ::mkdir(folder.File("dir").c_str(), 0755);
    ::mkdir(folder.File("dir/sub").c_str(), 0755);
    WriteFile(folder.File("dir/z.txt"), "3782-822463-10005");
    WriteFile(folder.File("dir/sub/a.txt"), "\r\r  6011111111111117");
    WriteFile(folder.File("dir/clean.txt"), "1700000000000 41111111111111111111");
    const CliResult r = RunCli({ "scan", folder.File("b.log"), folder.File("dir") });
    EXPECT_EQ(r.Out,
        folder.File("b.log") + ":2:4: visa 4111 11** **** 1111\n" + folder.File("b.log")
            + ":2:25: mastercard 555555******4444\n" + folder.File("dir/sub/a.txt")
            + ":3:3: discover 601111******1117\n" + folder.File("dir/z.txt")
            + ":1:1: american-express 3782-82****-*0005\n");
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.ExitStatus, 1);

    const CliResult shown = RunCli({ "scan", "--show-numbers", "--exclude", "sub", "--exclude", "*.log",
        folder.File("dir"), folder.File("b.log") });
    // A file named on the command line is scanned whatever the globs say: they apply below a folder.
    EXPECT_EQ(shown.Out,
        folder.File("dir/z.txt") + ":1:1: american-express 3782-822463-10005\n" + folder.File("b.log")
            + ":2:4: visa 4111 1111 1111 1111\n" + folder.File("b.log") + ":2:25: mastercard 5555555555554444\n");
    EXPECT_EQ(shown.ExitStatus, 1);
}

TEST(CliScan, WritesEveryFormatAndReadsStandardInput)
{
    const std::string input = "a,\"4111-1111-1111-1111\"\n";
    EXPECT_EQ(RunCli({ "scan" }, input).Out, "(standard input):1:4: visa 4111-11**-****-1111\n");
    EXPECT_EQ(RunCli({ "scan", "-", "--format", "csv" }, input).Out,
        "path,line,column,brand,number\r\n(standard input),1,4,visa,4111-11**-****-1111\r\n");
    EXPECT_EQ(RunCli({ "scan", "--format=json" }, input).Out,
        "{\"type\":\"finding\",\"path\":\"(standard input)\",\"line\":1,\"column\":4,\"brand\":\"visa\","
        "\"number\":\"4111-11**-****-1111\"}\n"
        "{\"type\":\"summary\",\"files\":1,\"bytes\":24,\"findings\":1,\"suppressed\":0,\"not_read_count\":0,"
        "\"not_read\":[]}\n");
}

TEST(CliScan, ExitStatusIsTwoForAnUnreadablePathAndTheRestIsStillScanned)
{
    TempFolder folder;
    WriteFile(folder.File("card.txt"), "4111111111111111");
    WriteFile(folder.File("clean.txt"), "nothing here");
    WriteFile(folder.File("ignore.txt"), "# test cards\n4111 1111 1111 1111\n");
    struct Case
    {
        std::vector<std::string> Args;
        int Status;
        std::string Out;
        std::string Err;
    };
    const std::string missing = folder.File("missing");
    const Case cases[] = {
        { { "scan", folder.File("clean.txt") }, 0, "", "" },
        { { "scan", folder.File("card.txt") }, 1, folder.File("card.txt") + ":1:1: visa 411111******1111\n", "" },
        { { "scan", "--ignore", folder.File("ignore.txt"), folder.File("card.txt") }, 0, "", "" },
        { { "scan", missing, folder.File("clean.txt") }, 2, "",
            "ondrel-cli: " + missing + ": No such file or directory\n" },
        { { "scan", missing, folder.File("card.txt") }, 2, folder.File("card.txt") + ":1:1: visa 411111******1111\n",
            "ondrel-cli: " + missing + ": No such file or directory\n" },
        { { "scan", "--ignore", missing, folder.File("card.txt") }, 2, "",
            "ondrel-cli: " + missing + ": No such file or directory\n" },
        { { "scan", "-j", "0", folder.File("card.txt") }, 2, "", "" },
        { { "scan", "--format", "xml" }, 2, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.back());
        const CliResult r = RunCli(c.Args);
        EXPECT_EQ(r.ExitStatus, c.Status);
        EXPECT_EQ(r.Out, c.Out);
        if (!c.Err.empty()) {
            EXPECT_EQ(r.Err, c.Err);
        } else if (c.Status == 2) {
            EXPECT_EQ(r.Err.rfind("ondrel-cli: ", 0), 0U) << r.Err;
        }
    }
}

TEST(CliScan, FollowsLinksInsideFoldersOnlyWhenAsked)
{
    TempFolder folder;
    ::mkdir(folder.File("tree").c_str(), 0755);
    WriteFile(folder.File("outside.txt"), "5555555555554444\n");
    ASSERT_EQ(::symlink(folder.File("outside.txt").c_str(), folder.File("tree/link.txt").c_str()), 0);
    ASSERT_EQ(::symlink(folder.File("tree").c_str(), folder.File("tree/loop").c_str()), 0);
    EXPECT_EQ(RunCli({ "scan", folder.File("tree") }).ExitStatus, 0);
    const CliResult followed = RunCli({ "scan", "--follow", folder.File("tree") });
    EXPECT_EQ(followed.Out, folder.File("tree/link.txt") + ":1:1: mastercard 555555******4444\n");
    EXPECT_EQ(followed.ExitStatus, 1);
}

TEST(CliScan, SameOutputForAnyJobCountAcrossFilesAndPiecesOfALargeFile)
{
    TempFolder folder;
    // Over two pieces, so it is scanned in pieces; numbers and line ends right at the piece edges.
    const std::size_t piece = std::size_t { 8 } << 20;
    std::string large(2 * piece + 1000, '.');
    for (std::size_t at = 100; at + 200 < large.size(); at += 997 * 1024 + 13)
        large[at] = '\n';
    const auto plant
        = [&large](std::size_t at, const std::string& number) { large.replace(at, number.size(), number); };
    plant(piece - 8, "4111111111111111");
    plant(piece + 10, "\r5555 5555 5555 4444");
    plant(2 * piece - 1, "\n378282246310005");
    plant(2 * piece - 40, "41111111111111111111111");
    WriteFile(folder.File("large.txt"), large);
    for (int i = 0; i < 12; ++i) {
        std::string text(static_cast<std::size_t>(i) * 50, '-');
        text += "\n6011111111111117";
        std::string name = std::to_string(100 + i); // "100".."111", so that name order is number order
        name += ".txt";
        WriteFile(folder.File(name), text);
    }

    const CliResult one = RunCli({ "scan", "-j", "1", folder.Path() });
    EXPECT_EQ(one.ExitStatus, 1);

    const std::string expectedLarge = folder.File("large.txt") + ":10:220972: visa 411111******1111\n"
        + folder.File("large.txt") + ":11:1: mastercard 5555 55** **** 4444\n" + folder.File("large.txt")
        + ":20:1: american-express 378282*****0005\n";
    EXPECT_NE(one.Out.find(expectedLarge), std::string::npos) << one.Out;
    for (const char* jobs : { "2", "3", "8" })
        EXPECT_EQ(RunCli({ "scan", "-j", jobs, folder.Path() }).Out, one.Out) << jobs;
}

TEST(CliScan, FindsNumbersInsideCompressedFilesArchivesDocumentsAndUtf16)
{
    const std::string types = R"(<?xml version="1.0"?><Types xmlns="x"><Default Extension="xml"/></Types>)";
    const struct
    {
        const char* Name;
        std::string Bytes;
        std::string Found; // the lines scan prints, each after the folder's path and '/'
    } files[] = {
        { "a.gz", Compress("gzip", "a\nb 4111 1111 1111 1111\n"), "a.gz:2:3: visa 4111 11** **** 1111\n" },
        { "b.zip", Write("zip", "", { { "dir/", "" }, { "dir/in.txt", "x\r\n\r\n  5555555555554444" } }),
            "b.zip!dir/in.txt:3:3: mastercard 555555******4444\n" },
        { "c.tar.gz",
            Write("tar", "gzip", { { "one.log", "3782-822463-10005\n" }, { "two.log", "\r\r\rid=6011111111111117" } }),
            "c.tar.gz!one.log:1:1: american-express 3782-82****-*0005\nc.tar.gz!two.log:4:4: discover "
            "601111******1117\n" },
        // A number split across two runs of a document, and across a comment, is found whole.
        { "d.docx",
            Write("zip", "",
                { { "[Content_Types].xml", types },
                    { "word/document.xml",
                        R"(<w:document><w:body><w:p><w:r><w:t>Title</w:t></w:r></w:p><w:p><w:r><w:t>Card: 4111 1111</w:t></w:r>)"
                        R"(<w:r><w:t xml:space="preserve"> 1111 1111</w:t></w:r></w:p></w:body></w:document>)" } }),
            "d.docx!word/document.xml:2:7: visa 4111 11** **** 1111\n" },
        { "e.xlsx",
            Write("zip", "",
                { { "[Content_Types].xml", types },
                    { "xl/sharedStrings.xml",
                        R"(<sst><si><t>5500 0000</t></si><si><r><t>5500 </t></r><r><t>0000 0000 0004</t></r></si></sst>)" } }),
            "e.xlsx!xl/sharedStrings.xml:2:1: mastercard 5500 00** **** 0004\n" },
        { "f.odt",
            Write("zip", "",
                { { "mimetype", "application/vnd.oasis.opendocument.text" },
                    { "content.xml",
                        "<office:document-content><office:body><text:p>x</text:p><text:p>amex 3782 "
                        "<text:span>822463</text:span> 10005</text:p></office:body></office:document-content>" } }),
            "f.odt!content.xml:2:6: american-express 3782 82**** *0005\n" },
        // Three archives deep, each of another kind.
        { "g.zip",
            Write("zip", "",
                { { "b.tar.gz",
                    Write("tar", "gzip", { { "c.zip", Write("zip", "", { { "d.txt", "\n4111111111111111" } }) } }) } }),
            "g.zip!b.tar.gz!c.zip!d.txt:2:1: visa 411111******1111\n" },
        // Columns count the bytes of the text decoded to UTF-8: "x", two bytes of e-acute, a blank.
        { "h16le.txt", Utf16(u"line\r\nx\u00E9 4111111111111111", false), "h16le.txt:2:5: visa 411111******1111\n" },
        { "i16be.txt", Utf16(u"x\u00E9 5555 5555 5555 4444\n", true),
            "i16be.txt:1:5: mastercard 5555 55** **** 4444\n" },
    };
    TempFolder folder;
    std::string expected;
    for (const auto& f : files) {
        WriteFile(folder.File(f.Name), f.Bytes);
        std::string found = f.Found;
        for (std::size_t at = 0; at < found.size(); at = found.find('\n', at) + 1)
            found.insert(at, folder.Path() + "/");
        expected += found;
        const CliResult one = RunCli({ "scan", folder.File(f.Name) });
        EXPECT_EQ(one.Out, found) << f.Name;
        EXPECT_EQ(one.Err, "") << f.Name;
        EXPECT_EQ(one.ExitStatus, 1) << f.Name;
    }
    // Archives among the files of a folder: the same output, in path order, for any job count.
    for (const char* jobs : { "1", "2", "5" })
        EXPECT_EQ(RunCli({ "scan", "-j", jobs, folder.Path() }).Out, expected) << jobs;
    // Standard input is read by its content too.
    EXPECT_EQ(RunCli({ "scan" }, files[2].Bytes).Out,
        "(standard input)!one.log:1:1: american-express 3782-82****-*0005\n(standard input)!two.log:4:4: discover "
        "601111******1117\n");
}

TEST(CliScan, ADamagedArchiveIsOneErrorAndTheOtherFilesAreStillScanned)
{
    // A number near the start, then enough letters (no digits that could make more numbers) that
    // the damage falls after the first block.
    std::string text = "4111 1111 1111 1111\n";
    for (unsigned i = 1; text.size() < 400'000; i = i * 1103515245u + 12345u)
        text += static_cast<char>(i % 7 == 0 ? '\n' : 'a' + (i >> 16) % 26);
    const std::string gz = Compress("gzip", text);
    TempFolder folder;
    WriteFile(folder.File("a.txt"), "5555555555554444");
    WriteFile(folder.File("b.gz"), gz.substr(0, gz.size() / 2));
    WriteFile(folder.File("c.tar"),
        Write("tar", "", { { "cut.gz", gz.substr(0, 100) }, { "fine.txt", "6011111111111117" } }));
    const CliResult r = RunCli({ "scan", "-j", "2", folder.Path() });
    EXPECT_EQ(r.ExitStatus, 2);
    // What was read before the damage is still reported.
    EXPECT_EQ(r.Out,
        folder.File("a.txt") + ":1:1: mastercard 555555******4444\n" + folder.File("b.gz")
            + ":1:1: visa 4111 11** **** 1111\n" + folder.File("c.tar") + "!fine.txt:1:1: discover 601111******1117\n");
    const std::string bad = "ondrel-cli: " + folder.File("b.gz") + ": ";
    const std::string badMember = "ondrel-cli: " + folder.File("c.tar") + "!cut.gz: ";
    ASSERT_EQ(r.Err.compare(0, bad.size(), bad), 0) << r.Err;
    const std::size_t second = r.Err.find('\n') + 1;
    EXPECT_EQ(r.Err.compare(second, badMember.size(), badMember), 0) << r.Err;
    EXPECT_EQ(r.Err.find('\n', second) + 1, r.Err.size()) << r.Err;
}

TEST(CliMask, CopiesEverythingButTheNumbers)
{
    const std::string input
        = std::string("\0\xff 4111 1111 1111 1111\r\n", 25) + "3782-822463-10005\rlast 6011111111111117";
    const std::string first6
        = std::string("\0\xff 4111 11** **** 1111\r\n", 25) + "3782-82****-*0005\rlast 601111******1117";
    const std::string last4
        = std::string("\0\xff **** **** **** 1111\r\n", 25) + "****-******-*0005\rlast ************1117";
    const CliResult r = RunCli({ "mask" }, input);
    EXPECT_EQ(r.Out, first6);
    EXPECT_EQ(r.ExitStatus, 0);
    EXPECT_EQ(RunCli({ "mask", "--keep", "last4" }, input).Out, last4);
    EXPECT_EQ(RunCli({ "mask" }, first6).Out, first6);
    EXPECT_EQ(RunCli({ "scan" }, first6).ExitStatus, 0);

    TempFolder folder;
    WriteFile(folder.File("in.txt"), input);
    const CliResult toFile = RunCli({ "mask", "--output", folder.File("out.txt"), folder.File("in.txt") });
    EXPECT_EQ(toFile.ExitStatus, 0);
    EXPECT_EQ(ReadFile(folder.File("out.txt")), first6);
    EXPECT_EQ(RunCli({ "mask", folder.File("missing") }).ExitStatus, 2);
    EXPECT_EQ(RunCli({ "mask", "--keep", "first4" }).ExitStatus, 2);
}

TEST(CliMask, WritesEachLineBeforeTheInputEnds)
{
    // A child that keeps its input open: the masked line must come out before the input closes.
    TempFolder folder;
    const std::string fifo = folder.File("in");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WriteFile(folder.File("out.txt"), "");
    CliProcess process({ { "mask", fifo }, "", folder.File("out.txt") });
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "pay 4111111111111111\n", 21), 21);
    std::string out;
    for (int i = 0; i < 500 && out.empty(); ++i) {
        ::usleep(10000);
        out = ReadFile(folder.File("out.txt"));
    }
    EXPECT_EQ(out, "pay 411111******1111\n");
    ::close(writer);
    EXPECT_EQ(process.Wait().ExitStatus, 0);
}

// A pipe that stays open, given as a path or as standard input: what is found is printed while
// the writer still writes, and Ctrl-C ends the wait for more with 130 and no error, also while
// other workers wait for the printer to take the files after it.
TEST(CliScan, PrintsFindingsOfAPipeAsTheyComeAndStopsAtCtrlC)
{
    enum class TInput { Path, Stdin, StdinThenFolder };
    for (const TInput input : { TInput::Path, TInput::Stdin, TInput::StdinThenFolder }) {
        SCOPED_TRACE(static_cast<int>(input));
        TempFolder folder;
        const std::string fifo = folder.File("in");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        WriteFile(folder.File("out.txt"), "");
        CliLaunch launch { { "scan", "-j", "2" }, "", folder.File("out.txt") };
        if (input == TInput::Path) {
            launch.Args.push_back(fifo);
        } else {
            launch.StdinFile = fifo;
        }
        if (input == TInput::StdinThenFolder) {
            ASSERT_EQ(::mkdir(folder.File("files").c_str(), 0700), 0);
            for (int i = 0; i < 40; ++i)
                WriteFile(folder.File("files/" + std::to_string(i)), "4111111111111111\n");
            launch.Args.insert(launch.Args.end(), { "-", folder.File("files") });
        }
        // Open for reading too, so that neither side waits in its open.
        const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        CliProcess process(launch);
        // More than the first 512 bytes, which tell whether the input is compressed.
        const std::string text = "pay 4111111111111111\n" + std::string(600, 'x') + "\n";
        ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        std::string out;
        for (int i = 0; i < 1000 && out.empty(); ++i) {
            ::usleep(10000);
            out = ReadFile(folder.File("out.txt"));
        }
        EXPECT_EQ(
            out, (input == TInput::Path ? fifo : std::string("(standard input)")) + ":1:5: visa 411111******1111\n");
        process.Signal(SIGINT);
        const CliResult result = process.Wait(std::chrono::seconds(10));
        ::close(writer);
        EXPECT_EQ(result.ExitStatus, 128 + SIGINT);
        EXPECT_EQ(result.Err, "");
        EXPECT_EQ(ReadFile(folder.File("out.txt")), out);
    }
}

// A folder of files full of numbers: far more output than a pipe holds.
std::string ManyFindings(const TempFolder& folder)
{
    ::mkdir(folder.File("many").c_str(), 0700);
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "pay 4111111111111111 ok\n";
    for (int i = 0; i < 8; ++i)
        WriteFile(folder.File("many/" + std::to_string(i) + ".log"), text);
    return folder.File("many");
}

// Runs a shell line with $0 the tool and $1 the folder; the tool's status and standard error are
// written to files by the line itself.
struct ShellResult
{
    int ExitStatus = -1;
    std::string Err;
};
ShellResult RunShell(const TempFolder& folder, const std::string& line, const std::string& path)
{
    const std::string command = "sh -c '" + line + "' '" ONDREL_CLI_PATH "' '" + path + "' '" + folder.File("err")
        + "' '" + folder.File("status") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::string status = ReadFile(folder.File("status"));
    return { status.empty() ? -1 : std::stoi(status), ReadFile(folder.File("err")) };
}

// Output that cannot be written is "Stream write error" and status 2 however it fails, with every
// worker stopped and joined first (never an abort with the findings lost).
TEST(CliScan, AnOutputThatCannotBeWrittenIsAWriteErrorWithStatusTwo)
{
    TempFolder folder;
    const std::string many = ManyFindings(folder);
    const char* const lines[] = {
        R"("$0" scan -j 3 "$1" > /dev/full 2> "$2"; echo $? > "$3")",
        R"("$0" scan -j 3 "$1" >&- 2> "$2"; echo $? > "$3")",
        R"((ulimit -f 8; "$0" scan -j 3 "$1" > "$1.out" 2> "$2"; echo $? > "$3"))",
        R"(trap "" PIPE; { "$0" scan -j 3 "$1" 2> "$2"; echo $? > "$3"; } | head -c 1 > /dev/null)",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        const ShellResult r = RunShell(folder, line, many);
        EXPECT_EQ(r.ExitStatus, 2);
        EXPECT_EQ(r.Err, "ondrel-cli: Stream write error\n");
    }
}

// Ctrl-C or a kill while the printer waits for a full output pipe, or while a worker waits for a
// named pipe that nobody opens: the status of the signal, nothing on standard error.
TEST(CliScan, ASignalStopsTheRunWhileItWaitsForItsOutputOrForAWriter)
{
    TempFolder folder;
    const std::string many = ManyFindings(folder);
    const std::string fifo = folder.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const int signal : { SIGINT, SIGTERM }) {
        for (const std::string& path : { many, fifo }) {
            SCOPED_TRACE(path + " " + std::to_string(signal));
            CliProcess process({ { "scan", "-j", "2", path }, "", std::nullopt });
            // Long enough for the output pipe to fill or the open to block; the result does not hang on it.
            ::usleep(500000);
            process.Signal(signal);
            const CliResult r = process.Wait(std::chrono::seconds(20));
            EXPECT_EQ(r.Signal, 0);
            EXPECT_EQ(r.ExitStatus, 128 + signal);
            EXPECT_EQ(r.Err, "");
        }
    }
}

// Names from the file system and from archives are data: printed as error lines print them, a line
// break as a blank and every other control as \xNN, in every format, so that a crafted name can
// neither add a finding line nor drive the terminal.
TEST(CliScan, NamesFromTheDataArePrintedEscapedInEveryFormat)
{
    TempFolder folder;
    const std::string fake = "\n/etc/passwd:1:1: visa 4111111111111111\x1b[2J";
    WriteFile(folder.File("a\x1b]0;title\x07.txt"), "5555555555554444\n");
    WriteFile(folder.File("b.zip"), Write("zip", "", { { "m" + fake, "4111111111111111" } }));
    struct Case
    {
        const char* Format;
        std::string Out;
    };
    const std::string a = folder.File("a\\x1b]0;title\\x07.txt");
    const std::string member = folder.File("b.zip") + "!m /etc/passwd:1:1: visa 4111111111111111\\x1b[2J";
    const Case cases[] = {
        { "text", a + ":1:1: mastercard 555555******4444\n" + member + ":1:1: visa 411111******1111\n" },
        { "csv",
            "path,line,column,brand,number\r\n" + a + ",1,1,mastercard,555555******4444\r\n" + member
                + ",1,1,visa,411111******1111\r\n" },
    };
    for (const Case& c : cases) {
        const CliResult r = RunCli({ "scan", "--format", c.Format, folder.Path() });
        EXPECT_EQ(r.Out, c.Out) << c.Format;
    }
    const CliResult json = RunCli({ "scan", "--format", "json", folder.Path() });
    std::string jsonA;
    for (const char c : a)
        jsonA += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_NE(json.Out.find(R"("path":")" + jsonA + R"(","line")"), std::string::npos) << json.Out;
    for (const char c : json.Out)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << json.Out;
    // A name that cannot be read is escaped the same way on standard error.
    const CliResult missing = RunCli({ "scan", folder.File("x\x1b[2Jy") });
    EXPECT_EQ(missing.Err, "ondrel-cli: " + folder.File("x\\x1b[2Jy") + ": No such file or directory\n");
}

// The progress line on a terminal names the file being read as error lines would: a named pipe
// called with a screen-clearing sequence, kept open so that scan waits on it and draws progress.
TEST(CliScan, TheProgressLineShowsNamesEscaped)
{
    TempFolder folder;
    const std::string fifo = folder.File("p\x1b[2Jq");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int keep = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(keep, 0);
    int terminal = -1;
    int side = -1;
    ASSERT_EQ(::openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(
        &actions, STDOUT_FILENO, folder.File("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, side, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::string program = ONDREL_CLI_PATH;
    std::string command = "scan";
    std::string path = fifo;
    char* argv[] = { program.data(), command.data(), path.data(), nullptr };
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(side);
    // The line is drawn after a second of waiting; read what comes for up to 20 s until it names the pipe.
    std::string shown;
    for (int i = 0; i < 200 && shown.find("q\x1b[K") == std::string::npos; ++i) {
        pollfd ready { terminal, POLLIN, 0 };
        if (::poll(&ready, 1, 100) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(terminal, buffer, sizeof buffer);
            if (n > 0)
                shown.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(terminal);
    ::close(keep);
    EXPECT_NE(shown.find("files done; " + folder.File("p\\x1b[2Jq")), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\x1b[2J"), std::string::npos) << shown;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT);
}

TEST(CliScan, HelpDescribesTheTextLines)
{
    const CliResult r = RunCli({ "scan", "--help" });
    EXPECT_EQ(r.ExitStatus, 0);
    EXPECT_EQ(r.Out.find("TAB"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("path:line:column: brand number"), std::string::npos) << r.Out;
}

// A CR LF split by the edge of an 8 MiB piece is one line end; what follows it is in column 1.
TEST(CliScan, AFindingAfterACrLfAcrossAPieceEdgeIsInColumnOne)
{
    TempFolder folder;
    const std::size_t piece = std::size_t { 8 } << 20;
    std::string large(piece - 1, 'a');
    large += "\r\n4111111111111111 x\n";
    large.resize(2 * piece + 100, 'b');
    WriteFile(folder.File("large.txt"), large);
    for (const char* jobs : { "1", "2" })
        EXPECT_EQ(RunCli({ "scan", "-j", jobs, folder.File("large.txt") }).Out,
            folder.File("large.txt") + ":2:1: visa 411111******1111\n")
            << jobs;
}

} // namespace
} // namespace ondrel::cli::test
