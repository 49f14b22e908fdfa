// Static queries: the result rows as the writers encode them (handler level:
// the column descriptions and row writer over a descriptor area of the
// test's own), the reader of a query reply, and the static-query order
// through the whole pipeline over a populated library: every built-in
// query, the numbers outside the table, the order's limits and parameter
// checks, the entries with their own behaviour, and the rows of items the
// patron may not see.
#include "kqzcmn.h"
#include "kqzldb.h"
#include "kqzllacl.h"
#include "kqzllcm.h"
#include "kqzllindex.h"
#include "orderkit.h"
#include "queryfixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace kqz::querytest;
using kqz::ls::Wire;

// The return code of an order that asks for zero rows, as TheRowMaximumAndTheRowLimit expects it.
// A query that merely finds nothing answers 0 instead.
constexpr uint16_t kNoRows = 7158;

// Spells a privilege set of 400 bits as the characters a privilege column carries in a row, so
// that the two compare as strings. The pointer must lead to at least 50 bytes.
std::string Bits(const uint8_t *set)
{
    std::string out;
    // The first bit is the high one of byte 0: for i = 9 this reads byte 1 shifted right by 6. A
    // first byte of 0x80 therefore gives "10000000".
    for (int i = 0; i < 400; ++i)
        out += (set[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
    return out;
}

// ---- the row writers, handler level ---------------------------------------------

// One result of the test's own columns written into a reply buffer of its own.
class RowWritersHandler : public ::testing::Test {
protected:
    // GoogleTest runs this before each test, and tests with several cases call it again to get an
    // empty reply per case. It also puts the limits back, so a test that wants another column
    // limit has to set it after this call and before Load.
    void SetUp() override
    {
        s_.control.sColumnLimit = 300;
        s_.control.lRowLimit = 1000;
        rows_ = 0;
        buffer_.assign(200000, 0);
        // Entry 0 holds no buffer to fill: its size field is the index of the last buffer in use,
        // here 1. The entries from 1 on describe real buffers by size and by bytes left.
        list_[0] = {buffer_.data(), 1, 0};
        list_[1] = {buffer_.data(), static_cast<uint32_t>(buffer_.size()), static_cast<uint32_t>(buffer_.size())};
        // The next free byte lies behind the head and the two characters of the query text, where
        // the column count will go.
        write_ = buffer_.data() + sizeof(LS_QUERY_REPLY_HEAD) + 2;
        kqz::ls::reply::EncodeQueryHead(buffer_.data(), {0, false, 4});
        std::memcpy(buffer_.data() + sizeof(LS_QUERY_REPLY_HEAD), "Q1", 2);
        // The length starts as that of a result without columns: the head, two bytes of text, and
        // 6 for the two-byte column count and the four-byte row block length. The closing value is
        // not in it yet, which is why Written adds 2.
        LsWriteOrderHeader(buffer_.data(), sizeof(LS_QUERY_REPLY_HEAD) + 2 + 6, 0, 1365);
    }
    // A descriptor area of the columns (type, length, name).
    LDB_SQLDA *Describe(const std::vector<STATICQUERY_FIELDINFO> &cols)
    {
        // One slot more than the columns, so that even a description of no columns has a valid
        // area (sqln 1, sqld 0). The returned pointer leads into da_ and holds only until the next
        // Describe.
        da_.assign(LDB_SQLDA_SIZE(static_cast<int>(cols.size()) + 1), 0);
        auto *da = reinterpret_cast<LDB_SQLDA *>(da_.data());
        da->sqln = static_cast<int16_t>(cols.size() + 1);
        da->sqld = static_cast<int16_t>(cols.size());
        for (std::size_t i = 0; i < cols.size(); ++i) {
            da->sqlvar[i].sqltype = cols[i].sSQLType;
            da->sqlvar[i].sqllen = cols[i].sSQLLen;
            // The name is carried by its length and gets no terminator.
            da->sqlvar[i].sqlname.length = static_cast<int16_t>(std::strlen(cols[i].pszSQLName));
            std::memcpy(da->sqlvar[i].sqlname.data, cols[i].pszSQLName, std::strlen(cols[i].pszSQLName));
        }
        return da;
    }
    // Starts a result: gives the descriptions a fresh context, which the test of the refused
    // descriptions shows to be good for one use only. The context keeps raw pointers into buffer_,
    // hostVars_ and list_, so none of these may be resized between Load and the last Row.
    APIRET Load(LDB_SQLDA *da, char form, bool privs = false)
    {
        // The space for fetched values is sized by the column limit in force now; raising the
        // limit after this call would leave it too small for what the limit admits.
        hostVars_.assign(LS_QRY_HOSTVAR_SIZE(s_.control.sColumnLimit), 0);
        c_ = LS_QUERY_CONTEXT{};
        c_.pSession = &s_;
        c_.pReply = buffer_.data();
        // The writers get the address of write_, not its value, so their progress shows in the
        // fixture and Written can tell where the reply ends.
        c_.ppWrite = &write_;
        c_.pHostVars = hostVars_.data();
        c_.cbHostVars = static_cast<uint32_t>(hostVars_.size());
        c_.pList = list_;
        c_.fPrivileges = privs;
        c_.chForm = form;
        // The form is stored in the reply's head as well as in the context, and both must agree,
        // or the rows would be read in another form than they were written in.
        buffer_[153] = static_cast<uint8_t>(form);
        return LLsLoadColumnDescriptions(da, &c_);
    }
    // Writes one row from the values now in the host variables and counts it in rows_. Load must
    // have succeeded first, since it prepares both the context and the places the descriptor area
    // points to.
    APIRET Row(LDB_SQLDA *da, uint16_t query = 0, bool check = false, bool privs = false)
    {
        return LLsLoadRowData(da, 100, &c_, &rows_, query, check, privs);
    }
    // The reply as its finishing would close it: the closing value and the row count.
    Result Written()
    {
        // write_ stands where the two-byte closing value belongs, so the finished reply is 2 bytes
        // longer than what has been written.
        const uint32_t length = static_cast<uint32_t>(write_ + 2 - buffer_.data());
        EXPECT_EQ(kqz::field::Get32(buffer_.data()) + 2, length) << "the reply's length counts every part";
        // The closing is done on a copy: buffer_ stays open, so a test can look at the result,
        // write another row and look again.
        std::string copy(reinterpret_cast<const char *>(buffer_.data()), length);
        auto *b = reinterpret_cast<uint8_t *>(copy.data());
        Put16(b + length - 2, 2);
        kqz::field::Put32(b, length);
        kqz::ls::reply::SetRowCount(b, static_cast<int32_t>(rows_));
        return ParseResult(copy);
    }
    static void Put16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, 2); }

    LS_SESSION_DATA s_{};
    // The owners of the memory that da, c_, list_ and write_ point into: the reply, the descriptor
    // area and the fetched values.
    std::vector<uint8_t> buffer_, da_, hostVars_;
    LS_REPLY_BUFFER list_[LS_REPLY_BUFFER_ENTRIES] = {};
    uint8_t *write_ = nullptr;
    LS_QUERY_CONTEXT c_{};
    uint32_t rows_ = 0;
};

// One column with one value: what the database describes and delivers, and what the reply must
// then say and contain.
struct Encoding {
    const char *what;
    STATICQUERY_FIELDINFO column;
    char form;
    std::string value; // as the database fetches it
    // When set, value is still put in the host variable, which proves that a null hides whatever
    // the fetch left behind.
    bool null;
    std::string row; // the column in the row
    // The width the reply's description states, with the null indicator and a varying column's
    // length word counted in: 11 + 1 = 12 for a nullable integer as text. A decimal keeps
    // precision and scale instead: 7 | (2 << 8) = 519, although its text takes 9 characters.
    uint16_t describedWidth;
};

// The bytes as they lie in memory, zeros included, which a string built from a plain character
// pointer would cut off.
std::string Raw(const void *p, std::size_t n)
{
    return std::string(static_cast<const char *>(p), n);
}
// Takes plain numbers in the byte order of the machine running the test, the order binary cells
// are compared in.
template <typename T>
std::string Raw(T v)
{
    return Raw(&v, sizeof v);
}

