// The scan run as a whole: findings in path order with lines and columns counted in the whole file
// whatever the job count and piece size, against the scanner's plain model over each file; failures
// of a piece or a worker reported for their file while the rest goes on; a sink that fails or a stop
// ending the run with every worker joined.
#include "cards/ScanRun.h"
#include "cards/WideTextScan.h"

#include "ScanRecord.h"
#include "TempTree.h"
#include "TestArchive.h"
#include "TestText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace ondrel {
namespace {

using test::TempTree;
using test::TRecordingSink;

std::vector<std::string> Model(const std::string& name, const std::string& bytes)
{
    std::vector<std::string> lines;
    for (const TCardFinding& finding : PlainFindCards(bytes))
        lines.push_back(test::ShownFinding(name, finding));
    return lines;
}

TScanRunOptions Options(const std::vector<std::string>& paths, unsigned jobs, std::uint64_t piece)
{
    TScanRunOptions options;
    options.Paths = paths;
    options.Jobs = jobs;
    options.PieceSize = piece;
    options.Stopped = [] { return false; };
    return options;
}

TEST(ScanRun, SameFindingsAsThePlainModelForEveryJobCountAndPieceSize)
{
    TempTree tree;
    // Line ends of every kind near numbers, and CR LF pairs that a piece edge can fall between.
    std::string text;
    for (int i = 0; i < 60; ++i) {
        text += i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\r" : "\n";
        text += std::string(static_cast<std::size_t>(i % 7), 'x');
        text += i % 2 == 0 ? " 4111 1111 1111 1111" : " 5555555555554444 ";
        text += std::string(static_cast<std::size_t>(i % 5), '\r') + "\n";
    }
    // Long runs of groups and single separators, which the rules judge as a whole: a piece edge must
    // not cut one.
    std::string runs;
    const char* const groups[] = { "4111", "1111", "5555", "4444", "12", "3", "378282", "246310005", "60" };
    for (unsigned i = 1; runs.size() < 3000; i = i * 1103515245U + 12345U) {
        runs += groups[(i >> 16) % std::size(groups)];
        runs += (i >> 8) % 11 == 0 ? "\n" : (i >> 8) % 3 == 0 ? "-" : " ";
    }
    tree.Folder("sub");
    tree.Write("a.txt", text);
    tree.Write("runs.txt", runs);
    tree.Write("sub/b.log", "id 378282246310005\r\n" + text.substr(0, 300));
    tree.Write("sub/c.txt", "nothing");
    std::vector<std::string> expected = Model(tree.File("a.txt"), text);
    for (const std::string& line : Model(tree.File("runs.txt"), runs))
        expected.push_back(line);
    for (const std::string& line : Model(tree.File("sub/b.log"), "id 378282246310005\r\n" + text.substr(0, 300)))
        expected.push_back(line);
    for (const unsigned jobs : { 1U, 2U, 5U }) {
        for (const std::uint64_t piece : { 1ULL << 20, 1ULL, 7ULL, 64ULL, 100ULL, 333ULL }) {
            SCOPED_TRACE(std::to_string(jobs) + " jobs, pieces of " + std::to_string(piece));
            TRecordingSink sink;
            const TScanSummary summary = RunCardScan(Options({ tree.Path() }, jobs, piece), sink);
            EXPECT_EQ(sink.Lines, expected);
            EXPECT_EQ(summary.Findings, expected.size());
            EXPECT_FALSE(summary.Stopped);
        }
    }
}

TEST(ScanRun, AFindingAfterACrLfAcrossAPieceEdgeIsInColumnOne)
{
    TempTree tree;
    const std::uint64_t piece = 4096;
    std::string text(piece - 1, 'a');
    text += "\r\n4111111111111111 x";
    text += std::string(piece * 2, 'b');
    tree.Write("f.txt", text);
    TRecordingSink sink;
    RunCardScan(Options({ tree.File("f.txt") }, 2, piece), sink);
    EXPECT_EQ(sink.Lines, (std::vector<std::string> { tree.File("f.txt") + ":2:1: visa 4111111111111111" }));
}

// A file's pieces scanned apart, each by a run of its own, their lines put right by TPieceLines in
// the file's order: what one run over the whole file hands on, for piece edges on CR LF pairs and in
// long runs of groups alike.
TEST(ScanRun, PiecesScannedApartAndPutTogetherAreTheWholeRun)
{
    TempTree tree;
    std::string text;
    for (int i = 0; i < 400; ++i) {
        text += i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\r" : "\n";
        text += std::string(static_cast<std::size_t>(i % 7), 'x');
        text += i % 2 == 0 ? " 4111 1111 1111 1111" : " 5555555555554444 ";
        text += i % 5 == 0 ? "4111 1111 5555 4444 378282 246310005 " : "";
    }
    tree.Write("f.txt", text);
    const std::string path = tree.File("f.txt");
    for (const std::uint64_t piece : { 64ULL, 333ULL, 4096ULL }) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        TRecordingSink whole;
        RunCardScan(Options({ path }, 1, piece), whole);

        const std::vector<std::uint64_t> ends = CardScanPieceEnds(path, piece);
        ASSERT_GE(ends.size(), 2U);
        EXPECT_EQ(ends.back(), text.size());
        struct TPieceSink : TRecordingSink
        {
            void Finding(std::string_view, const TCardFinding& finding) override { Found.push_back(finding); }
            void PieceStart(std::uint64_t restart) override { Restart = restart; }
            void PieceEnd(std::uint64_t lineEnds, std::uint64_t lineStart, std::uint64_t continuations) override
            {
                LineEnds = lineEnds;
                LineStart = lineStart;
                Continuations = continuations;
            }
            std::vector<TCardFinding> Found;
            std::uint64_t Restart = 0;
            std::uint64_t LineEnds = 0;
            std::uint64_t LineStart = 0;
            std::uint64_t Continuations = 0;
        };
        TPieceLines lines;
        TRecordingSink apart;
        std::uint64_t begin = 0;
        for (const std::uint64_t end : ends) {
            TScanRunOptions options = Options({ path }, 1, piece);
            options.PieceBegin = begin;
            options.PieceEnd = end;
            TPieceSink sink;
            RunCardScan(options, sink);
            lines.StartPiece(begin, sink.Restart);
            for (TCardFinding& finding : sink.Found) {
                lines.Fix(finding);
                apart.Finding(path, finding);
            }
            lines.EndPiece(sink.LineEnds, sink.LineStart, sink.Continuations);
            begin = end;
        }
        EXPECT_EQ(apart.Lines, whole.Lines);
        EXPECT_EQ(whole.Lines, Model(path, text));
    }
    // A file shorter than two pieces is read whole.
    EXPECT_TRUE(CardScanPieceEnds(path, text.size()).empty());
}

