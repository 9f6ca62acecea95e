// Mail as Python's email package writes it: each part decoded (base64, quoted-printable with a
// soft line break inside a number, a charset other than UTF-8), attachments as their bytes, the
// headers as their decoded text, an mbox message by message; boundaries never handed on.
#include "files/MailParts.h"

#include "ReaderRecord.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace ondrel {
namespace {

using test::ReaderRecord;
using test::ScratchFolder;

// Python script that writes the two inputs most tests here share. message.eml holds five parts: a
// quoted-printable body, a CSV, a zip, an attachment without a file name, and a forwarded message.
// mail.mbox holds a small message followed by that same one. Changing a text, a file name or the
// order of the attach calls here means changing ExpectMessage and the name lists in the tests.
const char* const kMakeMail = R"(
import email.message, mailbox
from email import encoders
from email.header import Header
from email.mime.base import MIMEBase
from email.mime.message import MIMEMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

def body_qp():
    part = email.message.Message()
    part['Content-Type'] = 'text/plain; charset="iso-8859-1"'
    part['Content-Transfer-Encoding'] = 'quoted-printable'
    part.set_payload('Gr=FC=DFe, card 4111111111=\n111111 end\n')
    return part

def attachment(maintype, subtype, data, filename):
    part = MIMEBase(maintype, subtype)
    part.set_payload(data)
    encoders.encode_base64(part)
    if filename:
        part.add_header('Content-Disposition', 'attachment', filename=filename)
    return part

inner = MIMEText('inner 6011111111111117\n')
inner['Subject'] = 'forwarded'
inner['From'] = 'c@example.com'

m = MIMEMultipart()
m['Subject'] = Header('R\u00e9f 378282246310005', 'utf-8')
m['From'] = 'a@example.com'
m['To'] = 'b@example.com'
m.attach(body_qp())
m.attach(attachment('text', 'csv', b'id,pan\n1,5555555555554444\n', 'orders.csv'))
m.attach(attachment('application', 'zip', bytes(range(256)) * 3, 'inside.zip'))
m.attach(attachment('application', 'octet-stream', b'no name', None))
m.attach(MIMEMessage(inner))
with open('message.eml', 'wb') as f:
    f.write(m.as_bytes())

box = mailbox.mbox('mail.mbox')
first = MIMEText('first 4012888888881881\n')
first['Subject'] = 'one'
box.add(first)
box.add(m)
box.flush()
box.close()
)";

// The folder is made once for the suite because starting Python for each test would be slow. Tests
// share it, so they may add files under new names but must leave message.eml and mail.mbox as they
// are.
class MailParts : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = new ScratchFolder();
        // A fatal assertion, since without the fixtures the tests that read them would only fail
        // in less clear ways.
        ASSERT_TRUE(test::RunPython(*s_folder, kMakeMail));
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }
    // Collects one whole read through the four callbacks of a ReaderRecord, which tests then query
    // by stream name.
    static ReaderRecord Read(std::string_view bytes)
    {
        ReaderRecord record;
        TMailParts::Read(bytes, record.Begin(), record.Data(), record.End(), record.Error());
        // Checked after each read made here, so a stream that was begun but not ended fails
        // whichever test made the read.
        EXPECT_FALSE(record.Open);
        return record;
    }
    static std::string Fixture(const std::string& name) { return test::ReadBytes(*s_folder / name); }

    // The message written to message.eml, read under prefix.
    static void ExpectMessage(const ReaderRecord& record, const std::string& prefix)
    {
        const std::string headers = record.DataOf(prefix + "headers");
        // The subject was written as an encoded header word and has to come out as UTF-8. The
        // literal is split after \xA9 because the f that follows is a hex digit and would be taken
        // into the escape.
        EXPECT_NE(headers.find("Subject: R\xC3\xA9"
                               "f 378282246310005\n"),
            std::string::npos)
            << headers;
        EXPECT_NE(headers.find("From: a@example.com\n"), std::string::npos) << headers;
        // Two decodings show here. The soft line break "=\n" is gone, so 4111111111= and 111111
        // join into one sixteen-digit number, and the ISO-8859-1 bytes FC and DF have become the
        // UTF-8 pairs C3 BC and C3 9F.
        EXPECT_EQ(record.DataOf(prefix + "part 1"),
            "Gr\xC3\xBC\xC3\x9F"
            "e, card 4111111111111111 end\n");
        EXPECT_EQ(record.DataOf(prefix + "orders.csv"), "id,pan\n1,5555555555554444\n");
        // The same 768 bytes as the script's bytes(range(256)) * 3. They include NUL, CR, LF and
        // bytes that are not valid UTF-8, so any text conversion of an attachment would show.
        std::string bytes;
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 256; ++c)
                bytes += static_cast<char>(c);
        EXPECT_EQ(record.DataOf(prefix + "inside.zip"), bytes);
        // A part without a file name is named by its place among all parts, not among the unnamed
        // ones: the CSV is second and the zip third, so this one is part 4.
        EXPECT_EQ(record.DataOf(prefix + "part 4"), "no name");
        // A forwarded message is walked like a message of its own. Its streams carry the name of
        // the part that holds it and a "!", and its part numbers start again at 1.
        EXPECT_NE(record.DataOf(prefix + "part 5!headers").find("Subject: forwarded\n"), std::string::npos);
        EXPECT_EQ(record.DataOf(prefix + "part 5!part 1"), "inner 6011111111111117\n");
    }

    static ScratchFolder* s_folder;
};

