/*
 * Index-class definitions (QDTCLASSDEFS) and the bookkeeping of their generated
 * modules. A class is claimed for generation by a conditional update of its
 * status (-1 to 7376) keyed by the class id, so two claimers in different
 * processes never take the same class, whichever backend serves them.
 */
#include "kqzldb.h"
#include "kqzlli.h"
#include "ldbexec.h"

using namespace kqz::ldb;

namespace {

constexpr int16_t kRequested = -1;
constexpr int kClaimAttempts = 100;

const StatementText
    kInsClass("INSERT INTO QDTCLASSDEFS (CLASSID, PARENTCLASSID, CLASSTABLENAME, CLASSVIEWNAME, DLLNAME, "
              "DLLSTATUS, SECONDARYCODE, DLLGENERATION, DFLTACCLISTCODE, DFLTOBJSERVCODE, DFLTCOLLCODE, "
              "DFLTMAXVERSIONS, CLASSFLAGS, USERID, CREATED) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT TIMESTAMP)");
const StatementText kValidate("SELECT CLASSID FROM QDTCLASSDEFS WHERE CLASSID = ?");
const StatementText kClassTable("SELECT CLASSTABLENAME FROM QDTCLASSDEFS WHERE CLASSID = ?");
const StatementText kObjServInfo("SELECT DFLTOBJSERVCODE, DFLTCOLLCODE FROM QDTCLASSDEFS WHERE CLASSID = ?");
const StatementText
    kClassInfo("SELECT DFLTOBJSERVCODE, DFLTCOLLCODE, DFLTMAXVERSIONS, DFLTACCLISTCODE FROM QDTCLASSDEFS "
               "WHERE CLASSID = ?");
const StatementText kDfltAcl("SELECT DFLTACCLISTCODE FROM QDTCLASSDEFS WHERE CLASSID = ?");
const StatementText kParent("SELECT PARENTCLASSID FROM QDTCLASSDEFS WHERE CLASSID = ?");
const StatementText kMaxClass("SELECT MAX(CLASSID) FROM QDTCLASSDEFS");
const StatementText kUpdInfo("UPDATE QDTCLASSDEFS SET DFLTACCLISTCODE = ?, DFLTOBJSERVCODE = ?, DFLTCOLLCODE = ?, "
                             "DFLTMAXVERSIONS = ?, USERID = ? WHERE CLASSID = ?");
const StatementText kUpdViewsAcl("UPDATE QDTVIEWDEFS SET ACCESSLISTCODE = ? WHERE CLASSID = ?");
const StatementText kDelClass("DELETE FROM QDTCLASSDEFS WHERE CLASSID = ?");
const StatementText kDelViews("DELETE FROM QDTVIEWDEFS WHERE CLASSID = ?");
#define KQZ_CLASS_SCAN                                                                                     \
    "SELECT C.CLASSID, C.PARENTCLASSID, C.CLASSTABLENAME, C.CLASSVIEWNAME, C.DLLNAME, C.DFLTOBJSERVCODE, " \
    "C.DFLTCOLLCODE, C.DFLTMAXVERSIONS, C.CLASSFLAGS, C.DFLTACCLISTCODE, C.SECONDARYCODE, C.DLLSTATUS, "   \
    "C.DLLGENERATION, A.CLASSID, A.ATTRIBUTEID, A.ATTRFLAGS, D.SQLTYPE, D.MINIMUMSIZE, D.MAXIMUMSIZE "     \
    "FROM QDTCLASSDEFS C JOIN QDTCLASSATTRS A ON A.CLASSID = C.CLASSID JOIN QDTATTRDEFS D "                \
    "ON D.ATTRIBUTEID = A.ATTRIBUTEID WHERE C.CLASSID >= ? ORDER BY C.CLASSID, A.SEQUENCENUM"
const StatementText kScan(KQZ_CLASS_SCAN);
const StatementText kScanNls(KQZ_CLASS_SCAN);
const StatementText
    kDllInfo("SELECT DLLGENERATION, DLLSTATUS, SECONDARYCODE, DLLNAME FROM QDTCLASSDEFS WHERE CLASSID = ?");
const StatementText
    kUpdDllInfo("UPDATE QDTCLASSDEFS SET DLLGENERATION = ?, DLLSTATUS = ?, SECONDARYCODE = ?, DLLNAME = ? "
                "WHERE CLASSID = ?");
const StatementText kNextRequested("SELECT MIN(CLASSID) FROM QDTCLASSDEFS WHERE DLLSTATUS = -1");
const StatementText kClaim("UPDATE QDTCLASSDEFS SET DLLSTATUS = 7376 WHERE CLASSID = ? AND DLLSTATUS = -1");
const StatementText kClaimed("SELECT DLLGENERATION, SECONDARYCODE, DLLNAME, CLASSTABLENAME FROM QDTCLASSDEFS "
                             "WHERE CLASSID = ?");
// Failed generations carry their message number; 0, 1, -1 are current, none or requested.
const StatementText kRetryClasses("UPDATE QDTCLASSDEFS SET DLLSTATUS = -1 WHERE DLLSTATUS NOT IN (0, 1, -1, 7376)");
const StatementText kRetryClassesAll("UPDATE QDTCLASSDEFS SET DLLSTATUS = -1 WHERE DLLSTATUS NOT IN (0, 1, -1)");
const StatementText kRetryViews("UPDATE QDTVIEWDEFS SET DLLSTATUS = -1 WHERE DLLSTATUS NOT IN (0, 1, -1, 7376)");
const StatementText kRetryViewsAll("UPDATE QDTVIEWDEFS SET DLLSTATUS = -1 WHERE DLLSTATUS NOT IN (0, 1, -1)");
const StatementText
    kViewDllInfo("SELECT CLASSID, DLLGENERATION, DLLSTATUS, SECONDARYCODE, DLLNAME, PREVDLLNAME, VIEWNAME "
                 "FROM QDTVIEWDEFS WHERE VIEWID = ?");
const StatementText
    kUpdViewDll("UPDATE QDTVIEWDEFS SET DLLSTATUS = ?, SECONDARYCODE = ?, DLLNAME = ?, PREVDLLNAME = ?, "
                "DLLGENERATION = ? WHERE VIEWID = ?");

} // namespace

