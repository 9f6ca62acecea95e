// The text of a PDF's pages as reportlab writes them (compressed page contents, one word drawn at
// a time), one stream per page; a PDF that needs a password or that poppler cannot open reported.
#include "files/PdfText.h"

#include "ReaderRecord.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace ondrel {
namespace {

using test::ReaderRecord;
using test::ScratchFolder;

// Page 1 draws a number word by word on one line, page 2 a number in one piece among non-ASCII
// text, page 3 nothing. Written plain, with an owner password alone, and with a user password.
const char* const kMakePdfs = R"(
from reportlab.pdfgen import canvas
from reportlab.lib.pdfencrypt import StandardEncryption

def make(path, encrypt=None):
    c = canvas.Canvas(path, encrypt=encrypt)
    c.drawString(72, 720, "Order 7 paid with")
    for i, word in enumerate(["4111", "1111", "1111", "1111"]):
        c.drawString(200 + i * 30, 720, word)
    c.drawString(72, 700, "next line 12")
    c.showPage()
    c.drawString(72, 720, "Z\u00fcrich \u00e9t\u00e9 5555555555554444")
    c.showPage()
    c.showPage()
    c.save()

make("plain.pdf")
make("owner.pdf", StandardEncryption("", ownerPassword="owner", canPrint=0, canCopy=0))
make("user.pdf", StandardEncryption("user", ownerPassword="owner"))
)";

class PdfText : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = new ScratchFolder();
        ASSERT_TRUE(test::RunPython(*s_folder, kMakePdfs));
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }
    static ReaderRecord Read(std::string_view bytes)
    {
        ReaderRecord record;
        TPdfText::Read(bytes, record.Begin(), record.Data(), record.End(), record.Error());
        EXPECT_FALSE(record.Open);
        return record;
    }
    static std::string Fixture(const std::string& name) { return test::ReadBytes(*s_folder / name); }

    static ScratchFolder* s_folder;
};

ScratchFolder* PdfText::s_folder = nullptr;

// Runs read with standard error sent to a file, whose content ends in printed.
template<typename Read> auto WithStderrTo(std::string& printed, const Read& read)
{
    ScratchFolder folder;
    const std::string path = (folder / "stderr").string();
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    auto result = read();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    printed = test::ReadBytes(path);
    return result;
}

TEST_F(PdfText, PagesAreStreamsOfTheirTextInLines)
{
    for (const char* name : { "plain.pdf", "owner.pdf" }) {
        SCOPED_TRACE(name);
        const std::string bytes = Fixture(name);
        // Compressed: the number is nowhere in the file's own bytes.
        ASSERT_EQ(bytes.find("4111"), std::string::npos);
        const ReaderRecord record = Read(bytes);
        EXPECT_TRUE(record.Errors.empty());
        ASSERT_EQ(record.Names(), (std::vector<std::string> { "page 1", "page 2", "page 3" }));
        const std::string first = record.DataOf("page 1");
        const std::size_t line = first.find("4111 1111 1111 1111");
        ASSERT_NE(line, std::string::npos) << first;
        // One printed line is one line of text: the words before the number are on it too.
        const std::size_t start = first.rfind('\n', line) == std::string::npos ? 0 : first.rfind('\n', line) + 1;
        EXPECT_NE(first.substr(start, line - start).find("Order 7 paid with"), std::string::npos) << first;
        EXPECT_NE(first.find("next line 12"), std::string::npos);
        EXPECT_LT(first.find("4111"), first.find("next line"));
        EXPECT_NE(record.DataOf("page 2").find("Z\xC3\xBCrich \xC3\xA9t\xC3\xA9 5555555555554444"), std::string::npos)
            << record.DataOf("page 2");
        EXPECT_EQ(record.DataOf("page 3").find_first_not_of(" \n\f"), std::string::npos);
    }
}