TEST_F(RowWritersHandler, EachTypeIsEncodedInBothForms)
{
    // 50 bytes with only the very first bit set, so that a row must show a single '1' in front and
    // 399 zeros.
    const std::string priv50 = std::string(1, '\x80') + std::string(49, '\0');
    // The database's length word counts the characters only, 3 here. The row's length word counts
    // itself too, so the expected cell begins with 5.
    const std::string varchar = std::string("\x03\x00", 2) + "abc";
    // Packed decimal keeps one digit in each half byte and the sign in the last half, C for plus
    // and D for minus. The same bytes read as 12345.67 or 1234567 depending on the scale.
    const std::string packed = "\x12\x34\x56\x7C"; // 1234567 with a plus sign
    // As text an integer is right-aligned in 11 characters and a smallint in 6. A nullable column
    // has '0' or '1' in front, and a null fills the rest with zero bytes, except that a null
    // varchar keeps a length word of 2, its own size. Varying values are padded with blanks to the
    // full width.
    const Encoding cases[] = {
        {"integer, text", {496, 4, "N"}, '1', Raw(int32_t{123}), false, "        123", 11},
        {"integer, binary", {496, 4, "N"}, '0', Raw(int32_t{-7}), false, Raw(int32_t{-7}), 4},
        {"nullable integer, text", {497, 4, "N"}, '1', Raw(int32_t{42}), false, "0         42", 12},
        {"nullable integer, text, null", {497, 4, "N"}, '1', Raw(int32_t{42}), true, "1" + std::string(11, '\0'), 12},
        {"nullable integer, binary, null", {497, 4, "N"}, '0', Raw(int32_t{42}), true, "1" + std::string(4, '\0'), 5},
        {"smallint, text", {500, 2, "S"}, '1', Raw(int16_t{-5}), false, "    -5", 6},
        {"smallint, binary", {500, 2, "S"}, '0', Raw(int16_t{-5}), false, Raw(int16_t{-5}), 2},
        {"decimal(7,2), text", {484, 7 | (2 << 8), "D"}, '1', packed, false, "+12345.67", 7 | (2 << 8)},
        {"decimal(7,2), binary", {484, 7 | (2 << 8), "D"}, '0', packed, false, Raw(12345.67), 7 | (2 << 8)},
        {"decimal(7,0), text", {484, 7, "D"}, '1', packed, false, "+1234567.", 7},
        {"negative decimal(6,1), text",
         {484, 6 | (1 << 8), "D"},
         '1',
         "\x01\x23\x45\x6D",
         false,
         "-12345.6",
         6 | (1 << 8)},
        {"nullable decimal(7,2), text, null",
         {485, 7 | (2 << 8), "D"},
         '1',
         packed,
         true,
         "1" + std::string(9, '\0'),
         7 | (2 << 8)},
        {"char", {452, 5, "C"}, '0', "ab   ", false, "ab   ", 5},
        {"varchar", {448, 6, "V"}, '1', varchar, false, std::string("\x05\x00", 2) + "abc   ", 8},
        {"nullable varchar, null",
         {449, 6, "V"},
         '0',
         varchar,
         true,
         std::string("1\x02\x00", 3) + std::string(6, '\0'),
         9},
        {"privilege",
         {448, 50, "PRIVILEGE"},
         '0',
         std::string("\x32\x00", 2) + priv50,
         false,
         "10000000" + std::string(392, '0'),
         400},
    };
    // Each case needs an empty reply, because Written expects one result of one column and the row
    // count to start from zero.
    for (const Encoding &k : cases) {
        SetUp();
        LDB_SQLDA *da = Describe({k.column});
        ASSERT_EQ(Load(da, k.form), 0u) << k.what;
        // Plays the part of the fetch. Describe left sqldata null; it is Load that points it into
        // the host variable space, so this copy cannot come earlier.
        std::memcpy(da->sqlvar[0].sqldata, k.value.data(), k.value.size());
        // An indicator exists only where Load provided one, for a nullable column; a negative
        // value is the database's mark for null.
        if (da->sqlvar[0].sqlind)
            *da->sqlvar[0].sqlind = k.null ? -1 : 0;
        ASSERT_EQ(Row(da), 0u) << k.what;
        const Result r = Written();
        ASSERT_TRUE(r.consistent) << k.what;
        ASSERT_EQ(r.columns.size(), 1u);
        EXPECT_EQ(r.columns[0].width, k.describedWidth) << k.what;
        ASSERT_EQ(r.row.size(), 1u) << k.what;
        EXPECT_EQ(r.row[0], k.row) << k.what;
    }
}

TEST_F(RowWritersHandler, APrivilegeColumnCarriesCharactersFromItsFirstRow)
{
    // The first row rewrites the type in a description that is already in the reply, 448 to 452.
    // Code that reads the descriptions while the result is being built therefore sees the
    // database's type until a row has been added.
    LDB_SQLDA *da = Describe({{448, 50, "PRIVILEGE"}});
    ASSERT_EQ(Load(da, '1'), 0u);
    EXPECT_EQ(Written().columns[0].type, 448) << "no row yet: still the database's type";
    ASSERT_EQ(Row(da), 0u);
    EXPECT_EQ(Written().columns[0].type, 452);
}

TEST_F(RowWritersHandler, TheDescriptionsRefuseWhatNoRowCanCarry)
{
    s_.control.sColumnLimit = 2;
    // The cases run under a limit of two columns. Two columns alone would fit; with the privileges
    // column there are three, so the extra column counts against the limit as well.
    struct Case {
        const char *what;
        std::vector<STATICQUERY_FIELDINFO> cols;
        bool privs;
        APIRET rc;
    } cases[] = {
        {"no columns", {}, false, LS_RC_QRY_NO_COLUMNS},
        {"as many as the limit with the privileges column", {{496, 4, "A"}, {496, 4, "B"}}, true, LS_RC_QRY_TOO_WIDE},
        {"a type no row carries", {{999, 4, "X"}}, false, LS_RC_QRY_COLUMN_TYPE},
        {"a varying column beyond the variable space", {{448, 8000, "X"}}, false, LS_RC_QRY_VAR_SPACE},
        {"a fixed-width column wider than its slot", {{452, 300, "X"}}, false, LS_RC_QRY_COLUMN_TYPE},
    };
    for (const Case &k : cases) {
        SetUp();
        // SetUp has just put the limit back to 300, so it is lowered again for each case.
        s_.control.sColumnLimit = 2;
        EXPECT_EQ(Load(Describe(k.cols), '0', k.privs), k.rc) << k.what;
        // The code must reach the client too, so it is expected in the reply's head and not only
        // as the function's result.
        EXPECT_EQ(kqz::ls::reply::ReturnCode(buffer_.data()), k.rc) << k.what;
    }
    // More columns than a reply describes, whatever the column limit.
    SetUp();
    // A limit of 1000 lies above LS_QRY_MAX_COLUMNS, so what refuses one column more here is the
    // reply's own maximum. The next load shows that the maximum itself is still accepted.
    s_.control.sColumnLimit = 1000;
    EXPECT_EQ(Load(Describe(std::vector<STATICQUERY_FIELDINFO>(LS_QRY_MAX_COLUMNS + 1, {500, 2, "S"})), '0'),
              static_cast<APIRET>(LS_RC_QRY_TOO_WIDE));
    SetUp();
    s_.control.sColumnLimit = 1000;
    EXPECT_EQ(Load(Describe(std::vector<STATICQUERY_FIELDINFO>(LS_QRY_MAX_COLUMNS, {500, 2, "S"})), '0'), 0u);
    // A context used once is not used again.
    SetUp();
    LDB_SQLDA *da = Describe({{496, 4, "A"}});
    ASSERT_EQ(Load(da, '0'), 0u);
    // Called directly, because Load would replace the used context with a new one and the refusal
    // would never show.
    EXPECT_EQ(LLsLoadColumnDescriptions(da, &c_), static_cast<APIRET>(LS_RC_QRY_CONTEXT));
}

TEST_F(RowWritersHandler, AResultWithoutRowsHasARowBlockOfFour)
{
    ASSERT_EQ(Load(Describe({{496, 4, "A"}, {452, 3, "B"}}), '1'), 0u);
    const Result r = Written();
    ASSERT_TRUE(r.consistent);
    EXPECT_EQ(r.columns.size(), 2u);
    EXPECT_EQ(r.row.size(), 0u);
    // The preset values differ from the expected ones, so an output the reader failed to set would
    // be noticed.
    uint32_t rows = 99, width = 0;
    int32_t rc = -1, sec = -1;
    EXPECT_EQ(LLsParseSearchReply(&s_, r.bytes.data(), static_cast<uint32_t>(r.bytes.size()), &rc, &sec, 0, nullptr,
                                  nullptr, nullptr, &width, &rows, nullptr),
              0u);
    EXPECT_EQ(rows, 0u);
    // The row width comes from the descriptions, even with no row present: 11 for the integer as
    // text and 3 for the CHAR(3).
    EXPECT_EQ(width, 14u);
}

