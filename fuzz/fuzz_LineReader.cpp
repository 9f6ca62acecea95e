// The line reader against the plain reading of the same bytes: any input, cut into reads at any
// points, with any block size and line limit, gives the lines of the whole input split at once,
// and a line over the limit is refused with its number.
//
// Input: one byte for the block size, one for the line limit, one for how many cut sizes follow,
// the cut sizes (one byte each), then the input itself.
#include "files/LineReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using ondrel::EInputError;
using ondrel::LineReader;

[[noreturn]] void Fail(const char* what, std::size_t line)
{
    std::fprintf(stderr, "fuzz_LineReader: %s (line %zu)\n", what, line);
    std::abort();
}

// The whole input split at once: each LF ends a line, one CR before it is dropped; what follows
// the last LF is a last line, CR and all.
std::vector<std::string_view> SplitAtOnce(std::string_view input)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] != '\n')
            continue;
        std::size_t end = i;
        if (end > start && input[end - 1] == '\r')
            --end;
        lines.push_back(input.substr(start, end - start));
        start = i + 1;
    }
    if (start < input.size())
        lines.push_back(input.substr(start));
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::size_t blockSize = data[0] < 250 ? data[0] % 64 + 1 : LineReader::kBlockSize;
    // Mostly a limit the input can reach; sometimes the real one.
    const std::size_t limit = data[1] < 250 ? data[1] % 40 : LineReader::kMaxLineLength;
    const std::size_t cutCount = std::min<std::size_t>(data[2] % 8 + 1, size - 3);
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i < cutCount; ++i)
        cuts.push_back(data[3 + i] + std::size_t { 1 });
    if (cuts.empty())
        cuts.push_back(1);
    const std::string input(reinterpret_cast<const char*>(data) + 3 + cutCount, size - 3 - cutCount);

    std::size_t offset = 0;
    std::size_t reads = 0;
    const auto read = [&](char* buffer, std::size_t room) -> std::ptrdiff_t {
        if (room == 0)
            Fail("asked to read into no room", 0);
        const std::size_t n = std::min({ room, cuts[reads++ % cuts.size()], input.size() - offset });
        std::memcpy(buffer, input.data() + offset, n);
        offset += n;
        return static_cast<std::ptrdiff_t>(n);
    };
    LineReader reader(read, blockSize, {}, limit);

    const std::vector<std::string_view> expected = SplitAtOnce(input);
    std::size_t got = 0;
    try {
        std::string_view line;
        while (reader.Next(line)) {
            if (got >= expected.size())
                Fail("a line more than the input has", got + 1);
            if (line != expected[got])
                Fail("a line differs", got + 1);
            if (line.size() > limit)
                Fail("a line over the limit was given", got + 1);
            ++got;
            if (reader.LineNumber() != got)
                Fail("the line count is off", got);
        }
        if (got != expected.size())
            Fail("lines missing at the end", got + 1);
    } catch (const EInputError& e) {
        // Refused: it must be the first line over the limit, named by its number.
        if (got >= expected.size() || expected[got].size() <= limit)
            Fail("a line within the limit was refused", got + 1);
        const std::string prefix = "line " + std::to_string(got + 1) + " of the input is longer than ";
        if (std::string_view(e.what()).substr(0, prefix.size()) != prefix)
            Fail("the refusal names another line", got + 1);
    }
    return 0;
}
