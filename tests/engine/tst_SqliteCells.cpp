// Every cell of an SQLite database as Python's sqlite3 writes it: integers, reals, text and blobs,
// named by table, row and column, rowid tables and WITHOUT ROWID ones; read from a file without
// changing anything beside it, and from memory; a damaged table reported while the rest is read.
#include "files/SqliteCells.h"

#include "ReaderRecord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

namespace ondrel {
namespace {

using test::ReaderRecord;
using test::ScratchFolder;

// shop.db: orders (rowid table, an INTEGER PRIMARY KEY as its rowid), a WITHOUT ROWID table, a
// table whose columns take every name of the rowid, one with odd names, an index, a view and a
// full-text index. wal.db is left in WAL mode with a -wal file beside it. big.db has a table of
// many pages before a small one, for damaging.
const char* const kMakeDatabases = R"py(
import sqlite3
db = sqlite3.connect('shop.db')
db.executescript('''
CREATE TABLE orders (id INTEGER PRIMARY KEY, pan INTEGER, amount REAL, note TEXT, raw BLOB, gone TEXT);
INSERT INTO orders VALUES (42, 4111111111111111, 12.5, 'paid by 5555 5555 5555 4444', x'00343031323838', NULL);
INSERT INTO orders VALUES (43, 7, 0.25, '', NULL, NULL);
CREATE TABLE cards (pan TEXT PRIMARY KEY, holder TEXT) WITHOUT ROWID;
INSERT INTO cards VALUES ('6011111111111117', 'b'), ('378282246310005', 'a');
CREATE TABLE taken (rowid TEXT, _rowid_ TEXT, oid TEXT);
INSERT INTO taken VALUES ('r', 'u', 'o');
CREATE TABLE "we""ird!name" ("col umn" TEXT);
INSERT INTO "we""ird!name" VALUES ('x');
CREATE INDEX orders_note ON orders(note);
CREATE VIEW everything AS SELECT * FROM orders;
''')
db.commit()
db.close()

db = sqlite3.connect('wal.db')
db.execute('PRAGMA journal_mode=WAL')
db.execute('CREATE TABLE t (a INTEGER)')
db.execute('INSERT INTO t VALUES (4012888888881881)')
db.commit()
import shutil, os
# A copy of the files while the connection is open keeps the -wal file and its content.
shutil.copy('wal.db', 'walcopy.db')
shutil.copy('wal.db-wal', 'walcopy.db-wal')
db.close()

db = sqlite3.connect('gen.db')
db.executescript('''
CREATE TABLE g (a INTEGER, b BLOB AS (zeroblob(a)));
INSERT INTO g (rowid, a) VALUES (1, 3), (5, 300000000), (6, 4), (9, 300000000);
''')
db.close()

db = sqlite3.connect('big.db')
db.execute('CREATE TABLE a (t TEXT)')
db.executemany('INSERT INTO a VALUES (?)', [('row %d ' % i + 'x' * 200,) for i in range(2000)])
db.execute('CREATE TABLE b (t TEXT)')
db.execute("INSERT INTO b VALUES ('still read')")
db.commit()
print(db.execute("SELECT rootpage FROM sqlite_schema WHERE name = 'a'").fetchone()[0], file=open('root', 'w'))
print(db.execute('PRAGMA page_size').fetchone()[0], file=open('pagesize', 'w'))
db.close()
)py";

class SqliteCells : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = new ScratchFolder();
        ASSERT_TRUE(test::RunPython(*s_folder, kMakeDatabases));
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }
    static ReaderRecord ReadFile(const std::filesystem::path& path)
    {
        ReaderRecord record;
        TSqliteCells::ReadFile(path.string(), record.Begin(), record.Data(), record.End(), record.Error());
        EXPECT_FALSE(record.Open);
        return record;
    }
    static ReaderRecord ReadMemory(std::string_view bytes)
    {
        ReaderRecord record;
        TSqliteCells::ReadMemory(bytes, record.Begin(), record.Data(), record.End(), record.Error());
        EXPECT_FALSE(record.Open);
        return record;
    }
    static std::set<std::string> Files()
    {
        std::set<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(s_folder->Path()))
            files.insert(entry.path().filename().string());
        return files;
    }

    static ScratchFolder* s_folder;
};

