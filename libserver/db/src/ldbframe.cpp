/*
 * The frame functions of the database access library: start and stop using a
 * database, units of work, the communication area, immediate statements and the
 * one dynamic cursor.
 */
#include "kqzldb.h"
#include "ldbexec.h"

#include "kqz/bytes.h"
#include "kqz/sql.h"
#include "ldbreader.h"
#include "memtables.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// The communication area in the database's standard layout, native byte order (it
// stays inside the calling process).
void EncodeSqlca(const kqz::sql::Sqlca &ca, uint8_t *out)
{
    // The caller's buffer must hold LDB_SQLCA_SIZE bytes. Clearing it first leaves zeros behind a
    // short message and in the fields not set below.
    std::memset(out, 0, LDB_SQLCA_SIZE);
    std::memcpy(out, "SQLCA   ", 8);
    using namespace kqz::bytes;
    Put32(out + 8, LDB_SQLCA_SIZE);
    Put32(out + LDB_SQLCA_SQLCODE, static_cast<uint32_t>(ca.sqlcode));
    // A message longer than 70 bytes is cut, and the length field tells how much was kept.
    std::size_t n = std::min<std::size_t>(ca.message.size(), 70);
    Put16(out + LDB_SQLCA_SQLERRML, static_cast<uint16_t>(n));
    std::memcpy(out + LDB_SQLCA_SQLERRMC, ca.message.data(), n);
    std::memcpy(out + LDB_SQLCA_SQLERRP,
                kqz::sql::CurrentBackend() == kqz::sql::Backend::kSQLite ? "KQZSQLT " : "KQZPGSQL", 8);
    Put32(out + LDB_SQLCA_SQLERRD, static_cast<uint32_t>(ca.native));
    // SQLERRD is an array of four-byte numbers, so 8 bytes on is its third entry, the row count.
    Put32(out + LDB_SQLCA_SQLERRD + 8, static_cast<uint32_t>(ca.rows));
    std::memset(out + LDB_SQLCA_SQLWARN, ' ', 11);
    std::memcpy(out + LDB_SQLCA_SQLSTATE, ca.state, 5);
}

static_assert(offsetof(LDB_SQLDA, sqlvar) == LDB_SQLDA_HEAD_SIZE, "descriptor head is 16 bytes");

// One column of the current row into the caller's entry.
int32_t FetchColumn(kqz::sql::Query &q, int col, const LDB_SQLVAR &v)
{
    // The low bit of sqltype says that the column may be NULL, and then an indicator address is
    // required. For an even type sqlind is ignored, and a NULL ends in an error instead.
    int16_t *ind = (v.sqltype & 1) ? v.sqlind : nullptr;
    if (!v.sqldata || ((v.sqltype & 1) && !ind) || v.sqllen < 0)
        return kqz::sql::kSystemError;
    int16_t len = v.sqllen;
    switch (v.sqltype & ~1) {
    case kqz::sql::kTypeChar:
    case kqz::sql::kTypeTimestamp:
    case kqz::sql::kTypeDate:
    case kqz::sql::kTypeTime: return q.GetChar(col, static_cast<char *>(v.sqldata), static_cast<std::size_t>(len), ind);
    case kqz::sql::kTypeVarchar: {
        // Bytes, not text: a FOR BIT DATA column may hold zero bytes.
        auto *out = static_cast<uint8_t *>(v.sqldata);
        std::size_t n = 0;
        int16_t indicator = 0;
        // The data goes behind a two-byte length in native order, so the caller's area needs
        // sqllen + 2 bytes. For a NULL the indicator is set and the length stays as it was.
        int32_t rc = q.GetBlob(col, out + 2, static_cast<std::size_t>(len), n, ind ? &indicator : nullptr);
        if (rc != kqz::sql::kOk)
            return rc;
        if (ind)
            *ind = indicator;
        if (indicator < 0)
            return kqz::sql::kOk;
        int16_t n16 = static_cast<int16_t>(n);
        std::memcpy(out, &n16, 2);
        return kqz::sql::kOk;
    }
    case kqz::sql::kTypeDecimal:
        // For a decimal, sqllen is two numbers: the precision in the low byte and the scale in the
        // high one. 0x0205 means 5 digits, 2 of them after the point.
        return q.GetDecimal(col, static_cast<uint8_t *>(v.sqldata), len & 0xFF, (len >> 8) & 0xFF, ind);
    case kqz::sql::kTypeSmallint: {
        int16_t value = 0;
        int32_t rc = q.GetSmall(col, value, ind);
        // Copied bytewise, since sqldata need not be aligned; a NULL leaves the caller's value as
        // it was.
        if (rc == kqz::sql::kOk && !(ind && *ind < 0))
            std::memcpy(v.sqldata, &value, 2);
        return rc;
    }
    case kqz::sql::kTypeInteger: {
        int32_t value = 0;
        int32_t rc = q.GetInt(col, value, ind);
        if (rc == kqz::sql::kOk && !(ind && *ind < 0))
            std::memcpy(v.sqldata, &value, 4);
        return rc;
    }
    default: return kqz::sql::kSystemError;
    }
}

} // namespace

