/*
 * The object catalogue statements on BASE_OBJECTS: cataloguing a staged
 * object, the retrieve read, the fetch-for-update functions with their
 * positioned updates, deletion, size and reference updates, the record of a
 * volume file left behind, and the migrator's paged work list.
 *
 * A fetch-for-update claims the object (dbclaim.cpp) and opens the calling
 * thread's cursor of its kind: the object's name and the attributes it read.
 * The paired update names the row by that name and writes only while the
 * claim is still the caller's; it closes the cursor when it succeeds.
 *
 * Values the store insert gives the columns its caller does not: creation and
 * reference time stamps now, management-class and storage-class dates today,
 * library id 0. The two forms of the discard and migrate-discard updates set
 * the same columns (the status, and for the migrate form the storage class).
 */
#include "dbint.h"

#include "kqzcmn.h"
#include "kqzlbco.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace kqz::lbdb {
namespace {

using namespace kqz::sql;
using namespace detail::column;
using detail::Result;

// Goes with __LINE__ into the ReportStatement calls below, so a reported statement can be traced
// to its place in this file.
constexpr const char *kSource = "dbobject.cpp";

// The bits double as a promise about column positions: LbsCopyObjectRow reads these from positions
// 1 to 9, and kRetrieveRow selects ten columns, 0 to 9. A bit such as kActionDate, at position 12,
// would need the statement widened too. kName is absent, so the retrieve hands back an empty
// szObjectName.
constexpr unsigned kRetrieveColumns =
    kCollection | kMgtClass | kStgClass | kVolume | kPath | kFileName | kAttributes | kStatus | kSize;
// The discard reads few columns because its update writes nothing taken from the row; the caller
// gets zeros in the other fields.
constexpr unsigned kDiscardColumns = kStatus | kSize | kAttributes | kCollection;
// Shared by the source and target reads of a replace, so the caller can compare or carry over the
// same fields from both rows.
constexpr unsigned kReplaceColumns =
    kCollection | kStgClass | kVolume | kFileName | kPath | kAttributes | kStatus | kSize | kContentStamp;
constexpr unsigned kDestageColumns = kCollection | kStgClass | kMgtClass | kVolume | kFileName | kPath | kAttributes |
                                     kStatus | kSize | kActionDate | kMgtDate | kStgDate;
constexpr unsigned kMigrateColumns = kCollection | kMgtClass | kStgClass | kVolume | kPath | kFileName | kAttributes |
                                     kStatus | kSize | kActionDate | kMgtDate | kStgDate | kName;
// The work list carries no path, file name, size or attributes. Those fields are zero in the
// records, and LbsFetchNLockObjectRowMigrate supplies them once the object is claimed.
constexpr unsigned kCandidateColumns =
    kName | kCollection | kMgtClass | kStgClass | kVolume | kStatus | kMgtDate | kStgDate;

// The column order of LBS_ROW_COLUMNS is what LbsCopyObjectRow relies on: it reads by fixed
// position, name at 0 up to the content stamp at 16. Reordering the macro means changing that
// function as well.
const StatementText kSelectRow("SELECT " LBS_ROW_COLUMNS " FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = ?");
// The retrieve's columns: the first ten of LBS_ROW_COLUMNS, at the same positions.
const StatementText kRetrieveRow("SELECT OBJ_OBJECTNAME, OBJ_COLLECTIONID, OBJ_MGTCLASSID, OBJ_STGCLASSID, "
                                 "OBJ_VOLUMEID, OBJ_PATH, OBJ_FILENAME, OBJ_ATTRIBUTES, OBJ_STATUS, OBJ_SIZE "
                                 "FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = ?");
// Seventeen columns but fourteen markers: the two CURRENT TIMESTAMP values and the library id 0
// take none. Marker 10 is therefore the size and marker 11 already the action date, which differs
// from kInsertWholeRow, where 11 is the creation stamp.
const StatementText kInsertRow(
    "INSERT INTO BASE_OBJECTS (OBJ_OBJECTNAME, OBJ_COLLECTIONID, OBJ_MGTCLASSID, OBJ_STGCLASSID, OBJ_VOLUMEID, "
    "OBJ_PATH, OBJ_FILENAME, OBJ_ATTRIBUTES, OBJ_STATUS, OBJ_SIZE, OBJ_CREATEDATE, OBJ_REFERENCEDDATE, "
    "OBJ_ACTIONDATE, OBJ_MGTCLASSDATE, OBJ_STGCLASSDATE, OBJ_RETENTION, OBJ_LIBRARYID) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT TIMESTAMP, CURRENT TIMESTAMP, ?, ?, ?, ?, 0)");
// A row put back as it was, its time stamps included.
const StatementText kInsertWholeRow(
    "INSERT INTO BASE_OBJECTS (OBJ_OBJECTNAME, OBJ_COLLECTIONID, OBJ_MGTCLASSID, OBJ_STGCLASSID, OBJ_VOLUMEID, "
    "OBJ_PATH, OBJ_FILENAME, OBJ_ATTRIBUTES, OBJ_STATUS, OBJ_SIZE, OBJ_CREATEDATE, OBJ_REFERENCEDDATE, "
    "OBJ_ACTIONDATE, OBJ_MGTCLASSDATE, OBJ_STGCLASSDATE, OBJ_RETENTION, OBJ_LIBRARYID, OBJ_CONTENTSTAMP) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)");
// Deletes by name without looking at BASE_CLAIMS; kDeleteMigrate is the form that checks the
// claim.
const StatementText kDeleteRow("DELETE FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = ?");
const StatementText kUpdateSize("UPDATE BASE_OBJECTS SET OBJ_SIZE = ? WHERE OBJ_OBJECTNAME = ?");
const StatementText kUpdateReferenced("UPDATE BASE_OBJECTS SET OBJ_REFERENCEDDATE = CURRENT TIMESTAMP "
                                      "WHERE OBJ_OBJECTNAME = ?");

// The condition that stands in for WHERE CURRENT OF. It takes three markers, the name twice and
// the process id, which BindClaimed fills. When the claim row is gone or belongs to another
// process, no row matches and the statement changes nothing.
#define LBS_CLAIMED \
    " WHERE OBJ_OBJECTNAME = ? AND EXISTS (SELECT 1 FROM BASE_CLAIMS WHERE CLM_OBJECTNAME = ? AND CLM_PROCESS = ?)"
// A discarded row is due at once: the migrator's next pass removes its volume
// file and the row, whatever date its class had given it.
const StatementText kUpdateDiscard("UPDATE BASE_OBJECTS SET OBJ_STATUS = ?, OBJ_ACTIONDATE = ?" LBS_CLAIMED);
// Volume, path and file name stay out of the SET list, so the target row keeps pointing at its own
// place whatever the caller's row holds in those fields.
const StatementText kUpdateTarget(
    "UPDATE BASE_OBJECTS SET OBJ_STATUS = ?, OBJ_SIZE = ?, OBJ_ACTIONDATE = ?, OBJ_CONTENTSTAMP = ?" LBS_CLAIMED);
// The management class, the size and the class dates are read by the destage fetch but not written
// here, so changes the caller makes to them are dropped.
const StatementText kUpdateDestage("UPDATE BASE_OBJECTS SET OBJ_COLLECTIONID = ?, OBJ_STGCLASSID = ?, "
                                   "OBJ_VOLUMEID = ?, OBJ_STATUS = ?, OBJ_ATTRIBUTES = ?, OBJ_PATH = ?, "
                                   "OBJ_FILENAME = ?, OBJ_ACTIONDATE = ?" LBS_CLAIMED);
// Status, size and collection are left alone; the migrate-discard form below is the one that
// changes the status.
const StatementText kUpdateMigrate("UPDATE BASE_OBJECTS SET OBJ_MGTCLASSID = ?, OBJ_STGCLASSID = ?, "
                                   "OBJ_VOLUMEID = ?, OBJ_PATH = ?, OBJ_ATTRIBUTES = ?, OBJ_FILENAME = ?, "
                                   "OBJ_ACTIONDATE = ?, OBJ_MGTCLASSDATE = ?, OBJ_STGCLASSDATE = ?" LBS_CLAIMED);
// OBJ_ACTIONDATE is not touched, so a row that was due when the migrator listed it stays due and
// can be listed again as discarded.
const StatementText kUpdateMigrateDiscard("UPDATE BASE_OBJECTS SET OBJ_STATUS = 'D', OBJ_STGCLASSID = ?" LBS_CLAIMED);
const StatementText kDeleteMigrate("DELETE FROM BASE_OBJECTS" LBS_CLAIMED);

// Paging is by name rather than by an open cursor: the caller passes the last name it received and
// the next page starts after it. The ORDER BY is what makes this work; without it, rows could be
// skipped or repeated.
const StatementText kCandidates("SELECT " LBS_ROW_COLUMNS " FROM BASE_OBJECTS WHERE OBJ_ACTIONDATE <= ? "
                                "AND OBJ_OBJECTNAME > ? ORDER BY OBJ_OBJECTNAME");
const StatementText kCandidatesNoDiscarded("SELECT " LBS_ROW_COLUMNS " FROM BASE_OBJECTS WHERE OBJ_ACTIONDATE <= ? "
                                           "AND OBJ_STATUS <> 'D' AND OBJ_OBJECTNAME > ? ORDER BY OBJ_OBJECTNAME");

// The cursors a fetch-for-update opens, one of each kind per thread.
enum CursorKind { kDiscardCursor, kTargetCursor, kDestageCursor, kMigrateCursor, kCursorKinds };
// Stands for an open positioned cursor without holding a database one: the paired update finds its
// row by the remembered name. The attributes are kept for the trace lines of the two discard
// updates.
struct Cursor {
    bool open = false;
    std::string name;
    int16_t attributes = 0;
};
// Being thread-local, a fetch and its paired update must run on the same thread. The four kinds
// are independent, so a thread may hold one object of each kind, but a second fetch of the same
// kind replaces the first.
thread_local Cursor t_cursor[kCursorKinds];

// Today's date in the database's text form, used both for values written to date columns and for
// the comparison with OBJ_ACTIONDATE.
std::string Today()
{
    char date[LBS_DATE_LEN + 1] = {};
    CmnCTimeToDBMDate(static_cast<int32_t>(std::time(nullptr)), date);
    return std::string(date, LBS_DATE_LEN);
}

void Entering(const char *function, const char *name)
{
    // The check comes first so that the line is not built on every call while the trace is off.
    if (!detail::TraceOn())
        return;
    std::string line = std::string("Entering ") + function;
    detail::Trace(line.c_str(), name ? name : "");
}

bool BadName(const char *name)
{
    // A name of exactly LBS_OBJNAME_LEN characters passes. The length test matters because the
    // name is bound with that width as a key.
    return !name || !*name || std::strlen(name) > LBS_OBJNAME_LEN;
}

// The name is the key: one fetch finds the row or none.
int32_t ReadRow(const char *name, unsigned mask, LBS_OBJECTROW &row, const StatementText &text = kSelectRow)
{
    // Leaves the unit of work open: the caller decides whether to commit, keep a claim or roll
    // back.
    Query q(text);
    q.BindChar(1, name, LBS_OBJNAME_LEN);
    int32_t rc = q.Open();
    // A failed open skips the fetch and keeps its own code, while a fetch that finds nothing
    // answers kNotFound and leaves the row as the caller passed it.
    if (rc == kOk && (rc = q.Fetch()) == kOk)
        rc = detail::LbsCopyObjectRow(q, mask, row);
    q.Close();
    return rc;
}

// The fetch-for-update common to the four cursors: claim, read, refresh the reference.
int16_t FetchForUpdate(CursorKind kind, const char *function, const char *name, LBS_OBJECTROW *out, unsigned mask,
                       const char *openWord, const char *fetchWord)
{
    Entering(function, name);
    if (BadName(name) || !out)
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    std::memset(out, 0, sizeof *out);
    // Forgets the earlier fetch of this kind before anything can fail. Otherwise an update after a
    // failed fetch would write to the object of the fetch before it.
    t_cursor[kind] = Cursor{};
    LBS_OBJECTROW row{};
    // Names the step to report. It starts as the fetch, and the function run under the claim
    // changes it when the reference update is what failed.
    const char *failed = fetchWord;
    // The row is read with the claim held, so the values the caller bases its update on are not
    // those from before another claimant's change. The local row receives them, and the caller's
    // stays zeroed unless everything succeeds.
    int32_t rc = WithClaim(name, [&] {
        // Attributes are read whatever the mask says, because the cursor keeps them; the end of
        // the function removes them again from the caller's row if its mask did not ask for them.
        int32_t r = ReadRow(name, mask | kAttributes, row);
        if (r != kOk)
            return r;
        Query u(kUpdateReferenced);
        u.BindChar(1, name, LBS_OBJNAME_LEN);
        r = u.Execute();
        if (r != kOk)
            failed = "UPDATE LASTREF";
        return r;
    });
    // A time-out is reported as a failure to open, as waiting for the lock belongs to the claim.
    // The test looks at the code alone, so it overrides the word set further up.
    if (rc == LBS_SQL_TIMEOUT)
        failed = openWord;
    if (rc != kOk) {
        detail::ReportStatement(kSource, __LINE__, failed, rc);
        return Result(rc);
    }
    // The name is copied into the cursor, so the caller's buffer need not outlive this call.
    t_cursor[kind] = Cursor{true, name, row.sAttributes};
    // Only the columns of this fetch reach the caller.
    *out = row;
    if (!(mask & kAttributes))
        out->sAttributes = 0;
    return 0;
}

// Binds the claim condition's three markers after the first `after` ones.
void BindClaimed(Query &q, int after, const std::string &name)
{
    // The name goes in twice, for the object's row and for its claim. For kUpdateDiscard, with two
    // markers of its own, `after` is 2 and these become markers 3, 4 and 5; for kDeleteMigrate it
    // is 0 and they are 1, 2 and 3.
    q.BindChar(after + 1, name, LBS_OBJNAME_LEN);
    q.BindChar(after + 2, name, LBS_OBJNAME_LEN);
    q.BindInt(after + 3, ClaimProcess());
}

// Runs a positioned statement of a cursor: -501 without its fetch, -508 when the claim is
// no longer the caller's (or the row went); closes the cursor on success.
int16_t Positioned(CursorKind kind, Query &q, const char *word, bool closeOnSuccess = true)
{
    int32_t rc = q.Execute();
    // No matching row means the name and claim condition failed, which a positioned statement
    // expresses as a lost position rather than as not found.
    if (rc == kNotFound)
        rc = LBS_SQL_NOT_POSITIONED;
    // After a failure the cursor stays open, so the update can be called again without a new
    // fetch. After a success a second update answers LBS_SQL_CURSOR_NOT_OPEN.
    if (rc == kOk && closeOnSuccess)
        t_cursor[kind] = Cursor{};
    if (rc != kOk)
        detail::ReportStatement(kSource, __LINE__, word, rc);
    return Result(rc);
}

std::string Fixed(const char *p, std::size_t width)
{
    // Row fields may fill their whole width without a terminating zero, so the length is bounded
    // by the width. A field that is all zeros becomes an empty string.
    return std::string(p, ::strnlen(p, width));
}

} // namespace