ScratchFolder* SqliteCells::s_folder = nullptr;

const std::vector<std::pair<std::string, std::string>> kShopCells = {
    { "orders!rowid 42!id", "42" },
    { "orders!rowid 42!pan", "4111111111111111" },
    { "orders!rowid 42!amount", "12.5" },
    { "orders!rowid 42!note", "paid by 5555 5555 5555 4444" },
    { "orders!rowid 42!raw",
        std::string("\0"
                    "401288",
            7) },
    { "orders!rowid 43!id", "43" },
    { "orders!rowid 43!pan", "7" },
    { "orders!rowid 43!amount", "0.25" },
    { "cards!row 1!pan", "378282246310005" },
    { "cards!row 1!holder", "a" },
    { "cards!row 2!pan", "6011111111111117" },
    { "cards!row 2!holder", "b" },
    { "taken!row 1!rowid", "r" },
    { "taken!row 1!_rowid_", "u" },
    { "taken!row 1!oid", "o" },
    { "we\"ird!name!rowid 1!col umn", "x" },
};

TEST_F(SqliteCells, EveryCellNamedByTableRowAndColumn)
{
    const std::filesystem::path path = *s_folder / "shop.db";
    const std::set<std::string> before = Files();
    const ReaderRecord fromFile = ReadFile(path);
    EXPECT_TRUE(fromFile.Errors.empty());
    EXPECT_EQ(fromFile.Streams, kShopCells);
    // Nothing was written beside the database.
    EXPECT_EQ(Files(), before);

    const ReaderRecord fromMemory = ReadMemory(test::ReadBytes(path));
    EXPECT_TRUE(fromMemory.Errors.empty());
    EXPECT_EQ(fromMemory.Streams, kShopCells);
}

TEST_F(SqliteCells, CellFormGivesTheSameCells)
{
    std::vector<std::pair<std::string, std::string>> cells;
    TSqliteCells::ReadFile((*s_folder / "shop.db").string(),
        [&](const TSqliteCell& cell) { cells.emplace_back(TSqliteCells::CellName(cell), std::string(cell.Text)); },
        [](const std::string& name, const std::string& message) { ADD_FAILURE() << name << ": " << message; });
    EXPECT_EQ(cells, kShopCells);
}

// A file name with characters a URI gives a meaning to is still the file's own name.
TEST_F(SqliteCells, FileNameIsNotReadAsAUri)
{
    const std::filesystem::path odd = *s_folder / "a%20b?mode=rwc#x.db";
    std::filesystem::copy_file(*s_folder / "shop.db", odd);
    const ReaderRecord record = ReadFile(odd);
    EXPECT_TRUE(record.Errors.empty());
    EXPECT_EQ(record.Streams, kShopCells);
    std::filesystem::remove(odd);
}

// The immutable read neither takes a lock nor looks at the -wal file: what is in the database
// file itself is read, and the -wal file stays as it was, for the walk to scan as a file.
TEST_F(SqliteCells, WalDatabaseReadWithoutTouchingItsWal)
{
    const std::filesystem::path wal = *s_folder / "walcopy.db-wal";
    ASSERT_TRUE(std::filesystem::exists(wal));
    const std::string walBefore = test::ReadBytes(wal);
    const std::set<std::string> before = Files();
    const ReaderRecord record = ReadFile(*s_folder / "walcopy.db");
    EXPECT_TRUE(record.Errors.empty());
    EXPECT_EQ(test::ReadBytes(wal), walBefore);
    EXPECT_EQ(Files(), before);

    // A database in WAL mode, its -wal file merged in when it was closed, read from memory.
    const ReaderRecord closed = ReadMemory(test::ReadBytes(*s_folder / "wal.db"));
    EXPECT_TRUE(closed.Errors.empty());
    EXPECT_EQ(
        closed.Streams, (std::vector<std::pair<std::string, std::string>> { { "t!rowid 1!a", "4012888888881881" } }));
}

