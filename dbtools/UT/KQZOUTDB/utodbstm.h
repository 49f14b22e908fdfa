/*
 * The statements of KQZOUTDB's package: the program runs them and the build
 * writes the same texts into BIND/KQZOUTDB.BND, which every run binds first
 * (the build reads them from the declarations below, so each stays one
 * StatementText of literal text).
 *
 * TABLEKIND of QDTQDTABLES carries the cycle: 1 due, 2 taken, 3 statistics
 * refreshed. The index lookup is the database layer's (kqz/sqladmin.h): it
 * reads the backend's own catalogue, which no portable text can name.
 */
#ifndef KQZ_UTODBSTM_H
#define KQZ_UTODBSTM_H

#include "kqz/sql.h"

namespace kutodb {

// Width of the qualified table and index names of QDTQDTABLES.
inline constexpr std::size_t kNameWidth = 27;

// A table still due in the cycle, with its registered index and its owner.
inline const kqz::sql::StatementText
    kNextTable("SELECT TABLENAME, INDEXNAME, COMPONENT FROM QDTQDTABLES WHERE TABLEKIND = 1 ORDER BY TABLENAME");
inline const kqz::sql::StatementText
    kMarkTaken("UPDATE QDTQDTABLES SET TABLEKIND = 2 WHERE TABLENAME = ? AND TABLEKIND = 1");
inline const kqz::sql::StatementText kStatisticsRecorded("UPDATE QDTQDTABLES SET TABLEKIND = 3 WHERE TABLENAME = ?");
inline const kqz::sql::StatementText kCount("SELECT COUNT(*) FROM QDTQDTABLES WHERE TABLEKIND = 1");
inline const kqz::sql::StatementText kReset("UPDATE QDTQDTABLES SET TABLEKIND = 1 WHERE TABLEKIND <> 1");

} // namespace kutodb

#endif
