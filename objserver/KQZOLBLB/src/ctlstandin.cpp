// TEMPORARY weak stand-ins (see ctlstandin.h): replaced by the owners' definitions.
#include "ctlstandin.h"
#include "dbint.h"

#include <cstring>

using namespace kqz::sql;
using namespace kqz::lbdb::detail;

namespace {

// Moves volume, staging and storage-class records between C structures and their rows, one SQL
// statement per call. Each entry point turns away a null pointer before it touches the database,
// binds its markers, runs the statement and narrows the SQL code with Result. They differ in how
// they treat the unit of work: the volume update leaves it open for the caller to commit, the
// staging update ends it, and the storage-class read does neither.
const StatementText kUpdateVolume("UPDATE BASE_VOLUMES SET VOL_LABEL = ?, VOL_SERIAL = ?, VOL_SIZE = ?, "
                                  "VOL_FREESPACE = ?, VOL_ATTRIBUTES = ?, VOL_MEDIATYPE = ?, VOL_STATUS = ?, "
                                  "VOL_NUMBUCKETS = ?, VOL_OFFLINELOC = ? WHERE VOL_VOLUMEID = ?");
const StatementText kUpdateStaging("UPDATE BASE_STAGING SET STA_SPACEUSED = ?, STA_SERVERACTIVE = ? WHERE STA_ID = ?");
const StatementText kStorageClass("SELECT STC_STGCLASSID, STC_NAME, STC_ATTRIBUTES FROM BASE_STORAGECLASS "
                                  "WHERE STC_STGCLASSID = ?");

} // namespace

extern "C" {

__attribute__((weak)) int16_t LbsUpdateVolumeEntry(const LBS_VOLUME *pVolume)
{
    if (!pVolume)
        return static_cast<int16_t>(kNullWithoutIndicator);
    const LBS_VOLUME v = *pVolume;
    Query q(kUpdateVolume);
    q.BindChar(1, v.szLabel, LBS_LABEL_SIZE - 1);
    q.BindInt(2, static_cast<int32_t>(v.ulSerial));
    q.BindDouble(3, v.dSize);
    q.BindDouble(4, v.dFreeSpace);
    // The cast keeps the low 16 bits as a signed number, so 40000 would be bound as -25536.
    q.BindInt(5, static_cast<int16_t>(v.ulAttributes));
    q.BindInt(6, static_cast<int16_t>(v.usMediaType));
    // The status is a single character without a terminator, so its length of 1 is given
    // explicitly.
    q.BindChar(7, std::string_view(&v.chStatus, 1), 1);
    q.BindInt(8, static_cast<int16_t>(v.usBuckets));
    q.BindVarchar(9, v.szOfflineLocation);
    q.BindInt(10, v.lVolumeId);
    const int32_t rc = q.Execute();
    if (rc != kOk)
        ReportStatement(__FILE__, __LINE__, "UPDATE", rc);
    return Result(rc);
}

__attribute__((weak)) int16_t LbsUpdateStageAreaInfo(const LBS_STAGING *pStaging)
{
    if (!pStaging)
        return static_cast<int16_t>(kNullWithoutIndicator);
    Query q(kUpdateStaging);
    q.BindDouble(1, pStaging->dSpaceUsed);
    q.BindChar(2, pStaging->ulServerActive ? "Y" : "N", 1);
    q.BindInt(3, static_cast<int16_t>(pStaging->usStagingId));
    int32_t rc = q.Execute();
    if (rc == kOk)
        rc = Commit();
    // Reached by a failed update and a failed commit alike. The rollback also undoes whatever the
    // caller had changed earlier in the same unit.
    if (rc != kOk) {
        ReportStatement(__FILE__, __LINE__, "UPDATE", rc);
        Rollback();
    }
    return Result(rc);
}

__attribute__((weak)) int16_t LbsQueryStorageClass(int16_t sStgClassId, LBS_STGCLASSINFO *pInfo)
{
    if (!pInfo)
        return static_cast<int16_t>(kNullWithoutIndicator);
    // Cleared before the query, so a class that is not found leaves a zeroed record.
    std::memset(pInfo, 0, sizeof *pInfo);
    Query q(kStorageClass);
    q.BindInt(1, sStgClassId);
    int32_t rc = q.SelectOne();
    int32_t attributes = 0;
    // Result columns count from 0, while statement markers count from 1. The first failing step
    // skips the remaining reads and its code is returned.
    if (rc == kOk)
        rc = q.GetSmall(0, pInfo->sStgClassId);
    if (rc == kOk)
        rc = GetText(q, 1, pInfo->szName, sizeof pInfo->szName);
    if (rc == kOk)
        rc = q.GetInt(2, attributes);
    pInfo->lAttributes = attributes;
    return Result(rc);
}

} // extern "C"