TEST_F(SqliteCells, DamagedTableIsAnErrorAndTheRestIsRead)
{
    std::string bytes = test::ReadBytes(*s_folder / "big.db");
    const std::size_t root = std::stoul(test::ReadBytes(*s_folder / "root"));
    const std::size_t pageSize = std::stoul(test::ReadBytes(*s_folder / "pagesize"));
    ASSERT_GT(bytes.size(), root * pageSize);
    // The table's root page made an interior page pointing nowhere sensible.
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>((root - 1) * pageSize), pageSize, '\xFF');
    const std::filesystem::path damaged = *s_folder / "damaged.db";
    test::WriteBytes(damaged, bytes);
    for (const bool memory : { false, true }) {
        SCOPED_TRACE(memory ? "memory" : "file");
        const ReaderRecord record = memory ? ReadMemory(bytes) : ReadFile(damaged);
        ASSERT_EQ(record.Errors.size(), 1u);
        EXPECT_EQ(record.Errors[0].first, "a");
        EXPECT_EQ(record.Errors[0].second, "database disk image is malformed");
        ASSERT_FALSE(record.Streams.empty());
        EXPECT_EQ(record.Streams.back(), (std::pair<std::string, std::string>("b!rowid 1!t", "still read")));
    }
}

// A generated column can make a value of any length from a small file: it is refused at the
// length limit, the row holding it named, and the rows after it read.
TEST_F(SqliteCells, RowWithACellOverTheLimitIsAnErrorAndTheNextRowsAreRead)
{
    const ReaderRecord record = ReadFile(*s_folder / "gen.db");
    EXPECT_EQ(record.Errors,
        (std::vector<std::pair<std::string, std::string>> {
            { "g!rowid 5", "string or blob too big" }, { "g!rowid 9", "string or blob too big" } }));
    EXPECT_EQ(record.Streams,
        (std::vector<std::pair<std::string, std::string>> { { "g!rowid 1!a", "3" },
            { "g!rowid 1!b", std::string(3, '\0') }, { "g!rowid 6!a", "4" },
            { "g!rowid 6!b", std::string(4, '\0') } }));
}

TEST_F(SqliteCells, NotADatabaseIsOneError)
{
    const std::string header("SQLite format 3\0", 16);
    const struct
    {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        { "header alone", header },
        { "header and garbage", header + std::string(4096, '\x5A') },
        { "cut in half", test::ReadBytes(*s_folder / "shop.db").substr(0, 2048) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const ReaderRecord record = ReadMemory(c.Bytes);
        EXPECT_TRUE(record.Streams.empty());
        ASSERT_EQ(record.Errors.size(), 1u);
        EXPECT_EQ(record.Errors[0].first, "");
    }
    const ReaderRecord missing = ReadFile(*s_folder / "no such file.db");
    EXPECT_TRUE(missing.Streams.empty());
    ASSERT_EQ(missing.Errors.size(), 1u);
    EXPECT_EQ(Files().count("no such file.db"), 0u);
}

TEST_F(SqliteCells, ExceptionFromACallbackStopsTheRead)
{
    int cells = 0;
    EXPECT_THROW(TSqliteCells::ReadFile((*s_folder / "shop.db").string(),
                     [&](const TSqliteCell&) {
                         if (++cells == 2)
                             throw std::runtime_error("stop");
                     },
                     [](const std::string&, const std::string&) {}),
        std::runtime_error);
    EXPECT_EQ(cells, 2);
}

TEST_F(SqliteCells, ReadsOnSeveralThreadsAtOnce)
{
    const std::string path = (*s_folder / "shop.db").string();
    const std::string bytes = test::ReadBytes(path);
    test::ExpectSameOnThreads([&] {
        ReaderRecord record;
        TSqliteCells::ReadFile(path, record.Begin(), record.Data(), record.End(), record.Error());
        TSqliteCells::ReadMemory(bytes, record.Begin(), record.Data(), record.End(), record.Error());
        return record;
    });
}

TEST(SqliteCellsDetect, HeaderWithItsNul)
{
    EXPECT_TRUE(TSqliteCells::IsSqlite(std::string("SQLite format 3\0\x10\x00", 18)));
    EXPECT_FALSE(TSqliteCells::IsSqlite("SQLite format 3 in a sentence"));
    EXPECT_FALSE(TSqliteCells::IsSqlite("SQLite"));
    EXPECT_FALSE(TSqliteCells::IsSqlite(""));
}

} // namespace
} // namespace ondrel
