// The database reader on any bytes read from memory: no crash, no leak, every cell's stream
// closed, errors outside streams; and the cell form and the stream form give the same cells.
#include "FuzzReader.h"
#include "FuzzText.h"
#include "files/SqliteCells.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
        std::fprintf(stderr, "cells %zu, streams %zu\n", cells.size(), streams.size());
        for (std::size_t i = 0; i < std::min(cells.size(), streams.size()); ++i) {
            if (cells[i] != streams[i]) {
                std::fprintf(stderr, "first difference at %zu: %s ", i, cells[i].first.c_str());
                ondrel::fuzz::PrintEscaped(cells[i].second);
                std::fprintf(stderr, " against %s ", streams[i].first.c_str());
                ondrel::fuzz::PrintEscaped(streams[i].second);
                std::fprintf(stderr, "\n");
                break;
            }
        }
        check.Fail("the cell form and the stream form differ");
    }
    return 0;
}
