#include "files/SqliteCells.h"

#include <sqlite3.h>

#include <limits>
#include <memory>
#include <vector>

namespace ondrel {

namespace {

struct TClose
{
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct TFinalize
{
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using TDatabase = std::unique_ptr<sqlite3, TClose>;
using TStatement = std::unique_ptr<sqlite3_stmt, TFinalize>;

std::string Quoted(std::string_view name)
{
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    quoted += '"';
    return quoted;
}

std::string_view Text(sqlite3_stmt* statement, int column)
{
    const char* const text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                : std::string_view();
}

TStatement Prepare(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size() + 1), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return TStatement(statement);
}

struct TTable
{
    std::string Name;
    bool WithoutRowid = false;
};

void ReadTable(sqlite3* db, const TTable& table, const TSqliteCells::CellFunction& cell, const TReaderError& error)
{
    const std::string from = " FROM main." + Quoted(table.Name);
    // The columns' names first: a column may have taken the name of the rowid.
    const TStatement columns = Prepare(db, "SELECT *" + from);
    if (!columns) {
        error(table.Name, sqlite3_errmsg(db));
        return;
    }
    const int count = sqlite3_column_count(columns.get());
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        const char* const name = sqlite3_column_name(columns.get(), i);
        names.emplace_back(name ? name : "");
    }
    std::string rowid;
    if (!table.WithoutRowid) {
        for (const char* alias : { "rowid", "_rowid_", "oid" }) {
            bool taken = false;
            for (const std::string& name : names)
                taken = taken || sqlite3_stricmp(name.c_str(), alias) == 0;
            if (!taken) {
                rowid = alias;
                break;
            }
        }
    }
    TSqliteCell out;
    out.Table = table.Name;
    out.ByRowid = !rowid.empty();
    const int first = rowid.empty() ? 0 : 1;
    // Every row from where statement stands; false when it broke off, with SQLite's status.
    // position is the last row read whole.
    std::int64_t rowsRead = 0;
    const auto readRows = [&](sqlite3_stmt* statement, std::int64_t& position, int& status) {
        while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
            out.Row = rowid.empty() ? position + 1 : sqlite3_column_int64(statement, 0);
            for (int i = 0; i < count; ++i) {
                const int column = first + i;
                const int type = sqlite3_column_type(statement, column);
                if (type == SQLITE_NULL)
                    continue;
                if (type == SQLITE_BLOB) {
                    const void* const blob = sqlite3_column_blob(statement, column);
                    out.Text = blob ? std::string_view(static_cast<const char*>(blob),
                                   static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                                    : std::string_view();
                } else {
                    out.Text = Text(statement, column);
                }
                if (out.Text.empty())
                    continue;
                out.Column = names[static_cast<std::size_t>(i)];
                cell(out);
            }
            position = out.Row;
            ++rowsRead;
        }
        return status == SQLITE_DONE;
    };
    int status = SQLITE_OK;
    if (rowid.empty()) {
        const TStatement rows = Prepare(db, "SELECT *" + from);
        std::int64_t position = 0;
        if (!rows || !readRows(rows.get(), position, status))
            error(table.Name, sqlite3_errmsg(db));
        return;
    }
    // A rowid table is read in rowid order, so that after a row whose cell is over the length
    // limit the read goes on with the next row.
    const TStatement rows = Prepare(db, "SELECT " + rowid + ", *" + from + " WHERE " + rowid + " >= ?1");
    const TStatement next = Prepare(db, "SELECT " + rowid + from + " WHERE " + rowid + " >= ?1 LIMIT 1");
    if (!rows || !next) {
        error(table.Name, sqlite3_errmsg(db));
        return;
    }
    std::int64_t start = std::numeric_limits<std::int64_t>::min();
    for (;;) {
        sqlite3_reset(rows.get());
        sqlite3_bind_int64(rows.get(), 1, start);
        std::int64_t last = 0;
        const std::int64_t before = rowsRead;
        if (readRows(rows.get(), last, status))
            return;
        const std::string message = sqlite3_errmsg(db);
        if (status != SQLITE_TOOBIG) {
            error(table.Name, message);
            return;
        }
        // The row that broke off is the first one after the last read whole.
        sqlite3_reset(next.get());
        sqlite3_bind_int64(next.get(), 1, rowsRead > before ? last + 1 : start);
        if ((rowsRead > before && last == std::numeric_limits<std::int64_t>::max())
            || sqlite3_step(next.get()) != SQLITE_ROW) {
            error(table.Name, message);
            return;
        }
        const std::int64_t broken = sqlite3_column_int64(next.get(), 0);
        error(table.Name + "!rowid " + std::to_string(broken), message);
        if (broken == std::numeric_limits<std::int64_t>::max())
            return;
        start = broken + 1;
    }
}

void ReadDatabase(sqlite3* db, const TSqliteCells::CellFunction& cell, const TReaderError& error)
{
    // Ordinary tables and the tables behind full-text indexes hold the data; views repeat it and
    // virtual tables are read through their own tables.
    std::vector<TTable> tables;
    {
        const TStatement list = Prepare(db,
            "SELECT s.name, t.wr FROM sqlite_schema AS s JOIN pragma_table_list AS t"
            " ON t.schema = 'main' AND t.name = s.name AND t.type IN ('table', 'shadow')"
            " WHERE s.type = 'table' AND s.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY s.rowid");
        if (!list) {
            error({}, sqlite3_errmsg(db));
            return;
        }
        int status;
        while ((status = sqlite3_step(list.get())) == SQLITE_ROW)
            tables.push_back({ std::string(Text(list.get(), 0)), sqlite3_column_int(list.get(), 1) != 0 });
        if (status != SQLITE_DONE) {
            error({}, sqlite3_errmsg(db));
            return;
        }
    }
    for (const TTable& table : tables)
        ReadTable(db, table, cell, error);
}

// A file name as a URI path: the characters a URI gives a meaning to are escaped, and an absolute
// path gets an empty authority so that "//x" is not taken for a host.
std::string FileUri(const std::string& path)
{
    std::string uri = path.compare(0, 1, "/") == 0 ? "file://" : "file:";
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            static const char kHex[] = "0123456789ABCDEF";
            uri += '%';
            uri += kHex[static_cast<unsigned char>(c) >> 4];
            uri += kHex[static_cast<unsigned char>(c) & 15];
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

TDatabase Open(const std::string& uri, const TReaderError& error)
{
    sqlite3* db = nullptr;
    const int status = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    TDatabase owned(db);
    if (status != SQLITE_OK) {
        error({}, db ? sqlite3_errmsg(db) : sqlite3_errstr(status));
        return nullptr;
    }
    // The schema comes from the file: its generated columns may call only functions without side
    // effects, and no value (a cell read, or one a generated column makes, such as zeroblob(1e9))
    // may be longer than the limit, so that memory stays bounded whatever the file says.
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, TSqliteCells::kMaxCellBytes);
    // A damaged page is told as it is read rather than followed where it points.
    sqlite3_exec(db, "PRAGMA cell_size_check = ON", nullptr, nullptr, nullptr);
    return owned;
}

TSqliteCells::CellFunction AsStreams(const TReaderBegin& begin, const TReaderData& data, const TReaderEnd& end)
{
    return [&](const TSqliteCell& cell) {
        begin(TSqliteCells::CellName(cell));
        for (std::size_t at = 0; at < cell.Text.size(); at += TSqliteCells::kBlockSize)
            data(cell.Text.substr(at, TSqliteCells::kBlockSize));
        end();
    };
}

} // namespace

bool TSqliteCells::IsSqlite(std::string_view head)
{
    return head.substr(0, 16) == std::string_view("SQLite format 3\0", 16);
}

void TSqliteCells::ReadFile(const std::string& path, const CellFunction& cell, const TReaderError& error)
{
    const TDatabase db = Open(FileUri(path), error);
    if (db)
        ReadDatabase(db.get(), cell, error);
}

void TSqliteCells::ReadMemory(std::string_view bytes, const CellFunction& cell, const TReaderError& error)
{
    const TDatabase db = Open(":memory:", error);
    if (!db)
        return;
    // A database last written in WAL mode says so in its header (file format 2 at offsets 18 and
    // 19), and a database in memory cannot be in WAL mode: SQLite refuses it. Such a database is
    // read from a copy that says rollback journal (1), which is what it is once its -wal file has
    // been merged; the copy doubles the memory for these alone.
    std::string copy;
    if (bytes.size() >= 20 && IsSqlite(bytes) && (bytes[18] == 2 || bytes[19] == 2)) {
        copy.assign(bytes);
        copy[18] = 1;
        copy[19] = 1;
        bytes = copy;
    }
    // Read-only, and without SQLITE_DESERIALIZE_FREEONCLOSE: SQLite reads the bytes where they are
    // and never writes to them.
    auto* const data = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
    const auto size = static_cast<sqlite3_int64>(bytes.size());
    const int status = sqlite3_deserialize(db.get(), "main", data, size, size, SQLITE_DESERIALIZE_READONLY);
    if (status != SQLITE_OK) {
        error({}, sqlite3_errmsg(db.get()));
        return;
    }
    ReadDatabase(db.get(), cell, error);
}

void TSqliteCells::ReadFile(const std::string& path, const TReaderBegin& begin, const TReaderData& data,
    const TReaderEnd& end, const TReaderError& error)
{
    ReadFile(path, AsStreams(begin, data, end), error);
}

void TSqliteCells::ReadMemory(std::string_view bytes, const TReaderBegin& begin, const TReaderData& data,
    const TReaderEnd& end, const TReaderError& error)
{
    ReadMemory(bytes, AsStreams(begin, data, end), error);
}

std::string TSqliteCells::CellName(const TSqliteCell& cell)
{
    std::string name(cell.Table);
    name += cell.ByRowid ? "!rowid " : "!row ";
    name += std::to_string(cell.Row);
    name += '!';
    name += cell.Column;
    return name;
}

} // namespace ondrel