// A reply of n SMALLINT columns in one buffer.
std::string Columns(uint32_t n)
{
    // The parts in order: head, two bytes of text, two of column count, 24 for each column, four
    // for the row block's length and two for the closing value. For 255 columns that is 6130 bytes
    // behind the head. The zero fill also supplies the text and the return code.
    std::string r(sizeof(LS_QUERY_REPLY_HEAD) + 2 + 2 + 24 * n + 4 + 2, '\0');
    auto *b = reinterpret_cast<uint8_t *>(r.data());
    kqz::ls::reply::EncodeQueryHead(b, {0, false, 4});
    const auto at = kqz::ls::reply::QueryPlacesOf(4, n);
    const uint16_t count = static_cast<uint16_t>(n);
    std::memcpy(b + at.countAt, &count, 2);
    // Each column is a SMALLINT, two bytes wide in binary form, so the row width of the whole
    // reply is 2 * n.
    for (uint32_t i = 0; i < n; ++i)
        kqz::ls::reply::EncodeQueryColumn(b + at.columnsAt + 24 * i, {2, 500}, "C" + std::to_string(i));
    // The row block's length counts its own four bytes, so 4 means that no row follows.
    const uint32_t four = 4;
    std::memcpy(b + at.rowBlockAt, &four, 4);
    // Unlike the header written in SetUp, this one covers the closing value at once, because
    // nothing will be added to the reply.
    LsWriteOrderHeader(b, static_cast<uint32_t>(r.size()), 0, 1365);
    return r;
}

TEST(QueryReplyReader, ReadsTwoHundredFiftyFiveColumnsAndRefusesMore)
{
    LS_SESSION_DATA s{};
    // 255 columns are the most the reader takes, with a row width of 255 * 2 = 510. One more is
    // refused as a whole, although the reply itself is well formed.
    for (const auto &[n, rc] : {std::pair{255u, 0u}, std::pair{256u, static_cast<APIRET>(LS_RC_INTERNAL)}}) {
        const std::string r = Columns(n);
        uint16_t columns = 0;
        uint32_t width = 0, rows = 9;
        char text[8];
        EXPECT_EQ(LLsParseSearchReply(&s, r.data(), static_cast<uint32_t>(r.size()), nullptr, nullptr, sizeof text,
                                      text, &columns, nullptr, &width, &rows, nullptr),
                  rc)
            << n;
        if (rc == 0) {
            EXPECT_EQ(columns, 255);
            EXPECT_EQ(width, 510u);
            EXPECT_EQ(rows, 0u);
            EXPECT_STREQ(text, "\0\0");
        }
    }
    // A failed reply is read for its codes only.
    std::string failed = Columns(300);
    const int32_t code = 7150;
    std::memcpy(failed.data() + 92, &code, 4);
    int32_t rc = 0;
    EXPECT_EQ(LLsParseSearchReply(&s, failed.data(), static_cast<uint32_t>(failed.size()), &rc, nullptr, 0, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr),
              0u);
    EXPECT_EQ(rc, 7150);
}

TEST(StaticQueryTable, ServesItsNumbersOnly)
{
    // Numbers without an entry, at the start, inside the range and behind it. The outputs stay
    // untouched, so a caller must test the return code before it calls a describer.
    for (const uint16_t n : {0, 33, 34, 84, 256}) {
        QUERY_DESCRIBER *in = nullptr, *out = nullptr;
        QUERY_CURSOR *cursor = nullptr;
        EXPECT_EQ(LLsGetStaticQuery(n, &in, &out, &cursor), static_cast<APIRET>(LS_RC_QRY_NO_QUERY)) << n;
        EXPECT_EQ(out, nullptr);
    }
    QUERY_DESCRIBER *in = nullptr, *out = nullptr;
    QUERY_CURSOR *cursor = nullptr;
    ASSERT_EQ(LLsGetStaticQuery(83, &in, &out, &cursor), 0u);
    uint16_t count = 0;
    const STATICQUERY_FIELDINFO *info = nullptr;
    out(&count, &info);
    EXPECT_EQ(count, 14);
    // PatronRowsNeverCarryAPassword relies on this place: the column follows an integer and a
    // 26-character name, at 11 + 26 in a text row.
    EXPECT_STREQ(info[2].pszSQLName, "PASSWORD");
    // An operation a static cursor does not serve leaves it alone.
    for (const CURSOR_OPCODE op : {CURSOR_OPCODE_NOOP, CURSOR_OPCODE_DELETECURRENTROW, CURSOR_OPCODE_OPENCURSOR_TRANS})
        EXPECT_EQ(cursor(nullptr, op, 0, nullptr, nullptr, nullptr), LUQ_BAD_OPCODE);
}

TEST(QueryTextScan, FindsThePatronTableAfterAFromOnly)
{
    // The scan ignores case and looks at table positions only: behind FROM, behind a comma in its
    // list, and in a subquery. The same word as a column or inside a quoted value does not count,
    // as the third text shows.
    const struct {
        const char *text;
        APIRET rc;
    } cases[] = {
        {"select username from qdtpatrons where userid = 1", LS_RC_QRY_PATRONS},
        {"SELECT A FROM QDTITEMS I, QDTPATRONS P WHERE 1 = 1", LS_RC_QRY_PATRONS},
        {"SELECT QDTPATRONS FROM QDTITEMS WHERE X = 'QDTPATRONS'", 0},
        {"SELECT A FROM QDTITEMS WHERE B IN (SELECT C FROM QDTPATRONS)", LS_RC_QRY_PATRONS},
        {"SELECT A FROM QDTITEMS GROUP BY A", 0},
    };
    for (const auto &k : cases)
        EXPECT_EQ(LLsCheckQueryTables(k.text, static_cast<uint32_t>(std::strlen(k.text))), k.rc) << k.text;
}

// ---- the static-query order through the pipeline --------------------------------

class StaticQueryPipeline : public QueryLibrary {};

// A plausible value for a parameter of the description: the library's own names.
Param Plausible(const STATICQUERY_FIELDINFO &f)
{
    // Clearing the low bit folds a nullable type onto its plain one, 497 to 496 for instance, so
    // each type needs only one case.
    switch (f.sSQLType & ~1) {
    case 500: return Sml(1);
    case 496: return Int(1);
    case 448: return Vch("doc1");
    default: break;
    }
    // What is left are CHAR columns, told apart by their length: 3 is a language, 26 a user name,
    // 8 a content class; any other length gets an item id.
    switch (f.sSQLLen) {
    case 3: return Chr("ENU");
    case 26: return Chr("KQZADMIN");
    case 8: return Chr("TIFF");
    default: return Chr(kDoc1);
    }
}

// Runs the table against itself: the parameters are built from each entry's input description, and
// the reply's column count is checked against its output description. A new entry is covered
// without a change here, as long as Plausible has values it accepts.
TEST_P(StaticQueryPipeline, EveryBuiltInQueryAnswers)
{
    for (uint16_t n = 1; n <= LS_QRY_LAST_STATIC; ++n) {
        QUERY_DESCRIBER *in = nullptr, *out = nullptr;
        QUERY_CURSOR *cursor = nullptr;
        // Numbers inside the range that have no entry, such as 33 and 34, are passed over.
        if (LLsGetStaticQuery(n, &in, &out, &cursor) != 0)
            continue;
        std::vector<Param> params;
        // An entry without parameters has no input describer.
        if (in) {
            uint16_t count = 0;
            const STATICQUERY_FIELDINFO *info = nullptr;
            in(&count, &info);
            for (uint16_t i = 0; i < count; ++i)
                params.push_back(Plausible(info[i]));
        }
        for (const char form : {'0', '1'}) {
            const Result r = Query(StaticQueryOrder(n, params, 3, form));
            // Query 10 asks the part's object server, and the library's part is kept by none.
            ASSERT_EQ(r.rc, n == 10 ? LS_RC_PART_FOREIGN : 0)
                << "query " << n << " form " << form << " secondary " << r.secondary;
            EXPECT_TRUE(r.consistent) << n;
            EXPECT_EQ(r.text, "STATIC QUERY " + std::to_string(n));
            uint16_t columns = 0;
            const STATICQUERY_FIELDINFO *info = nullptr;
            out(&columns, &info);
            EXPECT_EQ(r.columns.size(), columns) << n;
        }
    }
}

