// The one dynamic cursor: the describe of a query over catalogue tables and tables of
// our own, fetches into the caller's descriptor area, and the cursor's rules.
#include "kqzldb.h"
#include "kqzlibdb.h"
#include "libdbtest.h"

#include <cstring>
#include <string>
#include <vector>

using namespace kqz::sql;

namespace {

class DynamicCursorTest : public LibDbTest {
protected:
    // A descriptor area for n entries, as the callers allocate it.
    static std::vector<uint8_t> Area(int n) { return std::vector<uint8_t>(LDB_SQLDA_SIZE(n), 0); }
    // The pointer looks into the vector's own storage, so it stays good for as long as the vector
    // is neither resized nor destroyed. Tests keep it across prepares and fetches for that reason.
    static LDB_SQLDA *Da(std::vector<uint8_t> &a) { return reinterpret_cast<LDB_SQLDA *>(a.data()); }
};

// One expected entry of the area. An even type code stands for a column declared NOT NULL and the
// odd code after it for one that may be NULL: VARCHAR(8) NOT NULL gives 448, a nullable
// VARCHAR(12) gives 449. The length is the declared one, except for decimals, which pack two
// numbers into it.
struct Expected {
    const char *name;
    int16_t type;
    int16_t length;
};

// The count is asserted before the loop, so a wrong count ends the helper before it reads entries
// that were not described. That failure returns from the helper alone; the calling test goes on.
void ExpectDescribed(const LDB_SQLDA *da, const std::vector<Expected> &want)
{
    ASSERT_EQ(da->sqld, static_cast<int16_t>(want.size()));
    EXPECT_EQ(std::string(da->sqldaid, 8), "SQLDA   ");
    for (std::size_t i = 0; i < want.size(); ++i) {
        const LDB_SQLVAR &v = da->sqlvar[i];
        // The name is cut by its length field, as no terminator is relied on. It is then compared
        // in upper case, so a database that reports unquoted names in lower case passes too.
        std::string name(v.sqlname.data, static_cast<std::size_t>(v.sqlname.length));
        for (auto &c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(name, want[i].name) << i;
        EXPECT_EQ(v.sqltype, want[i].type) << want[i].name;
        EXPECT_EQ(v.sqllen, want[i].length) << want[i].name;
    }
}

TEST_P(DynamicCursorTest, DescribesCatalogueColumnsAsDeclared)
{
    auto a = Area(10);
    ASSERT_EQ(LdbCreateDynamicCursor("SELECT CONFIGID, LANGUAGECODE, COLUMNLIMIT, ROWLIMIT FROM QDTCNTL", 10, Da(a)),
              0);
    // Both fields tell the size of the area, ten entries, although the query has four columns. The
    // number of columns stands in sqld.
    EXPECT_EQ(Da(a)->sqln, 10);
    EXPECT_EQ(Da(a)->sqldabc, LDB_SQLDA_SIZE(10));
    ExpectDescribed(Da(a),
                    {{"CONFIGID", 452, 16}, {"LANGUAGECODE", 452, 3}, {"COLUMNLIMIT", 500, 2}, {"ROWLIMIT", 496, 4}});
    // A join names columns of two tables; a varying column and a time stamp keep their types.
    ASSERT_EQ(LdbCreateDynamicCursor("SELECT l.LANGUAGENAME, c.CREATED, COUNT(*) AS N FROM QDTNLSLANGUAGES l, "
                                     "QDTCLASSDEFS c GROUP BY l.LANGUAGENAME, c.CREATED",
                                     10, Da(a)),
              0);
    // COUNT(*) has no declared column behind it, so N comes as nullable varying text of
    // kExpressionLength, the same as the concatenation in the next test.
    ExpectDescribed(Da(a), {{"LANGUAGENAME", 448, 32}, {"CREATED", 392, 26}, {"N", 449, kExpressionLength}});
}

TEST_P(DynamicCursorTest, FetchesRowsWithNullsIntoTheArea)
{
    ASSERT_EQ(LdbExecuteImmediate("CREATE TABLE DYNT (ID CHAR(8) NOT NULL, NAME VARCHAR(12), N SMALLINT, "
                                  "L INTEGER NOT NULL, TS TIMESTAMP, D DATE, PRIMARY KEY(ID))"),
              0);
    // Row A fills every column. Row B, inserted next, names just ID and L, so its other five
    // values are NULL or, for XID, computed.
    ASSERT_EQ(LdbExecuteImmediate("INSERT INTO DYNT VALUES ('A', 'first', -7, 123456, "
                                  "'2026-01-02-03.04.05.000006', '2026-01-02')"),
              0);
    ASSERT_EQ(LdbExecuteImmediate("INSERT INTO DYNT (ID, L) VALUES ('B', 2)"), 0);
    ASSERT_EQ(LdbCommit(), 0);

    auto a = Area(8);
    LDB_SQLDA *da = Da(a);
    ASSERT_EQ(LdbCreateDynamicCursor("SELECT ID, NAME, N, L, TS, D, 'x' || ID AS XID FROM DYNT ORDER BY ID", 8, da), 0);
    // ID and L are NOT NULL and get even codes; the rest get odd ones. A time stamp and a date are
    // described by the length of their text, 26 and 10, a number by its bytes.
    ExpectDescribed(da, {{"ID", 452, 8},
                         {"NAME", 449, 12},
                         {"N", 501, 2},
                         {"L", 496, 4},
                         {"TS", 393, 26},
                         {"D", 385, 10},
                         {"XID", 449, kExpressionLength}});
    char id[8], ts[26], d[10];
    // A varying value needs two bytes for its length ahead of the text, so the buffer is 2 plus
    // the described length: 14 for NAME.
    uint8_t name[2 + 12];
    uint8_t expr[2 + kExpressionLength];
    int16_t n = 0;
    int32_t l = 0;
    int16_t ind[7];
    void *data[7] = {id, name, &n, &l, ts, d, expr};
    // The buffers are hooked in after the prepare has filled the entries. They are set once and
    // serve the reopened cursor below as well.
    for (int i = 0; i < 7; ++i) {
        da->sqlvar[i].sqldata = data[i];
        da->sqlvar[i].sqlind = &ind[i];
    }
    // The first argument picks the step: 1 opens the prepared query, 2 fetches the next row and 3
    // closes it. The open delivers no row by itself.
    ASSERT_EQ(LdbFetchDynamicQueryRow(1, da), 0);
    ASSERT_EQ(LdbFetchDynamicQueryRow(2, da), 0);
    // A fixed column fills its whole width with blanks and has no terminator, so it is compared by
    // length.
    EXPECT_EQ(std::string(id, 8), "A       ");
    int16_t len;
    // The length is copied out with memcpy because a byte buffer need not be aligned for an
    // int16_t.
    std::memcpy(&len, name, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(name) + 2, static_cast<std::size_t>(len)), "first");
    EXPECT_EQ(n, -7);
    EXPECT_EQ(l, 123456);
    EXPECT_EQ(std::string(ts, 26), "2026-01-02-03.04.05.000006");
    EXPECT_EQ(std::string(d, 10), "2026-01-02");
    std::memcpy(&len, expr, 2);
    // The blanks that pad ID in its own entry do not show up in the concatenation: the result is
    // xA with length 2, not nine characters.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(expr) + 2, static_cast<std::size_t>(len)), "xA");
    EXPECT_EQ(ind[1], 0);
    EXPECT_EQ(ind[2], 0);
    EXPECT_EQ(ind[4], 0);

    // No row holds 99, so the check after the fetch tells an untouched field from one that was
    // cleared or filled.
    n = 99;
    ASSERT_EQ(LdbFetchDynamicQueryRow(2, da), 0);
    EXPECT_EQ(std::string(id, 8), "B       ");
    EXPECT_EQ(l, 2);
    EXPECT_EQ(ind[1], -1);
    EXPECT_EQ(ind[2], -1);
    EXPECT_EQ(n, 99); // a NULL leaves the data as it was
    EXPECT_EQ(ind[4], -1);
    EXPECT_EQ(ind[5], -1);
    // At the end, and again after it.
    EXPECT_EQ(LdbFetchDynamicQueryRow(2, da), 100);
    EXPECT_EQ(LdbFetchDynamicQueryRow(2, da), 100);
    EXPECT_EQ(LdbFetchDynamicQueryRow(3, da), 0);

    // Reopened, the cursor starts again from the first row.
    ASSERT_EQ(LdbFetchDynamicQueryRow(1, da), 0);
    ASSERT_EQ(LdbFetchDynamicQueryRow(2, da), 0);
    EXPECT_EQ(std::string(id, 8), "A       ");
    EXPECT_EQ(LdbFetchDynamicQueryRow(3, da), 0);

    // A NULL in a column the caller gave no indicator for is refused.
    da->sqlvar[2].sqltype = 500;
    ASSERT_EQ(LdbFetchDynamicQueryRow(1, da), 0);
    ASSERT_EQ(LdbFetchDynamicQueryRow(2, da), 0);
    // Type 500 is the NOT NULL form of N's 501. Row A passes with N = -7; row B is refused for its
    // NULL, although sqlind still points at ind[2]. The type decides, not the pointer.
    EXPECT_EQ(LdbFetchDynamicQueryRow(2, da), kNullWithoutIndicator);
    EXPECT_EQ(LdbFetchDynamicQueryRow(4, da), 0);
}

// A decimal column of an attribute table: its precision and scale in the described length,
// its value as packed decimal in the caller's area.
TEST_P(DynamicCursorTest, DecimalsComePackedWithPrecisionAndScale)
{
    ASSERT_EQ(LdbExecuteImmediate("CREATE TABLE DYND (ID SMALLINT NOT NULL, AMOUNT DECIMAL(9,3), PRIMARY KEY(ID))"), 0);
    ASSERT_EQ(LdbExecuteImmediate("INSERT INTO DYND VALUES (1, -1234.5)"), 0);
    ASSERT_EQ(LdbExecuteImmediate("INSERT INTO DYND VALUES (2, NULL)"), 0);
    ASSERT_EQ(LdbCommit(), 0);
    auto a = Area(2);
    LDB_SQLDA *da = Da(a);
    ASSERT_EQ(LdbCreateDynamicCursor("SELECT ID, AMOUNT FROM DYND ORDER BY ID", 2, da), 0);
    // The length of a decimal holds the precision in its low byte and the scale in its high byte:
    // 9 + 3 * 256 = 777 for DECIMAL(9,3).
    ExpectDescribed(da, {{"ID", 500, 2}, {"AMOUNT", 485, 9 | 3 << 8}});
    int16_t id = 0, ind[2] = {};
    // Nine digits and a sign take ten half bytes, hence five bytes.
    uint8_t amount[5];
    da->sqlvar[0].sqldata = &id;
    da->sqlvar[1].sqldata = amount;
    da->sqlvar[1].sqlind = &ind[1];
    ASSERT_EQ(LdbFetchDynamicQueryRow(1, da), 0);
    ASSERT_EQ(LdbFetchDynamicQueryRow(2, da), 0);
    EXPECT_EQ(ind[1], 0);
    // At scale 3 the value -1234.5 has the digits 001234500; the last half byte, D, is the minus
    // sign. The decimal point is not stored, so a reader needs the scale from the describe.
    const uint8_t want[5] = {0x00, 0x12, 0x34, 0x50, 0x0D}; // -001234.500
    EXPECT_EQ(std::memcmp(amount, want, sizeof want), 0);
    ASSERT_EQ(LdbFetchDynamicQueryRow(2, da), 0);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(ind[1], -1);
    EXPECT_EQ(std::memcmp(amount, want, sizeof want), 0) << "a NULL leaves the data as it was";
    EXPECT_EQ(LdbFetchDynamicQueryRow(2, da), 100);
    EXPECT_EQ(LdbFetchDynamicQueryRow(3, da), 0);
}

// Takes the one statement through its states on a single thread: nothing prepared, open, replaced
// while open, then dropped by a failed prepare.
TEST_P(DynamicCursorTest, OneCursorPerThread)
{
    auto a = Area(4);
    LDB_SQLDA *da = Da(a);
    // Nothing prepared yet.
    EXPECT_EQ(LdbFetchDynamicQueryRow(1, da), kNotPrepared);

    char first[3];
    int16_t ind = 0;
    ASSERT_EQ(LdbCreateDynamicCursor("SELECT LANGUAGECODE FROM QDTNLSLANGUAGES ORDER BY LANGUAGECODE", 4, da), 0);
    da->sqlvar[0].sqldata = first;
    da->sqlvar[0].sqlind = &ind;
    ASSERT_EQ(LdbFetchDynamicQueryRow(1, da), 0);
    ASSERT_EQ(LdbFetchDynamicQueryRow(2, da), 0);

    // A new prepare replaces the open statement: its cursor is gone.
    ASSERT_EQ(LdbCreateDynamicCursor("SELECT USERID FROM QDTPATRONS ORDER BY USERID", 4, da), 0);
    ExpectDescribed(da, {{"USERID", 496, 4}});
    // The test does not know which patrons a fresh database holds, so it starts from an unlikely
    // number and checks that the fetch replaced it.
    int32_t user = -12345;
    da->sqlvar[0].sqldata = &user;
    EXPECT_NE(LdbFetchDynamicQueryRow(2, da), 0); // not opened yet
    ASSERT_EQ(LdbFetchDynamicQueryRow(1, da), 0);
    ASSERT_EQ(LdbFetchDynamicQueryRow(2, da), 0);
    EXPECT_NE(user, -12345);
    EXPECT_EQ(LdbFetchDynamicQueryRow(3, da), 0);

    // A failed prepare returns its code, leaves the area as it was and drops the statement.
    std::vector<uint8_t> before = a;
    int32_t rc = LdbCreateDynamicCursor("SELECT NOSUCHCOLUMN FROM QDTPATRONS", 4, da);
    EXPECT_LT(rc, 0);
    EXPECT_EQ(a, before);
    EXPECT_EQ(LdbFetchDynamicQueryRow(1, da), kNotPrepared);
    EXPECT_EQ(LdbCreateDynamicCursor("SELEC 1", 4, da), kSyntaxError);
    // Length counts before content: 16385 blanks are no statement either, yet the answer is about
    // the length.
    EXPECT_EQ(LdbCreateDynamicCursor(std::string(16385, ' ').c_str(), 4, da), kStatementTooLong);

    // More result columns than entries: the count tells, only the entries are filled.
    auto small = Area(1);
    ASSERT_EQ(LdbCreateDynamicCursor("SELECT USERID, USERNAME FROM QDTPATRONS", 1, Da(small)), 0);
    // The vector has room for one entry, so writing a second would run past its end. A caller sees
    // sqld above sqln and can prepare again with an area for two.
    EXPECT_EQ(Da(small)->sqln, 1);
    EXPECT_EQ(Da(small)->sqld, 2);
    EXPECT_EQ(Da(small)->sqlvar[0].sqltype, 496);
}

// The value begins with a zero byte and has another inside, so code that treated it as a
// terminated string would return it short. The two-byte length in front must say 4.
TEST_P(DynamicCursorTest, BitDataComesAsVaryingBytesWithZeroBytesKept)
{
    ASSERT_EQ(LdbExecuteImmediate("CREATE TABLE DYNB (B VARCHAR(8) FOR BIT DATA NOT NULL)"), 0);
    static const StatementText insert("INSERT INTO DYNB (B) VALUES (?)");
    const uint8_t bytes[] = {0x00, 0xff, 0x00, 0x41};
    Query q(insert);
    q.BindBlob(1, bytes);
    ASSERT_EQ(q.Execute(), 0);
    ASSERT_EQ(LdbCommit(), 0);

    auto a = Area(1);
    LDB_SQLDA *da = Da(a);
    ASSERT_EQ(LdbCreateDynamicCursor("SELECT B FROM DYNB", 1, da), 0);
    // Bit data has the same code as any VARCHAR NOT NULL; the type in the area does not set it
    // apart.
    ExpectDescribed(da, {{"B", 448, 8}});
    uint8_t out[2 + 8] = {};
    da->sqlvar[0].sqldata = out;
    ASSERT_EQ(LdbFetchDynamicQueryRow(1, da), 0);
    ASSERT_EQ(LdbFetchDynamicQueryRow(2, da), 0);
    int16_t len;
    std::memcpy(&len, out, 2);
    ASSERT_EQ(len, 4);
    EXPECT_EQ(std::memcmp(out + 2, bytes, 4), 0);
    EXPECT_EQ(LdbFetchDynamicQueryRow(3, da), 0);
}

// The first DYNR would be described as 452 with length 4. Getting 449 with length 9 shows that
// nothing remembered from the dropped table is used.
TEST_P(DynamicCursorTest, DroppedAndRecreatedTablesAreDescribedAnew)
{
    ASSERT_EQ(LdbExecuteImmediate("CREATE TABLE DYNR (C CHAR(4) NOT NULL)"), 0);
    ASSERT_EQ(LdbExecuteImmediate("DROP TABLE DYNR"), 0);
    ASSERT_EQ(LdbExecuteImmediate("CREATE TABLE DYNR (C VARCHAR(9))"), 0);
    ASSERT_EQ(LdbCommit(), 0);
    auto a = Area(2);
    ASSERT_EQ(LdbCreateDynamicCursor("SELECT C FROM DYNR", 2, Da(a)), 0);
    ExpectDescribed(Da(a), {{"C", 449, 9}});
}

// Runs each TEST_P of the suite once for every backend in KQZ_DB_BACKENDS, so an expectation above
// has to hold on all of them.
INSTANTIATE_TEST_SUITE_P(Backends, DynamicCursorTest, KQZ_DB_BACKENDS, BackendName);

} // namespace
