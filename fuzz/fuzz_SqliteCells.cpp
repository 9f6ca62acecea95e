// The database reader on any bytes read from memory: no crash, no leak, every cell's stream
// closed, errors outside streams; and the cell form and the stream form give the same cells.
#include "FuzzReader.h"
#include "FuzzText.h"
#include "files/SqliteCells.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using TCells = std::vector<std::pair<std::string, std::string>>;

void ShowDifference(const TCells& a, const TCells& b)
{
    std::fprintf(stderr, "%zu cells against %zu\n", a.size(), b.size());
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i < a.size() && i < b.size() && a[i] == b[i])
            continue;
        std::fprintf(stderr, "first difference at %zu: ", i);
        for (const TCells* side : { &a, &b }) {
            if (i < side->size()) {
                ondrel::fuzz::PrintEscaped((*side)[i].first);
                std::fprintf(stderr, " = ");
                ondrel::fuzz::PrintEscaped((*side)[i].second);
            } else {
                std::fprintf(stderr, "(none)");
            }
            std::fprintf(stderr, side == &a ? " against " : "\n");
        }
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::unique_ptr<char[]> owned(new char[size]);
    std::memcpy(owned.get(), data, size);
    const std::string_view bytes(owned.get(), size);

    (void)ondrel::TSqliteCells::IsSqlite(bytes);
    ondrel::fuzz::TReaderCheck check("fuzz_SqliteCells", ondrel::TSqliteCells::kBlockSize);
    std::vector<std::pair<std::string, std::string>> streams;
    const ondrel::TReaderBegin begin = check.Begin();
    const ondrel::TReaderData blocks = check.Data();
    ondrel::TSqliteCells::ReadMemory(
        bytes,
        [&](const std::string& name) {
            begin(name);
            streams.emplace_back(name, std::string());
        },
        [&](std::string_view block) {
            blocks(block);
            streams.back().second.append(block);
        },
        check.End(), check.Error());
    check.Finish();

    std::vector<std::pair<std::string, std::string>> cells;
    ondrel::TSqliteCells::ReadMemory(
        bytes,
        [&](const ondrel::TSqliteCell& cell) {
            if (cell.Text.empty())
                check.Fail("an empty cell");
            cells.emplace_back(ondrel::TSqliteCells::CellName(cell), std::string(cell.Text));
        },
        [](const std::string&, const std::string&) {});
    if (cells != streams) {
        ShowDifference(cells, streams);
        check.Fail("the cell form and the stream form differ");
    }

    // The same bytes as a file, opened immutable: the same cells, as far as SQLite reads both alike
    // (a database in WAL mode is read from memory with its header saying otherwise).
    // A file of the file system: SQLite follows /proc/self/fd links to a name that a memfd lacks.
    static std::string path;
    static int fd = -1;
    if (fd < 0) {
        char name[] = "/tmp/fuzz_SqliteCells-XXXXXX";
        fd = ::mkstemp(name);
        path = name;
        std::atexit([] { ::unlink(path.c_str()); });
    }
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    std::vector<std::pair<std::string, std::string>> fromFile;
    ondrel::TSqliteCells::ReadFile(
        path,
        [&](const ondrel::TSqliteCell& cell) {
            fromFile.emplace_back(ondrel::TSqliteCells::CellName(cell), std::string(cell.Text));
        },
        [](const std::string&, const std::string&) {});
    const bool wal = size >= 20 && (data[18] == 2 || data[19] == 2);
    if (!wal && fromFile != cells) {
        ShowDifference(cells, fromFile);
        check.Fail("the file and its bytes in memory read differently");
    }
    return 0;
}