// The rows each entry selects from the fixture's library, by its parameters.
TEST_P(StaticQueryPipeline, EachEntrySelectsTheRowsItsParametersName)
{
    // The row counts depend on the contents of the fixture's library; adding items, links or
    // patrons there can change them. A query listed twice shows that the parameter decides, such
    // as 23 with one row for one document and two for the other.
    const struct {
        int32_t number;
        std::vector<Param> params;
        std::size_t rows;
    } cases[] = {
        {1, {Vch("doc1")}, 1},
        {16, {Chr("ENU"), Chr("ENU"), Sml(1), Sml(1), Sml(1), Sml(5)}, 5},
        {17, {Chr("")}, 0}, // its one suspension runs until 2099
        {21, {Chr(kDoc1)}, 1},
        {22, {Chr(kDoc1)}, 1},
        {23, {Chr(kDoc2)}, 1},
        {23, {Chr(kDoc1)}, 2},
        {25, {Chr(kDoc1)}, 1},
        {27, {Chr(kDoc1)}, 1},
        {35, {Chr(kDoc1)}, 2},
        {36, {Chr(kDoc2)}, 1},
        {37, {Chr("WI2")}, 1},
        {38, {Chr(kDoc1)}, 2},
        {39, {Chr(kDoc1), Chr("L1")}, 1},
        {40, {Chr(kDoc1)}, 1},
        {42, {Chr(kDoc2)}, 2},
        {45, {Chr("READER")}, 1},
        {47, {}, 2},
        {51, {Chr(kDoc2)}, 1},
        {53, {Chr(kDoc1), Sml(0)}, 1},
        {53, {Chr(kDoc1), Sml(1)}, 0},
        {54, {Vch("doc1")}, 1},
        {55, {Chr(kDoc2), Sml(1)}, 1},
        {57, {Chr("WF1")}, 4}, // the items of a work flow
        {59, {Vch("doc1")}, 1},
        {60, {Vch("doc1")}, 2},
        {62, {Vch("doc1")}, 1},
        {63, {Vch("doc1")}, 1},
        {67, {Chr("READER")}, 1},
        {69, {Chr("READER")}, 1},
        {73, {Chr("READER")}, 1},
        {75, {Vch("All Privileges")}, 1},
        {75, {Vch("doc2")}, 0}, // a document is no access list
        {77, {Int(kOpenAcl)}, 1},
        {80, {Chr(kDoc1)}, 2},
        {83, {Chr("READER"), Chr("READER")}, 1},
    };
    for (const auto &k : cases) {
        // The maximum of 100 is far above any count expected here, so the number of rows is the
        // query's own and not a cut-off.
        const Result r = Query(StaticQueryOrder(k.number, k.params, 100, '1'));
        EXPECT_EQ(r.rc, 0) << k.number;
        EXPECT_EQ(r.row.size(), k.rows) << "query " << k.number;
    }
}

// The listing that the release of expired suspensions walks names only the
// suspensions whose time has come, from the item id given on.
TEST_P(StaticQueryPipeline, TheSuspensionsListedForReleaseAreThoseWhoseTimeHasCome)
{
    // This suspension ended a day after it began, while the fixture's own runs until 2099. Only
    // this one may be listed, although the table now holds both.
    Exec("INSERT INTO QDTWIPSUSPITEMS (ITEMID, INDEXCLASSCODE, SUSPENSIONTYPE, RELEASETYPE, AWAITINGCLASSCODE, "
         "NEXTWBID, ENTEREDSUSPEND, EXPIRES) VALUES ('DOC1', 1, 1, 1, 0, 'WB1', '2026-01-01-00.00.00.000000', "
         "'2026-01-02-00.00.00.000000')");
    // The id given is the first one wanted, itself included: an empty id starts at the beginning,
    // DOC1 still finds its own row, and a later id finds none.
    const struct {
        const char *from;
        std::size_t rows;
    } cases[] = {{"", 1}, {kDoc1, 1}, {kDoc2, 0}};
    for (const auto &k : cases) {
        const Result r = Query(StaticQueryOrder(17, {Chr(k.from)}, 100, '1'));
        ASSERT_EQ(r.rc, 0) << k.from;
        ASSERT_EQ(r.row.size(), k.rows) << "from " << k.from;
        if (k.rows) {
            EXPECT_EQ(r.row[0].substr(0, 16), Padded(kDoc1, 16));
        }
    }
    // The count takes no starting id, so it has to match the listing that starts from the empty
    // one.
    int32_t n = -1;
    EXPECT_EQ(LdbSelectSuspItemCount(nullptr, &n), 0);
    EXPECT_EQ(n, 1) << "the count agrees with the listing";
}

// The names of attributes, classes and views are those of the language asked
// for; a language the library does not have names nothing.
TEST_P(StaticQueryPipeline, NamesComeInTheLanguageAskedFor)
{
    // Offsets are sums of text widths, 6 for each SMALLINT and 11 for each INTEGER. For query 2
    // that is 6 + 6 + 11 + 11 + 11 = 45, where the name's length word begins.
    const struct {
        int32_t number;
        bool limited;       // a third parameter follows the number
        std::size_t nameAt; // the name's length word in a text row
    } cases[] = {{2, false, 6 + 6 + 11 + 11 + 11}, {3, true, 24}, {4, true, 12}, {13, true, 6 * 5 + 11 * 3}};
    for (const auto &k : cases) {
        for (const std::string lang : {"ENU", "XXX"}) {
            std::vector<Param> params{Chr(lang), Sml(1)};
            if (k.limited)
                params.push_back(Sml(1));
            const Result r = Query(StaticQueryOrder(k.number, params, 5, '1'));
            ASSERT_EQ(r.rc, 0) << k.number;
            ASSERT_FALSE(r.row.empty()) << k.number;
            // The length word counts itself, so 2 stands for an empty name. The row itself must
            // still be there: an unknown language blanks the names but does not shorten the
            // listing.
            uint16_t length = 0;
            std::memcpy(&length, r.row[0].data() + k.nameAt, 2);
            if (lang == "ENU")
                EXPECT_GT(length, 2) << k.number;
            else
                EXPECT_EQ(length, 2) << k.number;
        }
    }
}

TEST_P(StaticQueryPipeline, NumbersOutsideTheTable)
{
    // These codes differ from the LS_RC_QRY_NO_QUERY that the table gives for 33, 84 and 256,
    // because the order is refused before the table is asked. 84 and 256 are reserved numbers; 0,
    // 33 and 1001 have no privilege mapping.
    const struct {
        int32_t number;
        int32_t rc;
    } cases[] = {{0, LS_RC_NO_PRIV_MAPPING},
                 {1001, LS_RC_NO_PRIV_MAPPING},
                 {84, LS_RC_STATIC_RESERVED},
                 {256, LS_RC_STATIC_RESERVED},
                 {33, LS_RC_NO_PRIV_MAPPING}};
    for (const auto &k : cases) {
        const Result r = Query(StaticQueryOrder(k.number, {}));
        EXPECT_EQ(r.rc, k.rc) << k.number;
        // A refused order still answers a query result: empty, and convertible.
        EXPECT_TRUE(r.consistent && r.columns.empty()) << k.number;
        // list_ still holds the reply of the Query just made. Converting it for a partner of the
        // other byte order walks its parts, so even a refusal must be laid out as a complete
        // result.
        EXPECT_EQ(LLsPackMultISOMsg(s, kqz::orderkit::SwappedPartner(), list_), 0u) << k.number;
    }
    // 257 is the user-query exit's sample: items by a name pattern.
    const Result r = Query(StaticQueryOrder(257, {Vch("doc%")}));
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.row.size(), 2u);
    EXPECT_EQ(r.row[0].substr(0, 16), Padded(kDoc1, 16));
}

TEST_P(StaticQueryPipeline, TheRowMaximumAndTheRowLimit)
{
    // Asking for zero rows is answered by a code and without columns. That differs from a query
    // that finds nothing, which still describes its columns.
    Result r = Query(StaticQueryOrder(46, {}, 0));
    EXPECT_EQ(r.rc, kNoRows);
    EXPECT_TRUE(r.consistent);
    EXPECT_TRUE(r.columns.empty());
    EXPECT_TRUE(r.row.empty());
    // The smaller of the session's limit and the order's maximum wins: 10 asked under a limit of 5
    // gives 5 rows, 2 asked under the same limit gives 2.
    s->control.lRowLimit = 5;
    r = Query(StaticQueryOrder(46, {}, 10));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.row.size(), 5u);
    EXPECT_EQ(r.rows, 5u);
    r = Query(StaticQueryOrder(46, {}, 2));
    EXPECT_EQ(r.row.size(), 2u);
}

TEST_P(StaticQueryPipeline, ParametersThatDoNotMatchTheQueryAreRefused)
{
    const struct {
        const char *what;
        int32_t number;
        std::vector<Param> params;
        // The zero-based place of the first parameter that does not match, delivered as the
        // secondary code. A missing parameter is reported at the place where it should have stood.
        int32_t index;
    } cases[] = {
        {"VARCHAR for CHAR", 21, {Vch(kDoc1)}, 0},
        {"17 characters for CHAR(16)", 21, {Chr(std::string(17, 'A'))}, 0},
        {"a second parameter of another type", 7, {Chr("OS1"), Chr("COLL")}, 1},
        {"a VARCHAR longer than its description", 7, {Chr("OS1"), Vch(std::string(45, 'c'))}, 1},
        {"a parameter missing", 21, {}, 0},
    };
    for (const auto &k : cases) {
        const Result r = Query(StaticQueryOrder(k.number, k.params));
        EXPECT_EQ(r.rc, LS_RC_QRY_PARAMETER) << k.what;
        EXPECT_EQ(r.secondary, k.index) << k.what;
        EXPECT_TRUE(r.consistent && r.columns.empty()) << k.what;
    }
}