TEST_F(PdfText, UnreadablePdfsAreErrorsWithoutStreams)
{
    const std::string plain = Fixture("plain.pdf");
    struct Case
    {
        const char* Name;
        std::string Bytes;
        const char* Message;
    };
    const Case cases[] = {
        { "user password", Fixture("user.pdf"), "encrypted: needs a password" },
        { "not a PDF after its mark", "%PDF-1.4\nnothing else here\n", "damaged: poppler cannot open it" },
        { "empty", "", "damaged: poppler cannot open it" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string printed;
        const ReaderRecord record = WithStderrTo(printed, [&] { return Read(c.Bytes); });
        // What poppler finds wrong is no line of scan's standard error.
        EXPECT_EQ(printed, "");
        EXPECT_TRUE(record.Streams.empty());
        ASSERT_EQ(record.Errors.size(), 1u);
        EXPECT_EQ(record.Errors[0].first, "");
        EXPECT_EQ(record.Errors[0].second, c.Message);
    }
}

// poppler rebuilds what it can of a file cut short; whatever it gives, every stream is closed and
// the read ends in an error or in pages, never in a crash or in silence.
TEST_F(PdfText, PdfCutInHalfIsAnErrorOrWhatRemains)
{
    for (const char* name : { "plain.pdf", "user.pdf" }) {
        SCOPED_TRACE(name);
        const std::string bytes = Fixture(name);
        const ReaderRecord record = Read(std::string_view(bytes).substr(0, bytes.size() / 2));
        EXPECT_TRUE(!record.Errors.empty() || !record.Streams.empty());
        for (const auto& error : record.Errors)
            EXPECT_EQ(error.second.rfind("damaged", 0) == 0 || error.second.rfind("encrypted", 0) == 0, true)
                << error.second;
    }
}

TEST_F(PdfText, ExceptionFromACallbackStopsTheRead)
{
    const std::string bytes = Fixture("plain.pdf");
    int begun = 0;
    EXPECT_THROW(
        TPdfText::Read(
            bytes, [&](const std::string&) { ++begun; }, [](std::string_view) { throw std::runtime_error("stop"); },
            [] {}, [](const std::string&, const std::string&) {}),
        std::runtime_error);
    EXPECT_EQ(begun, 1);
}

TEST_F(PdfText, FileGivesWhatItsBytesGive)
{
    for (const char* name : { "plain.pdf", "user.pdf" }) {
        SCOPED_TRACE(name);
        const ReaderRecord fromMemory = Read(Fixture(name));
        ReaderRecord fromFile;
        TPdfText::ReadFile(
            (*s_folder / name).string(), fromFile.Begin(), fromFile.Data(), fromFile.End(), fromFile.Error());
        EXPECT_EQ(fromFile.Streams, fromMemory.Streams);
        EXPECT_EQ(fromFile.Errors, fromMemory.Errors);
    }
    ReaderRecord missing;
    TPdfText::ReadFile(
        (*s_folder / "no such.pdf").string(), missing.Begin(), missing.Data(), missing.End(), missing.Error());
    EXPECT_EQ(
        missing.Errors, (std::vector<std::pair<std::string, std::string>> { { "", "No such file or directory" } }));
}

TEST_F(PdfText, ReadsOnSeveralThreadsAtOnce)
{
    const std::string plain = Fixture("plain.pdf");
    const std::string user = Fixture("user.pdf");
    test::ExpectSameOnThreads([&] {
        ReaderRecord record;
        TPdfText::Read(plain, record.Begin(), record.Data(), record.End(), record.Error());
        TPdfText::Read(user, record.Begin(), record.Data(), record.End(), record.Error());
        return record;
    });
}

TEST(PdfTextDetect, MarkWithinTheFirstKilobyte)
{
    const struct
    {
        const char* Name;
        std::string Head;
        bool Pdf;
    } cases[] = {
        { "at the start", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", true },
        { "after some bytes", std::string(1000, 'x') + "%PDF-1.4", true },
        { "too far in", std::string(1020, 'x') + "%PDF-1.4", false },
        { "plain text", "a log line mentioning PDF-1.4\n", false },
        { "empty", "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TPdfText::IsPdf(c.Head), c.Pdf) << c.Name;
}

} // namespace
} // namespace ondrel
