// What scan is given to search: plain files as they are, compressed streams undone, archives
// expanded and named member by member, office documents as their text, UTF-16 decoded, and a
// damaged archive reported once while the rest is still read. The fixtures are written with
// libarchive's writer, or byte by byte where it has none (TestArchive.h), so nothing else needs to be
// installed.
#include "files/StreamSource.h"

#include "TestArchive.h"
#include "TestText.h"

#include <gtest/gtest.h>

#include "files/StopSignals.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ondrel {
namespace {

using test::Compress;
using test::Member;
using test::Utf16;
using test::Write;
using test::WriteLha;
using test::WriteRar;
using test::WriteRar5;

// Everything a read reported, in order, checked for begin/end pairs as it goes.
struct Read
{
    // One entry per begin call, in the order the streams came: Path is the full reported name,
    // such as "a.zip!logs/app.log", and Data grows with each block until the stream ends.
    std::vector<Member> Streams;
    std::vector<std::pair<std::string, std::string>> Errors;
    // The sizes of the data blocks over all streams, in one list in the order they came; entries
    // are not split by stream, so a test that uses them per stream needs a read with a single
    // stream.
    std::vector<std::size_t> BlockSizes;
    // True between a begin and its end. Streams may not nest: even a member of an archive inside
    // an archive is reported as a stream of its own, after the one before it has ended.
    bool Open = false;

    // The four functions returned here and below capture `this`, so the Read must stay where it is
    // until the read that uses them has returned. Call them on the object that is to collect the
    // results, not on a copy.
    TStreamSource::BeginFunction Begin()
    {
        return [this](const std::string& name) {
            EXPECT_FALSE(Open) << "begin of " << name << " inside another stream";
            Open = true;
            Streams.push_back({ name, {} });
        };
    }
    TStreamSource::DataFunction Data()
    {
        return [this](std::string_view block) {
            EXPECT_TRUE(Open);
            // An empty block counts as a failure: a stream with no content has to show up as begin
            // and end with no data call between them.
            EXPECT_FALSE(block.empty());
            BlockSizes.push_back(block.size());
            Streams.back().Data.append(block);
        };
    }
    TStreamSource::EndFunction End()
    {
        return [this] {
            EXPECT_TRUE(Open);
            Open = false;
        };
    }
    TStreamSource::ErrorFunction Error()
    {
        // An error has to come between streams. When damage is found in the middle of one, the
        // reader must end that stream first and report afterwards, which is why a damaged stream
        // can have both an entry in Streams and one in Errors.
        return [this](const std::string& name, const std::string& message) {
            EXPECT_FALSE(Open) << "error inside a stream";
            Errors.emplace_back(name, message);
        };
    }
    // Names in the order of reading, so that comparing the whole vector checks for missing, extra
    // and reordered streams at once.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const Member& s : Streams)
            names.push_back(s.Path);
        return names;
    }
    // Returns the first stream of that name. A missing name is recorded as a failure here, so a
    // caller that expects empty text does not pass by accident when the stream was not reported at
    // all.
    std::string DataOf(const std::string& name) const
    {
        for (const Member& s : Streams)
            if (s.Path == name)
                return s.Data;
        ADD_FAILURE() << "no stream " << name;
        return {};
    }
};

// Reads from memory with a source of its own, so nothing carries over between calls. Callers pass
// a small block size, 512 in these tests, to make short fixtures cross block borders. The check
// after the read covers a last stream that was begun and not ended.
Read ReadBytes(const std::string& name, const std::string& bytes, std::size_t blockSize = TStreamSource::kBlockSize)
{
    TStreamSource source(blockSize);
    Read r;
    source.ReadMemory(name, bytes, r.Begin(), r.Data(), r.End(), r.Error());
    EXPECT_FALSE(r.Open);
    return r;
}

// Text with a number in it, long enough to need more than one block of the smallest size.
std::string SomeText(char fill = 'x')
{
    // The 200 lines and the card line come to 2513 bytes, which takes five blocks of 512. The fill
    // character lets a test tell the text of two members apart, as a mix-up would otherwise go
    // unseen.
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "line " + std::to_string(i) + " " + std::string(static_cast<std::size_t>(i % 7), fill) + "\n";
    return text + "card 4111 1111 1111 1111 end\n";
}