// UTF-16 without a mark, little-endian at even and at odd offsets and big-endian, between binary
// bytes: every number once, at the same line and column, however the file is cut into pieces.
TEST(ScanRun, Utf16WithoutAMarkIsFoundOnceAcrossPieceEdges)
{
    TempTree tree;
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += i % 2 == 0 ? "\r\n" : "\n";
        text += std::string(static_cast<std::size_t>(i % 7), 'x');
        text += i % 3 == 0 ? " 4111 1111 1111 1111" : i % 3 == 1 ? " 5555555555554444 " : " 6011-0009-9013-9424";
    }
    std::string bytes = test::Utf16Unmarked(text);
    bytes += std::string("\x01\x87\x00\x00\xF3", 5);
    bytes += test::Utf16Unmarked(text.substr(0, 400));
    bytes += '\x02';
    for (std::size_t i = 0; i < 300; ++i) {
        bytes += '\0';
        bytes += text[i];
    }
    tree.Write("wide.bin", bytes);
    const std::string path = tree.File("wide.bin");

    TRecordingSink whole;
    RunCardScan(Options({ path }, 1, 1ULL << 20), whole);
    const std::vector<TCardFinding> model = PlainFindWideCards(bytes);
    ASSERT_EQ(whole.Lines.size(), model.size());
    for (std::size_t i = 0; i < model.size(); ++i)
        EXPECT_NE(whole.Lines[i].find(" " + model[i].Text), std::string::npos) << whole.Lines[i];
    EXPECT_EQ(whole.Lines[0], path + ":2:3: visa 4111 1111 1111 1111");

    for (const unsigned jobs : { 1U, 2U }) {
        for (const std::uint64_t piece : { 1ULL, 7ULL, 64ULL, 100ULL, 333ULL, 4096ULL }) {
            SCOPED_TRACE(std::to_string(jobs) + " jobs, pieces of " + std::to_string(piece));
            TRecordingSink sink;
            RunCardScan(Options({ path }, jobs, piece), sink);
            EXPECT_EQ(sink.Lines, whole.Lines);
        }
    }
}

