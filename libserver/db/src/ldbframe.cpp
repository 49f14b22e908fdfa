/*
 * The frame functions of the database access library: start and stop using a
 * database, units of work, the communication area and immediate statements.
 */
#include "kqzldb.h"

#include "kqz/sql.h"

#include <algorithm>
#include <cstring>

namespace {

void Put32(uint8_t *p, int32_t v) { std::memcpy(p, &v, 4); }

// The communication area in the database's standard layout, native byte order (it
// stays inside the calling process).
void EncodeSqlca(const kqz::sql::Sqlca &ca, uint8_t *out) {
    std::memset(out, 0, LDB_SQLCA_SIZE);
    std::memcpy(out, "SQLCA   ", 8);
    Put32(out + 8, LDB_SQLCA_SIZE);
    Put32(out + LDB_SQLCA_SQLCODE, ca.sqlcode);
    std::size_t n = std::min<std::size_t>(ca.message.size(), 70);
    int16_t len = static_cast<int16_t>(n);
    std::memcpy(out + LDB_SQLCA_SQLERRML, &len, 2);
    std::memcpy(out + LDB_SQLCA_SQLERRMC, ca.message.data(), n);
    std::memcpy(out + LDB_SQLCA_SQLERRP, kqz::sql::CurrentBackend() == kqz::sql::Backend::kSQLite ? "KQZSQLT " : "KQZPGSQL", 8);
    Put32(out + LDB_SQLCA_SQLERRD, ca.native);
    Put32(out + LDB_SQLCA_SQLERRD + 8, ca.rows);
    std::memset(out + LDB_SQLCA_SQLWARN, ' ', 11);
    std::memcpy(out + LDB_SQLCA_SQLSTATE, ca.state, 5);
}

}  // namespace

extern "C" {

int32_t LdbStartUsingDatabase(const char *pszDatabase, char chUseMode) {
    if (!pszDatabase || (chUseMode != 'S' && chUseMode != 'X' && chUseMode != 's' && chUseMode != 'x'))
        return kqz::sql::kSystemError;
    return kqz::sql::StartUsing(pszDatabase);
}

int32_t LdbStopUsingDatabase(void) { return kqz::sql::StopUsing(); }
int32_t LdbCommit(void) { return kqz::sql::Commit(); }
int32_t LdbRollback(void) { return kqz::sql::Rollback(); }

void LdbQuerySqlca(void *pSqlca) {
    if (pSqlca) EncodeSqlca(kqz::sql::LastSqlca(), static_cast<uint8_t *>(pSqlca));
}

int32_t LdbExecuteImmediate(const char *pszStatement) {
    if (!pszStatement) return kqz::sql::kSystemError;
    return kqz::sql::ExecuteImmediate(pszStatement);
}

}  // extern "C"