TEST(StreamSource, PlainBytesComeOutAsTheyAreInBlocksOfAtLeast64KiB)
{
    std::string bytes;
    // Each row holds one byte that runs through all 256 values, NUL among them, and ends in CR LF,
    // so any decoding or line-end translation would change the result. At 700,000 bytes the file
    // spans more than ten blocks of 64 KiB.
    for (int i = 0; bytes.size() < 700'000; ++i)
        bytes += "row " + std::to_string(i * 7919) + std::string(1, static_cast<char>(i & 0xFF)) + "\r\n";
    // mkstemp writes the generated name over the X's, so this has to be a writable array; from
    // then on `path` is the real file name that the reader reports.
    char path[] = "/tmp/ondrel-stream-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);

    TStreamSource source;
    Read r;
    source.Read(path, r.Begin(), r.Data(), r.End(), r.Error());
    ASSERT_EQ(r.Names(), std::vector<std::string> { path });
    EXPECT_EQ(r.Streams[0].Data, bytes);
    EXPECT_TRUE(r.Errors.empty());
    // The last block is left out because it holds whatever remains and may be shorter. Writing i +
    // 1 < size() instead of i < size() - 1 keeps the unsigned arithmetic from wrapping around when
    // there were no blocks.
    for (std::size_t i = 0; i + 1 < r.BlockSizes.size(); ++i)
        EXPECT_GE(r.BlockSizes[i], std::size_t { 64 } << 10);

    // A part of it for a second thread: exactly those bytes.
    std::uint64_t size = 0;
    EXPECT_TRUE(TStreamSource::IsPlainFile(path, size));
    EXPECT_EQ(size, bytes.size());
    std::string part;
    std::string message;
    // The offset and the length are odd numbers that match no block border, and the range ends at
    // 633,334, before the end of the file. A reader that rounds to blocks or runs on to the end
    // would give different bytes.
    EXPECT_TRUE(source.ReadRange(
        path, 300'001, 333'333, [&](std::string_view block) { part.append(block); }, message));
    EXPECT_EQ(part, bytes.substr(300'001, 333'333));
    ::unlink(path);
}

TEST(StreamSource, AFileThatCannotBeReadIsOneErrorWithItsPath)
{
    TStreamSource source;
    // Two different failures: a path that does not exist, and a directory, which exists but has no
    // bytes to read. Either one must give a single error with the path unchanged and some message.
    for (const std::string path : { "/nonexistent/ondrel", "/tmp" }) {
        Read r;
        source.Read(path, r.Begin(), r.Data(), r.End(), r.Error());
        ASSERT_EQ(r.Errors.size(), 1u) << path;
        EXPECT_EQ(r.Errors[0].first, path);
        EXPECT_FALSE(r.Errors[0].second.empty());
    }
    std::uint64_t size = 0;
    EXPECT_FALSE(TStreamSource::IsPlainFile("/tmp", size));
}

TEST(StreamSource, TheKindIsTakenFromTheContentNotTheName)
{
    using namespace std::string_literals;
    // A tar header is one 512-byte block, so this is the member's header with none of its content:
    // the kind has to be clear from that alone.
    const std::string tarHeader = Write("tar", "", { { "a.txt", "x" } }).substr(0, 512);
    // The plain cases begin like a known format but lack the rest of its mark. An empty bzip2
    // stream has no block mark and an empty zip no member header, so both need to be known by
    // their end records. The UTF-16 literals are split after \xFE or \xFF because a following hex
    // digit such as 4 would be read as part of the escape, and the s suffix keeps the NUL bytes.
    const struct
    {
        std::string Head;
        TContentKind Kind;
    } cases[] = {
        { "", TContentKind::Plain },
        { "4111111111111111\n", TContentKind::Plain },
        { "BZh9 is not bzip2 without its block mark", TContentKind::Plain },
        { "PK is a plain text too", TContentKind::Plain },
        { Compress("gzip", "x"), TContentKind::Compressed },
        { Compress("bzip2", "x"), TContentKind::Compressed },
        { Compress("bzip2", ""), TContentKind::Compressed },
        { Compress("xz", "x"), TContentKind::Compressed },
        { Compress("zstd", "x"), TContentKind::Compressed },
        { Write("zip", "", { { "a.txt", "x" } }), TContentKind::Zip },
        { Write("zip", "", {}), TContentKind::Zip },
        { tarHeader, TContentKind::Tar },
        { "\xFF\xFE"
          "4\0"s,
            TContentKind::Utf16 },
        { "\xFE\xFF\0"
          "4"s,
            TContentKind::Utf16 },
    };
    // Detection is given at most kDetectBytes here, the same window for every case, so a case
    // cannot pass thanks to bytes further on.
    for (const auto& c : cases)
        EXPECT_EQ(TStreamSource::DetectContent(c.Head.substr(0, TStreamSource::kDetectBytes)), c.Kind)
            << "head: " << c.Head.substr(0, 16);
}

TEST(StreamSource, OtherArchivesAreToldByTheirMarksAndReadMemberByMember)
{
    const std::string text = SomeText();
    const std::vector<Member> members = { { "log.txt", text }, { "b.txt", "6011111111111117\n" } };
    // libarchive writes most; LHA and RAR, which it only reads, are built by hand with stored members.
    const struct
    {
        const char* Format;
        // The name expected from ArchiveFormatName. It names the family, not the variant: newc,
        // odc and cpio all give "cpio", and both RAR generations give "RAR".
        std::string_view Name;
        std::string Bytes;
    } formats[] = {
        { "7zip", "7z", Write("7zip", "", members) },
        { "newc", "cpio", Write("newc", "", members) },
        { "odc", "cpio", Write("odc", "", members) },
        { "cpio", "cpio", Write("cpio", "", members) },
        { "argnu", "ar", Write("argnu", "", members) },
        { "iso9660", "ISO 9660", Write("iso9660", "", members) },
        { "warc", "WARC", Write("warc", "", members) },
        { "xar", "xar", Write("xar", "", members) },
        { "lha", "LHA", WriteLha(members) },
        { "rar", "RAR", WriteRar(members) },
        { "rar5", "RAR", WriteRar5(members) },
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.Format);
        const std::string& bytes = f.Bytes;
        // An ISO 9660 image has its first volume descriptor at byte 32768, after 16 sectors of
        // 2048, so it cannot be told from the usual short head. The longer window is used for all
        // formats here and must not confuse the others.
        const std::string head = bytes.substr(0, TStreamSource::kIsoDetectBytes);
        EXPECT_EQ(TStreamSource::DetectContent(head), TContentKind::Archive);
        EXPECT_EQ(TStreamSource::ArchiveFormatName(head), f.Name);
        const Read r = ReadBytes("x", bytes);
        // The message part is evaluated when the comparison fails, and then Errors has at least
        // one entry, so front() is not reached on an empty vector.
        EXPECT_EQ(r.Errors.size(), 0u) << r.Errors.front().second;
        EXPECT_EQ(r.DataOf("x!log.txt"), text);
        EXPECT_EQ(r.DataOf("x!b.txt"), "6011111111111117\n");
        // Inside another archive and compressed, as any archive.
        const Read inner = ReadBytes("y.tar", Write("tar", "gzip", { { "in", bytes } }));
        // The gzip around the tar adds no part to the name; the member "in" does, since it is an
        // archive itself.
        EXPECT_EQ(inner.DataOf("y.tar!in!log.txt"), text);
        // Cut short: an error, after what could be read (an ISO image's second half is padding).
        if (f.Name != "ISO 9660") {
            // Half of the bytes are kept. How much can still be read differs by format, so the
            // check asks for some error and not for a number of errors or for particular streams.
            const Read cut = ReadBytes("x", bytes.substr(0, bytes.size() / 2));
            EXPECT_FALSE(cut.Errors.empty());
        }
    }
}

// libarchive takes a RAR 5 archive cut inside a header for one that ends there: wherever the cut
// falls, after the mark, it is an error all the same.
TEST(StreamSource, ARar5ArchiveCutAnywhereIsAnError)
{
    const std::string bytes = WriteRar5({ { "a.txt", "4111111111111111\n" }, { "b.txt", "6011111111111117\n" } });
    // The whole archive has to read without an error first; otherwise the loop below would pass
    // for a reason that has nothing to do with the cut.
    EXPECT_TRUE(ReadBytes("x", bytes).Errors.empty());
    // The loop starts at 8, the length of the RAR 5 mark, and stops one byte short of the whole
    // archive. Shorter heads would not be known as RAR at all and would be read as plain bytes
    // without an error.
    for (std::size_t keep = 8; keep < bytes.size(); ++keep)
        EXPECT_FALSE(ReadBytes("x", bytes.substr(0, keep)).Errors.empty()) << "cut after " << keep << " bytes";
}

