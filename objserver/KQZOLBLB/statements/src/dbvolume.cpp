/*
 * The volume statements used around the control block and the recovery run:
 * the status check of a label, whether a storage class is the last of a
 * management class, reading volume rows into storage-management records, and
 * writing a cached entry, a status or a storage-group association back.
 *
 * The two counting checks of LbsCheckVolumeStatus: the status check counts a
 * status that the volume's storage-group associations do not allow (A or F
 * without an association, U or O with one); the overflow check counts, for an
 * overflow volume, the storage groups of its storage class it is not yet
 * associated with.
 */
#include "dbint.h"

#include "kqzlbco.h"
#include "kqzlbvol.h"
#include "kqzprb.h"

#include <cstdio>
#include <cstring>

namespace kqz::lbdb {
namespace {

using namespace kqz::sql;

const StatementText kVolumeByLabel("SELECT VOL_STGCLASSID, VOL_STATUS, VOL_VOLUMEID FROM BASE_VOLUMES "
                                   "WHERE VOL_LABEL = ? ORDER BY VOL_VOLUMEID");
// The count is of volume rows, not of associations. A volume with status A and no row in
// BASE_STGGRPVOLUME gives 1, the same volume with an association gives 0. A status other than A,
// F, U or O is not counted here.
const StatementText kStatusCheck(
    "SELECT COUNT(*) FROM BASE_VOLUMES V WHERE V.VOL_STGCLASSID = ? AND V.VOL_VOLUMEID = ? AND "
    "((V.VOL_STATUS IN ('A', 'F') AND NOT EXISTS (SELECT 1 FROM BASE_STGGRPVOLUME G WHERE G.SGV_VOLUMEID = "
    "V.VOL_VOLUMEID)) OR (V.VOL_STATUS IN ('U', 'O') AND EXISTS (SELECT 1 FROM BASE_STGGRPVOLUME G WHERE "
    "G.SGV_VOLUMEID = V.VOL_VOLUMEID)))");
// The volume is fixed by its id, so the join yields a row per storage group of the class, and NOT
// EXISTS keeps the groups without an association. For a class in groups 1 and 2 and an overflow
// volume associated with group 1 only, the count is 1. The class id is bound twice, to markers 1
// and 3.
const StatementText kOverflowCheck(
    "SELECT COUNT(*) FROM BASE_STGGRPCLASS C, BASE_VOLUMES V WHERE C.SGC_STGCLASSID = ? AND "
    "V.VOL_VOLUMEID = ? AND V.VOL_STGCLASSID = ? AND V.VOL_STATUS = 'O' AND NOT EXISTS (SELECT 1 FROM "
    "BASE_STGGRPVOLUME G WHERE G.SGV_STGGROUPID = C.SGC_STGGROUPID AND G.SGV_VOLUMEID = V.VOL_VOLUMEID)");
const StatementText kSequenceOf("SELECT TRN_SEQUENCE FROM BASE_MGTTRANS WHERE TRN_MGTCLASSID = ? AND "
                                "TRN_STGCLASSID = ? ORDER BY TRN_SEQUENCE");
const StatementText kLaterTransitions("SELECT COUNT(*) FROM BASE_MGTTRANS WHERE TRN_MGTCLASSID = ? AND "
                                      "TRN_SEQUENCE > ?");
const StatementText kCountLabel("SELECT COUNT(*) FROM BASE_VOLUMES WHERE VOL_LABEL = ?");
// ReadVolume fetches these columns by position, 0 to 10, so a column added, dropped or moved here
// needs the same change there.
#define LBS_VOLUME_COLUMNS                                                                                          \
    "VOL_VOLUMEID, VOL_LABEL, VOL_SERIAL, VOL_STGCLASSID, VOL_SIZE, VOL_FREESPACE, VOL_ATTRIBUTES, VOL_MEDIATYPE, " \
    "VOL_STATUS, VOL_NUMBUCKETS, VOL_OFFLINELOC"
const StatementText kRowsOfLabel("SELECT " LBS_VOLUME_COLUMNS " FROM BASE_VOLUMES WHERE VOL_LABEL = ? "
                                 "ORDER BY VOL_VOLUMEID");
const StatementText kIdOfLabel("SELECT VOL_VOLUMEID FROM BASE_VOLUMES WHERE VOL_LABEL = ? ORDER BY VOL_VOLUMEID");
const StatementText kRowOfId("SELECT " LBS_VOLUME_COLUMNS " FROM BASE_VOLUMES WHERE VOL_VOLUMEID = ?");
const StatementText kUpdateEntry("UPDATE BASE_VOLUMES SET VOL_LABEL = ?, VOL_SERIAL = ?, VOL_SIZE = ?, "
                                 "VOL_FREESPACE = ?, VOL_ATTRIBUTES = ?, VOL_MEDIATYPE = ?, VOL_STATUS = ?, "
                                 "VOL_NUMBUCKETS = ?, VOL_OFFLINELOC = ? WHERE VOL_VOLUMEID = ?");
const StatementText kUpdateStatus("UPDATE BASE_VOLUMES SET VOL_STATUS = ? WHERE VOL_VOLUMEID = ?");
const StatementText kAssociate("INSERT INTO BASE_STGGRPVOLUME (SGV_STGGROUPID, SGV_VOLUMEID) VALUES (?, ?)");

// Reads the current volume row into a record; false for a bucket count outside 0 to 100.
bool ReadVolume(Query &q, LBS_VOLUMEINFO &out)
{
    // Clearing the whole record leaves zeros in whatever is not filled below, with no remains of
    // an earlier use of the caller's memory.
    std::memset(&out, 0, sizeof out);
    int32_t serial = 0;
    char status[2] = {};
    q.GetInt(0, out.lVolumeId);
    detail::GetText(q, 1, out.vol.szLabel, sizeof out.vol.szLabel);
    q.GetInt(2, serial);
    out.vol.lSerial = serial;
    q.GetSmall(3, out.vol.sStgClassID);
    q.GetDouble(4, out.vol.dSize);
    q.GetDouble(5, out.vol.dFreeSpace);
    q.GetSmall(6, out.vol.sAttributes);
    q.GetSmall(7, out.vol.sMediaType);
    q.GetChar(8, status, 1);
    out.vol.chStatus = status[0];
    q.GetSmall(9, out.vol.sNumBuckets);
    detail::GetText(q, 10, out.vol.szOfflineLoc, sizeof out.vol.szOfflineLoc);
    // A negative free space is handed out as 0; only the record changes, the row keeps its value.
    if (out.vol.dFreeSpace < 0)
        out.vol.dFreeSpace = 0;
    // 0 and 100 pass, -1 and 101 do not. The record is filled by now, so the caller can still
    // report the label and the count from it.
    return out.vol.sNumBuckets >= 0 && out.vol.sNumBuckets <= 100;
}

void ReportBuckets(const LBS_VOLUMEINFO &v)
{
    char n[16];
    std::snprintf(n, sizeof n, "%d", v.vol.sNumBuckets);
    detail::ReportMessage(LBSERR_BUCKETS, true, "dbvolume.cpp", __LINE__, v.vol.szLabel, n);
}

} // namespace
} // namespace kqz::lbdb

