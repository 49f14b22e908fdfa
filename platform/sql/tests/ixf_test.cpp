// The exchange format on one backend: every column type and odd values through an export
// and an import, the four actions, and files that are cut short or spoilt, which must
// leave the table as it was.
#include "ixftest.h"
#include "kqz/ixf.h"
#include "sqltest.h"

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

using namespace kqz::sql;
namespace ixf = kqz::sql::ixf;

namespace {

// The statement that makes a table of every column type; ALLTYPES has a key besides.
std::string AllTypes(const std::string &table, const char *more = "")
{
    // ID and N are the two columns that refuse NULL; the other ten accept it. The text in more
    // lands after the last column and inside the closing bracket, so it must begin with its own
    // comma, as ", PRIMARY KEY(ID)" does.
    return "CREATE TABLE " + table +
           " (ID INTEGER NOT NULL, S SMALLINT, I INTEGER, F FLOAT, D DECIMAL(9,2), "
           "E DECIMAL(4,0), C CHAR(16), V VARCHAR(40), DT DATE, TS TIMESTAMP, B VARCHAR(20) FOR BIT DATA, "
           "N CHAR(3) NOT NULL" +
           more + ")";
}
// The twelve markers stand in the column order of AllTypes, and Insert and SetUp bind them by
// number from 1, so a change to the column list has to be made in all of these places.
const StatementText kInsertAll("INSERT INTO ALLTYPES VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

// Replaces a file of the same name. The temporary stream is destroyed at the end of the statement,
// which flushes and closes the file before a caller imports it.
void Spill(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The bytes of a small file as the format's description lays them out, the check sum
// being the CRC-32 of zlib: what another installation's reader relies on.
TEST(IxfFormat, WritesTheDocumentedBytesAndReadsThemBack)
{
    ixf::Header h;
    h.table = "T";
    // The + 1 marks a column that may hold NULL, so the type written is 501, or 0x01F5, which
    // appears in the file as F5 01.
    h.columns.push_back({kTypeSmallint + 1, 2, false, "A"});
    ixf::Row value(1), null(1);
    // The two bytes of this value differ, so a mistake in byte order shows: the row must hold 02
    // 01, low byte first.
    value[0].i = 0x0102;
    null[0].null = true;
    StringSink sink;
    ixf::Writer w(sink);
    ASSERT_TRUE(w.WriteHeader(h) && w.WriteRow(value) && w.WriteRow(null) && w.Finish());
    // The length of 45 is given because the text holds zero bytes, at the first of which a plain
    // literal would end: 8 + 8 + 1 + 8 + 1 + 4 + 2 + 9 + 4. The literals are split where a hex
    // escape meets a letter such as A or E, which would otherwise be read as one more hex digit.
    const std::string expected("KQZIXF1\n"                // magic
                               "\x01\x00\x01\x00\0\0\0\0" // one column, a name of 1, reserved
                               "T"                        // the table
                               "\xF5\x01\x02\x00\x00\x01\x00\x00"
                               "A"                   // 501, length 2, flags, name
                               "R\x00\x02\x01"       // a row: present, 0x0102
                               "R\xFF"               // a row: null
                               "E\x02\0\0\0\0\0\0\0" // the end: two rows
                               "\xB9\x44\x41\x6F",   // CRC-32 0x6F4144B9
                               45);
    EXPECT_EQ(sink.out, expected);
    Decoded d = Decode(sink.out);
    // kNotFound is the good outcome here: it means that the reader got past the last row to a
    // sound end of the file.
    ASSERT_EQ(d.rc, kNotFound);
    ASSERT_EQ(d.rows.size(), 2u);
    EXPECT_EQ(d.rows[0][0].i, 0x0102);
    EXPECT_TRUE(d.rows[1][0].null);
}

// Each test starts from a table ALLTYPES with four committed rows, and compares tables by
// exporting and decoding them rather than by queries of its own.
class IxfTest : public DbTest {
protected:
    void SetUp() override
    {
        // A skip or a fatal failure in the base class only returns from that function, so it has
        // to be asked for here before a statement is sent to a database that may not be there.
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The primary key is what later makes an import of the table's own rows fail as
        // duplicates.
        ASSERT_EQ(ExecuteImmediate(AllTypes("ALLTYPES", ", PRIMARY KEY(ID)")), kOk) << LastSqlca().message;
        // The length of 7 is given because the bytes begin and end with zero.
        const std::string bits("\0\x01\xFF\x80 z\0", 7);
        // Extremes, empty and quoted text, bytes that are no text, and NULL in every column
        // that may hold one.
        ASSERT_EQ(Insert(1, "-32768", "-2147483648", -DBL_MAX, "-1234567.89", "9999", "a'b \"c\"", "", "2026-12-17",
                         "2026-12-17-21.05.33.123456", bits, "x"),
                  kOk)
            << LastSqlca().message;
        // The upper ends: the largest integers, the smallest positive double, the last
        // representable timestamp, and a B that fills its 20 bytes. The accented text takes more
        // bytes than characters.
        ASSERT_EQ(Insert(2, "32767", "2147483647", 4.9e-324, "0.01", "-1", "  lead", "ünïcödé ✓ 100%", "0001-01-01",
                         "9999-12-31-23.59.59.999999", std::string(20, '\xFF'), "abc"),
                  kOk);
        // Empty bit data and an N of three blanks must come back as themselves, not as NULL;
        // infinity and a leap day are here for the same round trip.
        ASSERT_EQ(Insert(3, "0", "0", std::numeric_limits<double>::infinity(), "0", "0", "z", "tab\there", "2000-02-29",
                         "2000-02-29-00.00.00.000000", std::string(), "   "),
                  kOk);
        // Row 4 sets just the two columns that refuse NULL, parameters 1 and 12; parameters 2 to
        // 11 are all NULL.
        Query q(kInsertAll);
        q.BindInt(1, 4);
        for (int k = 2; k <= 11; ++k)
            q.BindNull(k);
        q.BindChar(12, "n");
        ASSERT_EQ(q.Execute(), kOk) << LastSqlca().message;
        // Without the commit, a rollback after a refused import would take these rows with it.
        ASSERT_EQ(Commit(), kOk);
    }

    // Whole numbers arrive as text and are parsed; decimals, dates and timestamps are bound as
    // text for the database to convert. It does not commit and hands back the code of Execute for
    // the caller to check.
    static int32_t Insert(int id, const char *s, const char *i, double f, const char *d, const char *e,
                          const std::string &c, const std::string &v, const char *dt, const char *ts,
                          const std::string &b, const char *n)
    {
        Query q(kInsertAll);
        q.BindInt(1, id);
        q.BindInt(2, std::atoll(s));
        q.BindInt(3, std::atoll(i));
        q.BindDouble(4, f);
        q.BindVarchar(5, d);
        q.BindVarchar(6, e);
        q.BindChar(7, c);
        q.BindVarchar(8, v);
        q.BindVarchar(9, dt);
        q.BindVarchar(10, ts);
        // Bound by pointer and size, so zero bytes inside the value do not end it.
        q.BindBlob(11, {reinterpret_cast<const uint8_t *>(b.data()), b.size()});
        q.BindChar(12, n);
        return q.Execute();
    }

    std::string File(const char *name) const { return root + "/" + name; }

    // The rows of a table, exported and decoded, in key order.
    std::vector<std::string> Rows(const std::string &table)
    {
        // Each call overwrites the same rows.ixf, so only the returned strings outlast the next
        // call.
        const std::string path = File("rows.ixf");
        // Sorting by the first column lets two tables be compared whatever order they store rows
        // in. This is EXPECT because the ASSERT macros return without a value, which a function
        // with a result cannot do.
        EXPECT_EQ(ixf::Export("SELECT * FROM " + table + " ORDER BY 1", path, ""), kOk) << LastSqlca().message;
        Decoded d = Decode(Slurp(path));
        EXPECT_EQ(d.rc, kNotFound);
        std::vector<std::string> out;
        for (const auto &r : d.rows)
            out.push_back(Canon(r));
        return out;
    }

    static bool TableExists(const std::string &table)
    {
        // The query is prepared but not run; a code other than kOk counts as no table.
        std::vector<ColumnDescription> cols;
        return PrepareDynamic("SELECT * FROM " + table, cols) == kOk;
    }

    // Gives the bytes of a sound export of ALLTYPES for tests to import or to spoil. They are
    // written to good.ixf, so a test that imports them puts them under a name of its own.
    std::string Good()
    {
        const std::string path = File("good.ixf");
        EXPECT_EQ(ixf::Export("SELECT * FROM ALLTYPES", path, File("good.msg")), kOk) << Slurp(File("good.msg"));
        return Slurp(path);
    }
};

TEST_P(IxfTest, EveryTypeAndNullComesBackTheSameThroughANewTable)
{
    uint64_t written = 0, read = 0;
    ASSERT_EQ(ixf::Export("SELECT * FROM ALLTYPES", File("all.ixf"), File("all.msg"), &written), kOk)
        << Slurp(File("all.msg"));
    EXPECT_EQ(written, 4u);
    Decoded d = Decode(Slurp(File("all.ixf")));
    ASSERT_EQ(d.rc, kNotFound);
    EXPECT_EQ(d.header.table, "ALLTYPES");
    ASSERT_EQ(d.header.columns.size(), 12u);
    // ID is NOT NULL, so its type stands without the + 1 that the nullable columns after it carry.
    EXPECT_EQ(d.header.columns[0].type, kTypeInteger);
    EXPECT_EQ(d.header.columns[4].type, kTypeDecimal + 1);
    // A decimal packs its precision in the low byte and its scale in the high one: DECIMAL(9,2)
    // gives 9 + 512 = 521.
    EXPECT_EQ(d.header.columns[4].length, 9 | (2 << 8));
    EXPECT_EQ(d.header.columns[6].type, kTypeChar + 1);
    EXPECT_EQ(d.header.columns[6].length, 16);
    EXPECT_TRUE(d.header.columns[10].bit_data);
    EXPECT_FALSE(d.header.columns[7].bit_data);
    EXPECT_EQ(d.header.columns[11].type, kTypeChar);

    // The action is in lower case here and in capitals elsewhere; both must be understood.
    ASSERT_EQ(ixf::Import(File("all.ixf"), "create into COPYALL", "", File("imp.msg"), &read), kOk)
        << Slurp(File("imp.msg"));
    EXPECT_EQ(read, 4u);
    EXPECT_NE(Slurp(File("imp.msg")).find("4 rows imported and committed"), std::string::npos);
    const auto original = Rows("ALLTYPES");
    ASSERT_EQ(original.size(), 4u);
    EXPECT_EQ(Rows("COPYALL"), original);
    // The new table has the declared types of the old one, so a second round changes nothing.
    std::vector<ColumnDescription> a, b;
    ASSERT_EQ(PrepareDynamic("SELECT * FROM ALLTYPES", a), kOk);
    ASSERT_EQ(PrepareDynamic("SELECT * FROM COPYALL", b), kOk);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k)
        EXPECT_TRUE(a[k].type == b[k].type && a[k].length == b[k].length && a[k].name == b[k].name) << k;
}

TEST_P(IxfTest, ActionsAddReplaceAndRefuse)
{
    const std::string good = Good();
    Spill(File("g.ixf"), good);
    // T2 has no primary key, so the same file can be inserted twice: 4 + 4 = 8 rows. REPLACE then
    // brings it back to 4.
    ASSERT_EQ(ExecuteImmediate(AllTypes("T2")), kOk);
    ASSERT_EQ(Commit(), kOk);
    EXPECT_EQ(ixf::Import(File("g.ixf"), "INSERT INTO T2", "", ""), kOk);
    EXPECT_EQ(ixf::Import(File("g.ixf"), "INSERT INTO T2", "", ""), kOk);
    EXPECT_EQ(Rows("T2").size(), 8u);
    EXPECT_EQ(ixf::Import(File("g.ixf"), "REPLACE INTO T2", "", ""), kOk);
    EXPECT_EQ(Rows("T2").size(), 4u);
    EXPECT_EQ(ixf::Import(File("g.ixf"), "REPLACE_CREATE INTO T2", "", ""), kOk);
    // T3 does not exist yet, so this takes the creating half of REPLACE_CREATE, while the call
    // before it took the replacing half on T2.
    EXPECT_EQ(ixf::Import(File("g.ixf"), "REPLACE_CREATE INTO T3", "", ""), kOk);
    EXPECT_EQ(Rows("T3"), Rows("ALLTYPES"));

    // A row the table refuses (a duplicate key) takes the whole file back with it.
    EXPECT_EQ(ixf::Import(File("g.ixf"), "INSERT INTO ALLTYPES", "", File("dup.msg")), kDuplicateKey);
    // Every ID in the file is already in ALLTYPES, so the first row is refused whichever it is.
    // Rows are counted from 1.
    EXPECT_NE(Slurp(File("dup.msg")).find("row 1 was refused, SQL code -803"), std::string::npos)
        << Slurp(File("dup.msg"));
    EXPECT_EQ(Rows("ALLTYPES").size(), 4u);

    // Wrong state comes first: a table that exists already, or one that does not. The rest are
    // requests that must be turned down as such: an unknown action, no INTO, text or a column list
    // after the table name, and a modifier.
    struct Case {
        const char *action;
        const char *modifier;
        int32_t rc;
    } cases[] = {
        {"CREATE INTO T2", "", kDuplicateObject},      {"INSERT INTO NOSUCH", "", kUndefinedObject},
        {"REPLACE INTO NOSUCH", "", kUndefinedObject}, {"UPDATE INTO T2", "", ixf::kBadRequest},
        {"INSERT T2", "", ixf::kBadRequest},           {"INSERT INTO T2; DROP TABLE T2", "", ixf::kBadRequest},
        {"INSERT INTO T2 (ID)", "", ixf::kBadRequest}, {"INSERT INTO T2", "forcein", ixf::kBadRequest},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ixf::Import(File("g.ixf"), c.action, c.modifier, ""), c.rc) << c.action << " " << c.modifier;
    EXPECT_EQ(ixf::Import(File("none.ixf"), "INSERT INTO T2", "", ""), ixf::kFileError);
    // T2 still has the 4 rows of the last REPLACE, so none of the refused requests touched it, the
    // one with DROP TABLE in it included.
    EXPECT_EQ(Rows("T2").size(), 4u);
}

// Rows go in several to a statement: a refused row far into the file is still named, and
// takes every row before it back with it.
TEST_P(IxfTest, ARefusedRowIsNamedAndTakesTheWholeFileBack)
{
    // LOOSE has no key and can therefore hold the repeated ID that KEYED must refuse.
    ASSERT_EQ(ExecuteImmediate("CREATE TABLE LOOSE (SEQ INTEGER NOT NULL, ID INTEGER NOT NULL)"), kOk);
    ASSERT_EQ(ExecuteImmediate("CREATE TABLE KEYED (SEQ INTEGER NOT NULL, ID INTEGER NOT NULL, PRIMARY KEY(ID))"), kOk);
    const StatementText insert("INSERT INTO LOOSE VALUES (?, ?)");
    for (int i = 1; i <= 250; ++i) {
        Query q(insert);
        q.BindInt(1, i);
        // Row 180 repeats the ID of row 3, the only duplicate among the 250 rows.
        q.BindInt(2, i == 180 ? 3 : i);
        ASSERT_EQ(q.Execute(), kOk);
    }
    ASSERT_EQ(Commit(), kOk);
    // The order by SEQ makes a row's place in the file equal to its SEQ, which is why the message
    // can be expected to name row 180.
    ASSERT_EQ(ixf::Export("SELECT * FROM LOOSE ORDER BY SEQ", File("loose.ixf"), ""), kOk);
    EXPECT_EQ(ixf::Import(File("loose.ixf"), "INSERT INTO KEYED", "", File("keyed.msg")), kDuplicateKey);
    EXPECT_NE(Slurp(File("keyed.msg")).find("row 180 was refused, SQL code -803"), std::string::npos)
        << Slurp(File("keyed.msg"));
    // The 179 rows before the refused one were acceptable by themselves and must be gone as well.
    EXPECT_EQ(Rows("KEYED").size(), 0u);
    uint64_t n = 0;
    // The same file goes in whole where no key objects, which shows that the refusal came from the
    // table and not from the file.
    ASSERT_EQ(ixf::Import(File("loose.ixf"), "CREATE INTO LOOSE2", "", "", &n), kOk);
    EXPECT_EQ(n, 250u);
    EXPECT_EQ(Rows("LOOSE2"), Rows("LOOSE"));
}

TEST_P(IxfTest, ATableOfOtherColumnsIsRefusedOrWarnedOf)
{
    Spill(File("g.ixf"), Good());
    ASSERT_EQ(ExecuteImmediate("CREATE TABLE FEW (ID INTEGER NOT NULL, S SMALLINT)"), kOk);
    // Same positions, wider types: the rows go in, and the message file says what differs.
    ASSERT_EQ(ExecuteImmediate("CREATE TABLE WIDE (ID INTEGER NOT NULL, S INTEGER, I INTEGER, F FLOAT, "
                               "D DECIMAL(12,2), E DECIMAL(6,0), C VARCHAR(30), V VARCHAR(60), DT DATE, "
                               "TS TIMESTAMP, B VARCHAR(30) FOR BIT DATA, N CHAR(3) NOT NULL)"),
              kOk);
    ASSERT_EQ(Commit(), kOk);
    EXPECT_EQ(ixf::Import(File("g.ixf"), "INSERT INTO FEW", "", File("few.msg")), ixf::kColumnsDiffer);
    EXPECT_NE(Slurp(File("few.msg")).find("12 columns, the table 2"), std::string::npos) << Slurp(File("few.msg"));
    // kWarnings is not kOk, yet the rows are in the table: a caller must not take it for a
    // failure.
    EXPECT_EQ(ixf::Import(File("g.ixf"), "INSERT INTO WIDE", "", File("wide.msg")), ixf::kWarnings);
    const std::string m = Slurp(File("wide.msg"));
    // Columns are numbered from 1 in messages. S is SMALLINT in the file and INTEGER in WIDE.
    EXPECT_NE(m.find("Column 2 (S)"), std::string::npos) << m;
    EXPECT_EQ(Rows("WIDE").size(), 4u);
}

// Where column header k (from 0) of a file begins; with k the number of columns, where
// its first row does.
std::size_t ColumnAt(const std::string &file, std::size_t k)
{
    // A column header is a fixed part followed by its name, so the offset depends on the names
    // before it and the file has to be decoded first. In the small file of the format test, column
    // 0 begins at 16 + 1 = 17 and the first row at 17 + 8 + 1 = 26.
    Decoded d = Decode(file);
    std::size_t at = ixf::layout::kFileHeaderSize + d.header.table.size();
    for (std::size_t i = 0; i < k && i < d.header.columns.size(); ++i)
        at += ixf::layout::kColumnHeaderSize + d.header.columns[i].name.size();
    return at;
}

TEST_P(IxfTest, CutShortOrSpoiltFilesLeaveNothing)
{
    const std::string good = Good();
    // Makes sure the loop over cuts gets well past the first 64 bytes, where its step grows from 1
    // to 7.
    ASSERT_GT(good.size(), 100u);
    ASSERT_EQ(ExecuteImmediate(AllTypes("KEEP")), kOk);
    ASSERT_EQ(Commit(), kOk);
    // g.ixf has not been written yet in this test: a missing file is reported as kFileError, not
    // as one cut short, and KEEP stays empty.
    ASSERT_EQ(ixf::Import(File("g.ixf"), "INSERT INTO KEEP", "", ""), ixf::kFileError);
    Spill(File("g.ixf"), good);
    ASSERT_EQ(ixf::Import(File("g.ixf"), "INSERT INTO KEEP", "", ""), kOk);
    const auto kept = Rows("KEEP");

    // Every cut: a clear code, no new table, the old one as it was.
    for (std::size_t len = 0; len < good.size(); len += (len < 64 ? 1 : 7)) {
        // Length 0 is among the cuts, so an empty file also counts as truncated. Lengths 0 to 64
        // are tried one by one, then 71, 78 and so on.
        Spill(File("cut.ixf"), good.substr(0, len));
        EXPECT_EQ(ixf::Import(File("cut.ixf"), "REPLACE_CREATE INTO CUT", "", ""), ixf::kTruncated) << len;
        EXPECT_EQ(ixf::Import(File("cut.ixf"), "REPLACE INTO KEEP", "", File("cut.msg")), ixf::kTruncated) << len;
    }
    EXPECT_NE(Slurp(File("cut.msg")).find("the file ends early"), std::string::npos) << Slurp(File("cut.msg"));
    EXPECT_FALSE(TableExists("CUT"));
    EXPECT_EQ(Rows("KEEP"), kept);

    // With 12 columns, index 12 is the place just after the last column header, the marker of the
    // first row.
    const std::size_t row = ColumnAt(good, 12);
    // Index 6 is the column C, a CHAR(16), the one whose length and flags are spoilt below.
    const std::size_t c7 = ColumnAt(good, 6);
    // Overwrites bytes in a copy of the good file and keeps its length, so the result is never
    // merely truncated. The check sum at the end stays that of the good file.
    auto at = [&](std::size_t off, std::string bytes) {
        std::string s = good;
        s.replace(off, bytes.size(), bytes);
        return s;
    };
    // Built with its length because a bare literal of two zeros would convert to an empty string,
    // and at would then change nothing.
    const std::string le16_0("\0\0", 2);
    // Numbers are stored low byte first, so EF 02 asks for 751 columns. In the row cases, 1 skips
    // the marker and 4 skips ID, which has no null indicator as it is NOT NULL; the next byte is
    // the indicator of S, and the one after it begins the value of S when S is not NULL.
    const struct {
        const char *what;
        std::string file;
    } spoilt[] = {
        {"magic", at(0, "KQZIXF2\n")},
        {"no columns", at(ixf::layout::kColumnsOffset, le16_0)},
        {"too many columns", at(ixf::layout::kColumnsOffset, "\xEF\x02")},
        {"table name too long", at(ixf::layout::kNameLengthOffset, "\xFF\x00")},
        {"reserved", at(ixf::layout::kReservedOffset, "\x01")},
        {"unknown type", at(ColumnAt(good, 0) + ixf::layout::kColTypeOffset, "\x01\x02")},
        {"char of length 0", at(c7 + ixf::layout::kColLengthOffset, le16_0)},
        {"unknown flag", at(c7 + ixf::layout::kColFlagsOffset, "\x02")},
        {"no row marker", at(row, "X")},
        {"null indicator", at(row + 1 + 4, "\x07")},
        {"a value spoilt", at(row + 1 + 4 + 1, "\x11")},
        {"rows miscounted", at(good.size() - ixf::layout::kEndSize + ixf::layout::kEndRowsOffset, "\x09")},
        {"bytes after the end", good + "x"},
        {"two files", good + good},
    };
    for (const auto &s : spoilt) {
        Spill(File("bad.ixf"), s.file);
        // Each file is tried against a table that does not exist and then one that does, since
        // undoing a created table and undoing a replacement are different work.
        EXPECT_EQ(ixf::Import(File("bad.ixf"), "REPLACE_CREATE INTO BAD", "", ""), ixf::kCorrupt) << s.what;
        EXPECT_EQ(ixf::Import(File("bad.ixf"), "REPLACE INTO KEEP", "", File("bad.msg")), ixf::kCorrupt) << s.what;
        EXPECT_NE(Slurp(File("bad.msg")).find("nothing was imported"), std::string::npos) << s.what;
    }
    EXPECT_FALSE(TableExists("BAD"));
    EXPECT_EQ(Rows("KEEP"), kept);
}

TEST_P(IxfTest, ExportsOnlyQueriesAndLeavesNoFileWhenItFails)
{
    EXPECT_EQ(ixf::Export("DELETE FROM ALLTYPES", File("x.ixf"), File("x.msg")), ixf::kBadRequest);
    EXPECT_EQ(ixf::Export("SELECT * FROM NOSUCH", File("x.ixf"), File("x.msg")), kUndefinedObject);
    EXPECT_EQ(ixf::Export("SELECT * FROM ALLTYPES", root + "/no/dir/x.ixf", ""), ixf::kFileError);
    // A message file that cannot be opened fails the export as well, and the check below sees no
    // output under x.ixf.
    EXPECT_EQ(ixf::Export("SELECT * FROM ALLTYPES", File("x.ixf"), root + "/no/dir/x.msg"), ixf::kFileError);
    EXPECT_EQ(Slurp(File("x.ixf")), "");
    // A value longer than its column fails the export once the rows are being written:
    // an earlier file of the name stays as it was, and nothing else is left.
    Spill(File("x.ixf"), "old");
    EXPECT_EQ(ixf::Export("SELECT '" + std::string(300, 'x') + "' AS L FROM ALLTYPES", File("x.ixf"), File("x.msg")),
              ixf::kValueTooLong);
    EXPECT_EQ(Slurp(File("x.ixf")), "old");
    EXPECT_NE(Slurp(File("x.msg")).find("does not fit"), std::string::npos) << Slurp(File("x.msg"));
    // The header names a table only for a query of its columns.
    EXPECT_EQ(Decode(Good()).header.table, "ALLTYPES");
    // Choosing some columns and filtering rows still leaves a query of the table's own columns, so
    // the name is kept; the literal in the next query loses it.
    ASSERT_EQ(ixf::Export("SELECT ID, N FROM ALLTYPES WHERE ID > 1", File("c.ixf"), ""), kOk);
    EXPECT_EQ(Decode(Slurp(File("c.ixf"))).header.table, "ALLTYPES");
    ASSERT_EQ(ixf::Export("SELECT 'x' AS X FROM ALLTYPES", File("c.ixf"), ""), kOk);
    EXPECT_EQ(Decode(Slurp(File("c.ixf"))).header.table, "");
    // Looks for leftovers whose names continue after "x.ixf."; the file x.ixf itself has no second
    // dot and does not match.
    for (const auto &e : std::filesystem::directory_iterator(root))
        EXPECT_EQ(e.path().filename().string().find("x.ixf."), std::string::npos) << e.path();
    // A query of no one table: expressions as text, no table name in the header.
    uint64_t n = 0;
    ASSERT_EQ(ixf::Export("SELECT COUNT(*) AS N, MAX(ID) AS M FROM ALLTYPES", File("q.ixf"), "", &n), kOk);
    Decoded d = Decode(Slurp(File("q.ixf")));
    ASSERT_EQ(d.rc, kNotFound);
    EXPECT_EQ(d.header.table, "");
    ASSERT_EQ(d.rows.size(), 1u);
    // Expressions are exported as text, so the count is found in bytes as "4" and not in the
    // integer field.
    EXPECT_EQ(d.rows[0][0].bytes, "4");
    // The header names no table, which does not matter here because the action gives the name of
    // the new one.
    ASSERT_EQ(ixf::Import(File("q.ixf"), "CREATE INTO COUNTS", "", ""), kOk);
}

// Runs the tests of IxfTest once for each backend in the list; the format test above is a plain
// TEST, needs no database and runs once.
INSTANTIATE_TEST_SUITE_P(Backends, IxfTest, KQZ_DB_BACKENDS, BackendName);

} // namespace
