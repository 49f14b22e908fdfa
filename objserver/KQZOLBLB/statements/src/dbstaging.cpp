/*
 * The staging row, the path-string table, the device managers, the storage
 * classes with their transitions, and the configurations: the statement
 * functions the object-server programs call outside the control-block load.
 *
 * New string ids are taken inside the inserting unit after its write lock
 * (the update of the one staging row, as every id taker of this database
 * does): the highest id read stays the highest until the insert commits, so
 * two processes never receive the same id. Ids are never reused while in use,
 * and never 1 (the volumes' object root path). Device-manager lists come in
 * device-manager id order; LbsQueryMaxProcessors reads the largest
 * CTL_NUMPROCESSORS.
 */
#include "dbint.h"

#include "kqzlbco.h"
#include "kqzlbctl.h"
#include "kqzprb.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace kqz::lbdb {
namespace {

using namespace kqz::sql;
using detail::Result;

// No WHERE clause is needed, as BASE_STAGING holds a single row.
const StatementText kSetActive("UPDATE BASE_STAGING SET STA_SERVERACTIVE = ?");
const StatementText kSetStaging("UPDATE BASE_STAGING SET STA_SPACEUSED = ?, STA_SERVERACTIVE = ?");
const StatementText kStagingSize("SELECT STA_SIZE FROM BASE_STAGING");

const StatementText kStringText("SELECT STR_TEXT FROM BASE_STRINGS WHERE STR_STRINGID = ?");
const StatementText kStringCount("SELECT STR_USECOUNT FROM BASE_STRINGS WHERE STR_STRINGID = ?");
const StatementText kSetStringCount("UPDATE BASE_STRINGS SET STR_USECOUNT = ? WHERE STR_STRINGID = ?");
const StatementText kDeleteString("DELETE FROM BASE_STRINGS WHERE STR_STRINGID = ?");
const StatementText kMaxString("SELECT MAX(STR_STRINGID) FROM BASE_STRINGS");
// A new string starts with a use count of 1, its inserter being the first user.
// LbsUpdateStringTableUseCount takes it from there.
const StatementText kInsertString("INSERT INTO BASE_STRINGS (STR_STRINGID, STR_USECOUNT, STR_TEXT) VALUES (?, 1, ?)");

// The ORDER BY of the device-manager queries fixes the list order, from which LbsQueryDeviceMgrs
// derives the positions it hands out.
const StatementText kDriveRows("SELECT DEV_DRIVES, DEV_USEDRIVES FROM BASE_DEVMGR ORDER BY DEV_DEVMGRID");
const StatementText kDeviceMgrs("SELECT DEV_MODULE, DEV_TEXT, DEV_DRIVES, DEV_PARAMETERS FROM BASE_DEVMGR "
                                "ORDER BY DEV_DEVMGRID");
const StatementText kClassDeviceMgrs("SELECT D.DEV_MODULE, D.DEV_TEXT, D.DEV_DRIVES, D.DEV_PARAMETERS "
                                     "FROM BASE_DEVMGR D, BASE_STGCLSDEV S WHERE S.SCD_STGCLASSID = ? AND "
                                     "S.SCD_DEVMGRID = D.DEV_DEVMGRID ORDER BY D.DEV_DEVMGRID");
const StatementText kCountDeviceMgrs("SELECT COUNT(*) FROM BASE_DEVMGR");
// Finds the classes that lack any row in BASE_STGCLSDEV, which is what LbsCheckStgClsDevAssoc
// reports.
const StatementText kClassesWithoutDevice("SELECT STC_NAME FROM BASE_STORAGECLASS WHERE NOT EXISTS "
                                          "(SELECT 1 FROM BASE_STGCLSDEV WHERE SCD_STGCLASSID = STC_STGCLASSID) "
                                          "ORDER BY STC_STGCLASSID");

const StatementText kClassNames("SELECT STC_STGCLASSID, STC_NAME FROM BASE_STORAGECLASS ORDER BY STC_STGCLASSID");
const StatementText kCountClasses("SELECT COUNT(*) FROM BASE_STORAGECLASS");
const StatementText kClass("SELECT STC_STGCLASSID, STC_NAME, STC_ATTRIBUTES, STC_SERVERID, STC_REMOTECOLLECTION, "
                           "STC_REMOTEMGTCLASS, STC_REMOTESTGCLASS, STC_VALUE FROM BASE_STORAGECLASS "
                           "WHERE STC_STGCLASSID = ?");
// MAX over an empty table yields one row holding null, not an absence of rows; AnswerCount turns
// that into 0.
const StatementText kMaxProcessors("SELECT MAX(CTL_NUMPROCESSORS) FROM BASE_CONTROL");

// Takes the management class twice, for the outer row and for the lowest sequence number inside
// that class.
const StatementText kFirstTransitionClass("SELECT TRN_STGCLASSID FROM BASE_MGTTRANS WHERE TRN_MGTCLASSID = ? "
                                          "AND TRN_SEQUENCE = (SELECT MIN(TRN_SEQUENCE) FROM BASE_MGTTRANS "
                                          "WHERE TRN_MGTCLASSID = ?)");
// Answers two questions in one read: how many transitions name the storage class, and the sequence
// number at which it stands. The number is meaningful as a starting point when the count is 1.
const StatementText kCountNaming("SELECT COUNT(*), MIN(TRN_SEQUENCE) FROM BASE_MGTTRANS WHERE TRN_MGTCLASSID = ? "
                                 "AND TRN_STGCLASSID = ?");
// The join brings in the attributes and server of each storage class. It also drops a transition
// whose storage class has no row, which is how LbsQueryStgClassTrans can end with an empty list
// after finding the transition.
const StatementText kTransitionsFrom(
    "SELECT T.TRN_MGTCLASSID, T.TRN_SEQUENCE, T.TRN_STGCLASSID, S.STC_ATTRIBUTES, S.STC_SERVERID, T.TRN_VALUE, "
    "T.TRN_DAYS, T.TRN_CYCLEDAYS, T.TRN_CYCLECOUNT FROM BASE_MGTTRANS T, BASE_STORAGECLASS S "
    "WHERE T.TRN_MGTCLASSID = ? AND T.TRN_SEQUENCE >= ? AND S.STC_STGCLASSID = T.TRN_STGCLASSID "
    "ORDER BY T.TRN_SEQUENCE");
const StatementText kClassName("SELECT STC_NAME FROM BASE_STORAGECLASS WHERE STC_STGCLASSID = ?");

const StatementText kDeactivateAll("UPDATE BASE_CONTROL SET CTL_ACTIVE = 'N'");
const StatementText kActivate("UPDATE BASE_CONTROL SET CTL_ACTIVE = 'Y' WHERE CTL_CONFIGID = ?");

// Ends a unit of the function's own: commit on success, else roll back and keep the code.
int16_t End(int32_t rc)
{
    // Reporting is left to the caller, which knows the statement's name; this step just settles
    // the unit and returns the code of the failure, not that of the rollback.
    if (rc != kOk) {
        Rollback();
        return Result(rc);
    }
    return LBS_COMMIT();
}

// Has the shape AnswerCount expects for its `failed` argument and hides the SQL code behind one
// general error. Passing Result instead lets the SQL code through, as LbsQueryNumStgClass does.
int16_t DatabaseError(int32_t)
{
    return LBSERR_DATABASE;
}

// Puts the one number a statement answers into *pusCount (zero when it answers
// none) and commits. A failed read is reported and rolled back, and the caller's
// `failed` says what that answers.
int16_t AnswerCount(const StatementText &text, uint16_t *pusCount, int16_t (*failed)(int32_t))
{
    if (!pusCount)
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    *pusCount = 0;
    // The text must select a single number in its first column; the three statements used here are
    // aggregates and so answer one row.
    Query q(text);
    int32_t rc = q.SelectOne();
    int32_t n = 0;
    int16_t ind = 0;
    if (rc == kOk)
        rc = q.GetInt(0, n, &ind);
    if (rc != kOk) {
        LBS_REPORT("SELECT", rc);
        Rollback();
        return failed(rc);
    }
    *pusCount = ind < 0 ? 0 : static_cast<uint16_t>(n);
    return LBS_COMMIT();
}

// Copies the rows into a list for the caller; false when the storage cannot be had.
template <typename T>
bool HandOver(const std::vector<T> &rows, T **out, uint16_t *count)
{
    // An empty result counts as success and leaves the outputs alone, so the caller must have set
    // them to null and 0 beforehand.
    if (rows.empty())
        return true;
    // The list leaves this library through AllocateList, so it has to be released with FreeList
    // and not with delete.
    auto *list = static_cast<T *>(detail::AllocateList(rows.size() * sizeof(T)));
    if (!list)
        return false;
    // A byte copy suits the plain row structures used here; a type with a constructor or a string
    // member could not go through this template.
    std::memcpy(list, rows.data(), rows.size() * sizeof(T));
    *out = list;
    *count = static_cast<uint16_t>(rows.size());
    return true;
}

// Reads device-manager rows (module, text, drives, parameters) into a new list.
int16_t ReadDeviceMgrs(Query &q, bool positions, uint16_t *pusCount, LBS_DEVMGR **ppList, const char *openWord)
{
    *pusCount = 0;
    *ppList = nullptr;
    // Rows are gathered here first because their number is unknown until the cursor ends; the
    // caller then gets one block of the right size.
    std::vector<LBS_DEVMGR> rows;
    int32_t rc = q.Open();
    if (rc != kOk) {
        LBS_REPORT(openWord, rc);
        Rollback();
        return Result(rc);
    }
    while ((rc = q.Fetch()) == kOk) {
        LBS_DEVMGR d{};
        int32_t drives = 0;
        detail::GetText(q, 0, d.szModule, sizeof d.szModule);
        detail::GetText(q, 1, d.szText, sizeof d.szText);
        q.GetInt(2, drives);
        detail::GetText(q, 3, d.szParameters, sizeof d.szParameters);
        d.ulDrives = static_cast<uint32_t>(drives);
        // Positions count from 1 in the order of the query: the third row finds two in the vector
        // and gets 3. The list for one storage class gets 0, since its row numbers would not match
        // the places in the full list.
        d.lPosition = positions ? static_cast<int32_t>(rows.size() + 1) : 0;
        rows.push_back(d);
    }
    q.Close();
    // The loop ends with kNotFound when the rows are used up; any other code is a failed fetch,
    // and the rows gathered so far are discarded.
    if (rc != kNotFound) {
        LBS_REPORT("FETCH", rc);
        Rollback();
        return Result(rc);
    }
    if (!HandOver(rows, ppList, pusCount)) {
        Commit();
        return LBSERR_ALLOCATION;
    }
    int16_t c = LBS_COMMIT();
    // If the commit fails the list is released again and the outputs reset, so an error is not
    // accompanied by storage the caller would have to free.
    if (c != 0) {
        detail::FreeList(*ppList);
        *ppList = nullptr;
        *pusCount = 0;
    }
    return c;
}

} // namespace
} // namespace kqz::lbdb