ScratchFolder* MailParts::s_folder = nullptr;

TEST_F(MailParts, MessagePartsDecodedAndNamed)
{
    const std::string bytes = Fixture("message.eml");
    // Makes sure the file really contains a boundary in the form searched for below; otherwise
    // finding none in the output would prove nothing.
    ASSERT_NE(bytes.find("--==============="), std::string::npos);
    ASSERT_EQ(bytes.find("5555555555554444"), std::string::npos); // base64 in the file
    const ReaderRecord record = Read(bytes);
    EXPECT_TRUE(record.Errors.empty());
    // Names are compared in order: headers come first, then the parts as they stand in the
    // message, with the forwarded message's streams in the place of part 5.
    EXPECT_EQ(record.Names(),
        (std::vector<std::string> {
            "headers", "part 1", "orders.csv", "inside.zip", "part 4", "part 5!headers", "part 5!part 1" }));
    ExpectMessage(record, "");
    // The structure is not text: no boundary, no part header is handed on.
    EXPECT_EQ(record.All().find("==============="), std::string::npos) << record.All();
    EXPECT_EQ(record.All().find("Content-Transfer-Encoding"), std::string::npos);
}

TEST_F(MailParts, MboxMessagesAreNumbered)
{
    const std::string bytes = Fixture("mail.mbox");
    // rfind with position 0 can match only at the start, so this asks whether the file begins with
    // an mbox separator line.
    ASSERT_EQ(bytes.rfind("From ", 0), 0u);
    const ReaderRecord record = Read(bytes);
    EXPECT_TRUE(record.Errors.empty());
    const std::vector<std::string> names = record.Names();
    // Fatal, because names[0] and names[1] are read next.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "message 1!headers");
    EXPECT_EQ(names[1], "message 1!part 1");
    EXPECT_EQ(record.DataOf("message 1!part 1"), "first 4012888888881881\n");
    // The second message is the one in message.eml, so the same checks hold with only the prefix
    // added to each name.
    ExpectMessage(record, "message 2!");
    EXPECT_EQ(record.All().find("==============="), std::string::npos);
    // The mbox separator lines are structure too.
    EXPECT_EQ(record.All().find("From MAILER-DAEMON"), std::string::npos);
}

// The data callback throws on its first block, which belongs to the first stream. The exception
// has to reach the caller of Read, and no second stream may be begun on the way.
TEST_F(MailParts, ExceptionFromACallbackStopsTheRead)
{
    const std::string bytes = Fixture("message.eml");
    int begun = 0;
    EXPECT_THROW(
        TMailParts::Read(
            bytes, [&](const std::string&) { ++begun; }, [](std::string_view) { throw std::runtime_error("stop"); },
            [] {}, [](const std::string&, const std::string&) {}),
        std::runtime_error);
    EXPECT_EQ(begun, 1);
}

// A part longer than a block is handed on in blocks, and a charset GMime does not know leaves the
// bytes as they are.
TEST_F(MailParts, LongPartInBlocksAndUnknownCharsetAsItIs)
{
    const std::string line(1000, 'x');
    std::string body;
    // Adds 1001-byte lines until the body is at least three blocks long, so the part cannot be
    // handed on in one or two calls.
    while (body.size() < TMailParts::kBlockSize * 3)
        body += line + "\n";
    // The byte E9 is é in ISO-8859-1 but not valid UTF-8 before a space. It shows whether the
    // bytes were left alone or converted on a guess.
    const std::string message = "From: a@example.com\nSubject: long\nContent-Type: text/plain; charset=no-such-set\n\n"
        + body + "caf\xE9 4111111111111111\n";
    const ReaderRecord record = Read(message);
    EXPECT_TRUE(record.Errors.empty());
    EXPECT_EQ(record.DataOf("part 1"), body + "caf\xE9 4111111111111111\n");
    EXPECT_LE(record.LargestBlock, TMailParts::kBlockSize);
}