// Columns in code points on lines of characters of two and three bytes that piece edges cut anywhere,
// in the middle of a character too: each piece counts only its own part of such a line.
TEST(ScanRun, CodePointColumnsOnLinesCutIntoPieces)
{
    TempTree tree;
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "Z\xC3\xBCrich \xE2\x82\xAC ";
    text += "4111 1111 1111 1111\n";
    for (int i = 0; i < 50; ++i)
        text += "\xE2\x82\xAC";
    text += " 5555555555554444 \xC3\xBC\xC3\xBC\r\n";
    text += "x\xE2\x82\xAC 4111\xC2\xA0"
            "1111\xC2\xA0"
            "1111\xC2\xA0"
            "1111 \xE2\x82\xAC 378282246310005";
    tree.Write("f.txt", text);
    const std::string name = tree.File("f.txt");
    const std::vector<std::string> expected = Model(name, text);
    // "Zürich € " is 12 bytes and 9 code points; the euro signs before the second number 3 bytes each;
    // the no-break spaces inside the third take a byte more than they show.
    EXPECT_EQ(expected,
        (std::vector<std::string> { name + ":1:241/181: visa 4111 1111 1111 1111",
            name + ":2:152/52: mastercard 5555555555554444",
            name
                + ":3:6/4: visa 4111\xC2\xA0"
                  "1111\xC2\xA0"
                  "1111\xC2\xA0"
                  "1111",
            name + ":3:33/26: american-express 378282246310005" }));
    for (const unsigned jobs : { 1U, 3U }) {
        for (const std::uint64_t piece : { 1ULL << 20, 1ULL, 2ULL, 3ULL, 5ULL, 7ULL, 13ULL, 64ULL, 100ULL }) {
            SCOPED_TRACE(std::to_string(jobs) + " jobs, pieces of " + std::to_string(piece));
            TRecordingSink sink;
            RunCardScan(Options({ name }, jobs, piece), sink);
            EXPECT_EQ(sink.Lines, expected);
        }
    }
}

// Text decoded for its byte-order mark is read once, not again as UTF-16 without one.
TEST(ScanRun, Utf16WithAMarkIsReadOnce)
{
    TRecordingSink sink;
    const std::string bytes = "\xFF\xFE" + test::Utf16Unmarked("pan 4111111111111111\r\n");
    const TScanSummary summary = ScanCardMemory("m.txt", bytes, TBrandTable::Builtin(), nullptr, 0, sink);
    EXPECT_EQ(summary.Findings, 1U);
    EXPECT_EQ(sink.Lines, (std::vector<std::string> { "m.txt:1:5: visa 4111111111111111" }));
    TRecordingSink unmarked;
    ScanCardMemory(
        "u.txt", test::Utf16Unmarked("pan 4111111111111111\r\n"), TBrandTable::Builtin(), nullptr, 0, unmarked);
    EXPECT_EQ(unmarked.Lines, (std::vector<std::string> { "u.txt:1:9: visa 4111111111111111" }));
}

// A read that fails, or throws, in one piece: the findings before it, then one error for the file,
// and every other file and piece still read.
TEST(ScanRun, AFailedOrThrowingPieceIsAnErrorForItsFileAndTheRestGoesOn)
{
    TempTree tree;
    const std::uint64_t piece = 1000;
    std::string text(piece * 3, '.');
    text.replace(10, 16, "4111111111111111");
    text.replace(piece + 10, 16, "5555555555554444");
    text.replace(2 * piece + 10, 16, "6011111111111117");
    tree.Write("a.txt", text);
    tree.Write("b.txt", "378282246310005");
    const std::string a = tree.File("a.txt");
    const struct
    {
        const char* Name;
        std::function<void()> Fail; // in the second piece, after its first block; empty: return false
        std::string Error;
    } cases[] = {
        { "read error", {}, "Input/output error" },
        { "length_error", [] { throw std::length_error("basic_string::_M_create"); }, "basic_string::_M_create" },
        { "bad_alloc", [] { throw std::bad_alloc(); }, "out of memory" },
    };
    for (const auto& c : cases) {
        for (const unsigned jobs : { 1U, 3U }) {
            SCOPED_TRACE(std::string(c.Name) + ", " + std::to_string(jobs) + " jobs");
            TScanRunOptions options = Options({ a, tree.File("b.txt") }, jobs, piece);
            options.ReadRange = [&](const std::string& path, std::uint64_t offset, std::uint64_t length,
                                    const std::function<void(std::string_view)>& data, std::string& message) {
                std::string bytes;
                {
                    std::ifstream in(path, std::ios::binary);
                    bytes.assign(std::istreambuf_iterator<char>(in), {});
                }
                const std::string_view part = std::string_view(bytes).substr(offset, length);
                if (offset == 0 || offset >= piece) { // all but the second piece, read from its margin
                    data(part);
                    return true;
                }
                data(part.substr(0, 200));
                if (c.Fail)
                    c.Fail();
                message = "Input/output error";
                return false;
            };
            TRecordingSink sink;
            const TScanSummary summary = RunCardScan(options, sink);
            EXPECT_EQ(sink.Lines,
                (std::vector<std::string> { a + ":1:11: visa 4111111111111111",
                    a + ":1:1011: mastercard 5555555555554444", "error " + a + ": " + c.Error,
                    a + ":1:2011: discover 6011111111111117",
                    tree.File("b.txt") + ":1:1: american-express 378282246310005" }));
            EXPECT_EQ(summary.NotRead, 1U);
        }
    }
}