extern "C" {

// Either case of the mode letter is taken and passed on in upper case; another letter or a null
// name is refused before StartUsing is called.
int32_t LdbStartUsingDatabase(const char *pszDatabase, char chUseMode)
{
    if (!pszDatabase || (chUseMode != 'S' && chUseMode != 'X' && chUseMode != 's' && chUseMode != 'x'))
        return kqz::sql::kSystemError;
    return kqz::sql::StartUsing(pszDatabase, kqz::sql::kDefaultLockTimeoutMs,
                                chUseMode == 'X' || chUseMode == 'x' ? 'X' : 'S');
}

// The end of a unit of work also ends what it did to the in-memory tables (memtables.h).
int32_t LdbStopUsingDatabase(void)
{
    // Asked before StopUsing, which ends the unit. If a unit was open and the stop fails, the
    // tables are told false, as after a rollback; with no unit open they are told true whatever
    // the stop returned.
    bool open = kqz::sql::InUnitOfWork();
    int32_t rc = kqz::sql::StopUsing();
    kqz::lli::EndUnitOfWork(!open || rc == kqz::sql::kOk);
    return rc;
}

int32_t LdbCommit(void)
{
    int32_t rc = kqz::sql::Commit();
    kqz::lli::EndUnitOfWork(rc == kqz::sql::kOk);
    return rc;
}

int32_t LdbRollback(void)
{
    int32_t rc = kqz::sql::Rollback();
    // False even when the rollback itself failed: the unit's changes never count as committed
    // here.
    kqz::lli::EndUnitOfWork(false);
    return rc;
}

void LdbQuerySqlca(void *pSqlca)
{
    if (pSqlca)
        EncodeSqlca(kqz::sql::LastSqlca(), static_cast<uint8_t *>(pSqlca));
}

int32_t LdbExecuteImmediate(const char *pszStatement)
{
    if (!pszStatement)
        return kqz::sql::kSystemError;
    return kqz::sql::ExecuteImmediate(pszStatement);
}

} // extern "C"

namespace {

// Describes a prepared dynamic statement's columns into pSqlda.
int32_t DescribeInto(const std::vector<kqz::sql::ColumnDescription> &cols, int16_t sNumEntries, LDB_SQLDA *pSqlda)
{
    int32_t rc = kqz::sql::kOk;
    // A negative count is treated as 0, which fills the head alone.
    int16_t entries = std::max<int16_t>(sNumEntries, 0);
    std::memcpy(pSqlda->sqldaid, "SQLDA   ", 8);
    pSqlda->sqldabc = LDB_SQLDA_SIZE(entries);
    pSqlda->sqln = entries;
    // The full column count, even when the entries do not suffice: 5 columns with room for 3 give
    // sqln 3 and sqld 5, which tells the caller that it needs a larger area.
    pSqlda->sqld = static_cast<int16_t>(cols.size());
    for (std::size_t i = 0; i < cols.size() && i < static_cast<std::size_t>(entries); ++i) {
        LDB_SQLVAR &v = pSqlda->sqlvar[i];
        v.sqltype = cols[i].type;
        v.sqllen = cols[i].length;
        // The caller must put in its own addresses before fetching; FetchColumn refuses an entry
        // without sqldata.
        v.sqldata = nullptr;
        v.sqlind = nullptr;
        // A longer name is cut and a shorter one padded with blanks; length counts the bytes kept.
        std::size_t n = std::min(cols[i].name.size(), sizeof v.sqlname.data);
        v.sqlname.length = static_cast<int16_t>(n);
        std::memset(v.sqlname.data, ' ', sizeof v.sqlname.data);
        std::memcpy(v.sqlname.data, cols[i].name.data(), n);
    }
    return rc;
}

} // namespace

extern "C" {

int32_t LdbCreateDynamicCursor(const char *pszStatement, int16_t sNumEntries, LDB_SQLDA *pSqlda)
{
    if (!pszStatement || !pSqlda)
        return kqz::sql::kSystemError;
    std::vector<kqz::sql::ColumnDescription> cols;
    const int32_t rc = kqz::sql::PrepareDynamic(pszStatement, cols);
    return rc != kqz::sql::kOk ? rc : DescribeInto(cols, sNumEntries, pSqlda);
}

// The same steps as LdbCreateDynamicCursor, but prepared under the catalogue read rules. In both,
// pSqlda is left untouched when preparing fails.
int32_t LdbCreateReadOnlyCursor(const char *pszStatement, int16_t sNumEntries, LDB_SQLDA *pSqlda)
{
    if (!pszStatement || !pSqlda)
        return kqz::sql::kSystemError;
    std::vector<kqz::sql::ColumnDescription> cols;
    const int32_t rc = kqz::sql::PrepareReadOnly(pszStatement, kqz::ldb::CatalogueReadRules(), cols);
    return rc != kqz::sql::kOk ? rc : DescribeInto(cols, sNumEntries, pSqlda);
}

// Action 1 opens, 2 fetches, and any other value closes and returns success, where ActionCursor
// would answer 7474 to an unknown one. pSqlda is needed for the fetch alone.
int32_t LdbFetchDynamicQueryRow(uint8_t chAction, LDB_SQLDA *pSqlda)
{
    kqz::sql::Query q(kqz::sql::kDynamic);
    if (chAction == 1)
        return q.Open();
    if (chAction != 2) {
        q.Close();
        return kqz::sql::kOk;
    }
    if (!pSqlda)
        return kqz::sql::kSystemError;
    int32_t rc = q.Fetch();
    if (rc != kqz::sql::kOk)
        return rc;
    return kqz::ldb::FetchIntoDescriptor(q, pSqlda);
}

} // extern "C"

namespace kqz::ldb {

int32_t FetchIntoDescriptor(sql::Query &q, LDB_SQLDA *da)
{
    // The smallest of the three keeps the loop within the row, the entries there is room for and
    // the entries described. The first failing column ends it, with the earlier entries already
    // written.
    const int n = std::min<int>({q.Columns(), da->sqln, da->sqld});
    for (int i = 0; i < n; ++i)
        if (const int32_t rc = FetchColumn(q, i, da->sqlvar[i]); rc != kqz::sql::kOk)
            return rc;
    return kqz::sql::kOk;
}

} // namespace kqz::ldb