extern "C" {

int32_t LdbInsertClassDefs(LS_SESSION_DATA *, int16_t cls, int16_t parent, const char *table, const char *view,
                           const char *dll, int16_t status, int32_t seccode, int16_t gen, int32_t acl, int16_t os,
                           int16_t coll, int16_t maxver, int16_t flags, int32_t user)
{
    return Stale(
        Exec(kInsClass, {Num(cls), Num(parent), Char(table, 18), Char(view, 18), Char(dll, 8), Num(status),
                         Num(seccode), Num(gen), Num(acl), Num(os), Num(coll), Num(maxver), Num(flags), Num(user)}),
        {LS_TABLE_CLASSDEF});
}

int32_t LdbValidateClassID(LS_SESSION_DATA *, int16_t cls)
{
    int16_t id;
    return SelectInto(kValidate, {Num(cls)}, {OSmall(&id)});
}

int32_t LdbSelectClassTable(LS_SESSION_DATA *s, int16_t cls, char *table)
{
    int32_t rc = LLiSelectClassDef(s, cls, nullptr, table, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr);
    if (rc != 0)
        rc = SelectInto(kClassTable, {Num(cls)}, {OChar(table, 18)});
    if (rc == 0 && table)
        table[18] = '\0';
    return rc;
}

int32_t LdbSelectClassObjServInfo(LS_SESSION_DATA *s, int16_t cls, int16_t *os, int16_t *coll)
{
    if (LLiSelectClassDef(s, cls, nullptr, nullptr, nullptr, nullptr, os, coll, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr) == 0)
        return 0;
    return SelectInto(kObjServInfo, {Num(cls)}, {OSmall(os), OSmall(coll)});
}

int32_t LdbSelectClassInfo(LS_SESSION_DATA *s, int16_t cls, int16_t *os, int16_t *coll, int16_t *maxver, int32_t *acl)
{
    if (LLiSelectClassDef(s, cls, nullptr, nullptr, nullptr, nullptr, os, coll, maxver, nullptr, nullptr, acl, nullptr,
                          nullptr) == 0)
        return 0;
    return SelectInto(kClassInfo, {Num(cls)}, {OSmall(os), OSmall(coll), OSmall(maxver), OInt(acl)});
}

int32_t LdbSelectClassDfltACLCode(LS_SESSION_DATA *s, int16_t cls, int32_t *acl)
{
    if (LLiSelectClassDef(s, cls, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, acl,
                          nullptr, nullptr) == 0)
        return 0;
    return SelectInto(kDfltAcl, {Num(cls)}, {OInt(acl)});
}

int32_t LdbSelectParentClassID(LS_SESSION_DATA *, int16_t cls, int16_t *parent)
{
    return SelectInto(kParent, {Num(cls)}, {OSmall(parent)});
}

int32_t LdbSelectMaxClassID(LS_SESSION_DATA *, int16_t *max)
{
    return SelectInto(kMaxClass, {}, {OSmall(max)});
}

int32_t LdbUpdateClassInfo(LS_SESSION_DATA *, int16_t cls, int32_t acl, int16_t os, int16_t coll, int16_t maxver,
                           int32_t user)
{
    int32_t rc = Exec(kUpdInfo, {Num(acl), Num(os), Num(coll), Num(maxver), Num(user), Num(cls)});
    if (rc != 0)
        return rc;
    rc = Exec(kUpdViewsAcl, {Num(acl), Num(cls)});
    // A class without views has nothing more to change.
    if (rc == kqz::sql::kNotFound)
        rc = 0;
    return Stale(rc, {LS_TABLE_CLASSDEF, LS_TABLE_VIEWDEF});
}

int32_t LdbDeleteClassDef(LS_SESSION_DATA *, int16_t cls)
{
    return Stale(Exec(kDelClass, {Num(cls)}), {LS_TABLE_CLASSDEF, LS_TABLE_VIEWDEF, LS_TABLE_STATQRYS});
}

int32_t LdbDeleteClassViewDefs(LS_SESSION_DATA *, int16_t cls)
{
    return Stale(Exec(kDelViews, {Num(cls)}), {LS_TABLE_VIEWDEF, LS_TABLE_STATQRYS});
}

int32_t LdbFetchClassDefsRow(LS_SESSION_DATA *, char action, int16_t low, int16_t *cls, int16_t *parent, char *table,
                             char *view, char *dll, int16_t *os, int16_t *coll, int16_t *maxver, int16_t *flags,
                             int32_t *acl, int32_t *seccode, int16_t *status, int16_t *gen, int16_t *first,
                             int16_t *attr, int16_t *aflags, int16_t *type, int32_t *min, int32_t *max)
{
    return ActionSelfOpeningCursor(kScan, action, {Num(low)},
                                   {OSmall(cls), OSmall(parent), OChar(table, 18), OChar(view, 18), OChar(dll, 8),
                                    OSmall(os), OSmall(coll), OSmall(maxver), OSmall(flags), OInt(acl), OInt(seccode),
                                    OSmall(status), OSmall(gen), OSmall(first), OSmall(attr), OSmall(aflags),
                                    OSmall(type), OInt(min), OInt(max)},
                                   true);
}

int32_t LdbFetchClassDefsRowWithNLSInfo(LS_SESSION_DATA *, char action, const char *, int16_t low, int16_t *cls,
                                        int16_t *parent, char *table, char *view, char *dll, int16_t *os, int16_t *coll,
                                        int16_t *maxver, int16_t *flags, int32_t *acl, int32_t *seccode,
                                        int16_t *status, int16_t *gen, void *, int16_t *first, int16_t *attr,
                                        int16_t *aflags, int16_t *type, int32_t *min, int32_t *max)
{
    return ActionSelfOpeningCursor(kScanNls, action, {Num(low)},
                                   {OSmall(cls), OSmall(parent), OChar(table, 18), OChar(view, 18), OChar(dll, 8),
                                    OSmall(os), OSmall(coll), OSmall(maxver), OSmall(flags), OInt(acl), OInt(seccode),
                                    OSmall(status), OSmall(gen), OSmall(first), OSmall(attr), OSmall(aflags),
                                    OSmall(type), OInt(min), OInt(max)},
                                   true);
}

int32_t LdbSelectClassDLLInfo(LS_SESSION_DATA *s, int16_t cls, int16_t *gen, int16_t *status, int32_t *seccode,
                              char *dll)
{
    int32_t rc = LLiSelectClassDef(s, cls, nullptr, nullptr, nullptr, dll, nullptr, nullptr, nullptr, nullptr, seccode,
                                   nullptr, status, gen);
    if (rc != 0)
        rc = SelectInto(kDllInfo, {Num(cls)}, {OSmall(gen), OSmall(status), OInt(seccode), OChar(dll, 8)});
    if (rc == 0 && dll)
        dll[8] = '\0';
    return rc;
}

int32_t LdbUpdateClassDLLInfo(LS_SESSION_DATA *, int16_t commit, int16_t cls, int16_t gen, int16_t status,
                              int32_t seccode, const char *dll)
{
    kqz::lli::Hold hold(LS_TABLE_CLASSDEF, "INDEX CLASS");
    if (hold.rc() != 0)
        return hold.rc();
    int32_t rc =
        Stale(Exec(kUpdDllInfo, {Num(gen), Num(status), Num(seccode), Char(dll, 8), Num(cls)}), {LS_TABLE_CLASSDEF});
    if (commit) {
        int32_t c = LdbCommit();
        if (rc == 0)
            rc = c;
    }
    return rc;
}

int32_t LdbFindUnGenedDLLInfo(LS_SESSION_DATA *, int16_t *cls, int16_t *gen, int16_t *status, int32_t *seccode,
                              char *dll, char *table)
{
    // Claimers also serialise on the table's mutex; the conditional update alone keeps
    // two of them from taking one class.
    kqz::lli::Hold hold(LS_TABLE_CLASSDEF, "INDEX CLASS");
    if (hold.rc() != 0)
        return hold.rc();
    int32_t rc = kqz::sql::kNotFound;
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        int16_t id = 0;
        int16_t ind = 0;
        {
            kqz::sql::Query q(kNextRequested);
            rc = q.SelectOne();
            if (rc == 0)
                rc = q.GetSmall(0, id, &ind);
        }
        if (rc != 0)
            break;
        if (ind < 0) {
            rc = kqz::sql::kNotFound; // no class waits
            break;
        }
        rc = Exec(kClaim, {Num(id)});
        if (rc == kqz::sql::kNotFound)
            continue; // another claimer was first: look again
        if (rc != 0)
            break;
        Stale(rc, {LS_TABLE_CLASSDEF});
        rc = SelectInto(kClaimed, {Num(id)}, {OSmall(gen), OInt(seccode), OChar(dll, 8), OChar(table, 18)});
        if (rc == 0) {
            if (cls)
                *cls = id;
            if (status)
                *status = kRequested;
        }
        break;
    }
    int32_t c = LdbCommit();
    return rc != 0 ? rc : c;
}

