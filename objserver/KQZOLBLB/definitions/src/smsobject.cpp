/*
 * The object rows of the object storage-management query and update orders:
 * a plain read, and a fetch-for-update with its paired update.
 *
 * The fetch claims the object for the calling process (kqzlbdb.h) instead of
 * locking its row, refreshing the reference time stamp in the claim's unit, so
 * no unit of work stays open while the order waits for anything. The paired
 * update writes only while the claim is still the caller's, in the caller's
 * unit of work, which the caller commits or rolls back (releasing the claim).
 * What the fetch positioned on is kept per thread, as a cursor would be.
 */
#include "dbint.h"
#include "kqzlbsms.h"

#include <cstring>
#include <string>

using namespace kqz::lbdb;
using namespace kqz::lbdb::detail;
using namespace kqz::sql;

namespace {

const StatementText kObjectRow("SELECT " LBS_ROW_COLUMNS " FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = ?");
constexpr unsigned kQueriedColumns = column::kCollection | column::kMgtClass | column::kStgClass | column::kVolume |
                                     column::kStatus | column::kReferenced | column::kStgDate | column::kRetention |
                                     column::kContentStamp;
// The action date and the retention too: an update that keeps them writes them back as they were.
constexpr unsigned kFetchedColumns = column::kCollection | column::kMgtClass | column::kStgClass | column::kVolume |
                                     column::kPath | column::kFileName | column::kStatus | column::kSize |
                                     column::kAttributes | column::kMgtDate | column::kStgDate | column::kActionDate |
                                     column::kRetention;
const StatementText kRefresh("UPDATE BASE_OBJECTS SET OBJ_REFERENCEDDATE = CURRENT TIMESTAMP "
                             "WHERE OBJ_OBJECTNAME = ?");
const std::string kSmsUpdateText = std::string("UPDATE BASE_OBJECTS SET OBJ_COLLECTIONID = ?, OBJ_MGTCLASSID = ?, "
                                               "OBJ_STGCLASSID = ?, OBJ_STATUS = ?, OBJ_ACTIONDATE = ?, "
                                               "OBJ_MGTCLASSDATE = ?, OBJ_STGCLASSDATE = ?, OBJ_RETENTION = ? "
                                               "WHERE OBJ_OBJECTNAME = ? AND ") +
                                   kClaimCondition;
const StatementText kSmsUpdate(kSmsUpdateText.c_str());

// The object the last fetch-for-update of this thread positioned on; empty when none.
thread_local std::string t_fetched;

// Names the row of the record: the object name as given, cut to its column.
void NameRow(LBS_OBJECTROW &r, const char *name)
{
    std::strncpy(r.szObjectName, name, LBS_OBJNAME_LEN);
    r.szObjectName[LBS_OBJNAME_LEN] = '\0';
}

} // namespace

extern "C" {

KQZAPI int16_t LbsQueryObjectCatalogSMSQuery(const char *pszObjectName, LBS_OBJECTROW *pRow)
{
    if (!pszObjectName || !pRow)
        return LBS_SQL_NOT_FOUND;
    Trace("Entering LbsQueryObjectCatalogSMSQuery");
    Trace("Object name", pszObjectName);
    LBS_OBJECTROW row{};
    NameRow(row, pszObjectName);
    Query q(kObjectRow);
    q.BindChar(1, pszObjectName, LBS_OBJNAME_LEN);
    int32_t rc = q.Open();
    if (rc != 0) {
        LBS_REPORT("OPENCURSOR", rc);
        return Result(rc);
    }
    rc = q.Fetch();
    if (rc == 0)
        rc = LbsCopyObjectRow(q, kQueriedColumns, row);
    q.Close();
    Commit();
    *pRow = row;
    if (rc != 0) {
        LBS_REPORT("FETCH", rc);
        std::memset(pRow, 0, sizeof *pRow);
    }
    return Result(rc);
}

KQZAPI int16_t LbsFetchNLockObjectRowSMSUpdate(const char *pszObjectName, LBS_OBJECTROW *pRow)
{
    t_fetched.clear();
    if (!pszObjectName || !pRow)
        return LBS_SQL_NOT_FOUND;
    Trace("Entering LbsFetchNLockObjectRowSMSUpdate");
    Trace("Object name", pszObjectName);
    LBS_OBJECTROW row{};
    NameRow(row, pszObjectName);
    int32_t rc = WithClaim(row.szObjectName, [&]() -> int32_t {
        Query q(kObjectRow);
        q.BindChar(1, row.szObjectName, LBS_OBJNAME_LEN);
        int32_t r = q.SelectOne();
        if (r == 0)
            r = LbsCopyObjectRow(q, kFetchedColumns, row);
        if (r != 0)
            return r;
        Query refresh(kRefresh);
        refresh.BindChar(1, row.szObjectName, LBS_OBJNAME_LEN);
        r = refresh.Execute();
        if (r != 0)
            LBS_REPORT("UPDATE LASTREF", r);
        return r;
    });
    if (rc != 0)
        return Result(rc);
    *pRow = row;
    t_fetched = row.szObjectName;
    return 0;
}

KQZAPI int16_t LbsUpdateObjectRowSMSUpdate(const LBS_OBJECTROW *pRow)
{
    Trace("Entering LbsUpdateObjectRowSMSUpdate");
    if (t_fetched.empty())
        return LBS_SQL_CURSOR_NOT_OPEN;
    std::string name;
    name.swap(t_fetched); // the update closes what the fetch opened
    if (!pRow)
        return LBS_SQL_CURSOR_NOT_OPEN;
    char status[2] = {pRow->chStatus, '\0'};
    Query q(kSmsUpdate);
    q.BindInt(1, pRow->sCollectionId);
    q.BindInt(2, pRow->sMgtClassId);
    q.BindInt(3, pRow->sStgClassId);
    q.BindChar(4, status, 1);
    q.BindChar(5, std::string_view(pRow->achActionDate, LBS_DATE_LEN));
    q.BindChar(6, std::string_view(pRow->achMgtClassDate, LBS_DATE_LEN));
    q.BindChar(7, std::string_view(pRow->achStgClassDate, LBS_DATE_LEN));
    q.BindInt(8, pRow->lRetention);
    q.BindChar(9, name, LBS_OBJNAME_LEN);
    q.BindChar(10, name, LBS_OBJNAME_LEN);
    q.BindInt(11, ClaimProcess());
    int32_t rc = q.Execute();
    // No row under the caller's claim: the object is no longer the caller's to write.
    if (rc == LBS_SQL_NOT_FOUND)
        return LBS_SQL_NOT_POSITIONED;
    return Result(rc);
}

} // extern "C"
