// A database of the claim-path layout, as a server of that layout left it, made from a
// current one by statements: the claim-file records as they were then (paths alone, no
// index on the process) holding one record, and the mark of that layout. For the tests
// of bringing a database forward, on the calling thread's database; nothing committed.
#ifndef KQZ_OLDLAYOUT_H
#define KQZ_OLDLAYOUT_H

#include "kqz/sql.h"
#include "kqzlbdb.h"

#include <cstdint>
#include <string>

// The object and path of the record left behind.
inline constexpr const char *kOldRecordObject = "OLD.RECORD.1";
inline constexpr const char *kOldRecordPath = "E:\\OBJ\\00001\\00\\OLD00001.DAT";

// 0, or the SQL code of the statement that failed.
inline int32_t MakeClaimPathLayout(int layout = LBS_DB_LAYOUT_CLAIMPATHS)
{
    using namespace kqz::sql;
    const std::string statements[] = {
        "DROP TABLE BASE_CLAIMFILES",
        "CREATE TABLE BASE_CLAIMFILES (CLF_OBJECTNAME CHAR(44) NOT NULL, CLF_PROCESS INTEGER NOT NULL, "
        "CLF_PATH VARCHAR(254) NOT NULL, PRIMARY KEY(CLF_OBJECTNAME, CLF_PATH))",
        std::string("INSERT INTO BASE_CLAIMFILES VALUES ('") + kOldRecordObject + "', 4242, '" + kOldRecordPath + "')",
    };
    for (const std::string &s : statements)
        if (int32_t rc = ExecuteImmediate(s))
            return rc;
    return kqz::lbdb::WriteSchemaMark(layout);
}

#endif