int32_t LdbRetryAllBadDLLs(LS_SESSION_DATA *, int16_t in_progress_too)
{
    // A table that cannot be held has its step skipped.
    kqz::lli::Hold classes(LS_TABLE_CLASSDEF, "INDEX CLASS");
    int32_t rc = 0;
    if (classes.rc() == 0)
        rc = Stale(Exec(in_progress_too ? kRetryClassesAll : kRetryClasses, {}), {LS_TABLE_CLASSDEF});
    kqz::lli::Hold views(LS_TABLE_VIEWDEF, "CLASS VIEW");
    int32_t rv = 0;
    if (views.rc() == 0)
        rv = Stale(Exec(in_progress_too ? kRetryViewsAll : kRetryViews, {}), {LS_TABLE_VIEWDEF});
    int32_t last = rv == kqz::sql::kNotFound ? 0 : rv;
    if (last == 0 && rc != 0 && rc != kqz::sql::kNotFound)
        last = rc;
    int32_t c = LdbCommit();
    return last != 0 ? last : c;
}

int32_t LdbSelectViewDLLInfo(LS_SESSION_DATA *s, int16_t view, int16_t *cls, int16_t *gen, int16_t *status,
                             int32_t *seccode, char *dll, char *prevdll, char *viewname)
{
    if (LLiSelectViewDef(s, view, cls, dll, prevdll, status, nullptr, gen, seccode, viewname) == 0)
        return 0;
    return SelectInto(kViewDllInfo, {Num(view)},
                      {OSmall(cls), OSmall(gen), OSmall(status), OInt(seccode), OChar(dll, 8), OChar(prevdll, 8),
                       OChar(viewname, 18)});
}

// Committed at once, the view's record takes the values in place; left to the caller's
// commit, the table goes stale.
int32_t LdbUpdateViewDLLInfo(LS_SESSION_DATA *s, int16_t commit, int16_t, int16_t view, int16_t gen, int16_t status,
                             int32_t seccode, const char *dll, const char *prevdll)
{
    kqz::lli::Hold hold(LS_TABLE_VIEWDEF, "CLASS VIEW");
    if (hold.rc() != 0)
        return hold.rc();
    int32_t rc = Exec(kUpdViewDll, {Num(status), Num(seccode), Char(dll, 8), Char(prevdll, 8), Num(gen), Num(view)});
    if (rc == 0 && commit)
        LLiUpdateIndexClassView(s, view, status, seccode, gen, dll, prevdll);
    else
        Stale(rc, {LS_TABLE_VIEWDEF});
    if (commit) {
        int32_t c = LdbCommit();
        if (rc == 0)
            rc = c;
    }
    return rc;
}

} // extern "C"