TEST(StreamSource, TextThatArchiveReadersCouldTakeForTheirOwnIsPlain)
{
    using namespace std::string_literals;
    // Each text starts with or contains something that a format uses as its mark, but not enough
    // of it: the cpio numbers are followed by no valid header, "%PDF" is not at the start, and
    // "SQLite format 3" has no NUL after it. The last one fills the whole detection window with
    // zeros, so that the text after them is not seen when the kind is chosen.
    for (const std::string& text : {
             "#mtree\n./card type=file size=16\n"s,
             "070701 and then words\n"s,
             "070707000000000000000000000000 a counter, not a header\n"s,
             "WARC is a format\n"s,
             "see %PDF-1.7 in the header\n"s,
             "SQLite format 3 is the header\n"s,
             "From the desk of Ann\ncharge 4111111111111111\n"s,
             "id,pan\n1,4111111111111111\n"s,
             std::string(TStreamSource::kDetectBytes, '\0') + "zeros, then text",
         }) {
        EXPECT_EQ(TStreamSource::DetectContent(text), TContentKind::Plain) << text;
        // Beyond the kind, the bytes are read through as well: a text wrongly handed to an archive
        // reader would give an error or lose its content.
        const Read r = ReadBytes("t", text);
        EXPECT_TRUE(r.Errors.empty());
        EXPECT_EQ(r.DataOf("t"), text);
    }
    // The counterparts of the texts above, so that the rules are not simply too strict: the PDF
    // mark at the very start, the SQLite header with its NUL, and a head with several mail header
    // lines followed by an empty line.
    EXPECT_EQ(TStreamSource::DetectContent("%PDF-1.4\n"), TContentKind::Pdf);
    EXPECT_EQ(TStreamSource::DetectContent("SQLite format 3\0"s), TContentKind::Sqlite);
    EXPECT_EQ(
        TStreamSource::DetectContent("From: a@example.com\nTo: b@example.com\nSubject: x\n\nhi\n"), TContentKind::Mail);
}

TEST(StreamSource, AMessageIsReadPartByPartAndItsAttachmentsByTheSameRules)
{
    const std::string zip = Write("zip", "", { { "in.txt", "4111111111111111\n" } });
    std::string base64;
    {
        static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // Encodes three bytes as four digits of six bits each, with '=' where the last group is
        // short. A last single byte 0x4D gives v = 0x4D0000, hence digits 19 and 16, which are T
        // and Q, and then two '=': "TQ==".
        for (std::size_t i = 0; i < zip.size(); i += 3) {
            unsigned v = static_cast<unsigned char>(zip[i]) << 16;
            if (i + 1 < zip.size())
                v |= static_cast<unsigned char>(zip[i + 1]) << 8;
            if (i + 2 < zip.size())
                v |= static_cast<unsigned char>(zip[i + 2]);
            base64 += kDigits[v >> 18 & 63];
            base64 += kDigits[v >> 12 & 63];
            base64 += i + 1 < zip.size() ? kDigits[v >> 6 & 63] : '=';
            base64 += i + 2 < zip.size() ? kDigits[v & 63] : '=';
            // 57 bytes make 76 digits, the longest line MIME allows for base64. As i goes up in
            // threes, i % 57 == 54 marks the 19th group of a line, and 19 times 4 is 76.
            if (i % 57 == 54)
                base64 += "\n";
        }
    }
    // The first part ends a line with "=", the soft line break of quoted-printable, which has to
    // vanish so that the two halves of the number join. The second part has a file name and
    // carries the zip.
    const std::string mail = "From: a@example.com\nTo: b@example.com\nSubject: x\nMIME-Version: 1.0\n"
                             "Content-Type: multipart/mixed; boundary=\"==b==\"\n\n--==b==\n"
                             "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
                             "card 4111 1111 =\n1111 1111\n--==b==\n"
                             "Content-Type: application/zip; name=\"a.zip\"\nContent-Disposition: attachment; "
                             "filename=\"a.zip\"\nContent-Transfer-Encoding: base64\n\n"
        + base64 + "\n--==b==--\n";
    const Read r = ReadBytes("m.eml", mail);
    EXPECT_TRUE(r.Errors.empty());
    // A part without a file name is named by its position. The expected text has no newline at the
    // end, because the line break before a boundary belongs to the boundary and not to the part.
    EXPECT_EQ(r.DataOf("m.eml!part 1"), "card 4111 1111 1111 1111");
    // The attachment is decoded and then expanded like a zip found anywhere else, its file name
    // taking the place a member's path has in an archive.
    EXPECT_EQ(r.DataOf("m.eml!a.zip!in.txt"), "4111111111111111\n");
    for (const Member& s : r.Streams)
        EXPECT_EQ(s.Data.find("==b=="), std::string::npos) << s.Path;
    // Three archive levels above it leave no room for its zip.
    std::string nested = mail;
    // The message itself takes up a level. With a limit of four, three tars and the message use it
    // up, so the zip would be the fifth and is reported instead of expanded.
    for (int i = 0; i < TStreamSource::kMaxArchiveDepth - 1; ++i)
        nested = Write("tar", "", { { "n", nested } });
    const Read deep = ReadBytes("d", nested);
    ASSERT_EQ(deep.Errors.size(), 1u);
    EXPECT_NE(deep.Errors[0].second.find("nested"), std::string::npos);
}

TEST(StreamSource, CompressedStreamsAreReadDecompressedUnderTheirOwnName)
{
    const std::string text = SomeText();
    for (const std::string filter : { "gzip", "bzip2", "xz", "zstd" }) {
        SCOPED_TRACE(filter);
        // The 512-byte blocks make the 2513 bytes of text arrive in several pieces, which must
        // join without loss. The exact list of names shows that a compressed stream counts as the
        // file itself and gets no "!" part.
        const Read r = ReadBytes("app.log.z", Compress(filter, text), 512);
        EXPECT_EQ(r.Names(), std::vector<std::string> { "app.log.z" });
        EXPECT_EQ(r.DataOf("app.log.z"), text);
        EXPECT_TRUE(r.Errors.empty());
        // Nothing to decompress is an empty stream, not an error.
        const Read empty = ReadBytes("empty.z", Compress(filter, ""));
        EXPECT_EQ(empty.Names(), std::vector<std::string> { "empty.z" });
        EXPECT_TRUE(empty.Errors.empty());
    }
}

