// Every cell of every table of an SQLite database as text, read with SQLite itself, so that scan
// finds a number stored as an integer as well as one in a text column.
#pragma once

#include "files/ReaderCallbacks.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ondrel {

// One cell, valid during the call it is handed to.
struct TSqliteCell
{
    std::string_view Table;
    std::string_view Column;
    // The row's rowid, or, in a table without one (WITHOUT ROWID, or all of rowid, _rowid_ and oid
    // taken by columns), its position in the table's order from 1.
    std::int64_t Row = 0;
    bool ByRowid = true;
    // INTEGER and REAL cells as SQLite writes them in decimal, TEXT in UTF-8, a BLOB's bytes.
    std::string_view Text;
};

class TSqliteCells
{
public:
    // Blocks handed to data() by the stream form are at most this long.
    static constexpr std::size_t kBlockSize = std::size_t { 256 } << 10;

    // A cell longer than this is not read: the row holding it is reported through error() as
    // "table!rowid N" (SQLite's message "string or blob too big") and the read goes on with the
    // next row (in a table read by position, with the next table).
    static constexpr int kMaxCellBytes = 64 << 20;

    using CellFunction = std::function<void(const TSqliteCell& cell)>;

    // Whether a stream starting with head is an SQLite database ("SQLite format 3" and a NUL).
    static bool IsSqlite(std::string_view head);

    // Calls cell() for every cell that is not NULL nor empty, table by table (in the schema's
    // order, the database's own sqlite_ tables left out, the tables of full-text indexes included),
    // row by row in the table's order, column by column. A table that cannot be read (a damaged
    // page, a virtual table whose module is not there) gives error(table, SQLite's message) where
    // it broke off, and the next table is read; a database whose schema cannot be read gives
    // error("", message) alone.
    // Cells are handed on as views without a copy and without a call per column name, so a
    // caller that scans every cell with one matcher pays nothing per cell beyond the scan: this,
    // rather than a stream per cell, is the form for large databases. Memory is SQLite's page
    // cache (a few MiB) and the row being read, each cell at most kMaxCellBytes.
    // Names come from the data as they are (table and column names in any bytes): the printer
    // escapes them. An exception thrown by a callback propagates (everything is released), so a
    // callback can stop the reading. Safe to call from several threads at once.

    // The database file at path, opened read-only and immutable: nothing is written beside it
    // (no -journal, -wal or -shm file), no lock is taken or waited for, and a -wal file beside it
    // is not read (it is a file of its own to whoever walks the folder).
    static void ReadFile(const std::string& path, const CellFunction& cell, const TReaderError& error);
    // The database in bytes (inside an archive), read where it is, without a copy; one last written
    // in WAL mode is read from a copy (SQLite opens none such in memory).
    static void ReadMemory(std::string_view bytes, const CellFunction& cell, const TReaderError& error);

    // The same as named streams, one per cell, named by CellName.
    static void ReadFile(const std::string& path, const TReaderBegin& begin, const TReaderData& data,
        const TReaderEnd& end, const TReaderError& error);
    static void ReadMemory(std::string_view bytes, const TReaderBegin& begin, const TReaderData& data,
        const TReaderEnd& end, const TReaderError& error);

    // "orders!rowid 42!pan", or "orders!row 7!pan" for a row by its position.
    static std::string CellName(const TSqliteCell& cell);
};

} // namespace ondrel