// GMime's memory grows with the parts of a message and our walk with its nesting: a message with
// more parts is read as far as the limit, one nested deeper is read down to it, and either says so.
TEST_F(MailParts, PartsAndNestingAreBounded)
{
    // Ten parts over the limit, so a message that is cut differs clearly from one that just fits.
    const std::size_t parts = TMailParts::kMaxParts + 10;
    std::string many = "From: a@b\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n";
    for (std::size_t i = 1; i <= parts; ++i)
        many += "--b\nContent-Type: text/plain\n\npart " + std::to_string(i) + "\n";
    many += "--b--\n";
    // The same message twice in an mbox: the limit holds for each.
    const std::string box = "From a Thu Jan  1 00:00:00 2026\n" + many + "\nFrom b Thu Jan  1 00:00:00 2026\n" + many;
    const ReaderRecord record = Read(box);
    const std::string message
        = "too many parts: those after the first " + std::to_string(TMailParts::kMaxParts) + " are not read";
    // One error for each message, not one for each part left out, and it is named after the
    // message without a trailing "!".
    EXPECT_EQ(record.Errors,
        (std::vector<std::pair<std::string, std::string>> { { "message 1", message }, { "message 2", message } }));
    // Each message gives its headers and kMaxParts parts: with the limit at 4096 that is 2 * 4097
    // = 8194 streams. Fatal, as back() is used below.
    ASSERT_EQ(record.Streams.size(), 2 * (TMailParts::kMaxParts + 1));
    const std::string last = "message 2!part " + std::to_string(TMailParts::kMaxParts);
    // The number 4096 is written out in the expected text, so this line has to change together
    // with kMaxParts.
    EXPECT_EQ(record.Streams.back(), (std::pair<std::string, std::string>(last, "part 4096\n")));

    // A hundred multiparts, each the first part of the one before, with boundaries b0 to b99 and
    // the only text innermost. None of the boundaries is closed.
    std::string deep = "From: a@b\nMIME-Version: 1.0\n";
    for (int i = 0; i < 100; ++i)
        deep += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n--b" + std::to_string(i) + "\n";
    deep += "Content-Type: text/plain\n\ndeep\n";
    const ReaderRecord nested = Read(deep);
    // The text lies below the depth limit, so the outer headers are the only stream.
    EXPECT_EQ(nested.Names(), std::vector<std::string> { "headers" });
    ASSERT_EQ(nested.Errors.size(), 1u);
    EXPECT_EQ(nested.Errors[0].second, "too deep: parts nested deeper are not read");
}

// A file is read message by message, never whole: it gives what its bytes in memory give, also
// where a message crosses from one read of the file into the next.
TEST_F(MailParts, FileGivesWhatItsBytesGive)
{
    std::string large;
    // Grows to 2.5 MiB. The filler of i % 997 bytes gives the messages different lengths, so their
    // starts fall at shifting offsets rather than in step with the size of a read.
    for (int i = 1; large.size() < (std::size_t { 5 } << 20) / 2; ++i) {
        large += "From sender Thu Jan  1 00:00:00 2026\nSubject: " + std::to_string(i)
            + "\nContent-Type: text/plain\n\n" + std::string(static_cast<std::size_t>(i % 997), 'x') + " "
            + std::to_string(i) + "\n\n";
    }
    test::WriteBytes(*s_folder / "large.mbox", large);
    for (const char* name : { "message.eml", "mail.mbox", "large.mbox" }) {
        SCOPED_TRACE(name);
        const std::string bytes = Fixture(name);
        const ReaderRecord fromMemory = Read(bytes);
        ReaderRecord fromFile;
        TMailParts::ReadFile(
            (*s_folder / name).string(), fromFile.Begin(), fromFile.Data(), fromFile.End(), fromFile.Error());
        EXPECT_FALSE(fromFile.Open);
        EXPECT_TRUE(fromFile.Errors.empty());
        // Compares names, order and contents at once, so a message split, lost or numbered
        // differently by the file reader shows up here.
        EXPECT_EQ(fromFile.Streams, fromMemory.Streams);
    }

    ReaderRecord missing;
    TMailParts::ReadFile(
        (*s_folder / "no such.mbox").string(), missing.Begin(), missing.Data(), missing.End(), missing.Error());
    EXPECT_TRUE(missing.Streams.empty());
    // The error has an empty name because it concerns the file itself and not a message in it.
    EXPECT_EQ(
        missing.Errors, (std::vector<std::pair<std::string, std::string>> { { "", "No such file or directory" } }));
}

