// What scan is given to search: plain files as they are, compressed streams undone, archives
// expanded and named member by member, office documents as their text, UTF-16 decoded, and a
// damaged archive reported once while the rest is still read. The fixtures are written with
// libarchive's writer (TestArchive.h), so nothing else needs to be installed.
#include "files/StreamSource.h"

#include "TestArchive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace ondrel {
namespace {

using test::Compress;
using test::Member;
using test::Write;

// Everything a read reported, in order, checked for begin/end pairs as it goes.
struct Read
{
    std::vector<Member> Streams;
    std::vector<std::pair<std::string, std::string>> Errors;
    std::vector<std::size_t> BlockSizes;
    bool Open = false;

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
        return [this](const std::string& name, const std::string& message) {
            EXPECT_FALSE(Open) << "error inside a stream";
            Errors.emplace_back(name, message);
        };
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const Member& s : Streams)
            names.push_back(s.Path);
        return names;
    }
    std::string DataOf(const std::string& name) const
    {
        for (const Member& s : Streams)
            if (s.Path == name)
                return s.Data;
        ADD_FAILURE() << "no stream " << name;
        return {};
    }
};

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
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "line " + std::to_string(i) + " " + std::string(static_cast<std::size_t>(i % 7), fill) + "\n";
    return text + "card 4111 1111 1111 1111 end\n";
}