namespace detail {

// Fills the fields named by the mask from a query positioned on a row and leaves the others
// untouched, which is why callers clear the row first. The numbers are positions in
// LBS_ROW_COLUMNS, so a query with fewer columns needs a mask that stays within them.
int32_t LbsCopyObjectRow(Query &q, unsigned mask, LBS_OBJECTROW &row)
{
    int32_t rc = kOk;
    // Keeps the first error. Later columns are still read, so a row may be partly filled when the
    // result is not kOk.
    auto keep = [&](int32_t r) {
        if (rc == kOk)
            rc = r;
    };
    if (mask & kName)
        keep(GetText(q, 0, row.szObjectName, sizeof row.szObjectName));
    if (mask & kCollection)
        keep(q.GetSmall(1, row.sCollectionId));
    if (mask & kMgtClass)
        keep(q.GetSmall(2, row.sMgtClassId));
    if (mask & kStgClass)
        keep(q.GetSmall(3, row.sStgClassId));
    if (mask & kVolume)
        keep(q.GetInt(4, row.lVolumeId));
    if (mask & kPath)
        keep(q.GetInt(5, row.lPathId));
    if (mask & kFileName)
        keep(GetText(q, 6, row.szFileName, sizeof row.szFileName));
    if (mask & kAttributes)
        keep(q.GetSmall(7, row.sAttributes));
    // The status is one character in the row, so it is read through a small buffer and its first
    // character taken.
    if (mask & kStatus) {
        char s[2] = {};
        keep(q.GetChar(8, s, 1));
        row.chStatus = s[0];
    }
    if (mask & kSize)
        keep(q.GetDouble(9, row.dSize));
    if (mask & kCreated)
        keep(q.GetChar(10, row.achCreateDate, LBS_TIMESTAMP_LEN));
    if (mask & kReferenced)
        keep(q.GetChar(11, row.achReferencedDate, LBS_TIMESTAMP_LEN));
    if (mask & kActionDate)
        keep(q.GetChar(12, row.achActionDate, LBS_DATE_LEN));
    if (mask & kMgtDate)
        keep(q.GetChar(13, row.achMgtClassDate, LBS_DATE_LEN));
    if (mask & kStgDate)
        keep(q.GetChar(14, row.achStgClassDate, LBS_DATE_LEN));
    if (mask & kRetention)
        keep(q.GetInt(15, row.lRetention));
    if (mask & kContentStamp)
        keep(q.GetChar(16, row.achContentStamp, LBS_TIMESTAMP_LEN));
    return rc;
}

// Reads the complete row for a later PutObjectRow. A name that could not be a key answers
// kNotFound, the same as a name without a row, and the row is cleared in both cases. The unit of
// work is left to the caller.
int32_t ReadObjectRow(const char *name, LBS_OBJECTROW &row)
{
    row = LBS_OBJECTROW{};
    if (BadName(name))
        return kNotFound;
    return ReadRow(name, ~0u, row);
}

// Restores a row exactly as ReadObjectRow gave it, apart from the library id, which is written as
// 0. It deletes whatever stands under the name and inserts the saved values. Both statements
// belong to the caller's unit: if the insert fails, the caller must roll back or the delete
// remains in that unit.
int32_t PutObjectRow(const LBS_OBJECTROW &row)
{
    if (BadName(row.szObjectName))
        return kNotFound;
    Query del(kDeleteRow);
    del.BindChar(1, row.szObjectName, LBS_OBJNAME_LEN);
    int32_t rc = del.Execute();
    // Nothing to delete is a normal case, as the row may have been removed since it was read.
    if (rc != kOk && rc != kNotFound)
        return rc;
    Query q(kInsertWholeRow);
    q.BindChar(1, row.szObjectName, LBS_OBJNAME_LEN);
    q.BindInt(2, row.sCollectionId);
    q.BindInt(3, row.sMgtClassId);
    q.BindInt(4, row.sStgClassId);
    q.BindInt(5, row.lVolumeId);
    q.BindInt(6, row.lPathId);
    q.BindChar(7, row.szFileName, LBS_FILENAME_LEN);
    q.BindInt(8, row.sAttributes);
    q.BindChar(9, std::string(1, row.chStatus), 1);
    q.BindDouble(10, row.dSize);
    // The saved time stamps are bound as values; kInsertRow would replace them with the current
    // time.
    q.BindChar(11, Fixed(row.achCreateDate, LBS_TIMESTAMP_LEN), LBS_TIMESTAMP_LEN);
    q.BindChar(12, Fixed(row.achReferencedDate, LBS_TIMESTAMP_LEN), LBS_TIMESTAMP_LEN);
    q.BindChar(13, Fixed(row.achActionDate, LBS_DATE_LEN), LBS_DATE_LEN);
    q.BindChar(14, Fixed(row.achMgtClassDate, LBS_DATE_LEN), LBS_DATE_LEN);
    q.BindChar(15, Fixed(row.achStgClassDate, LBS_DATE_LEN), LBS_DATE_LEN);
    q.BindInt(16, row.lRetention);
    q.BindChar(17, Fixed(row.achContentStamp, LBS_TIMESTAMP_LEN), LBS_TIMESTAMP_LEN);
    return q.Execute();
}

} // namespace detail
} // namespace kqz::lbdb