// A message longer than the file reader holds is read as far as that, and the next one whole.
TEST_F(MailParts, FileMessageOverTheLimitIsCut)
{
    // Only the second message exceeds the limit of 300 passed below. Its "From-like line" starts a
    // line with From but has no space after it, so it must not be taken as the start of another
    // message.
    const std::string box = "From a Thu Jan  1 00:00:00 2026\nSubject: one\n\n4111111111111111\n\n"
                            "From b Thu Jan  1 00:00:00 2026\nSubject: two\n\n"
        + std::string(500, 'y') + "\nFrom-like line\n" + std::string(500, 'z')
        + "\n\nFrom c Thu Jan  1 00:00:00 2026\nSubject: three\n\n5555555555554444\n";
    test::WriteBytes(*s_folder / "cut.mbox", box);
    ReaderRecord record;
    TMailParts::ReadFile(
        (*s_folder / "cut.mbox").string(), record.Begin(), record.Data(), record.End(), record.Error(), 300);
    // The cut message still gives its headers and its part, and the message after it keeps the
    // number 3.
    EXPECT_EQ(record.Names(),
        (std::vector<std::string> { "message 1!headers", "message 1!part 1", "message 2!headers", "message 2!part 1",
            "message 3!headers", "message 3!part 1" }));
    EXPECT_EQ(record.Errors,
        (std::vector<std::pair<std::string, std::string>> {
            { "message 2", "too large: what follows its first 300 bytes is not read" } }));
    // The blank line before the next separator belongs to the mbox format: of the two line ends
    // after the number, one is left.
    EXPECT_EQ(record.DataOf("message 1!part 1"), "4111111111111111\n");
    EXPECT_EQ(record.DataOf("message 3!part 1"), "5555555555554444\n");
    // Strictly less, since the headers use up some of the 300 bytes.
    EXPECT_LT(record.DataOf("message 2!part 1").size(), 300u);
}

TEST_F(MailParts, ReadsOnSeveralThreadsAtOnce)
{
    const std::string box = Fixture("mail.mbox");
    // Each call fills a record of its own; the threads share only the mailbox bytes, which are not
    // written to.
    test::ExpectSameOnThreads([&] {
        ReaderRecord record;
        TMailParts::Read(box, record.Begin(), record.Data(), record.End(), record.Error());
        return record;
    });
}

TEST(MailPartsDetect, MailRatherThanLogs)
{
    // Most of the refused heads look like mail in part. A single From header is not enough, nor is
    // Date beside Host, nor names in lowercase, and one line that is no header spoils two good
    // ones. A head may stop in the middle of a header, as it is only the beginning of a file.
    const struct
    {
        const char* Name;
        const char* Head;
        bool Mail;
    } cases[] = {
        { "message", "From: a@example.com\nTo: b@example.com\nSubject: x\n\nbody\n", true },
        { "message with CRLF and folding", "Received: from x\r\n\tby y\r\nMIME-Version: 1.0\r\n\r\n", true },
        { "mbox", "From MAILER-DAEMON Thu Jan  1 00:00:00 2026\nSubject: x\n\n", true },
        { "headers cut by the end of head", "Return-Path: <a@b>\nReceived: from somewhere by some", true },
        { "one header line", "From: a@example.com\n\nbody\n", false },
        { "http headers", "Host: example.com\nUser-Agent: curl\n\n", false },
        { "log lines", "2026-01-01 12:00:00 From: a\n2026-01-01 12:00:01 To: b\n", false },
        { "prose starting with From", "From here on, 4111 1111 1111 1111\nis a number\n", false },
        { "header then prose", "From: a@example.com\nContent-Type: text/plain\nnot a header line\n", false },
        { "signatures first, cut by the end of head",
            "ARC-Seal: i=1; a=rsa-sha256; t=1; cv=none;\n        d=google.com; s", true },
        { "configuration in lowercase", "from: 2020-01-01\nto: 2020-12-31\n\n", false },
        { "a date and a host", "Date: Thu, 1 Jan 2026\nHost: example.com\n\n", false },
        { "empty", "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TMailParts::IsMail(c.Head), c.Mail) << c.Name;
}

} // namespace
} // namespace ondrel