TEST_P(StaticQueryPipeline, AnOrderLongerThanItsLimitIsRefused)
{
    const std::string order = StaticQueryOrder(21, {Chr(std::string(1070, 'A'))});
    // Makes sure the order really is over the limit. A 1070-character value would also break the
    // CHAR(16) rule, so receiving LS_RC_BAD_LENGTHS below shows that the length is tested before
    // the parameters.
    ASSERT_GT(order.size(), 1093u);
    const Result r = Query(order);
    EXPECT_EQ(r.rc, LS_RC_BAD_LENGTHS);
    EXPECT_TRUE(r.consistent && r.columns.empty());
    // Handler level: an order too short for its fixed fields.
    LS_REPLY_BUFFER list[LS_REPLY_BUFFER_ENTRIES] = {};
    std::vector<uint8_t> reply(LS_REPLY_RESERVE + 1000, 0);
    list[0] = {reply.data(), 1, 0};
    list[1] = {reply.data(), static_cast<uint32_t>(reply.size()), static_cast<uint32_t>(reply.size())};
    // The first 20 bytes of a good order: the header is intact, but the fixed fields are cut
    // short.
    const std::string shortOrder = StaticQueryOrder(21, {}).substr(0, 20);
    EXPECT_EQ(LLsProcessStatQueryOrder(s, shortOrder.data(), 20, 0, reply.data(), list, nullptr),
              static_cast<APIRET>(LS_RC_BAD_LENGTHS));
    // The handler has to leave a complete empty result even when it cannot read the order, since
    // the reply goes to the client either way.
    EXPECT_TRUE(ParseResult(std::string(reinterpret_cast<const char *>(reply.data()), reply.size())).consistent);
}

TEST_P(StaticQueryPipeline, MoreColumnsThanTheLimitGiveAnEmptyResult)
{
    // Query 21 has 14 columns. Privilege choice '1' appends one more, so the same order passes or
    // fails under a limit of 14 by that choice alone.
    s->control.sColumnLimit = 14;
    Result r = Query(StaticQueryOrder(21, {Chr(kDoc1)}, 10, '0', '1'));
    EXPECT_EQ(r.rc, LS_RC_QRY_DESCRIPTIONS) << "fourteen columns and the privileges column";
    EXPECT_TRUE(r.consistent && r.columns.empty() && r.row.empty());
    r = Query(StaticQueryOrder(21, {Chr(kDoc1)}, 10, '0', '0'));
    EXPECT_EQ(r.rc, 0);
    s->control.sColumnLimit = 13;
    r = Query(StaticQueryOrder(21, {Chr(kDoc1)}));
    EXPECT_EQ(r.rc, LS_RC_QRY_DESCRIPTIONS);
    // The handler itself answers the descriptions' own code.
    LS_REPLY_BUFFER list[LS_REPLY_BUFFER_ENTRIES] = {};
    std::vector<uint8_t> reply(LS_REPLY_RESERVE + 1000, 0);
    list[0] = {reply.data(), 1, 0};
    list[1] = {reply.data(), static_cast<uint32_t>(reply.size()), static_cast<uint32_t>(reply.size())};
    const std::string order = StaticQueryOrder(21, {Chr(kDoc1)});
    // The limit is still 13. The handler returns the precise cause, while the reply carries the
    // general LS_RC_QRY_DESCRIPTIONS; a client sees only the latter.
    EXPECT_EQ(
        LLsProcessStatQueryOrder(s, order.data(), static_cast<uint32_t>(order.size()), 0, reply.data(), list, nullptr),
        static_cast<APIRET>(LS_RC_QRY_TOO_WIDE));
    EXPECT_EQ(kqz::ls::reply::ReturnCode(reply.data()), static_cast<APIRET>(LS_RC_QRY_DESCRIPTIONS));
}

TEST_P(StaticQueryPipeline, APartRowInBothForms)
{
    Result r = Query(StaticQueryOrder(27, {Chr(kDoc1)}, 10, '1'));
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.row.size(), 1u);
    // ITEMID, REPTYPE, PARTNUM, PARTLEN (-5), VERSIONNUM (3).
    EXPECT_EQ(r.row[0].substr(0, 52), Padded(kDoc1, 16) + "TIFF    " + "          1" + "         -5" + "     3");
    r = Query(StaticQueryOrder(27, {Chr(kDoc1)}, 10, '0'));
    ASSERT_EQ(r.row.size(), 1u);
    // In binary form the numbers are packed without gaps: behind 16 + 8 characters come 4, 4 and 2
    // bytes, the 10 compared here. As text the same three took 11 + 11 + 6.
    EXPECT_EQ(r.row[0].substr(24, 10), Raw(int32_t{1}) + Raw(int32_t{-5}) + Raw(int16_t{3}));
    EXPECT_EQ(r.columns[2].type, 496);
    EXPECT_EQ(r.columns[2].width, 4);
}

TEST_P(StaticQueryPipeline, PrivilegeColumnsAreBitsAsCharacters)
{
    // A definition holding privilege 0 alone, which must appear as a '1' in the first of the 400
    // characters.
    ASSERT_EQ(InsertPrivDef(s, 21, {0}, "FIRSTONLY", "f"), 0);
    ASSERT_EQ(LdbCommit(), 0);
    Result r = Query(StaticQueryOrder(82, {}, 100, '1'));
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.columns[2].type, 452);
    ASSERT_EQ(r.columns[2].width, 400);
    // Without this flag the loop would pass even if the new definition were missing from the
    // listing.
    bool seen = false;
    for (const std::string &row : r.row)
        if (row.substr(6, 26) == Padded("FIRSTONLY", 26)) {
            seen = true;
            // The code takes 6 characters and the name 26, so the privileges begin at 32 and the
            // remaining 392 follow at 40.
            EXPECT_EQ(row.substr(32, 8), "10000000");
            EXPECT_EQ(row.substr(40, 392), std::string(392, '0'));
        }
    EXPECT_TRUE(seen);
    // The evaluated privileges: the administrator's own set on its item.
    r = Query(StaticQueryOrder(21, {Chr(kDoc1)}, 10, '1', '1'));
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.columns.size(), 15u);
    EXPECT_EQ(r.columns[14].name, LS_QRY_EVAL_PRIVS);
    EXPECT_EQ(r.columns[14].type, 452);
    ASSERT_EQ(r.row.size(), 1u);
    // The evaluated column is the last one, so it is found by counting 400 back from the end of
    // the row.
    EXPECT_EQ(r.row[0].substr(r.rowWidth - 400), Bits(s->patron.abPrivileges));
}

TEST_P(StaticQueryPipeline, RowsThePatronMayNotSeeNeverAppear)
{
    // The choice decides whether the evaluated privileges are delivered, not whether access is
    // checked: hidden rows stay out under each of the three, and only '1' adds a fifteenth column.
    for (const char choice : {'0', '1', '2'}) {
        Result r = Query(StaticQueryOrder(21, {Chr(kHidden)}, 10, '0', choice), reader_.get());
        EXPECT_EQ(r.rc, 0) << choice;
        EXPECT_TRUE(r.row.empty()) << choice;
        r = Query(StaticQueryOrder(21, {Chr(kDoc1)}, 10, '0', choice), reader_.get());
        EXPECT_EQ(r.row.size(), 1u) << choice;
        EXPECT_EQ(r.columns.size(), choice == '1' ? 15u : 14u);
        // A link is seen only when both its items are.
        r = Query(StaticQueryOrder(35, {Chr(kDoc1)}, 10, '0', choice), reader_.get());
        // The document has two links, as the administrator's query at the end shows. The reader
        // gets only the one whose other item it may see.
        ASSERT_EQ(r.row.size(), 1u) << choice;
        EXPECT_EQ(r.row[0].substr(16, 16), Padded(kDoc2, 16));
    }
    // The administrator sees both links.
    EXPECT_EQ(Query(StaticQueryOrder(35, {Chr(kDoc1)})).row.size(), 2u);
}

// Rows' item ids (the column at `at`), trimmed.
std::vector<std::string> Ids(const Result &r, std::size_t at = 0, std::size_t width = 16)
{
    std::vector<std::string> out;
    for (const std::string &row : r.row) {
        std::string v = row.substr(at, width);
        // For a value of blanks only, the search finds nothing and returns npos; adding 1 wraps to
        // 0, so the whole value is erased and an empty string results.
        v.erase(v.find_last_not_of(' ') + 1);
        out.push_back(v);
    }
    return out;
}

// The different SMALLINT keys at a byte offset of each row. It copies the two bytes as a number,
// so it works on results in binary form only.
std::set<int16_t> Keys(const Result &r, std::size_t at)
{
    std::set<int16_t> keys;
    for (const std::string &row : r.row) {
        int16_t v;
        std::memcpy(&v, row.data() + at, 2);
        keys.insert(v);
    }
    return keys;
}