TEST(StreamSource, PlainBytesComeOutAsTheyAreInBlocksOfAtLeast64KiB)
{
    std::string bytes;
    for (int i = 0; bytes.size() < 700'000; ++i)
        bytes += "row " + std::to_string(i * 7919) + std::string(1, static_cast<char>(i & 0xFF)) + "\r\n";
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
    for (std::size_t i = 0; i + 1 < r.BlockSizes.size(); ++i)
        EXPECT_GE(r.BlockSizes[i], std::size_t { 64 } << 10);

    // A part of it for a second thread: exactly those bytes.
    std::uint64_t size = 0;
    EXPECT_TRUE(TStreamSource::IsPlainFile(path, size));
    EXPECT_EQ(size, bytes.size());
    std::string part;
    std::string message;
    EXPECT_TRUE(source.ReadRange(
        path, 300'001, 333'333, [&](std::string_view block) { part.append(block); }, message));
    EXPECT_EQ(part, bytes.substr(300'001, 333'333));
    ::unlink(path);
}

TEST(StreamSource, AFileThatCannotBeReadIsOneErrorWithItsPath)
{
    TStreamSource source;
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
    const std::string tarHeader = Write("tar", "", { { "a.txt", "x" } }).substr(0, 512);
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
    for (const auto& c : cases)
        EXPECT_EQ(TStreamSource::DetectContent(c.Head.substr(0, TStreamSource::kDetectBytes)), c.Kind)
            << "head: " << c.Head.substr(0, 16);
}

TEST(StreamSource, CompressedStreamsAreReadDecompressedUnderTheirOwnName)
{
    const std::string text = SomeText();
    for (const std::string filter : { "gzip", "bzip2", "xz", "zstd" }) {
        SCOPED_TRACE(filter);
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
    const std::string level4
        = Write("tar", "", { { "found.txt", "4111 1111 1111 1111" }, { "level5.zip", level5 }, { "after.txt", "z" } });
    const std::string level3 = Write("zip", "", { { "level4.tar", level4 } });
    const std::string level2 = Write("tar", "gzip", { { "d/level3.zip", level3 } });
    const std::string level1 = Write("zip", "", { { "level2.tar.gz", level2 }, { "last.txt", "y" } });

    const Read r = ReadBytes("level1.zip", level1);
    const std::string inner = "level1.zip!level2.tar.gz!d/level3.zip!level4.tar!";
    EXPECT_EQ(
        r.Names(), (std::vector<std::string> { inner + "found.txt", inner + "after.txt", "level1.zip!last.txt" }));
    EXPECT_EQ(r.DataOf(inner + "found.txt"), "4111 1111 1111 1111");
    ASSERT_EQ(r.Errors.size(), 1u);
    EXPECT_EQ(r.Errors[0].first, inner + "level5.zip");
    EXPECT_NE(r.Errors[0].second.find("not expanded"), std::string::npos) << r.Errors[0].second;
}

TEST(StreamSource, OfficeDocumentsAreReadAsTheirText)
{
    const std::string types = R"(<?xml version="1.0"?><Types xmlns="x"><Default Extension="xml"/></Types>)";
    const struct
    {
        const char* Name;
        std::vector<Member> Members;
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
    EXPECT_EQ(ReadBytes("plain.zip", Write("zip", "", { { "data.xml", xml } })).DataOf("plain.zip!data.xml"), xml);
}

TEST(StreamSource, Utf16WithAByteOrderMarkIsReadAsUtf8)
{
    // Long enough that code units and a surrogate pair fall across the 512-byte blocks.
    std::u16string text;
    for (int i = 0; i < 300; ++i)
        text += u"x\u00E9 ";
    text += u"4111 1111 1111 1111 \U0001F600 \u20AC\r\n";
    std::string utf8;
    for (int i = 0; i < 300; ++i)
        utf8 += "x\xC3\xA9 ";
    utf8 += "4111 1111 1111 1111 \xF0\x9F\x98\x80 \xE2\x82\xAC\r\n";
    for (const bool bigEndian : { false, true }) {
        SCOPED_TRACE(bigEndian ? "BE" : "LE");
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (const char16_t unit : text) {
            const char high = static_cast<char>(unit >> 8);
            const char low = static_cast<char>(unit & 0xFF);
            bytes += bigEndian ? std::string { high, low } : std::string { low, high };
        }
        EXPECT_EQ(ReadBytes("u16.txt", bytes, 512).DataOf("u16.txt"), utf8);
        EXPECT_EQ(ReadBytes("u.zip", Write("zip", "", { { "u16.txt", bytes } })).DataOf("u.zip!u16.txt"), utf8);
        // A lone surrogate and an odd last byte are replaced, not dropped or passed on.
        std::string broken = bytes.substr(0, 2)
            + (bigEndian ? std::string("\xD8\x3D\0A", 4)
                         : std::string("\x3D\xD8"
                                       "A\0",
                             4))
            + "Z";
        EXPECT_EQ(ReadBytes("bad.txt", broken).DataOf("bad.txt"),
            "\xEF\xBF\xBD"
            "A\xEF\xBF\xBD");
    }
}

TEST(StreamSource, ADamagedArchiveIsOneErrorAndTheRestIsStillRead)
{
    // Enough text that the cut falls well after the first decompressed block.
    std::string text;
    for (unsigned i = 1; text.size() < 400'000; i = i * 1103515245u + 12345u)
        text += std::to_string(i) + (i % 5 == 0 ? "\n" : " ");
    const std::string gz = Compress("gzip", text);
    const std::string truncatedGz = gz.substr(0, gz.size() / 2);
    const std::string zip = Write("zip", "", { { "a.txt", text }, { "b.txt", "b" } });
    std::string corruptZip = zip;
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
        ASSERT_EQ(r.Errors.size(), 3u);
        EXPECT_EQ(r.Errors[0].first, "outer.tar!cut.gz");
        EXPECT_EQ(r.Errors[1].first, "outer.tar!cut.tar.gz");
        EXPECT_EQ(r.Errors[2].first, "outer.tar!bad.zip");
        EXPECT_EQ(r.DataOf("outer.tar!fine.txt"), "fine");
    }
    {
        // The outer archive cut short: one error for it, not one more for each archive inside.
        const std::string outer = Write("tar", "gzip", { { "in.zip", Write("zip", "", { { "t", text } }) } });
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
    for (const Member& s : r.Streams)
        EXPECT_EQ(s.Data.find("4111"), std::string::npos) << s.Path;
}

TEST(StreamSource, ACallbackCanStopTheReadingAnywhere)
{
    const std::string nested = Write("zip", "", { { "in.tar.gz", Write("tar", "gzip", { { "t", SomeText() } }) } });
    TStreamSource source(512);
    bool stopped = false;
    try {
        source.ReadMemory(
            "n.zip", nested, [](const std::string&) {}, [](std::string_view) { throw std::runtime_error("stop"); },
            [] {}, [](const std::string&, const std::string&) {});
    } catch (const std::runtime_error&) {
        stopped = true;
    }
    EXPECT_TRUE(stopped);
    // The same source reads on afterwards.
    Read r;
    source.ReadMemory("n.zip", nested, r.Begin(), r.Data(), r.End(), r.Error());
    EXPECT_EQ(r.DataOf("n.zip!in.tar.gz!t"), SomeText());
}

} // namespace
} // namespace ondrel