TEST(StreamSource, ArchiveMembersAreNamedAfterTheArchiveAndReadInOrder)
{
    // The members cover what changes between an archive's list and the streams: the directory
    // entry "logs/" gives no stream, a leading "./" is dropped from the name, an empty file still
    // gives a stream, and a compressed member is undone under its own name.
    const std::vector<Member> members { { "top.txt", SomeText('a') }, { "logs/", "" },
        { "logs/app.log", SomeText('b') }, { "./dot/empty.txt", "" },
        { "logs/inner.gz", Compress("gzip", "inner 5500 0000 0000 0004\n") } };
    const std::vector<std::string> expected { "top.txt", "logs/app.log", "dot/empty.txt", "logs/inner.gz" };
    const struct
    {
        const char* Name;
        std::string Bytes;
    } archives[] = {
        { "a.zip", Write("zip", "", members) },
        { "a.zip", Write("zip", "", members, "zip:compression=store") },
        { "a.tar", Write("tar", "", members) },
        { "a.tar.gz", Write("tar", "gzip", members) },
        { "a.tar.xz", Write("tar", "xz", members) },
        { "a.tar.zst", Write("tar", "zstd", members) },
        { "a.tar.bz2", Write("tar", "bzip2", members) },
    };
    for (const auto& a : archives) {
        SCOPED_TRACE(a.Name);
        const Read r = ReadBytes(a.Name, a.Bytes, 512);
        std::vector<std::string> names;
        for (const std::string& path : expected)
            names.push_back(std::string(a.Name) + "!" + path);
        EXPECT_EQ(r.Names(), names);
        // The indexes of the two lists differ, because `expected` leaves the directory out:
        // names[1] belongs to members[2] and names[3] to members[4].
        EXPECT_EQ(r.DataOf(names[0]), members[0].Data);
        EXPECT_EQ(r.DataOf(names[1]), members[2].Data);
        EXPECT_EQ(r.DataOf(names[3]), "inner 5500 0000 0000 0004\n");
        EXPECT_TRUE(r.Errors.empty());
    }
}

TEST(StreamSource, ArchivesNestFourDeepAndTheFifthIsReportedNotExpanded)
{
    // level1.zip ! level2.tar.gz ! level3.zip ! level4.tar ! found.txt, and level5.zip beside it.
    const std::string level5 = Write("zip", "", { { "hidden.txt", "4111 1111 1111 1111" } });
    // "after.txt" follows the archive that is one level too deep, and "last.txt" follows the whole
    // nest in the outermost zip. Both must be read, which shows that the refusal skips that one
    // member and the reader finds its way back up.
    const std::string level4
        = Write("tar", "", { { "found.txt", "4111 1111 1111 1111" }, { "level5.zip", level5 }, { "after.txt", "z" } });
    const std::string level3 = Write("zip", "", { { "level4.tar", level4 } });
    const std::string level2 = Write("tar", "gzip", { { "d/level3.zip", level3 } });
    const std::string level1 = Write("zip", "", { { "level2.tar.gz", level2 }, { "last.txt", "y" } });

    const Read r = ReadBytes("level1.zip", level1);
    const std::string inner = "level1.zip!level2.tar.gz!d/level3.zip!level4.tar!";
    // Comparing the full list also shows that no stream is begun for level5.zip: its raw bytes are
    // not handed on in place of its members.
    EXPECT_EQ(
        r.Names(), (std::vector<std::string> { inner + "found.txt", inner + "after.txt", "level1.zip!last.txt" }));
    EXPECT_EQ(r.DataOf(inner + "found.txt"), "4111 1111 1111 1111");
    ASSERT_EQ(r.Errors.size(), 1u);
    EXPECT_EQ(r.Errors[0].first, inner + "level5.zip");
    // Only part of the message is compared, so its wording can change as long as it says that the
    // archive was not expanded.
    EXPECT_NE(r.Errors[0].second.find("not expanded"), std::string::npos) << r.Errors[0].second;
}

TEST(StreamSource, OfficeDocumentsAreReadAsTheirText)
{
    const std::string types = R"(<?xml version="1.0"?><Types xmlns="x"><Default Extension="xml"/></Types>)";
    // The expected texts show the rules. Runs within a paragraph or shared string join with
    // nothing between them, so "Card: 4111 1111" and " 1111 1111" make one number. Paragraphs and
    // cells are parted by line breaks, so 12 and 34 in neighbouring cells do not become 1234.
    // Entities and CDATA are decoded, a comment disappears, and the indentation between ODF
    // elements is dropped while text:s, text:tab and text:line-break become a space, a tab and a
    // newline.
    const struct
    {
        const char* Name;
        std::vector<Member> Members;
        // The full stream name, document included, not just the path inside the zip.
        const char* Part;
        const char* Text;
    } documents[] = {
        { "letter.docx",
            { { "[Content_Types].xml", types }, { "_rels/.rels", "<Relationships/>" },
                { "word/document.xml",
                    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                    "\r\n"
                    R"(<w:document xmlns:w="x"><w:body><w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Card: 4111 1111</w:t></w:r>)"
                    R"(<w:proofErr w:type="spellStart"/><w:r><w:t xml:space="preserve"> 1111 1111</w:t></w:r></w:p>)"
                    R"(<w:p><w:r><w:t>Tom &amp; Jerry&#x2019;s</w:t></w:r></w:p></w:body></w:document>)" } },
            "letter.docx!word/document.xml", "Card: 4111 1111 1111 1111\nTom & Jerry\xE2\x80\x99s\n" },
        { "sheet.xlsx",
            { { "[Content_Types].xml", types },
                { "xl/sharedStrings.xml",
                    R"(<sst><si><t>5500 0000</t></si><si><r><t>5500 </t></r><r><t>0000 0000 0004</t></r></si></sst>)" } },
            "sheet.xlsx!xl/sharedStrings.xml", "5500 0000\n5500 0000 0000 0004\n" },
        { "sheet.xlsx",
            { { "xl/worksheets/sheet1.xml",
                R"(<worksheet><sheetData><row r="1"><c r="A1"><v>12</v></c><c r="B1" t="inlineStr"><is><t>34</t></is></c></row></sheetData></worksheet>)" } },
            "sheet.xlsx!xl/worksheets/sheet1.xml", "12\n\n34\n\n" },
        { "notes.odt",
            { { "mimetype", "application/vnd.oasis.opendocument.text" },
                { "content.xml",
                    "<office:document-content>\n  <office:body>\n    <text:p>3782 <text:span>822463</text:span> "
                    "10005</text:p>\n    <text:p>a<text:s/>b<text:tab/>c<text:line-break/>d</text:p>\n  "
                    "</office:body>\n</office:document-content>\n" } },
            "notes.odt!content.xml", "3782 822463 10005\na b\tc\nd\n" },
        { "table.ods",
            { { "mimetype", "application/vnd.oasis.opendocument.spreadsheet" },
                { "content.xml",
                    R"(<table:table><table:table-row><table:table-cell office:value-type="string"><text:p>6011 0000)"
                    R"(<!-- a comment -->0000 0004</text:p></table:table-cell><table:table-cell><text:p><![CDATA[a<b]]></text:p>)"
                    R"(</table:table-cell></table:table-row></table:table>)" } },
            "table.ods!content.xml", "6011 00000000 0004\n\na<b\n\n\n" },
    };
    for (const auto& d : documents) {
        SCOPED_TRACE(d.Part);
        const Read r = ReadBytes(d.Name, Write("zip", "", d.Members));
        EXPECT_EQ(r.DataOf(d.Part), d.Text);
        EXPECT_TRUE(r.Errors.empty());
    }
    // The same XML in a zip that is no document is read as it is.
    const std::string xml = "<a><b>4111</b><b>1111</b></a>";
    // Markup is kept here byte for byte. The extraction depends on the zip being recognised as a
    // document, not on a member being XML.
    EXPECT_EQ(ReadBytes("plain.zip", Write("zip", "", { { "data.xml", xml } })).DataOf("plain.zip!data.xml"), xml);
}