TEST_P(StaticQueryPipeline, TheLimitedListingsCountTheirKeys)
{
    // The last two parameters are the first key wanted and how many keys to deliver. The limit
    // counts keys and not rows, since one key can have several rows; the row maximum of 500 is
    // there only to stay out of the way.
    Result r = Query(StaticQueryOrder(13, {Chr("ENU"), Sml(1), Sml(2)}, 500));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(Keys(r, 0), (std::set<int16_t>{1, 2}));
    r = Query(StaticQueryOrder(29, {Chr("ENU"), Sml(1), Sml(1)}, 500));
    EXPECT_EQ(Keys(r, 2), (std::set<int16_t>{1}));
    r = Query(StaticQueryOrder(14, {Chr("ENU"), Sml(1), Sml(1)}, 500));
    ASSERT_FALSE(r.row.empty());
    EXPECT_EQ(Keys(r, 0), (std::set<int16_t>{1}));
    r = Query(StaticQueryOrder(14, {Chr("ENU"), Sml(1), Sml(2)}, 500));
    EXPECT_EQ(Keys(r, 0), (std::set<int16_t>{1, 2}));
    // A start behind the last key gives an empty result and no wrap to the beginning.
    r = Query(StaticQueryOrder(14, {Chr("ENU"), Sml(999), Sml(1)}, 500));
    EXPECT_TRUE(r.row.empty());
}

TEST_P(StaticQueryPipeline, PatronRowsNeverCarryAPassword)
{
    const struct {
        int32_t number;
        std::vector<Param> params;
        std::size_t at; // the PASSWORD column in a text row
    } cases[] = {
        {72, {}, 26},
        {73, {Chr("READER")}, 26},
        {83, {Chr("A"), Chr("Z")}, 11 + 26},
    };
    for (const auto &k : cases) {
        const Result r = Query(StaticQueryOrder(k.number, k.params, 100, '1'));
        ASSERT_EQ(r.rc, 0) << k.number;
        // An empty result would let the check of each row pass without having tested a single
        // password.
        ASSERT_FALSE(r.row.empty()) << k.number;
        for (const std::string &row : r.row)
            EXPECT_EQ(row.substr(k.at, 8), std::string(8, ' ')) << k.number;
    }
}

// A patron row names the patron that owns the patron's new items, whoever
// defined the patron: a user of its own items, one whose items another user
// owns, and one whose owner has gone.
TEST_P(StaticQueryPipeline, PatronRowsNameTheDefaultItemOwnerNotTheManager)
{
    int32_t admin = 0, reader = 0;
    ASSERT_EQ(LdbSelectPatronsUserID(s, "KQZADMIN", &admin), 0);
    ASSERT_EQ(LdbSelectPatronsUserID(s, "READER", &reader), 0);
    // The owner is the patron itself, then another existing patron, then an id that belongs to
    // nobody, which must leave the name empty but keep the row.
    const struct {
        const char *name;
        int32_t id, owner;
        const char *listed;
    } cases[] = {
        {"SELFOWNED", 81, 81, "SELFOWNED"},
        {"READEROWNED", 82, reader, "READER"},
        {"ORPHANED", 83, 999, ""},
    };
    // The administrator defines all three, and none of them expects KQZADMIN as owner. A listing
    // that confused the two ids would therefore fail in every case.
    for (const auto &c : cases)
        ASSERT_EQ(LdbInsertPatrons(s, c.id, c.name, Enciphered("pw").c_str(), admin, kReaderSet, 0, c.owner, 0, 0, 1, 1,
                                   0, "9999-12-31"),
                  0)
            << c.name;
    ASSERT_EQ(LdbCommit(), 0);
    // USERNAME, PASSWORD, PRIVNAME and ACLITEMID come before the owner's name.
    constexpr std::size_t kOwnerAt = 26 + 8 + 26 + 16;
    const Result all = Query(StaticQueryOrder(72, {}, 100, '1'));
    ASSERT_EQ(all.rc, 0);
    // Both lists keep the order of the rows, so the place found in names also picks the owner.
    const std::vector<std::string> names = Ids(all, 0, 26), owners = Ids(all, kOwnerAt, 26);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto at = std::find(names.begin(), names.end(), c.name);
        ASSERT_NE(at, names.end());
        EXPECT_EQ(owners[static_cast<std::size_t>(at - names.begin())], c.listed);
        const Result one = Query(StaticQueryOrder(73, {Chr(c.name)}, 100, '1'));
        ASSERT_EQ(one.rc, 0);
        EXPECT_EQ(Ids(one, kOwnerAt, 26), std::vector<std::string>{c.listed});
    }
}

// The access lists are the items of the access-list type that are their own
// list: the built-in two and a new one. The top folder is of that type but
// under another item's list; a work basket is its own list but of another
// type; documents are neither.
TEST_P(StaticQueryPipeline, OnlyAccessListsAreListedAsAccessLists)
{
    constexpr int32_t kNewList = 61, kBasketList = 62;
    constexpr int16_t kBasketType = 4;
    // Differs from the basket below in its item type only as far as the listing is concerned: both
    // are their own list, so the type is what must keep the basket out.
    ASSERT_EQ(LdbInsertNewACLCode(s, kNewList, "NEWACLITEM000001"), 0);
    ASSERT_EQ(LdbInsertItems(s, "NEWACLITEM000001", "Top Folder", LS_ACCESS_LIST_SEMTYPE, 1, 0, kNewList, 0, 0, nullptr,
                             nullptr, "2026-01-01-00.00.00.000000", 0, 0x12, "Clerks"),
              0);
    ASSERT_EQ(LdbInsertDescriptions(s, "NEWACLITEM000001", 1, "the clerks' list"), 0);
    ASSERT_EQ(LdbInsertNewACLCode(s, kBasketList, "BASKETITEM000001"), 0);
    ASSERT_EQ(LdbInsertItems(s, "BASKETITEM000001", "Top Folder", kBasketType, 1, 0, kBasketList, 0, 2, nullptr,
                             nullptr, "2026-01-01-00.00.00.000000", 0, 0x12, "KQZ$WBBASKETITEM000001"),
              0);
    ASSERT_EQ(LdbCommit(), 0);
    // A text row: ITEMNAME and ITEMDESCR as a length word and their full
    // slots, then ACCESSLISTCODE.
    const auto name = [](const std::string &row) {
        uint16_t n = 0;
        std::memcpy(&n, row.data(), 2);
        // The length word includes its own two bytes. The test for less than 2 keeps the
        // subtraction from wrapping to a huge length.
        return row.substr(2, n >= 2 ? n - 2u : 0u);
    };
    // Varying columns fill their whole slot whatever their length, so the code always begins at 2
    // + 50 + 2 + 3900 = 3954.
    constexpr std::size_t kCodeAt = 2 + 50 + 2 + 3900;
    const Result all = Query(StaticQueryOrder(74, {}, 100, '1'));
    ASSERT_EQ(all.rc, 0);
    std::set<std::string> names;
    std::set<std::string> codes;
    for (const std::string &row : all.row) {
        names.insert(name(row));
        codes.insert(row.substr(kCodeAt, 11));
    }
    EXPECT_EQ(names, (std::set<std::string>{"All Privileges", "Clerks", "No Privileges"}));
    EXPECT_EQ(codes, (std::set<std::string>{"          1", "          2", "         61"}));
    const struct {
        const char *name;
        std::size_t rows;
    } byName[] = {
        {"Clerks", 1},
        {"Top Folder System Created", 0},
        {"KQZ$WBBASKETITEM000001", 0},
        {"doc1", 0},
    };
    for (const auto &c : byName) {
        const Result one = Query(StaticQueryOrder(75, {Vch(c.name)}, 100, '1'));
        ASSERT_EQ(one.rc, 0) << c.name;
        EXPECT_EQ(one.row.size(), c.rows) << c.name;
    }
}

// The work block is one allocation sized in 32 bits: the largest column limit
// the control row admits is served whole.
TEST_P(StaticQueryPipeline, TheLargestColumnLimitIsServed)
{
    s->control.sColumnLimit = LS_CONTROL_MAX_COLUMNS;
    const Result r = Query(StaticQueryOrder(21, {Chr(kDoc1)}, 10, '1', '1'));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.row.size(), 1u);
}