using namespace kqz::lbdb;
using namespace kqz::sql;
using kqz::lbdb::detail::Result;
namespace lbd = kqz::lbdb::detail;

extern "C" {

// Finds the sequence of the storage class within the management class, then counts the transitions
// after it: with sequences 1, 2 and 3, the class at 3 has none later and gives 1, the class at 2
// gives 0. A failed read, or a class without a transition there, also returns 0, so a caller that
// must tell these from "not final" has to pass psSqlCode and look at it.
BOOL32 LbsIsFinalStorageClass(int16_t *psSqlCode, int16_t sMgtClassId, int16_t sStgClassId)
{
    int16_t dummy = 0;
    int16_t &code = psSqlCode ? *psSqlCode : dummy;
    code = 0;
    Query s(kSequenceOf);
    s.BindInt(1, sMgtClassId);
    s.BindInt(2, sStgClassId);
    int32_t rc = s.Open();
    int16_t sequence = 0;
    // The rows come in ascending sequence and one is fetched, so a class listed more than once is
    // judged by its lowest sequence.
    if (rc == kOk && (rc = s.Fetch()) == kOk)
        s.GetSmall(0, sequence);
    s.Close();
    int32_t later = 0;
    if (rc == kOk) {
        Query c(kLaterTransitions);
        c.BindInt(1, sMgtClassId);
        c.BindInt(2, sequence);
        rc = c.SelectOne();
        if (rc == kOk)
            c.GetInt(0, later);
    }
    Commit();
    if (rc != kOk) {
        code = Result(rc);
        return 0;
    }
    return later == 0 ? 1 : 0;
}

// Looks the label up, then runs both counting checks on the volume found. The status character is
// written only for a finding: X for an unknown label, the stored status for one its associations
// do not allow, O for an incomplete overflow volume. With no finding it keeps what the caller put
// there, so the return value decides whether it means anything.
int16_t LbsCheckVolumeStatus(char *pchStatus, const char *pszLabel)
{
    if (!pchStatus || !pszLabel)
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    auto unknown = [&] {
        *pchStatus = 'X';
        char text[96];
        std::snprintf(text, sizeof text, "Volume %s not found in the BASE_VOLUMES table", pszLabel);
        lbd::Trace(text);
        (void)UtlPrbMsg(LBSERR_VOLUME_STATUS, 5, nullptr, "dbvolume.cpp", __LINE__, LBSERR_VOLUME_STATUS, text,
                        pszLabel, "X");
        Commit();
        return static_cast<int16_t>(LBSERR_VOLUME_STATUS);
    };
    Query v(kVolumeByLabel);
    v.BindChar(1, pszLabel, LBS_LABEL_LEN);
    int32_t rc = v.Open();
    int16_t stgClass = 0;
    int32_t volumeId = 0;
    char status[2] = {};
    // Where several volumes carry the label, the one with the lowest id is checked.
    if (rc == kOk && (rc = v.Fetch()) == kOk) {
        v.GetSmall(0, stgClass);
        v.GetChar(1, status, 1);
        v.GetInt(2, volumeId);
    }
    // The outcome of the close is not kept; rc still holds that of the open or fetch, which the
    // tests below rely on.
    v.Close();
    if (rc == kNotFound)
        return unknown();
    if (rc != kOk) {
        LBS_REPORT("VOLUME STATUS CHECK", rc);
        Rollback();
        return LBSERR_DATABASE;
    }
    // Both checks run whatever the first one finds, and the last to report sets the result. An
    // overflow volume associated with group 1, of a class in groups 1 and 2, is counted by both:
    // the first sets its stored status O, the second sets O again.
    int16_t result = 0;
    {
        Query c(kStatusCheck);
        c.BindInt(1, stgClass);
        c.BindInt(2, volumeId);
        int32_t n = 0;
        rc = c.SelectOne();
        if (rc == kOk)
            c.GetInt(0, n);
        if (rc == kNotFound)
            return unknown();
        if (rc != kOk) {
            LBS_REPORT("VOLUME STATUS CHECK", rc);
            lbd::Trace("LBSERR_DATABASE_ERROR");
            result = LBSERR_DATABASE;
        } else if (n > 0) {
            result = LBSERR_VOLUME_CHECK;
            *pchStatus = status[0];
            char text[96];
            std::snprintf(text, sizeof text, "Volume %s has invalid status of %c", pszLabel, status[0]);
            lbd::Trace(text);
            (void)UtlPrbMsg(LBSERR_NO_VOLUMES, 5, nullptr, "dbvolume.cpp", __LINE__, LBSERR_NO_VOLUMES, text, pszLabel);
        }
    }
    {
        Query o(kOverflowCheck);
        o.BindInt(1, stgClass);
        o.BindInt(2, volumeId);
        o.BindInt(3, stgClass);
        int32_t n = 0;
        rc = o.SelectOne();
        if (rc == kOk)
            o.GetInt(0, n);
        if (rc != kOk) {
            LBS_REPORT("VOLUME STATUS OVERFLOW CHECK", rc);
            lbd::Trace("VOLUME_STATUS_OVERFLOW_CHECK");
            result = LBSERR_DATABASE;
        } else if (n > 0) {
            result = LBSERR_VOLUME_CHECK;
            *pchStatus = 'O';
            char text[96];
            std::snprintf(text, sizeof text, "Volume %s is Overflow with incomplete assoc", pszLabel);
            lbd::Trace(text);
            (void)UtlPrbMsg(LBSERR_VOLUME_STATUS, 5, nullptr, "dbvolume.cpp", __LINE__, LBSERR_VOLUME_STATUS, text,
                            pszLabel, "O");
        }
    }
    // The commit's own code is returned only if neither check had anything to report.
    int16_t c = LBS_COMMIT();
    return result != 0 ? result : c;
}

// Copies up to usMax rows of a label into the caller's array. The count returned is of the rows
// copied, not of those in the table: 3 rows with usMax 2 give 2. It stays 0 on every failure. With
// usMax 0 a null pInfo is accepted, and the call then only tells whether the label exists.
int16_t LbsQueryVolumeInfo(const char *pszLabel, uint16_t *pusCount, LBS_VOLUMEINFO *pInfo, uint16_t usMax)
{
    if (!pszLabel || !pusCount || (usMax > 0 && !pInfo))
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    *pusCount = 0;
    Query c(kCountLabel);
    c.BindChar(1, pszLabel, LBS_LABEL_LEN);
    int32_t count = 0;
    int32_t rc = c.SelectOne();
    if (rc == kOk)
        c.GetInt(0, count);
    if (rc != kOk) {
        LBS_REPORT("SELECT", rc);
        Rollback();
        return LBSERR_DATABASE;
    }
    if (count == 0) {
        lbd::ReportMessage(LBSERR_NO_VOLUMES, true, "dbvolume.cpp", __LINE__, pszLabel);
        Commit();
        return LBSERR_NO_VOLUMES;
    }
    Query q(kRowsOfLabel);
    q.BindChar(1, pszLabel, LBS_LABEL_LEN);
    rc = q.Open();
    uint16_t n = 0;
    int16_t result = 0;
    // The limits are tested before the fetch, so no row is read without a place for it. Reaching a
    // limit leaves rc at kOk, and running out of rows early leaves kNotFound; both count as
    // success below.
    while (rc == kOk && n < count && n < usMax && (rc = q.Fetch()) == kOk) {
        // One bad bucket count ends the whole read. Entries before it are already in the array,
        // but the count stays 0, so the caller must not use them.
        if (!ReadVolume(q, pInfo[n])) {
            ReportBuckets(pInfo[n]);
            result = LBSERR_BUCKETS;
            break;
        }
        ++n;
    }
    q.Close();
    if (rc != kOk && rc != kNotFound) {
        LBS_REPORT("FETCH", rc);
        Rollback();
        return LBSERR_DATABASE;
    }
    int16_t cm = LBS_COMMIT();
    if (result == 0 && cm == 0)
        *pusCount = n;
    return result != 0 ? result : (cm != 0 ? static_cast<int16_t>(LBSERR_DATABASE) : 0);
}

// Takes the lowest id of the label and reads that volume's full row. An unknown label returns 0
// and leaves the record untouched, so a caller has to preset the record to recognise this case.
int16_t LbsQueryVolumeInfoByName(const char *pszLabel, LBS_VOLUMEINFO *pInfo)
{
    if (!pszLabel || !pInfo)
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    Query i(kIdOfLabel);
    i.BindChar(1, pszLabel, LBS_LABEL_LEN);
    int32_t rc = i.Open();
    int32_t id = 0;
    if (rc == kOk && (rc = i.Fetch()) == kOk)
        i.GetInt(0, id);
    i.Close();
    // The row is read into a local record, so the caller's changes only after the bucket check and
    // the commit have both succeeded.
    LBS_VOLUMEINFO v{};
    bool buckets = true;
    if (rc == kOk) {
        Query q(kRowOfId);
        q.BindInt(1, id);
        rc = q.SelectOne();
        if (rc == kOk)
            buckets = ReadVolume(q, v);
    }
    if (rc != kOk && rc != kNotFound) {
        LBS_REPORT("LbsQueryVolumeInfoByName", rc);
        Rollback();
        return LBSERR_DATABASE;
    }
    int16_t cm = LBS_COMMIT();
    if (rc == kNotFound)
        return cm != 0 ? static_cast<int16_t>(LBSERR_DATABASE) : 0;
    if (!buckets) {
        ReportBuckets(v);
        return LBSERR_BUCKETS;
    }
    if (cm != 0)
        return LBSERR_DATABASE;
    *pInfo = v;
    return 0;
}

// Neither commits nor rolls back, unlike the queries above: ending the unit of work is left to the
// caller. The storage class is not among the columns written.
int16_t LbsUpdateVolumeEntry(const LBS_VOLUME *pVolume)
{
    if (!pVolume)
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    Query q(kUpdateEntry);
    const char status[2] = {pVolume->chStatus, 0};
    // The length is bounded by the array, so a label that fills it without a terminating zero is
    // not read past its end.
    q.BindChar(1, std::string(pVolume->szLabel, ::strnlen(pVolume->szLabel, sizeof pVolume->szLabel)), LBS_LABEL_LEN);
    q.BindInt(2, static_cast<int32_t>(pVolume->ulSerial));
    q.BindDouble(3, pVolume->dSize);
    q.BindDouble(4, pVolume->dFreeSpace);
    // The column is read back as a signed 16-bit value, so the low 16 bits are bound in that form:
    // 32769 goes in as -32767.
    q.BindInt(5, static_cast<int16_t>(pVolume->ulAttributes));
    q.BindInt(6, static_cast<int16_t>(pVolume->usMediaType));
    q.BindChar(7, status, 1);
    q.BindInt(8, static_cast<int16_t>(pVolume->usBuckets));
    q.BindVarchar(9, std::string(pVolume->szOfflineLocation,
                                 ::strnlen(pVolume->szOfflineLocation, sizeof pVolume->szOfflineLocation)));
    q.BindInt(10, pVolume->lVolumeId);
    int32_t rc = q.Execute();
    if (rc != kOk)
        LBS_REPORT("UPDATE", rc);
    return Result(rc);
}

// Writes the status without comparing it with the associations; setting U on a volume that still
// has one is counted by LbsCheckVolumeStatus. The commit is the caller's.
int16_t LbsUpdateVolumeStatus(int32_t lVolumeId, char chStatus)
{
    Query q(kUpdateStatus);
    const char status[2] = {chStatus, 0};
    q.BindChar(1, status, 1);
    q.BindInt(2, lVolumeId);
    int32_t rc = q.Execute();
    if (rc != kOk)
        LBS_REPORT("UPDATE", rc);
    return Result(rc);
}

// The group is bound first, as the column list has it, although the volume comes first in the
// arguments. The volume's status is not touched, and the commit is the caller's.
int16_t LbsAssociateVolumeWithStgGrp(int32_t lVolumeId, int16_t sStgGroupId)
{
    Query q(kAssociate);
    q.BindInt(1, sStgGroupId);
    q.BindInt(2, lVolumeId);
    int32_t rc = q.Execute();
    if (rc != kOk)
        LBS_REPORT("INSERT", rc);
    return Result(rc);
}

} // extern "C"