using namespace kqz::lbdb;
using namespace kqz::sql;
using kqz::lbdb::detail::Result;
namespace lbd = kqz::lbdb::detail;

extern "C" {

// Catalogues an object that is still in the staging area: status S, with volume, path and
// attributes 0 and an empty file name, to be filled by the destage update. Success does not
// commit, so the row becomes permanent with the caller's unit of work.
int16_t LbsCatalogStoredObject(const char *pszObjectName, double dSize, int16_t sCollectionId, int16_t sMgtClassId,
                               int16_t sStgClassId, int32_t lRetention)
{
    Entering("LbsCatalogStoredObject", pszObjectName);
    if (BadName(pszObjectName))
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    const std::string today = Today();
    // A local function because the insert may run twice, before and after a leftover row is
    // removed.
    auto insert = [&] {
        Query q(kInsertRow);
        q.BindChar(1, pszObjectName, LBS_OBJNAME_LEN);
        q.BindInt(2, sCollectionId);
        q.BindInt(3, sMgtClassId);
        q.BindInt(4, sStgClassId);
        q.BindInt(5, 0);
        q.BindInt(6, 0);
        q.BindChar(7, "", LBS_FILENAME_LEN);
        q.BindInt(8, 0);
        q.BindChar(9, "S", 1);
        q.BindDouble(10, dSize);
        q.BindChar(11, LBS_NO_ACTION_DATE, LBS_DATE_LEN);
        q.BindChar(12, today, LBS_DATE_LEN);
        q.BindChar(13, today, LBS_DATE_LEN);
        q.BindInt(14, lRetention);
        return q.Execute();
    };
    int32_t rc = insert();
    if (rc == kDuplicateKey) {
        // A row left by an earlier store that did not complete: it is replaced.
        rc = LbsDeleteObjectRow(pszObjectName);
        // One retry is made. If the delete fails, its code is what the caller receives, and a
        // second duplicate is returned rather than tried again.
        if (rc == kOk)
            rc = insert();
    }
    lbd::ReportStatement(kSource, __LINE__, "INSERT", rc);
    return Result(rc);
}

// Records a volume file that no catalogue row refers to any more, so that the migrator removes it.
// The row gets a made-up name, status D and today as its action date, which makes it due on the
// next pass. Unlike the store insert, this function commits or rolls back itself.
int16_t LbsCatalogDeleteObject(double dSize, int16_t sCollectionId, int16_t sMgtClassId, int16_t sStgClassId,
                               int32_t lPathId, int32_t lVolumeId, const char *pszFileName, int16_t sAttributes,
                               int32_t lRetention)
{
    Entering("LbsCatalogDeleteObject", pszFileName);
    if (!pszFileName || std::strlen(pszFileName) > LBS_FILENAME_LEN)
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    // Shared by the threads of the process, hence atomic; it separates names made within the same
    // clock reading.
    static std::atomic<uint32_t> counter{0};
    char name[LBS_OBJNAME_LEN + 1];
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The name is the prefix followed by 28 hexadecimal digits: 16 for the time in nanoseconds, 8
    // for the process and 4 for the counter. The counter is cut to 16 bits to keep its width, so
    // 65537 is written as 0001; by then the time part has moved on.
    std::snprintf(name, sizeof name, "%s%016llX%08X%04X", LBS_DELETED_PREFIX,
                  static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                  static_cast<unsigned>(ClaimProcess()), static_cast<unsigned>(counter++ & 0xFFFF));
    const std::string today = Today();
    Query q(kInsertRow);
    q.BindChar(1, name, LBS_OBJNAME_LEN);
    q.BindInt(2, sCollectionId);
    q.BindInt(3, sMgtClassId);
    q.BindInt(4, sStgClassId);
    q.BindInt(5, lVolumeId);
    q.BindInt(6, lPathId);
    q.BindChar(7, pszFileName, LBS_FILENAME_LEN);
    q.BindInt(8, sAttributes);
    q.BindChar(9, "D", 1);
    q.BindDouble(10, dSize);
    q.BindChar(11, today, LBS_DATE_LEN);
    q.BindChar(12, today, LBS_DATE_LEN);
    q.BindChar(13, today, LBS_DATE_LEN);
    q.BindInt(14, lRetention);
    int32_t rc = q.Execute();
    lbd::ReportStatement(kSource, __LINE__, "INSERT", rc);
    if (rc == kOk)
        return LBS_COMMIT();
    Rollback();
    return Result(rc);
}

// Reads without a claim and ends its unit of work in every case after the argument check, so a
// retrieve leaves no read lock behind. The caller's row is filled after the commit succeeds and is
// zero on any later failure than a bad argument.
int16_t LbsQueryObjectCatalogRetrieve(const char *pszObjectName, LBS_OBJECTROW *pRow)
{
    Entering("LbsQueryObjectCatalogRetrieve", pszObjectName);
    if (BadName(pszObjectName) || !pRow)
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    std::memset(pRow, 0, sizeof *pRow);
    LBS_OBJECTROW row{};
    int32_t rc = ReadRow(pszObjectName, kRetrieveColumns, row, kRetrieveRow);
    if (rc != kOk) {
        lbd::ReportStatement(kSource, __LINE__, "FETCH", rc);
        // The commit here just ends the read; its result is ignored so that the caller gets the
        // code of the fetch.
        Commit();
        return Result(rc);
    }
    rc = Commit();
    if (rc != kOk) {
        lbd::ReportStatement(kSource, __LINE__, "COMMIT", rc);
        return Result(rc);
    }
    *pRow = row;
    return 0;
}

// Success leaves the change uncommitted. A failure, which includes an unknown name, rolls back the
// whole unit, so earlier uncommitted statements of the caller are lost with it.
int16_t LbsUpdateObjectSize(const char *pszObjectName, double dSize)
{
    Entering("LbsUpdateObjectSize", pszObjectName);
    if (BadName(pszObjectName))
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    Query q(kUpdateSize);
    q.BindDouble(1, dSize);
    q.BindChar(2, pszObjectName, LBS_OBJNAME_LEN);
    int32_t rc = q.Execute();
    if (rc != kOk) {
        lbd::ReportStatement(kSource, __LINE__, "UPDATE", rc);
        Rollback();
    }
    return Result(rc);
}

// Neither commits nor rolls back, even on failure. LbsCatalogStoredObject depends on this when it
// deletes a leftover row and inserts again in the same unit.
int16_t LbsDeleteObjectRow(const char *pszObjectName)
{
    Entering("LbsDeleteObjectRow", pszObjectName);
    if (BadName(pszObjectName))
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    Query q(kDeleteRow);
    q.BindChar(1, pszObjectName, LBS_OBJNAME_LEN);
    int32_t rc = q.Execute();
    if (rc != kOk)
        lbd::ReportStatement(kSource, __LINE__, "DELETE", rc);
    return Result(rc);
}

// Follows the same unit rule as LbsUpdateObjectSize: uncommitted on success, rolled back on
// failure. The fetch-for-update functions refresh the stamp themselves and need no call to this.
int16_t LbsUpdateObjectLastReferDate(const char *pszObjectName)
{
    Entering("LbsUpdateObjectLastReferDate", pszObjectName);
    if (BadName(pszObjectName))
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    Query q(kUpdateReferenced);
    q.BindChar(1, pszObjectName, LBS_OBJNAME_LEN);
    int32_t rc = q.Execute();
    if (rc != kOk) {
        lbd::ReportStatement(kSource, __LINE__, "UPDATE", rc);
        Rollback();
    }
    return Result(rc);
}

int16_t LbsFetchNLockObjectRowDiscard(const char *pszObjectName, LBS_OBJECTROW *pRow)
{
    return FetchForUpdate(kDiscardCursor, "LbsFetchNLockObjectRowDiscard", pszObjectName, pRow, kDiscardColumns,
                          "OPENCURSOR", "FETCH");
}

// Acts on the object of this thread's last successful discard fetch; there is no name argument.
// The caller commits.
int16_t LbsUpdateObjectRowDiscard(char chStatus)
{
    Cursor &c = t_cursor[kDiscardCursor];
    Entering("LbsUpdateObjectRowDiscard", c.name.c_str());
    if (!c.open)
        return LBS_SQL_CURSOR_NOT_OPEN;
    if (lbd::TraceOn()) {
        char a[16];
        std::snprintf(a, sizeof a, "%d", c.attributes);
        lbd::Trace("LbsUpdateObjectRowDiscard objattributes", a);
    }
    Query q(kUpdateDiscard);
    const char s[2] = {chStatus, 0};
    q.BindChar(1, s, 1);
    // The date is today, whereas the target update of a replace writes LBS_NO_ACTION_DATE: here
    // the row is meant to be picked up by the migrator.
    q.BindChar(2, Today(), LBS_DATE_LEN);
    BindClaimed(q, 2, c.name);
    return Positioned(kDiscardCursor, q, "UPDATE");
}

// The source of a replace is read and not updated, so no claim is taken and no cursor is opened.
// The unit of work stays open.
int16_t LbsFetchSourceObjectRowReplace(const char *pszObjectName, LBS_OBJECTROW *pRow)
{
    Entering("LbsFetchSourceObjectRowReplace", pszObjectName);
    if (BadName(pszObjectName) || !pRow)
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    std::memset(pRow, 0, sizeof *pRow);
    int32_t rc = ReadRow(pszObjectName, kReplaceColumns, *pRow);
    if (rc != kOk) {
        // The read goes straight into the caller's row, and a failing column may leave it half
        // filled; clearing it again keeps the rule that a failed fetch returns zeros.
        std::memset(pRow, 0, sizeof *pRow);
        lbd::ReportStatement(kSource, __LINE__, "FETCH SOURCE", rc);
    }
    return Result(rc);
}

int16_t LbsFetchTargetObjectRowReplace(const char *pszObjectName, LBS_OBJECTROW *pRow)
{
    return FetchForUpdate(kTargetCursor, "LbsFetchTargetObjectRowReplace", pszObjectName, pRow, kReplaceColumns,
                          "OPEN TARGET CURSOR", "FETCH TARGET");
}

// Takes the status, size and content stamp from the caller's row and ignores its other fields. The
// action date is reset, so a date set for the old content does not carry over to the new.
int16_t LbsUpdateTargetObjectRowReplace(const LBS_OBJECTROW *pRow)
{
    Cursor &c = t_cursor[kTargetCursor];
    Entering("LbsUpdateTargetObjectRowReplace", c.name.c_str());
    if (!pRow)
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    if (!c.open)
        return LBS_SQL_CURSOR_NOT_OPEN;
    Query q(kUpdateTarget);
    const char s[2] = {pRow->chStatus, 0};
    q.BindChar(1, s, 1);
    q.BindDouble(2, pRow->dSize);
    q.BindChar(3, LBS_NO_ACTION_DATE, LBS_DATE_LEN);
    q.BindChar(4, Fixed(pRow->achContentStamp, LBS_TIMESTAMP_LEN), LBS_TIMESTAMP_LEN);
    BindClaimed(q, 4, c.name);
    return Positioned(kTargetCursor, q, "UPDATE");
}

// Wraps the common fetch and turns its codes into those of the destager: not found and lock
// time-out get their own, a bad argument passes unchanged, and the rest become LBSERR_DATABASE.
// The exact SQL code has by then been reported by FetchForUpdate.
int16_t LbsFetchNLockObjectRowDestage(const char *pszObjectName, LBS_OBJECTROW *pRow)
{
    int16_t rc = FetchForUpdate(kDestageCursor, "LbsFetchNLockObjectRowDestage", pszObjectName, pRow, kDestageColumns,
                                "OPENCURSOR", "FETCH");
    if (rc == kNotFound)
        return LBSERR_DESTAGE_NOT_FOUND;
    // A lock time-out is no database failure: the caller tries the object again later.
    if (rc == LBS_SQL_TIMEOUT)
        return LBSERR_LOCK_TIMEOUT;
    if (rc != 0 && rc != LBS_RC_NULL_ARGUMENT)
        return LBSERR_DATABASE;
    return rc;
}

// The caller usually passes the fetched row with its new place filled in. Every field in the SET
// list is written from it, so a field left at zero overwrites the stored value.
int16_t LbsUpdateObjectRowDestage(const LBS_OBJECTROW *pRow)
{
    Cursor &c = t_cursor[kDestageCursor];
    Entering("LbsUpdateObjectRowDestage", c.name.c_str());
    if (!pRow)
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    if (!c.open)
        return LBS_SQL_CURSOR_NOT_OPEN;
    Query q(kUpdateDestage);
    const char s[2] = {pRow->chStatus, 0};
    q.BindInt(1, pRow->sCollectionId);
    q.BindInt(2, pRow->sStgClassId);
    q.BindInt(3, pRow->lVolumeId);
    q.BindChar(4, s, 1);
    q.BindInt(5, pRow->sAttributes);
    q.BindInt(6, pRow->lPathId);
    q.BindChar(7, Fixed(pRow->szFileName, LBS_FILENAME_LEN), LBS_FILENAME_LEN);
    q.BindChar(8, Fixed(pRow->achActionDate, LBS_DATE_LEN), LBS_DATE_LEN);
    BindClaimed(q, 8, c.name);
    return Positioned(kDestageCursor, q, "UPDATE");
}

int16_t LbsFetchNLockObjectRowMigrate(const char *pszObjectName, LBS_OBJECTROW *pRow)
{
    return FetchForUpdate(kMigrateCursor, "LbsFetchNLockObjectRowMigrate", pszObjectName, pRow, kMigrateColumns,
                          "OPENCURSOR", "FETCH");
}

// Moves the object to its next class and place in one statement, so the classes, their dates and
// the volume change together. The three dates come from the caller's row, not from the clock.
int16_t LbsUpdateObjectRowMigrate(const LBS_OBJECTROW *pRow)
{
    Cursor &c = t_cursor[kMigrateCursor];
    Entering("LbsUpdateObjectRowMigrate", c.name.c_str());
    if (!pRow)
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    if (!c.open)
        return LBS_SQL_CURSOR_NOT_OPEN;
    Query q(kUpdateMigrate);
    q.BindInt(1, pRow->sMgtClassId);
    q.BindInt(2, pRow->sStgClassId);
    q.BindInt(3, pRow->lVolumeId);
    q.BindInt(4, pRow->lPathId);
    q.BindInt(5, pRow->sAttributes);
    q.BindChar(6, Fixed(pRow->szFileName, LBS_FILENAME_LEN), LBS_FILENAME_LEN);
    q.BindChar(7, Fixed(pRow->achActionDate, LBS_DATE_LEN), LBS_DATE_LEN);
    q.BindChar(8, Fixed(pRow->achMgtClassDate, LBS_DATE_LEN), LBS_DATE_LEN);
    q.BindChar(9, Fixed(pRow->achStgClassDate, LBS_DATE_LEN), LBS_DATE_LEN);
    BindClaimed(q, 9, c.name);
    return Positioned(kMigrateCursor, q, "UPDATE");
}

// An alternative to LbsUpdateObjectRowMigrate after the same fetch: either one closes the migrate
// cursor, so one fetch allows one of them.
int16_t LbsUpdateObjectMigrateDiscard(int16_t sStgClassId)
{
    Cursor &c = t_cursor[kMigrateCursor];
    Entering("LbsUpdateObjectMigrateDiscard", c.name.c_str());
    if (!c.open)
        return LBS_SQL_CURSOR_NOT_OPEN;
    if (lbd::TraceOn()) {
        char a[16];
        std::snprintf(a, sizeof a, "%d", c.attributes);
        lbd::Trace("LbsUpdateObjectMigrateDiscard objattributes", a);
    }
    Query q(kUpdateMigrateDiscard);
    q.BindInt(1, sStgClassId);
    BindClaimed(q, 1, c.name);
    return Positioned(kMigrateCursor, q, "UPDATE");
}

// The row is deleted and the unit committed here, unlike the positioned updates, which leave the
// commit to the caller. If the commit fails the cursor is already closed, so a new attempt must
// start with the fetch.
int16_t LbsDeleteObjectRowMigrate(void)
{
    Cursor &c = t_cursor[kMigrateCursor];
    Entering("LbsDeleteObjectRowMigrate", c.name.c_str());
    if (!c.open)
        return LBS_SQL_CURSOR_NOT_OPEN;
    Query q(kDeleteMigrate);
    BindClaimed(q, 0, c.name);
    int16_t rc = Positioned(kMigrateCursor, q, "DELETE");
    return rc == 0 ? LbsCommitUnitOfWork() : rc;
}

// Fills a page of rows due today or earlier into the caller's own record array, with each
// LBS_OBJECTROW placed ulRowOffset bytes into its record. With 250 due rows and usMax 100, passing
// the last name each time yields 100, 100 and 50. Nothing is claimed, so a listed row may have
// changed by the time it is fetched for update.
int16_t LbsQueryMigrationCandidates(const char *pszLastName, void *pRecords, uint32_t cbRecord, uint32_t ulRowOffset,
                                    uint16_t usMax, uint16_t *pusCount)
{
    Entering("LbsQueryMigrationCandidates", pszLastName);
    // The size test must precede the subtraction, which is unsigned and would wrap for a record
    // smaller than a row. For a row of 200 bytes in a record of 256, offsets up to 56 are
    // accepted. With usMax 0 the array may be null and the count is 0.
    if (!pusCount || (usMax > 0 && (!pRecords || cbRecord < sizeof(LBS_OBJECTROW) ||
                                    ulRowOffset > cbRecord - sizeof(LBS_OBJECTROW))))
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    *pusCount = 0;
    // The presence of the variable decides; its value, even an empty one, does not matter.
    const bool skipDiscarded = std::getenv("KQZDISCARD") != nullptr;
    Query q(skipDiscarded ? kCandidatesNoDiscarded : kCandidates);
    q.BindChar(1, Today(), LBS_DATE_LEN);
    // An empty last name starts before every name.
    q.BindVarchar(2, pszLastName ? kqz::sql::TrimChar(pszLastName, LBS_OBJNAME_LEN) : std::string());
    int32_t rc = q.Open();
    if (rc != kOk) {
        lbd::ReportStatement(kSource, __LINE__, "OPENCURSOR", rc);
        Commit();
        return Result(rc);
    }
    uint16_t n = 0;
    // The count is tested before the fetch, so a full page ends with rc at kOk and no row is
    // fetched and then dropped.
    while (n < usMax && (rc = q.Fetch()) == kOk) {
        auto *row = reinterpret_cast<LBS_OBJECTROW *>(static_cast<uint8_t *>(pRecords) +
                                                      static_cast<std::size_t>(n) * cbRecord + ulRowOffset);
        // Clears the row part of the record; what the caller keeps around it is untouched.
        std::memset(row, 0, sizeof *row);
        // Leaves before n is raised, so a row that could not be read completely is not counted.
        if ((rc = lbd::LbsCopyObjectRow(q, kCandidateColumns, *row)) != kOk)
            break;
        ++n;
    }
    q.Close();
    *pusCount = n;
    // Running out of rows is the normal end of the last page. On a real error the rows read before
    // it are still counted for the caller.
    if (rc == kNotFound)
        rc = kOk;
    if (rc != kOk)
        lbd::ReportStatement(kSource, __LINE__, "FETCH", rc);
    int32_t c = Commit();
    // The fetch's error takes precedence over that of the commit, since it came first.
    return Result(rc != kOk ? rc : c);
}

} // extern "C"