TEST_P(StaticQueryPipeline, TheIndexColumnsOfAClassTable)
{
    std::vector<int16_t> attrs;
    {
        kqz::sql::Query q(kqz::sql::StatementText(
            "SELECT ATTRIBUTEID FROM QDTCLASSATTRS WHERE CLASSID = 4 ORDER BY SEQUENCENUM, ATTRIBUTEID"));
        ASSERT_EQ(q.Open(), 0);
        int16_t a = 0;
        // Stops after two attributes, in the class's own order; the test needs just enough for an
        // index of two columns.
        while (attrs.size() < 2 && q.Fetch() == 0 && q.GetSmall(0, a) == 0)
            attrs.push_back(a);
        q.Close();
    }
    ASSERT_EQ(attrs.size(), 2u);
    char first[16], second[16];
    // Index columns are named after the attributes' ids, so the names have to be derived and
    // cannot be written into the statements.
    LLsDeriveAttrColumnName(attrs[0], first);
    LLsDeriveAttrColumnName(attrs[1], second);
    // One ascending and one descending column in a unique index, so that both flags have a row
    // where they are set and one where they are not.
    ASSERT_EQ(
        LdbExecuteImmediate(
            (std::string("CREATE UNIQUE INDEX QIXA ON AVT00004 (") + first + " ASC, " + second + " DESC)").c_str()),
        0);
    ASSERT_EQ(LdbExecuteImmediate((std::string("CREATE INDEX QIXB ON AVT00004 (") + first + ")").c_str()), 0);
    // A library whose searches ignore case gives an index a companion over the
    // upper-cased values; it is the index's own, never listed as another one.
    int16_t character = 0;
    {
        kqz::sql::Query q(kqz::sql::StatementText(
            "SELECT c.ATTRIBUTEID FROM QDTCLASSATTRS c JOIN QDTATTRDEFS d ON d.ATTRIBUTEID = c.ATTRIBUTEID "
            "WHERE c.CLASSID = 4 AND d.SQLTYPE IN (?, ?, ?, ?) ORDER BY c.ATTRIBUTEID"));
        // The character types, each also as the nullable type one above it.
        constexpr int32_t kVarchar = 448, kChar = 452, kNullable = 1;
        int k = 1;
        for (const int32_t type : {kVarchar, kVarchar + kNullable, kChar, kChar + kNullable})
            q.BindInt(k++, type);
        ASSERT_EQ(q.Open(), 0);
        ASSERT_EQ(q.Fetch(), 0) << "the class has no character attribute";
        ASSERT_EQ(q.GetSmall(0, character), 0);
        q.Close();
    }
    char named[16];
    LLsDeriveAttrColumnName(character, named);
    // Its second column is a plain one, which a listing would read as the index's.
    const std::string companion =
        kqz::ls::index::UpperCreateText("QIXB", "AVT00004", {{named, false, true}, {first, false, false}});
    ASSERT_FALSE(companion.empty());
    ASSERT_EQ(LdbExecuteImmediate(companion.c_str()), 0);
    ASSERT_EQ(LdbCommit(), 0);
    const Result r = Query(StaticQueryOrder(11, {Sml(4)}, 100, '1'));
    ASSERT_EQ(r.rc, 0);
    // ATTRIBUTEID, ATTRFLAGS (descending), INDEXFLAGS (unique), INDEXNAME; the
    // table's own key is no attribute's and is left out.
    auto row = [](int16_t attr, int desc, int unique, const std::string &name) {
        char head[20];
        std::snprintf(head, sizeof head, "%6d%6d%6d", attr, desc, unique);
        return std::string(head) + std::string(1, static_cast<char>(name.size() + 2)) + std::string(1, '\0') +
               Padded(name, 18);
    };
    // Two columns of QIXA and one of QIXB make three rows. The companion would add a row under
    // another name if it were not recognised.
    EXPECT_EQ(r.row, (std::vector<std::string>{row(attrs[0], 0, 1, "QIXA"), row(attrs[1], 1, 1, "QIXA"),
                                               row(attrs[0], 0, 0, "QIXB")}));
}

TEST_P(StaticQueryPipeline, ControlRowsByCurrentOrEveryOne)
{
    ASSERT_NE(std::string(s->control.szConfigId), "");
    int32_t all = 0;
    {
        kqz::sql::Query q(kqz::sql::StatementText("SELECT COUNT(*) FROM QDTCNTL"));
        ASSERT_EQ(q.SelectOne(), 0);
        ASSERT_EQ(q.GetInt(0, all), 0);
    }
    // With CURRENT as the first parameter the second one is not needed; the row must be that of
    // the configuration the session runs under.
    Result r = Query(StaticQueryOrder(18, {Chr("CURRENT"), Chr("")}));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(Ids(r), std::vector<std::string>{s->control.szConfigId});
    // The words @MIN and @MAX stand for the open ends of a range and are accepted in either case.
    // Together they must reach each row the table was just counted to have.
    for (const char *low : {"@MIN", "@min"}) {
        r = Query(StaticQueryOrder(18, {Chr(low), Chr("@MAX")}));
        EXPECT_EQ(r.row.size(), static_cast<std::size_t>(all)) << low;
    }
}

TEST_P(StaticQueryPipeline, AnyPatronGroupOrItemAmongTheWorkslips)
{
    // The first six values after the number are pairs for patron, group and time, and the last
    // pair is for the item. @MIN in the first place of a pair leaves that criterion open, while a
    // name with an empty second value means that one alone.
    const Param from = Chr("2026-02-01-00.00.00.000000"), to = Chr("2026-02-03-00.00.00.000000");
    Result r =
        Query(StaticQueryOrder(19, {Chr("@MIN"), Chr(""), Chr("@Min"), Chr(""), from, to, Chr("@MIN"), Chr("")}));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(Ids(r), (std::vector<std::string>{kDoc1, kDoc2}));
    r = Query(StaticQueryOrder(19, {Chr("READER"), Chr(""), Chr("@MIN"), Chr(""), from, to, Chr("@MIN"), Chr("")}));
    EXPECT_EQ(Ids(r), (std::vector<std::string>{kDoc2}));
    // The reader's own check-out of an item it may not see is not listed to it.
    r = Query(StaticQueryOrder(19, {Chr("READER"), Chr(""), Chr("@MIN"), Chr(""), from,
                                    Chr("2026-12-31-00.00.00.000000"), Chr("@MIN"), Chr("")}),
              reader_.get());
    EXPECT_EQ(Ids(r), (std::vector<std::string>{kDoc2}));
}

TEST_P(StaticQueryPipeline, EventsOfEveryItemInTheRanges)
{
    const Param from = Chr("2026-01-01-00.00.00.000000"), to = Chr("2026-12-31-00.00.00.000000");
    Result r = Query(StaticQueryOrder(20, {Sml(10), Sml(10), Chr("@MIN"), Chr("@MAX"), from, to}));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(Ids(r, 58), (std::vector<std::string>{kDoc1, kDoc2}));
    // The first two numbers are the range of event codes and the next two values the range of
    // items, ends included. Widening the codes from 10 to 20 brings a second event for the same
    // document.
    r = Query(StaticQueryOrder(20, {Sml(10), Sml(20), Chr(kDoc2), Chr("@max"), from, to}));
    EXPECT_EQ(r.row.size(), 2u);
    r = Query(StaticQueryOrder(20, {Sml(10), Sml(20), Chr("@MIN"), Chr(kDoc1), from, to}));
    EXPECT_EQ(Ids(r, 58), (std::vector<std::string>{kDoc1}));
}

TEST_P(StaticQueryPipeline, ActiveUsersOnePerWorkstationButThePublicPatron)
{
    // Each copy becomes a session of its own once it logs on, so the same patron can be active at
    // two workstations.
    LS_SESSION_DATA again = *two, pub = *two;
    ASSERT_EQ(Order(&again, Connect("READER", "reader", "W8")), 0u);
    ASSERT_EQ(Order(&pub, Connect(LS_PUBLIC_PATRON, kPublicPw, "W9")), 0u);
    const Result r = Query(StaticQueryOrder(31, {}));
    ASSERT_EQ(r.rc, 0);
    std::vector<std::string> patrons = Ids(r, 0, 27);
    // The name is stored in 27 bytes with a terminator, and Ids trims blanks only. Assigning from
    // the C string drops the zero bytes, which would otherwise make each comparison fail.
    for (std::string &p : patrons)
        p = p.c_str();
    EXPECT_EQ(std::count(patrons.begin(), patrons.end(), "READER"), 2);
    EXPECT_EQ(std::count(patrons.begin(), patrons.end(), "KQZADMIN"), 1);
    EXPECT_EQ(std::count(patrons.begin(), patrons.end(), LS_PUBLIC_PATRON), 0);
    // Each workstation's logons: the administrator's second session on W1 counts there.
    LS_SESSION_DATA second = *two;
    // The same patron at the same workstation adds no row; it raises the logon count of the
    // existing one from 1 to 2.
    ASSERT_EQ(Order(&second, Connect("KQZADMIN", kAdminPw, "W1")), 0u);
    const Result again2 = Query(StaticQueryOrder(31, {}));
    for (const std::string &row : again2.row) {
        int16_t logons = 0;
        // The result is in binary form, so the count is a two-byte number at byte 45 of the row.
        std::memcpy(&logons, row.data() + 45, 2);
        EXPECT_EQ(logons, std::string(row.c_str()) == "KQZADMIN" ? 2 : 1) << row.c_str();
    }
}