// A sink that throws (a write error) ends the run: the exception comes out of RunCardScan after
// the workers were joined, whatever they were doing.
TEST(ScanRun, ASinkThatThrowsEndsTheRunWithItsException)
{
    TempTree tree;
    std::string text(20000, '.');
    text += "4111111111111111\n";
    for (int i = 0; i < 50; ++i)
        tree.Write(std::to_string(100 + i), text);
    class TFailingSink : public IScanSink
    {
    public:
        void Finding(std::string_view, const TCardFinding&) override
        {
            if (++Seen == 3)
                throw std::runtime_error("Stream write error");
        }
        void NotRead(std::string_view, std::string_view) override { }
        int Seen = 0;
    };
    for (const unsigned jobs : { 1U, 4U }) {
        TFailingSink sink;
        EXPECT_THROW(
            {
                try {
                    RunCardScan(Options({ tree.Path() }, jobs, 1000), sink);
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "Stream write error");
                    throw;
                }
            },
            std::runtime_error);
        EXPECT_EQ(sink.Seen, 3);
    }
}

// The stop request is looked at while the sink waits and while workers wait for room: a run stopped
// in the middle hands on nothing more and ends with every worker joined.
TEST(ScanRun, AStopEndsTheRunAndNothingMoreIsHandedOn)
{
    TempTree tree;
    std::string text(5000, '.');
    text += " 4111111111111111\n";
    for (int i = 0; i < 40; ++i)
        tree.Write(std::to_string(100 + i), text);
    for (const unsigned jobs : { 1U, 3U }) {
        std::atomic<bool> stop { false };
        class TStoppingSink : public TRecordingSink
        {
        public:
            explicit TStoppingSink(std::atomic<bool>& stop) : m_stop(stop) { }
            void Finding(std::string_view name, const TCardFinding& finding) override
            {
                TRecordingSink::Finding(name, finding);
                if (Lines.size() == 5)
                    m_stop = true;
            }

        private:
            std::atomic<bool>& m_stop;
        } sink(stop);
        TScanRunOptions options = Options({ tree.Path() }, jobs, 1 << 20);
        options.Stopped = [&stop] { return stop.load(); };
        // So small that the workers fill it and wait.
        options.WindowBytes = 1;
        const TScanSummary summary = RunCardScan(options, sink);
        EXPECT_TRUE(summary.Stopped);
        EXPECT_EQ(sink.Lines.size(), 5U);
    }
}

TEST(ScanRun, WalksInNameOrderSkipsExcludedAndReportsWhatCannotBeRead)
{
    TempTree tree;
    tree.Folder("d");
    tree.Folder("d/skip");
    tree.Write("d/skip/x.txt", "4111111111111111");
    tree.Write("d/b.txt", "5555555555554444");
    tree.Write("d/a.log", "4111111111111111");
    tree.Write("d/c.txt", "6011111111111117");
    ASSERT_EQ(::symlink(tree.File("d/c.txt").c_str(), tree.File("d/link.txt").c_str()), 0);
    TScanRunOptions options = Options({ tree.File("missing"), tree.File("d") }, 2, 1 << 20);
    options.Excludes = { "skip", "*.log" };
    TRecordingSink sink;
    const TScanSummary summary = RunCardScan(options, sink);
    EXPECT_EQ(sink.Lines,
        (std::vector<std::string> { "error " + tree.File("missing") + ": No such file or directory",
            tree.File("d/b.txt") + ":1:1: mastercard 5555555555554444",
            tree.File("d/c.txt") + ":1:1: discover 6011111111111117" }));
    EXPECT_EQ(summary.NotRead, 1U);

    options.Follow = true;
    options.Paths = { tree.File("d") };
    TRecordingSink followed;
    RunCardScan(options, followed);
    EXPECT_EQ(followed.Lines.back(), tree.File("d/link.txt") + ":1:1: discover 6011111111111117");
}

