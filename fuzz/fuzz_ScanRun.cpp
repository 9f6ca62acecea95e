// The whole scan run against a plain one-thread model: a random tree of small files in a temporary
// folder, scanned with random job counts, piece sizes and window sizes, gives the findings the plain
// reading of the rules finds in each file, in path order, with lines and columns counted in the whole
// file; a stop at a random point (in a worker or in the sink) gives a prefix of them.
//
// Input: one byte of job count and window, one of piece size, one of when to stop, then the files:
// each a length byte, a name byte and that many bytes of text read through a small alphabet where
// 'N' stands for a card number and 'U' and 'E' for characters of two and three bytes, so that numbers, line
// ends of every kind, piece edges and columns in code points meet often.
#include "FuzzText.h"
#include "ScanRecord.h"
#include "TempTree.h"
#include "cards/ScanRun.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ondrel;

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "fuzz_ScanRun: %s\n", what);
    fuzz::PrintEscaped(detail);
    std::fputc('\n', stderr);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const unsigned jobs = data[0] % 4 + 1;
    const std::size_t window = (data[0] & 0x80) != 0 ? 1 : std::size_t { 8 } << 20;
    const std::uint64_t piece = data[1] % 8 == 0 ? std::uint64_t { 1 } << 20 : data[1] + 1U;
    const int stopAfter = data[2] < 200 ? -1 : (data[2] - 200) * 3;
    static constexpr std::string_view kAlphabet = "0123456789 -\r\n\r\nNN.xD%+_UE";
    static constexpr const char* kNumbers[]
        = { "4111111111111111", "4111 1111 1111 1111", "5555-5555-5555-4444", "378282246310005", "6011111111111117" };

    // Name order is walk order: a map from name to text is the model's order too.
    std::map<std::string, std::string> files;
    std::size_t at = 3;
    for (unsigned count = 0; at + 2 <= size && count < 12; ++count) {
        const std::size_t length = std::min<std::size_t>(data[at] * 4U, size - at - 2);
        const std::uint8_t nameByte = data[at + 1];
        at += 2;
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            const char c = kAlphabet[data[at + i] % kAlphabet.size()];
            if (c == 'N')
                text += kNumbers[data[at + i] % std::size(kNumbers)];
            else if (c == 'U')
                text += "\xC3\xBC"; // two bytes, one code point: columns in bytes and in code points part
            else if (c == 'E')
                text += "\xE2\x82\xAC";
            else
                text += c;
        }
        at += length;
        // Some files one folder down, so that the walk goes into folders and out again.
        std::string name = (nameByte & 0x80) != 0 ? "d" + std::to_string(nameByte % 3) + "/" : "";
        name += "f" + std::to_string(nameByte % 16);
        files[name] = text;
    }
    if (files.empty())
        return 0;

    const test::TempTree tree("/tmp/fuzz_ScanRun");
    std::vector<std::string> expected;
    for (const auto& [name, text] : files) {
        tree.Write(name, text);
        for (const TCardFinding& finding : PlainFindCards(text))
            expected.push_back(test::ShownFinding(tree.File(name), finding));
    }

    std::atomic<int> asked { 0 };
    TScanRunOptions options;
    options.Paths = { tree.Path() };
    options.Jobs = jobs;
    options.PieceSize = piece;
    options.WindowBytes = window;
    options.Stopped = [&] { return stopAfter >= 0 && asked.fetch_add(1, std::memory_order_relaxed) >= stopAfter; };
    test::TRecordingSink sink;
    const TScanSummary summary = RunCardScan(options, sink);

    if (sink.Lines.size() > expected.size() || (!summary.Stopped && sink.Lines.size() != expected.size()))
        Fail("number of findings", std::to_string(sink.Lines.size()) + " for " + std::to_string(expected.size()));
    for (std::size_t i = 0; i < sink.Lines.size(); ++i) {
        if (sink.Lines[i] != expected[i])
            Fail("finding", sink.Lines[i] + " for " + expected[i]);
    }
    if (summary.Findings != sink.Lines.size())
        Fail("summary", std::to_string(summary.Findings));
    return 0;
}