TEST_P(StaticQueryPipeline, AWorkBasketChecksItsFreeItemsOut)
{
    char now[27] = {};
    LLsCurTimeStamp(now);
    // The times go through the library's own conversions, so an hour either side of now is in the
    // same clock and notation the check-outs are compared by.
    const int32_t t = CmnTimestampToTime(now);
    char past[27] = {}, future[27] = {};
    CmnTimeToTimestamp(t - 3600, past);
    CmnTimeToTimestamp(t + 3600, future);
    // WI1 held by another patron whose check-out ran out, WI2 by another still,
    // WI3 by the administrator itself, WI4 by nobody.
    ASSERT_EQ(LdbInsertCheckedout(s, '0', "WI1", "READER", "G", past), 0);
    ASSERT_EQ(LdbInsertCheckedout(s, '0', "WI2", "READER", "G", future), 0);
    ASSERT_EQ(LdbInsertCheckedout(s, '0', "WI3", "KQZADMIN", "G", future), 0);
    ASSERT_EQ(LdbCommit(), 0);
    // Asks the table directly who holds an item, apart from the query under test. Both fields are
    // 26 characters without a terminator, hence the explicit lengths; "none" means there is no
    // check-out.
    auto holder = [](const char *id, std::string *expires = nullptr) {
        char user[26], until[26];
        if (LdbSelectCheckedout2(nullptr, id, user, until) != 0)
            return std::string("none");
        if (expires)
            *expires = std::string(until, 26);
        std::string u(user, 26);
        return u.erase(u.find_last_not_of(' ') + 1);
    };
    // The second parameter asks for the check-out. WI2 is left out because another patron's
    // check-out still runs; WI1 is taken over because its has ended.
    const Result r = Query(StaticQueryOrder(32, {Chr(kBasket), Sml(1)}));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(Ids(r, 16), (std::vector<std::string>{"WI1", "WI3", "WI4"}));
    std::string until;
    EXPECT_EQ(holder("WI1", &until), "KQZADMIN");
    // A new check-out runs for about 100 hours. The division drops the remainder, so a second more
    // or less between the two clock readings gives 99 or 100.
    const int32_t hours = (CmnTimestampToTime(until.c_str()) - t) / 3600;
    EXPECT_GE(hours, 99);
    EXPECT_LE(hours, 100);
    EXPECT_EQ(holder("WI2"), "READER");
    EXPECT_EQ(holder("WI3", &until), "KQZADMIN");
    EXPECT_EQ(until, std::string(future, 26)) << "the caller's own check-out is kept as it was";
    EXPECT_EQ(holder("WI4"), "KQZADMIN");
    // Without CHECKOUT nothing changes hands, and held items stay skipped.
    EXPECT_EQ(Ids(Query(StaticQueryOrder(32, {Chr(kBasket), Sml(0)})), 16),
              (std::vector<std::string>{"WI1", "WI3", "WI4"}));
}

TEST_P(StaticQueryPipeline, ACountEntryDeliversItsCountAsOftenAsAsked)
{
    // A count is one value, yet its entry delivers it anew for each row asked for, so only the
    // maximum of 5 ends the result. A client that wants the number once has to ask for one row.
    const Result r = Query(StaticQueryOrder(44, {}, 5, '1'));
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.row.size(), 5u);
    for (const std::string &row : r.row)
        EXPECT_EQ(row, "          4");
    EXPECT_EQ(Query(StaticQueryOrder(49, {Chr("NOBASKET")}, 2, '1')).row, (std::vector<std::string>(2, "          0")));
}

// When the reply buffers run out mid-result, the rows that fitted stay and
// the last buffer ends at its used length, the closing value included.
TEST_P(StaticQueryPipeline, TheHandlerKeepsTheRowsThatFittedWhenRepliesRunOut)
{
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(LdbInsertDescriptions(s, kDoc2, static_cast<int16_t>(10 + i), std::string(3800, 'x').c_str()), 0);
    ASSERT_EQ(LdbCommit(), 0);
    // The last entry of the list holds a buffer with room for a few rows only.
    std::vector<uint8_t> small(LS_REPLY_RESERVE + 12000, 0), spare(64, 0);
    LS_REPLY_BUFFER list[LS_REPLY_BUFFER_ENTRIES] = {};
    // The entries before the last are marked full, with no room left, so the writer cannot move on
    // to a further buffer once the small one is used up.
    for (uint32_t i = 1; i < 49; ++i)
        list[i] = {spare.data(), 0, 0};
    list[0] = {spare.data(), 49, 0};
    list[49] = {small.data(), static_cast<uint32_t>(small.size()), static_cast<uint32_t>(small.size())};
    const std::string order = StaticQueryOrder(25, {Chr(kDoc2)}, 100, '1');
    void *end = nullptr;
    const APIRET rc =
        LLsProcessStatQueryOrder(s, order.data(), static_cast<uint32_t>(order.size()), 0, small.data(), list, &end);
    EXPECT_EQ(rc, static_cast<APIRET>(LS_RC_REPLY_OVERFLOW));
    // The handler has cut cbSize down from the buffer's capacity to the length used, so this is
    // the reply alone without the unused rest.
    const Result r = ParseResult(std::string(reinterpret_cast<const char *>(small.data()), list[49].cbSize));
    EXPECT_EQ(r.rc, LS_RC_REPLY_OVERFLOW);
    EXPECT_TRUE(r.consistent);
    EXPECT_GT(r.row.size(), 0u);
    EXPECT_LT(r.row.size(), 12u);
    EXPECT_EQ(list[49].cbLeft, 0u);
    // The end pointer the handler gives back and the size it leaves in the list must name the same
    // place, since later steps may go by either.
    EXPECT_EQ(list[49].cbSize, static_cast<uint32_t>(static_cast<uint8_t *>(end) - small.data()));
}

// Through the pipeline: the request's last reply buffer ends with the rows
// that fitted and the closing value, and the result still converts.
TEST_P(StaticQueryPipeline, AResultLongerThanEveryReplyBufferEndsWithTheRowsThatFitted)
{
    kqz::sql::Query add(kqz::sql::StatementText(
        "INSERT INTO QDTDESCRIPTIONS (ITEMID, SEQNUM, CHANGED, ITEMDESCR) VALUES (?, ?, CURRENT TIMESTAMP, ?)"));
    const std::string text(3800, 'z');
    // 800 rows of 3800 characters are over three million bytes, more than the request's reply
    // buffers hold together.
    for (int i = 0; i < 800; ++i) {
        add.BindChar(1, kDoc2, 16);
        add.BindInt(2, 10 + i);
        add.BindVarchar(3, text);
        ASSERT_EQ(add.Execute(), 0) << i;
    }
    ASSERT_EQ(LdbCommit(), 0);
    // Raised out of the way, as is the order's maximum of 1000, so that the buffers are what ends
    // the result.
    s->control.lRowLimit = 100000;
    const Result r = Query(StaticQueryOrder(25, {Chr(kDoc2)}, 1000, '0'));
    EXPECT_EQ(r.rc, LS_RC_REPLY_OVERFLOW);
    EXPECT_EQ(list_[0].cbSize, 49u);
    EXPECT_TRUE(r.consistent);
    EXPECT_GT(r.row.size(), 100u);
    EXPECT_LT(r.row.size(), 800u);
    // The row count in the reply must be that of the rows really there, not of those fetched; the
    // last fetched row found no room.
    EXPECT_EQ(r.rows, r.row.size());
    EXPECT_EQ(list_[49].cbLeft, 0u);
    EXPECT_EQ(LLsPackMultISOMsg(s, kqz::orderkit::SwappedPartner(), list_), 0u);
}

// A long result goes on across reply buffers and reads back whole.
TEST_P(StaticQueryPipeline, ALongResultGoesOnInFurtherBuffers)
{
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(LdbInsertDescriptions(s, kDoc2, static_cast<int16_t>(10 + i), std::string(3800, 'y').c_str()), 0);
    ASSERT_EQ(LdbCommit(), 0);
    const Result r = Query(StaticQueryOrder(25, {Chr(kDoc2)}, 100, '0'));
    ASSERT_EQ(r.rc, 0);
    // Proves that the result did spread over more than one buffer; otherwise the checks below
    // would say nothing about rows that continue in the next one.
    EXPECT_GT(list_[0].cbSize, 1u);
    EXPECT_TRUE(r.consistent);
    ASSERT_EQ(r.row.size(), 40u);
    // The last row, in binary form: item id 16, sequence number 2 and timestamp 26 put the
    // description at 44. Its length word is 0x0EDA = 3802, the 3800 characters and its own two
    // bytes.
    EXPECT_EQ(r.row[39].substr(44, 6), std::string("\xDA\x0E", 2) + "yyyy");
    // The partner's form is made of it buffer by buffer, rows going on across them.
    EXPECT_EQ(LLsPackMultISOMsg(s, kqz::orderkit::SwappedPartner(), list_), 0u);
}

// The pipeline tests are parameterised, so it is this line that makes them run, once for each
// database backend.
INSTANTIATE_TEST_SUITE_P(Backends, StaticQueryPipeline, KQZ_DB_BACKENDS, BackendName);

} // namespace