using namespace kqz::lbdb;
using namespace kqz::sql;
using kqz::lbdb::detail::Result;
namespace lbd = kqz::lbdb::detail;

extern "C" {

// Any nonzero value counts as active and is stored as Y. The function ends the unit of work
// itself, so uncommitted statements made before it on the connection are settled too.
int16_t LbsUpdateStageAreaServerActive(int32_t lActive)
{
    Query q(kSetActive);
    q.BindChar(1, lActive ? "Y" : "N", 1);
    int32_t rc = q.Execute();
    if (rc != kOk)
        LBS_REPORT("UPDATE", rc);
    return End(rc);
}

// Writes the space used and the active flag in one statement. The other fields of the structure,
// the size included, are not stored.
int16_t LbsUpdateStageAreaInfo(const LBS_STAGING *pStaging)
{
    if (!pStaging)
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    Query q(kSetStaging);
    q.BindDouble(1, pStaging->dSpaceUsed);
    q.BindChar(2, pStaging->ulServerActive ? "Y" : "N", 1);
    int32_t rc = q.Execute();
    if (rc != kOk)
        LBS_REPORT("UPDATE", rc);
    return End(rc);
}

// Gives the caller the staging size to work with: the configured one, or the usable space when
// that is smaller. The stored STA_SIZE is not changed, so the reduction holds for this start and
// is judged afresh at the next call.
int16_t LbsValidateStageAreaSize(double dUsable, double *pdSize)
{
    if (!pdSize)
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    Query q(kStagingSize);
    int32_t rc = q.SelectOne();
    if (rc == kOk)
        rc = q.GetDouble(0, *pdSize);
    if (rc != kOk) {
        LBS_REPORT("SELECT", rc);
        Rollback();
        return LBSERR_DATABASE;
    }
    // Too little space is a warning and not a failure: the message is written and the function
    // goes on to return the smaller size.
    if (dUsable < *pdSize) {
        char mb[32];
        // The message shows whole megabytes, so 52428800 bytes appear as 50. Zero and negative
        // values print as 0, because a negative double must not be converted to an unsigned type.
        std::snprintf(mb, sizeof mb, "%lu",
                      dUsable > 0 ? static_cast<unsigned long>(dUsable / 1048576.0) : static_cast<unsigned long>(0));
        lbd::ReportMessage(LBSERR_USABLE_STAGE_SMALLER, true, "dbstaging.cpp", __LINE__, mb);
        *pdSize = dUsable;
    }
    return LBS_COMMIT();
}

// The caller's buffer must hold LBS_STRING_LEN + 1 bytes; no size is passed to check it. An
// unknown id is returned as kNotFound without a report, and the unit of work stays open.
int16_t LbsQueryStringTable(int32_t lStringId, char *pszText)
{
    if (!pszText)
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    Query q(kStringText);
    q.BindInt(1, lStringId);
    int32_t rc = q.SelectOne();
    if (rc == kOk)
        rc = lbd::GetText(q, 0, pszText, LBS_STRING_LEN + 1);
    if (rc != kOk && rc != kNotFound)
        LBS_REPORT("SELECT", rc);
    return Result(rc);
}

// Adds lDelta to the use count and deletes the string when nothing uses it any more. With a count
// of 3 and a delta of -1, the row is kept with 2; with a count of 1 it is deleted. Neither commit
// nor rollback happens here, so the change stands or falls with the caller's unit.
int16_t LbsUpdateStringTableUseCount(int32_t lStringId, int32_t lDelta)
{
    Query q(kStringCount);
    q.BindInt(1, lStringId);
    int32_t rc = q.SelectOne();
    int32_t count = 0;
    if (rc == kOk)
        rc = q.GetInt(0, count);
    // An unknown id is reported here, unlike in LbsQueryStringTable: a caller changing a count
    // should be holding an id that exists.
    if (rc != kOk) {
        LBS_REPORT("FETCH", rc);
        return Result(rc);
    }
    count += lDelta;
    if (count != 0) {
        Query u(kSetStringCount);
        u.BindInt(1, count);
        u.BindInt(2, lStringId);
        rc = u.Execute();
    } else {
        Query d(kDeleteString);
        d.BindInt(1, lStringId);
        rc = d.Execute();
    }
    if (rc != kOk)
        LBS_REPORT(count != 0 ? "UPDATE" : "DELETE", rc);
    return Result(rc);
}

// Adds a string and hands out its id. It does not look for an equal text already in the table, so
// the same text inserted twice gets two ids. The function commits, together with anything the
// caller left open.
int16_t LbsInsertStringInStringTable(const char *pszText, int32_t *plStringId)
{
    if (!pszText || !plStringId || std::strlen(pszText) > LBS_STRING_LEN)
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    *plStringId = 0;
    int32_t highest = 0;
    // The lock has to be held before the highest id is read and until the commit below. Reading
    // first would allow two processes to see the same highest id and insert the same new one.
    int32_t rc = lbd::HighestIdUnderWriteLock(kMaxString, highest);
    if (rc != kOk) {
        LBS_REPORT("SELECT", rc);
        Rollback();
        return Result(rc);
    }
    // An empty table gives 2, which keeps id 1 free. A highest id of 1 also gives 2, and a highest
    // id of 7 gives 8.
    const int32_t id = highest < 1 ? 2 : highest + 1;
    Query ins(kInsertString);
    ins.BindInt(1, id);
    ins.BindVarchar(2, pszText);
    rc = ins.Execute();
    if (rc != kOk) {
        LBS_REPORT("INSERT", rc);
        Rollback();
        return Result(rc);
    }
    int16_t c = LBS_COMMIT();
    // The id is handed over after the commit, so a caller that sees a nonzero id can rely on the
    // row being stored.
    if (c == 0)
        *plStringId = id;
    return c;
}

// Combines the drive bit masks of the device managers marked as using drives into one mask. Rows
// with masks 4 and 24 marked Y and one with 32 marked N give 28.
int16_t LbsQueryDriveList(uint32_t *pulDrives)
{
    if (!pulDrives)
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    *pulDrives = 0;
    Query q(kDriveRows);
    int32_t rc = q.Open();
    if (rc != kOk) {
        LBS_REPORT("OPENCURSOR", rc);
        Rollback();
        return Result(rc);
    }
    // Collected in a local variable so that the caller sees 0, not a partial mask, when a later
    // fetch or the commit fails.
    uint32_t mask = 0;
    while ((rc = q.Fetch()) == kOk) {
        int32_t drives = 0;
        char use[2] = {};
        q.GetInt(0, drives);
        q.GetChar(1, use, 1);
        if (use[0] == 'Y') {
            mask |= static_cast<uint32_t>(drives);
            (void)UtlPrbMsg(LBSMSG_STATEMENT, PRB_SEV_DETAIL, nullptr, "dbstaging.cpp", static_cast<ULONG>(__LINE__), 0,
                            nullptr, "DriveList", &drives);
        }
    }
    q.Close();
    if (rc != kNotFound) {
        LBS_REPORT("FETCH", rc);
        Rollback();
        return Result(rc);
    }
    int16_t c = LBS_COMMIT();
    if (c == 0)
        *pulDrives = mask;
    return c;
}

// The list contains the full set of device managers, numbered by position. The caller owns it and
// gets null and 0 when the table is empty.
int16_t LbsQueryDeviceMgrs(uint16_t *pusCount, LBS_DEVMGR **ppList)
{
    if (!pusCount || !ppList)
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    Query q(kDeviceMgrs);
    return ReadDeviceMgrs(q, true, pusCount, ppList, "OPENCURSOR");
}

// A storage class without device managers, or an unknown class, gives success with an empty list;
// the two cases are not told apart.
int16_t LbsQueryDevMgrsForStorageClass(int16_t sStgClassId, uint16_t *pusCount, LBS_DEVMGR **ppList)
{
    if (!pusCount || !ppList)
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    Query q(kClassDeviceMgrs);
    q.BindInt(1, sStgClassId);
    return ReadDeviceMgrs(q, false, pusCount, ppList, "OPEN");
}

int16_t LbsQueryNumDevDrivers(uint16_t *pusCount)
{
    return AnswerCount(kCountDeviceMgrs, pusCount, DatabaseError);
}

int16_t LbsCheckStgClsDevAssoc(void)
{
    Query q(kClassesWithoutDevice);
    int32_t rc = q.Open();
    if (rc != kOk) {
        LBS_REPORT("OPENCRSR STGCLSDEV", rc);
        Rollback();
        return Result(rc);
    }
    // The loop runs on after the first class without a device, so one call reports them all. The
    // last step returns the error once for the whole set.
    int16_t result = 0;
    char name[LBS_CLASSNAME_LEN + 1];
    while ((rc = q.Fetch()) == kOk) {
        lbd::GetText(q, 0, name, sizeof name);
        char text[64];
        // The text is cut to 63 characters if the class name is long; snprintf still terminates
        // it.
        std::snprintf(text, sizeof text, "Storage Class %s not assoc to Dev", name);
        (void)UtlPrbMsg(LBSERR_DEVMGR_NOT_ASSOC, 5, nullptr, "dbstaging.cpp", __LINE__, LBSERR_DEVMGR_NOT_ASSOC, text,
                        "INITIALIZATION", "STGCLS/DEV ASSC");
        result = LBSERR_DEVMGR_NOT_ASSOC;
    }
    q.Close();
    if (rc != kNotFound) {
        LBS_REPORT("FETCH", rc);
        Rollback();
        return Result(rc);
    }
    int16_t c = LBS_COMMIT();
    // A failed commit outranks the finding, as it concerns the database itself.
    return c != 0 ? c : result;
}

int16_t LbsQueryStgClassNames(uint16_t *pusCount, LBS_STGCLASSNAME **ppList)
{
    if (!pusCount || !ppList)
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    *pusCount = 0;
    *ppList = nullptr;
    std::vector<LBS_STGCLASSNAME> rows;
    Query q(kClassNames);
    int32_t rc = q.Open();
    // The open's result feeds the loop condition, so a failed open skips the loop and is then
    // handled by the same check as a failed fetch.
    while (rc == kOk && (rc = q.Fetch()) == kOk) {
        LBS_STGCLASSNAME n{};
        q.GetSmall(0, n.sStgClassId);
        lbd::GetText(q, 1, n.szName, sizeof n.szName);
        rows.push_back(n);
    }
    q.Close();
    if (rc != kNotFound) {
        LBS_REPORT("FETCH", rc);
        Rollback();
        return Result(rc);
    }
    if (!HandOver(rows, ppList, pusCount)) {
        Commit();
        return LBSERR_ALLOCATION;
    }
    return LBS_COMMIT();
}

int16_t LbsQueryNumStgClass(uint16_t *pusCount)
{
    return AnswerCount(kCountClasses, pusCount, Result);
}

// Joins two reads, the class row and its device managers, into one structure. The caller's copy is
// assigned last, so it stays zeroed on errors in between. On success the caller owns pszDevMgrs,
// which is null when the class has no device manager.
int16_t LbsQueryStorageClass(int16_t sStgClassId, LBS_STGCLASSINFO *pInfo)
{
    if (!pInfo)
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    std::memset(pInfo, 0, sizeof *pInfo);
    Query q(kClass);
    q.BindInt(1, sStgClassId);
    int32_t rc = q.SelectOne();
    LBS_STGCLASSINFO info{};
    if (rc == kOk) {
        q.GetSmall(0, info.sStgClassId);
        lbd::GetText(q, 1, info.szName, sizeof info.szName);
        q.GetInt(2, info.lAttributes);
    }
    if (rc != kOk) {
        if (rc != kNotFound)
            LBS_REPORT("SELECT", rc);
        // An absent class is a normal answer, so the read is simply ended; the result of this
        // commit does not replace the code being returned.
        Commit();
        return Result(rc);
    }
    uint16_t count = 0;
    LBS_DEVMGR *list = nullptr;
    Query d(kClassDeviceMgrs);
    d.BindInt(1, sStgClassId);
    // This call also ends the unit of work that the class read began, which is why no commit
    // follows it here.
    int16_t r = ReadDeviceMgrs(d, false, &count, &list, "OPEN");
    if (r != 0)
        return r;
    if (count > 0) {
        // The result is one block of fixed-width names, LBS_MODULE_LEN + 1 bytes apart, released
        // in one piece. Just the module name of each device manager is taken over.
        info.pszDevMgrs = static_cast<char(*)[LBS_MODULE_LEN + 1]>(lbd::AllocateList(count * (LBS_MODULE_LEN + 1)));
        if (!info.pszDevMgrs) {
            lbd::FreeList(list);
            return LBSERR_ALLOCATION;
        }
        for (uint16_t i = 0; i < count; ++i)
            std::memcpy(info.pszDevMgrs[i], list[i].szModule, LBS_MODULE_LEN + 1);
        info.sDevMgrCount = static_cast<int16_t>(count);
    }
    lbd::FreeList(list);
    *pInfo = info;
    return 0;
}

// Lists the transitions of a management class from a given storage class onward, in sequence
// order. With sequences 1, 2 and 3 and the class named at 2, the list holds 2 and 3. A class that
// no transition names gives success and an empty list.
int16_t LbsQueryStgClassTrans(int16_t sMgtClassId, int16_t sStgClassId, uint16_t *pusCount, LBS_TRANSITION **ppList,
                              int16_t fFromFirst)
{
    if (!pusCount || !ppList)
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    *pusCount = 0;
    *ppList = nullptr;
    auto fail = [](const char *word, int32_t rc, int16_t result) {
        LBS_REPORT(word, rc);
        Rollback();
        return result;
    };
    // The storage class of the first transition replaces the caller's argument, which is ignored
    // in this mode. A management class without transitions then answers LBSERR_DATABASE, not the
    // empty list of the other mode.
    if (fFromFirst) {
        Query f(kFirstTransitionClass);
        f.BindInt(1, sMgtClassId);
        f.BindInt(2, sMgtClassId);
        int32_t rc = f.SelectOne();
        if (rc == kOk)
            rc = f.GetSmall(0, sStgClassId);
        if (rc != kOk)
            return fail("SELECTALL", rc, LBSERR_DATABASE);
    }
    Query n(kCountNaming);
    n.BindInt(1, sMgtClassId);
    n.BindInt(2, sStgClassId);
    int32_t rc = n.SelectOne();
    int32_t naming = 0;
    int32_t from = 0;
    if (rc == kOk) {
        n.GetInt(0, naming);
        // MIN is null when no transition names the class; that case returns below before `from` is
        // used.
        int16_t ind = 0;
        n.GetInt(1, from, &ind);
    }
    if (rc != kOk)
        return fail("SELECT", rc, Result(rc));
    if (naming == 0)
        return LBS_COMMIT();
    // With the class named twice there is no single place to start from, so the count is reported
    // and no list is built.
    if (naming > 1) {
        char c[16];
        std::snprintf(c, sizeof c, "%d", static_cast<int>(naming));
        (void)UtlPrbMsg(LBSERR_NONUNIQUE_STGCLASS, 5, nullptr, "dbstaging.cpp", __LINE__, LBSERR_NONUNIQUE_STGCLASS,
                        "NonUnique Storage Class in Transitions", c);
        Commit();
        return LBSERR_NONUNIQUE_STGCLASS;
    }
    std::vector<LBS_TRANSITION> rows;
    Query t(kTransitionsFrom);
    t.BindInt(1, sMgtClassId);
    t.BindInt(2, from);
    rc = t.Open();
    if (rc != kOk)
        return fail("OPEN Cursor", rc, Result(rc));
    while ((rc = t.Fetch()) == kOk) {
        LBS_TRANSITION tr{};
        // The getters fill signed variables, while several fields of the structure are unsigned;
        // the values pass through these two and are cast.
        int16_t s = 0;
        int32_t v = 0;
        t.GetSmall(0, s);
        tr.usMgtClassId = static_cast<uint16_t>(s);
        t.GetSmall(1, s);
        tr.usSequence = static_cast<uint16_t>(s);
        t.GetSmall(2, s);
        tr.usStgClassId = static_cast<uint16_t>(s);
        t.GetInt(3, v);
        tr.ulStgClassAttributes = static_cast<uint32_t>(v);
        t.GetSmall(4, s);
        tr.usStgClassServerId = static_cast<uint16_t>(s);
        t.GetInt(5, v);
        tr.lValue = v;
        t.GetInt(6, v);
        tr.lDays = v;
        t.GetInt(7, v);
        tr.lCycleDays = v;
        t.GetInt(8, v);
        tr.lCycleCount = v;
        rows.push_back(tr);
    }
    t.Close();
    if (rc != kNotFound)
        return fail("FETCH", rc, Result(rc));
    // The transition was counted a moment ago, so an empty list here means that the join found no
    // storage class row for it or for any transition after it.
    if (rows.empty()) {
        char name[LBS_CLASSNAME_LEN + 1] = {};
        Query c(kClassName);
        c.BindInt(1, sStgClassId);
        // The name is looked up for the message alone. When the class has no row the lookup fails
        // too, and the message ends with an empty name.
        if (c.SelectOne() == kOk)
            lbd::GetText(c, 0, name, sizeof name);
        char text[64];
        std::snprintf(text, sizeof text, "Invalid storage class = %s", name);
        (void)UtlPrbMsg(LBSERR_INVALID_STGCLASS, 5, nullptr, "dbstaging.cpp", __LINE__, LBSERR_INVALID_STGCLASS, text,
                        name);
        Commit();
        return LBSERR_INVALID_STGCLASS;
    }
    if (!HandOver(rows, ppList, pusCount)) {
        Commit();
        return LBSERR_ALLOCATION;
    }
    int16_t c = LBS_COMMIT();
    if (c != 0) {
        lbd::FreeList(*ppList);
        *ppList = nullptr;
        *pusCount = 0;
    }
    return c;
}

// Reads the largest CTL_NUMPROCESSORS over the configurations, active or not. Without a
// configuration the answer is 0.
int16_t LbsQueryMaxProcessors(uint16_t *pusCount)
{
    return AnswerCount(kMaxProcessors, pusCount, DatabaseError);
}

// Clears the active flag of every configuration in a unit of its own. A table without rows is no
// error, since nothing is active then either.
int16_t LbsDeactivateAllConfigurations(void)
{
    Query q(kDeactivateAll);
    int32_t rc = q.Execute();
    if (rc == kNotFound)
        rc = kOk;
    if (rc != kOk)
        LBS_REPORT("UPDATE", rc);
    return End(rc);
}

// Sets the flag of one configuration and leaves the others as they are. To have a single active
// one, LbsDeactivateAllConfigurations must run first; run afterwards, it would clear this flag
// again. The two are separate units, so a failure here leaves none active.
int16_t LbsActivateConfiguration(const char *pszConfigId)
{
    // An id longer than the column cannot name a configuration, so it gets the same answer as an
    // unknown one without a database call.
    if (!pszConfigId || std::strlen(pszConfigId) > LBS_CONFIGID_LEN) {
        lbd::ReportMessage(LBSERR_CONFIG_UNKNOWN, true, "dbstaging.cpp", __LINE__, pszConfigId ? pszConfigId : "");
        return LBSERR_CONFIG_UNKNOWN;
    }
    Query q(kActivate);
    q.BindChar(1, pszConfigId, LBS_CONFIGID_LEN);
    int32_t rc = q.Execute();
    // No row updated means that the id does not exist. This is reported as a configuration error
    // with the id, not as a failed statement.
    if (rc == kNotFound) {
        lbd::ReportMessage(LBSERR_CONFIG_UNKNOWN, true, "dbstaging.cpp", __LINE__, pszConfigId);
        Rollback();
        return LBSERR_CONFIG_UNKNOWN;
    }
    if (rc != kOk)
        LBS_REPORT("UPDATE", rc);
    return End(rc);
}

} // extern "C"