// Bytes in memory are read as a file of them: the streams inside compressed bytes and archives each
// under its own name, lines counted in each stream.
TEST(ScanCardMemory, FindsInPlainCompressedAndArchivedBytesUnderEachStreamsName)
{
    const std::string one = "pay 4111111111111111\nand 5555 5555 5555 4444 too\n";
    const std::string two = "\n\namex 378282246310005\n";
    struct TRow
    {
        const char* Case;
        std::string Name;
        std::string Bytes;
        std::vector<std::string> Expected;
    };
    std::vector<std::string> bothMembers = Model("z.zip!one.txt", one);
    for (const std::string& line : Model("z.zip!two.txt", two))
        bothMembers.push_back(line);
    const TRow rows[] = {
        { "plain", "a.txt", one, Model("a.txt", one) },
        { "gzip", "a.txt.gz", test::Compress("gzip", one), Model("a.txt.gz", one) },
        { "zip of two members", "z.zip", test::Write("zip", "", { { "one.txt", one }, { "two.txt", two } }),
            bothMembers },
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Case);
        TRecordingSink sink;
        const TScanSummary summary = ScanCardMemory(
            row.Name, row.Bytes, TBrandTable::Builtin(), nullptr, TStreamSource::kExpansionRatio, sink);
        EXPECT_EQ(sink.Lines, row.Expected);
        EXPECT_EQ(summary.Findings, row.Expected.size());
        EXPECT_EQ(summary.NotRead, 0U);
        EXPECT_FALSE(summary.Stopped);
    }
    EXPECT_EQ(rows[2].Expected.size(), 3U);
}

// An archive cut short: what comes before the damage is read and handed on first, then the failure
// is reported under the archive's name.
TEST(ScanCardMemory, ReportsADamagedArchiveAndReadsWhatCameBeforeTheDamage)
{
    const std::string one = "pay 4111111111111111\n";
    std::string filler;
    for (int i = 0; i < 4000; ++i)
        filler += "line " + std::to_string(i * 7919 % 10007) + " of filler\n";
    const std::string zip = test::Write("zip", "", { { "one.txt", one }, { "two.txt", filler } });
    const std::string damaged = zip.substr(0, zip.size() / 2);
    TRecordingSink sink;
    const TScanSummary summary
        = ScanCardMemory("z.zip", damaged, TBrandTable::Builtin(), nullptr, TStreamSource::kExpansionRatio, sink);
    ASSERT_GE(sink.Lines.size(), 2U);
    EXPECT_EQ(sink.Lines.front(), Model("z.zip!one.txt", one).front());
    EXPECT_EQ(sink.Lines.back().rfind("error z.zip", 0), 0U) << sink.Lines.back();
    EXPECT_EQ(summary.Findings, 1U);
    EXPECT_GE(summary.NotRead, 1U);
}

TEST(ScanCardMemory, LeavesOutTheIgnoredNumbers)
{
    const std::string text = "4111111111111111 5555555555554444\n4111 1111 1111 1111\n";
    const std::set<std::string> ignored { "4111111111111111" };
    TRecordingSink sink;
    const TScanSummary summary
        = ScanCardMemory("a.txt", text, TBrandTable::Builtin(), &ignored, TStreamSource::kExpansionRatio, sink);
    EXPECT_EQ(sink.Lines, (std::vector<std::string> { Model("a.txt", text)[1] }));
    EXPECT_EQ(summary.Findings, 1U);
}

// The stop function is asked at every block: once it says stop, nothing more is read or handed on.
TEST(ScanCardMemory, StopsWhenTheStopFunctionSaysSo)
{
    const std::string one = "pay 4111111111111111\n";
    const std::string two = "amex 378282246310005\n";
    const std::string zip = test::Write("zip", "", { { "one.txt", one }, { "two.txt", two } });
    TRecordingSink sink;
    const TScanSummary summary = ScanCardMemory("z.zip", zip, TBrandTable::Builtin(), nullptr,
        TStreamSource::kExpansionRatio, sink, [&] { return !sink.Lines.empty(); });
    EXPECT_TRUE(summary.Stopped);
    EXPECT_EQ(sink.Lines, Model("z.zip!one.txt", one));

    TRecordingSink none;
    const TScanSummary stopped
        = ScanCardMemory("a.txt", one, TBrandTable::Builtin(), nullptr, 0, none, [] { return true; });
    EXPECT_TRUE(stopped.Stopped);
    EXPECT_TRUE(none.Lines.empty());
}

} // namespace
} // namespace ondrel