TEST(StreamSource, Utf16WithAByteOrderMarkIsReadAsUtf8)
{
    // Long enough that code units and a surrogate pair fall across the 512-byte blocks.
    std::u16string text;
    for (int i = 0; i < 300; ++i)
        text += u"x\u00E9 ";
    text += u"4111 1111 1111 1111 \U0001F600 \u20AC\r\n";
    // The same text written out as UTF-8 bytes by hand, so the expected value does not come from a
    // conversion that could share a mistake with the reader: U+00E9 is C3 A9, and U+1F600, two
    // units in UTF-16, is the four bytes F0 9F 98 80.
    std::string utf8;
    for (int i = 0; i < 300; ++i)
        utf8 += "x\xC3\xA9 ";
    utf8 += "4111 1111 1111 1111 \xF0\x9F\x98\x80 \xE2\x82\xAC\r\n";
    for (const bool bigEndian : { false, true }) {
        SCOPED_TRACE(bigEndian ? "BE" : "LE");
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        // Each unit is split into its high and low byte by shifting, so the fixture is the same
        // whatever the byte order of the machine that runs the test.
        for (const char16_t unit : text) {
            const char high = static_cast<char>(unit >> 8);
            const char low = static_cast<char>(unit & 0xFF);
            bytes += bigEndian ? std::string { high, low } : std::string { low, high };
        }
        EXPECT_EQ(ReadBytes("u16.txt", bytes, 512).DataOf("u16.txt"), utf8);
        EXPECT_EQ(ReadBytes("u.zip", Write("zip", "", { { "u16.txt", bytes } })).DataOf("u.zip!u16.txt"), utf8);
        // A lone surrogate and an odd last byte are replaced, not dropped or passed on.
        std::string broken = bytes
            + (bigEndian ? std::string("\xD8\x3D\0A", 4)
                         : std::string("\x3D\xD8"
                                       "A\0",
                             4))
            + "Z";
        // The broken input adds the high surrogate D83D followed by "A", then a single byte Z. The
        // surrogate becomes U+FFFD (EF BF BD) and the "A" after it survives; the odd byte is half
        // a unit and becomes a second U+FFFD.
        EXPECT_EQ(ReadBytes("bad.txt", broken).DataOf("bad.txt"),
            utf8
                + "\xEF\xBF\xBD"
                  "A\xEF\xBF\xBD");
    }
}

TEST(StreamSource, ADamagedArchiveIsOneErrorAndTheRestIsStillRead)
{
    // Enough text that the cut falls well after the first decompressed block.
    std::string text;
    // Pseudo-random numbers compress badly, so half of the compressed bytes still hold well over
    // 64 KiB of text. The generator has a fixed start and unsigned wraparound, so the fixture is
    // the same on each run.
    for (unsigned i = 1; text.size() < 400'000; i = i * 1103515245u + 12345u)
        text += std::to_string(i) + (i % 5 == 0 ? "\n" : " ");
    const std::string gz = Compress("gzip", text);
    const std::string truncatedGz = gz.substr(0, gz.size() / 2);
    const std::string zip = Write("zip", "", { { "a.txt", text }, { "b.txt", "b" } });
    std::string corruptZip = zip;
    // XOR with a value other than zero changes each of these 60 bytes for certain, whereas writing
    // a constant could leave some as they were. They lie near the start of a.txt's entry, long
    // before b.txt.
    for (std::size_t i = 60; i < 120; ++i)
        corruptZip[i] = static_cast<char>(corruptZip[i] ^ 0x5A);

    {
        const Read r = ReadBytes("cut.gz", truncatedGz);
        ASSERT_EQ(r.Errors.size(), 1u);
        EXPECT_EQ(r.Errors[0].first, "cut.gz");
        EXPECT_EQ(r.Names(), std::vector<std::string> { "cut.gz" });
        // What came before the damage was still handed on.
        const std::string got = r.DataOf("cut.gz");
        EXPECT_GT(got.size(), std::size_t { 64 } << 10);
        // What was handed on before the cut must be an exact prefix of the text; its length
        // depends on where the decompressor gives up and is only bounded from below.
        EXPECT_EQ(text.substr(0, got.size()), got);
    }
    {
        // A zip read as a stream cannot find the member after a broken one: the archive ends there.
        const Read r = ReadBytes("bad.zip", corruptZip);
        ASSERT_EQ(r.Errors.size(), 1u);
        EXPECT_EQ(r.Errors[0].first, "bad.zip");
    }
    {
        // Damage inside a member of a sound archive: that member's error, then the next members.
        const Read r = ReadBytes("outer.tar",
            Write("tar", "",
                { { "cut.gz", truncatedGz }, { "cut.tar.gz", Write("tar", "gzip", { { "x", text } }).substr(0, 100) },
                    { "bad.zip", corruptZip }, { "fine.txt", "fine" } }));
        // One error for each damaged member, in member order and under the full path. The sound
        // tar around them stays readable because it knows the size of each member and can go on to
        // the next whatever happened inside.
        ASSERT_EQ(r.Errors.size(), 3u);
        EXPECT_EQ(r.Errors[0].first, "outer.tar!cut.gz");
        EXPECT_EQ(r.Errors[1].first, "outer.tar!cut.tar.gz");
        EXPECT_EQ(r.Errors[2].first, "outer.tar!bad.zip");
        EXPECT_EQ(r.DataOf("outer.tar!fine.txt"), "fine");
    }
    {
        // The outer archive cut short: one error for it, not one more for each archive inside.
        const std::string outer = Write("tar", "gzip", { { "in.zip", Write("zip", "", { { "t", text } }) } });
        // Both the gzip around the tar and the zip inside it can be affected by the missing 40
        // bytes, but the cause lies in the outer file, so that name alone is reported.
        const Read r = ReadBytes("outer.tgz", outer.substr(0, outer.size() - 40));
        ASSERT_EQ(r.Errors.size(), 1u);
        EXPECT_EQ(r.Errors[0].first, "outer.tgz");
    }
}

TEST(StreamSource, AnEncryptedMemberIsReportedAndSkipped)
{
    const std::string zip
        = Write("zip", "", { { "secret.txt", "4111 1111 1111 1111" }, { "open.txt", "o" } }, "zip:encryption=zipcrypt");
    const Read r = ReadBytes("locked.zip", zip);
    ASSERT_FALSE(r.Errors.empty());
    EXPECT_EQ(r.Errors[0].first, "locked.zip!secret.txt");
    // The digits must not turn up in any stream, under whatever name.
    for (const Member& s : r.Streams)
        EXPECT_EQ(s.Data.find("4111"), std::string::npos) << s.Path;
}

TEST(StreamSource, ACallbackCanStopTheReadingAnywhere)
{
    // Two archives, one inside the other, are open when the data callback throws, so the exception
    // has to pass through both layers.
    const std::string nested = Write("zip", "", { { "in.tar.gz", Write("tar", "gzip", { { "t", SomeText() } }) } });
    TStreamSource source(512);
    bool stopped = false;
    try {
        // The exception must reach the caller as it was thrown. If it were turned into an error
        // report, `stopped` would stay false.
        source.ReadMemory(
            "n.zip", nested, [](const std::string&) {}, [](std::string_view) { throw std::runtime_error("stop"); },
            [] {}, [](const std::string&, const std::string&) {});
    } catch (const std::runtime_error&) {
        stopped = true;
    }
    EXPECT_TRUE(stopped);
    // The same source reads on afterwards.
    Read r;
    // Reads the same bytes with the same source after the broken-off read: a reader state left
    // over from it would show up as a missing stream or wrong text.
    source.ReadMemory("n.zip", nested, r.Begin(), r.Data(), r.End(), r.Error());
    EXPECT_EQ(r.DataOf("n.zip!in.tar.gz!t"), SomeText());
}

// A byte-order mark makes UTF-16 only of what reads as UTF-16: an 8-bit text or binary data that
// happen to start with FF FE are read as they are, and their numbers found.
TEST(StreamSource, AByteOrderMarkMakesUtf16OnlyOfWhatReadsAsUtf16)
{
    using namespace std::string_literals;
    std::u16string broken(100, u'x');
    broken[50] = 0xDC00; // one lone low surrogate among a hundred units
    // Valid units are not enough: the ASCII letters "ca" read as little-endian give U+6163, a
    // Chinese character. A zero byte cannot be demanded either, since real Chinese text may have
    // none. Lone surrogates are weighed against the length: one among a hundred units is accepted,
    // one in two is not. In the case cut by the window, the mark and 254 units fill 510 bytes, so
    // just the first half of the pair fits into 512, and that must not count as broken.
    const struct
    {
        const char* Name;
        std::string Head;
        TContentKind Kind;
    } cases[] = {
        { "English LE", Utf16(u"card 4111 1111 1111 1111\r\n", false), TContentKind::Utf16 },
        { "English BE", Utf16(u"card 4111 1111 1111 1111\r\n", true), TContentKind::Utf16 },
        { "Chinese with no byte 00", Utf16(u"\u5361\u53F7\u7801\u6D4B\u8BD5\u6570\u636E", false), TContentKind::Utf16 },
        { "an emoji's surrogate pair", Utf16(u"a\U0001F600b", true), TContentKind::Utf16 },
        { "one unit", Utf16(u"4", false), TContentKind::Utf16 },
        { "a broken pair among many units", Utf16(broken, false), TContentKind::Utf16 },
        { "a pair cut by the end of the window", Utf16(std::u16string(254, u'x') + u"\U0001F600", false),
            TContentKind::Utf16 },
        { "ASCII after a mark",
            "\xFF\xFE"
            "card 4111111111111111 ok\n"s,
            TContentKind::Plain },
        { "ASCII after a big-endian mark",
            "\xFE\xFF"
            "4111111111111111\n"s,
            TContentKind::Plain },
        { "the mark alone", "\xFF\xFE"s, TContentKind::Plain },
        { "NUL units", "\xFF\xFE\0\0\0\0a\0b\0"s, TContentKind::Plain },
        { "the mark twice, the second backwards", "\xFF\xFE\xFE\xFFz\0"s, TContentKind::Plain },
        { "a lone surrogate in two units",
            "\xFF\xFE\x3D\xD8"
            "A\0"s,
            TContentKind::Plain },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TStreamSource::DetectContent(c.Head.substr(0, TStreamSource::kDetectBytes)), c.Kind) << c.Name;

    // Random bytes after a mark, 510 of them as in the detection window: almost never UTF-16.
    int utf16 = 0;
    // A fixed start value makes the 2000 heads the same on each run, so the count checked below
    // does not vary from run to run.
    std::uint32_t state = 12345;
    for (int i = 0; i < 2000; ++i) {
        std::string head = i % 2 == 0 ? "\xFF\xFE" : "\xFE\xFF";
        while (head.size() < TStreamSource::kDetectBytes) {
            state = state * 1103515245u + 12345u;
            // Takes bits 23 to 30 of the state. The low bits of such a generator repeat after a
            // short period and would give heads that are far from random.
            head.push_back(static_cast<char>(state >> 23));
        }
        utf16 += TStreamSource::DetectContent(head) == TContentKind::Utf16 ? 1 : 0;
    }
    // Ten of 2000 is half a percent. Some tolerance is needed because random bytes can happen to
    // look like UTF-16.
    EXPECT_LE(utf16, 10);

    // Read through: the number after the mark is there in the stream, byte for byte.
    const std::string text = "\xFF\xFE"
                             "card 4111 1111 1111 1111\n"s;
    // The two mark bytes are part of the expected text: once the content is taken as plain,
    // nothing is stripped from it.
    EXPECT_EQ(ReadBytes("marked.txt", text).DataOf("marked.txt"), text);
}

// libarchive stacks every compression it knows on one open, so the limit counts its filters.
TEST(StreamSource, FourCompressionLayersAreUndoneAndAFifthIsNot)
{
    const std::string text = "4111 1111 1111 1111\n";
    std::string layered = text;
    const char* filters[] = { "gzip", "xz", "gzip", "zstd", "gzip", "bzip2" };
    // Each round wraps the result of the round before, so the layers have to be built even where
    // nothing is read; that is why the `continue` comes after the compression. Reads are done at
    // the limit, one past it and far past it.
    for (int layers = 1; layers <= 20; ++layers) {
        layered = Compress(filters[(layers - 1) % 6], layered);
        if (layers != 4 && layers != 5 && layers != 20)
            continue;
        SCOPED_TRACE(layers);
        const Read r = ReadBytes("deep.z", layered);
        if (layers <= 4) {
            EXPECT_EQ(r.DataOf("deep.z"), text);
            EXPECT_TRUE(r.Errors.empty());
        } else {
            // The refusal comes before a stream is begun, so the partly undone bytes are not
            // handed on as content either.
            EXPECT_TRUE(r.Streams.empty());
            ASSERT_EQ(r.Errors.size(), 1u);
            EXPECT_EQ(r.Errors[0],
                std::make_pair(std::string("deep.z"), std::string("compressed more than 4 times over; not expanded")));
        }
    }
    // A tar.gz counts as one layer: in a gzip of a gzip of an xz, its members are still read.
    const std::string tgz = Write("tar", "gzip", { { "in.txt", text } });
    // The two gzips and the xz, together with the tar's own gzip, make four compressions, exactly
    // the limit. The tar itself takes none, which leaves its member readable.
    const Read r = ReadBytes("t.z", Compress("gzip", Compress("gzip", Compress("xz", tgz))));
    EXPECT_EQ(r.DataOf("t.z!in.txt"), text);
    EXPECT_TRUE(r.Errors.empty());
}

// An old-style GNU sparse tar of one member: data blocks at their offsets, the rest holes.
std::string SparseTar(
    const std::string& name, const std::vector<std::pair<std::uint64_t, std::string>>& blocks, std::uint64_t realSize)
{
    // The header starts as zeros, so fields that are not set, among them the flag at 482 for
    // further map entries, stay empty. The caller must give a name of at most 100 bytes, the width
    // of the name field, and at most four blocks, as the header's map has room for no more.
    std::string header(512, '\0');
    // Writes exactly `width` octal digits from the right, padded with zeros and without a
    // terminator. octal(100, 7, 0644) puts "0000644" at 100 to 106, and the zero byte at 107 ends
    // the field.
    const auto octal = [&](std::size_t at, std::size_t width, std::uint64_t value) {
        for (std::size_t i = width; i-- > 0; value /= 8)
            header[at + i] = static_cast<char>('0' + value % 8);
    };
    // The blocks are stored back to back without the holes; where they belong is told by the map
    // in the header alone.
    std::string data;
    for (const auto& block : blocks)
        data += block.second;
    header.replace(0, name.size(), name);
    octal(100, 7, 0644);
    octal(108, 7, 0);
    octal(116, 7, 0);
    // The size field holds the bytes stored in the archive, not the length of the file. The real
    // length goes to 483, and a reader that mixed the two up would look for the next header in the
    // wrong place.
    octal(124, 11, data.size());
    octal(136, 11, 0);
    header[156] = 'S';
    header.replace(257, 8, std::string("ustar  \0", 8));
    // Map entries of 24 bytes from 386 on, twelve digits of offset and twelve of length. An offset
    // of 16 MiB is 8 to the 8th power and is written as "000100000000".
    for (std::size_t i = 0; i < blocks.size() && i < 4; ++i) {
        octal(386 + 24 * i, 12, blocks[i].first);
        octal(386 + 24 * i + 12, 12, blocks[i].second.size());
    }
    octal(483, 12, realSize);
    // The checksum is the sum of the header bytes with its own field taken as eight spaces, so the
    // spaces go in first and the sum is taken after everything else is set. The six digits and a
    // NUL then overwrite seven of them, and the last space stays.
    header.replace(148, 8, "        ");
    unsigned sum = 0;
    for (const char c : header)
        sum += static_cast<unsigned char>(c);
    octal(148, 6, sum);
    header[154] = '\0';
    // Rounds up to whole 512-byte blocks: the 51 bytes of the test below become 512, and 0 would
    // stay 0. The 1024 zeros added after it are the two empty blocks that end a tar.
    data.resize((data.size() + 511) / 512 * 512, '\0');
    return header + data + std::string(1024, '\0');
}

TEST(StreamSource, ASparseMembersHolesAreLeftOutNotReadAsZeros)
{
    // The second block starts 16 MiB in, and the file goes on for 4096 bytes from there, more than
    // that block holds. So there is a hole between the blocks and another after the last one.
    const std::uint64_t hole = std::uint64_t { 16 } << 20;
    const std::string tar = SparseTar(
        "sparse.log", { { 0, "first 4111 1111 1111 1111\n" }, { hole, "last 5500 0000 0000 0004\n" } }, hole + 4096);
    const Read r = ReadBytes("s.tar", tar);
    EXPECT_TRUE(r.Errors.empty());
    const std::string expected = "first 4111 1111 1111 1111\nlast 5500 0000 0000 0004\n";
    const std::string got = r.DataOf("s.tar!sparse.log");
    // The size is asserted first, so that holes read as zeros fail with two numbers and not by
    // printing 16 MiB of text.
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(got, expected);
}

TEST(StreamSource, AStreamThatExpandsPastTheLimitStopsThereWithAnError)
{
    constexpr std::uint64_t kFloor = std::uint64_t { 1 } << 20;
    const std::string zeros(std::size_t { 16 } << 20, '\0');
    const std::string bomb = Compress("zstd", zeros);
    const std::string inZip = Write(
        "zip", "", { { "a.txt", "a" }, { "b.tar.zst", Write("tar", "zstd", { { "z", zeros } }) }, { "c.txt", "c" } });
    const struct
    {
        const char* Name;
        std::string Bytes;
        // The stream being read when the limit is reached. In the zip it lies before c.txt, so
        // finding it last also shows that the rest of the archive was given up.
        std::string LastStream;
    } bombs[] = {
        { "bomb.zst", bomb, "bomb.zst" },
        { "bomb.zip", inZip, "bomb.zip!b.tar.zst!z" },
    };
    for (const auto& b : bombs) {
        SCOPED_TRACE(b.Name);
        TStreamSource source;
        // Arguments are the ratio and the floor, the number of bytes that may come out whatever
        // the ratio. The floor is set low here so that 16 MiB of zeros is enough to pass it.
        source.SetExpansionLimit(1000, kFloor);
        Read r;
        source.ReadMemory(b.Name, b.Bytes, r.Begin(), r.Data(), r.End(), r.Error());
        // Stopping at the limit still has to end the stream that was being read.
        EXPECT_FALSE(r.Open);
        ASSERT_FALSE(r.Streams.empty());
        EXPECT_EQ(r.Streams.back().Path, b.LastStream);
        std::size_t total = 0;
        for (const Member& m : r.Streams)
            total += m.Data.size();
        // It stops at the first block past both 1000 times the input and the floor.
        const std::uint64_t limit = std::max<std::uint64_t>(kFloor, 1000 * b.Bytes.size());
        // The two bounds fix where it stopped: one more full block would have gone past the limit,
        // and the block that would have passed it was not handed on. The total runs over all
        // streams, so growth is measured against the whole input, and the error names the outer
        // file and not the member.
        EXPECT_GT(total + TStreamSource::kBlockSize, limit);
        EXPECT_LE(total, limit);
        ASSERT_EQ(r.Errors.size(), 1u);
        EXPECT_EQ(r.Errors[0],
            std::make_pair(
                std::string(b.Name), std::string("expands to more than 1000 times its size; not read further")));
    }

    // Highly compressible logs (about 190 to 1 here, rarely beyond a few hundred in real ones) are
    // read whole under the same small floor; and with a ratio of 0 nothing is a bomb.
    std::string log;
    // The log grows to 2 MiB, twice the floor, so it is the ratio that has to let it through.
    for (int i = 0; log.size() < (std::size_t { 2 } << 20); ++i) {
        char line[128];
        std::snprintf(line, sizeof line,
            "2024-06-01 12:%02d:%02d INFO  request served in %d ms status=200 path=/api/v1/items id=%d\n", i / 60 % 60,
            i % 60, i % 7, i % 100);
        log += line;
    }
    const std::string xz = Compress("xz", log);
    // These two check the fixture and not the reader. Below 100 to 1 the log would say little
    // about highly compressible input, and from 1000 on it would rightly be stopped.
    ASSERT_GE(log.size() / xz.size(), 100u);
    ASSERT_LT(log.size() / xz.size(), 1000u);
    // The second case reads the same 16 MiB of zeros that was stopped above, now with a ratio of
    // 0, and expects the full size.
    for (const auto& [ratio, name, bytes] :
        { std::tuple { std::uint64_t { 1000 }, "log.xz", xz }, std::tuple { std::uint64_t { 0 }, "bomb.zst", bomb } }) {
        TStreamSource source;
        source.SetExpansionLimit(ratio, kFloor);
        Read r;
        source.ReadMemory(name, bytes, r.Begin(), r.Data(), r.End(), r.Error());
        EXPECT_TRUE(r.Errors.empty()) << name;
        EXPECT_EQ(r.DataOf(name).size(), ratio == 0 ? zeros.size() : log.size()) << name;
    }
}

// A named pipe made for one test and removed after it.
struct TFifo
{
    // The process id keeps test programs that run at the same time apart. Within one process the
    // path is the same each time, so one TFifo must be gone before the next is made.
    std::string Path = "/tmp/ondrel-fifo-" + std::to_string(::getpid());
    // EXPECT and not ASSERT, because an ASSERT returns a value expression from the function it
    // stands in, which a constructor does not allow.
    TFifo() { EXPECT_EQ(::mkfifo(Path.c_str(), 0600), 0); }
    ~TFifo() { ::unlink(Path.c_str()); }
};

// A short line from a pipe goes on while the writer waits for it to be seen, and a first byte that
// may start a gzip's mark waits for the rest.
TEST(StreamSource, WhatAPipeGaveIsHandedOnWhenItsWriterPauses)
{
    const std::string gz = Compress("gzip", "inner 4111 1111 1111 1111\n");
    const struct
    {
        const char* Name;
        // What the writer sends at once and, unless it is empty, what it sends 300 ms later. The
        // gzip is split after two bytes, so the reader has to wait for the rest before it chooses
        // the kind; "logs/app.log" could be the name at the start of a tar header, and turns out
        // to be the whole input when the pipe closes.
        std::string First, Rest;
        std::string Text;
        bool Stay; // the writer keeps the pipe open until the text is seen
    } cases[] = {
        { "a short line", "card 4111 1111 1111 1111\n", "", "card 4111 1111 1111 1111\n", true },
        { "a tar name", "logs/app.log", "", "logs/app.log", false },
        { "gzip in two writes", gz.substr(0, 2), gz.substr(2), "inner 4111 1111 1111 1111\n", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TFifo fifo;
        std::promise<void> seen;
        bool told = false;
        std::string text;
        // The writer comes after the reader has begun to wait for it, and stays until the text has
        // been seen (or long enough to tell that it is not).
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const int fd = ::open(fifo.Path.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(::write(fd, c.First.data(), c.First.size()), static_cast<ssize_t>(c.First.size()));
            if (!c.Rest.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                EXPECT_EQ(::write(fd, c.Rest.data(), c.Rest.size()), static_cast<ssize_t>(c.Rest.size()));
            }
            // Holding the pipe open is the point of this case: once it is closed, the end of input
            // would push the text out anyway and hide a reader that keeps it back. The 30 seconds
            // only bound a failing run.
            if (c.Stay) {
                EXPECT_EQ(seen.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready)
                    << "nothing was handed on while the writer waited";
            }
            ::close(fd);
        });
        TStreamSource source;
        Read r;
        source.Read(
            fifo.Path, r.Begin(),
            [&](std::string_view block) {
                text.append(block);
                // The text may come in several blocks, so the whole of what has arrived is
                // compared. `told` guards the promise, whose value can be set once; a second
                // set_value throws.
                if (!told && text == c.Text) {
                    told = true;
                    seen.set_value();
                }
            },
            r.End(), r.Error());
        // The writer uses the promise and the pipe's path by reference, so it has to end before
        // this round's variables go away.
        writer.join();
        EXPECT_EQ(text, c.Text);
        EXPECT_TRUE(r.Errors.empty());
        if (!told)
            seen.set_value();
    }
}

// A named pipe nobody opens for writing is waited for, and the wait ends at a stop request.
TEST(StreamSource, AWaitForANamedPipesWriterEndsAtAStopRequest)
{
    const TFifo fifo;
    // Made before the reader thread starts, so that the signal raised later is recorded as a stop
    // request and does not end the test program.
    const TStopRequest request;
    Read r;
    std::thread reader([&] {
        TStreamSource source;
        source.Read(fifo.Path, r.Begin(), r.Data(), r.End(), r.Error());
    });
    // Long enough for the reader to be waiting; the signal may come to either thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(r.Streams.empty()) << "a pipe with no writer read as empty";
    // SIGTERM, which a shell leaves alone for a command it starts in the background (SIGINT it
    // ignores there, and so would the stop request).
    ::raise(SIGTERM);
    std::promise<void> done;
    // A thread's join has no time limit, so a second thread does the joining and fulfils a
    // promise, which can be waited for with one.
    std::thread watch([&] {
        reader.join();
        done.set_value();
    });
    if (done.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the wait for a writer did not end";
        // Lets a reader stuck in open() go on, so that the test can end.
        const int fd = ::open(fifo.Path.c_str(), O_WRONLY | O_NONBLOCK);
        watch.join();
        ::close(fd);
    } else {
        watch.join();
    }
    // By now the reader thread has been joined on either path, so its results can be read here. A
    // stop counts as an error of the file being waited for, under the pipe's own path.
    ASSERT_EQ(r.Errors.size(), 1u);
    EXPECT_EQ(r.Errors[0], std::make_pair(fifo.Path, std::string("stopped")));
}

} // namespace
} // namespace ondrel
