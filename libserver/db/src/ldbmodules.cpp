/*
 * The rest of the module bookkeeping: the attribute list of a class's
 * generated module, the scans of current modules, whether a module file is
 * still needed, and the claim of a class view for generation.
 */
#include "kqzldb.h"
#include "kqzlli.h"
#include "ldbexec.h"

#include "kqz/bytes.h"

#include <cstring>

using namespace kqz::ldb;

namespace {

constexpr int kAvtCapacity = 100;
constexpr std::size_t kAvtEntry = 49;
constexpr int kClaimAttempts = 100;

const StatementText
    kClassAttrs("SELECT ATTRIBUTEID, ATTRFLAGS FROM QDTCLASSATTRS WHERE CLASSID = ? ORDER BY SEQUENCENUM");
const StatementText kAttrDef("SELECT SQLTYPE, MAXIMUMSIZE, MINIMUMSIZE FROM QDTATTRDEFS WHERE ATTRIBUTEID = ?");
const StatementText kValidClasses("SELECT CLASSID, DLLNAME FROM QDTCLASSDEFS WHERE DLLSTATUS = 0 ORDER BY CLASSID");
const StatementText kValidViews("SELECT VIEWID, DLLNAME FROM QDTVIEWDEFS WHERE DLLSTATUS = 0 ORDER BY VIEWID");
const StatementText kClassDllNames("SELECT DLLNAME FROM QDTCLASSDEFS WHERE DLLSTATUS = 0 ORDER BY CLASSID");
const StatementText kViewDllNames("SELECT DLLNAME FROM QDTVIEWDEFS WHERE DLLSTATUS = 0 ORDER BY VIEWID");
const StatementText kClassByDll("SELECT CLASSID FROM QDTCLASSDEFS WHERE DLLNAME = ?");
const StatementText kClassStatus("SELECT DLLSTATUS FROM QDTCLASSDEFS WHERE CLASSID = ?");
const StatementText kViewByDll("SELECT DLLSTATUS FROM QDTVIEWDEFS WHERE DLLNAME = ?");
const StatementText kViewStatus("SELECT DLLSTATUS FROM QDTVIEWDEFS WHERE VIEWID = ?");
const StatementText kNextView("SELECT MIN(VIEWID) FROM QDTVIEWDEFS WHERE DLLSTATUS = -1");
const StatementText kClaimView("UPDATE QDTVIEWDEFS SET DLLSTATUS = 7376 WHERE VIEWID = ? AND DLLSTATUS = -1");
const StatementText kClaimedView("SELECT CLASSID, DLLGENERATION, SECONDARYCODE, DLLNAME, PREVDLLNAME, VIEWNAME "
                                 "FROM QDTVIEWDEFS WHERE VIEWID = ?");

// Answers whether a module file is still needed: 1 keep, 0 stale. Every doubt keeps it.
int32_t ModuleCurrent(const StatementText &byname, const StatementText &status_of, int16_t id, const char *dll,
                      bool view)
{
    int16_t status = 0;
    int32_t rc;
    {
        kqz::sql::Query q(byname);
        q.Close();
        Bind(q, {Char(dll, 8)});
        rc = q.Open();
        if (rc == 0) {
            rc = q.Fetch();
            if (rc == 0)
                rc = CopyOut(q, {OSmall(&status)});
        }
        q.Close();
    }
    if (rc == 0) {
        LdbCommit();
        // A class carrying the name keeps it; a view without a module (status 1) does not.
        return view && status == 1 ? 0 : 1;
    }
    if (rc != kqz::sql::kNotFound) {
        LdbCommit();
        return 1;
    }
    rc = SelectInto(status_of, {Num(id)}, {OSmall(&status)});
    LdbCommit();
    if (rc == kqz::sql::kNotFound)
        return 0;
    if (rc != 0)
        return 1;
    bool current = status == 0 || (view && status == 1);
    return current ? 0 : 1;
}

} // namespace

extern "C" {

int32_t LdbFillAVTlist(LS_SESSION_DATA *, int16_t cls, void *entries, int16_t *count, int16_t *mins)
{
    if (count)
        *count = 0;
    kqz::lli::Hold classes(LS_TABLE_CLASSDEF, "INDEX CLASS");
    if (classes.rc() != 0)
        return classes.rc();
    kqz::lli::Hold attributes(LS_TABLE_ATTRDEF, "ATTRIBUTE");
    if (attributes.rc() != 0)
        return attributes.rc();
    kqz::sql::Query q(kClassAttrs);
    q.Close();
    Bind(q, {Num(cls)});
    int32_t rc = q.Open();
    int n = 0;
    while (rc == 0) {
        rc = q.Fetch();
        if (rc != 0)
            break;
        int16_t attr = 0, flags = 0;
        rc = CopyOut(q, {OSmall(&attr), OSmall(&flags)});
        if (rc != 0)
            break;
        int16_t type = 0;
        int32_t max = 0, min = 0;
        rc = SelectInto(kAttrDef, {Num(attr)}, {OSmall(&type), OInt(&max), OInt(&min)});
        if (rc != 0)
            break;
        if (n == kAvtCapacity) {
            // The generator's arrays hold 100; a module without some attributes would be wrong.
            rc = kqz::sql::kValueOutOfRange;
            break;
        }
        if (flags & 1)
            ++type;
        if (entries) {
            uint8_t *e = static_cast<uint8_t *>(entries) + n * kAvtEntry;
            kqz::bytes::Put16(e, static_cast<uint16_t>(attr));
            kqz::bytes::Put32(e + 2, static_cast<uint32_t>(int32_t{type}));
            kqz::bytes::Put16(e + 6, static_cast<uint16_t>(max));
        }
        if (mins)
            mins[n] = static_cast<int16_t>(min);
        ++n;
        if (count)
            *count = static_cast<int16_t>(n);
    }
    q.Close();
    if (rc == kqz::sql::kNotFound)
        rc = 0;
    int32_t c = LdbCommit();
    return rc != 0 ? rc : c;
}

int32_t LdbFetchValidClassDllInfo(LS_SESSION_DATA *, char action, int16_t *cls, char *dll)
{
    return ActionSelfOpeningCursor(kValidClasses, action, {}, {OSmall(cls), OChar(dll, 8)}, true);
}

int32_t LdbFetchValidViewDllInfo(LS_SESSION_DATA *, char action, int16_t *view, char *dll)
{
    return ActionSelfOpeningCursor(kValidViews, action, {}, {OSmall(view), OChar(dll, 8)}, true);
}

int32_t LdbFetchDLLNames(LS_SESSION_DATA *, char action, int16_t which, char *dll)
{
    kqz::sql::Query q(which ? kClassDllNames : kViewDllNames);
    if (action == 1 || !q.IsOpen()) {
        q.Close();
        int32_t rc = q.Open();
        if (rc != 0)
            return rc;
    }
    int32_t rc = q.Fetch();
    if (rc == 0)
        rc = CopyOut(q, {OChar(dll, 8)});
    return rc;
}

int32_t LdbIsClassDLLCurrent(LS_SESSION_DATA *, int16_t cls, const char *dll)
{
    return ModuleCurrent(kClassByDll, kClassStatus, cls, dll, false);
}

int32_t LdbIsViewDLLCurrent(LS_SESSION_DATA *, int16_t view, const char *dll)
{
    return ModuleCurrent(kViewByDll, kViewStatus, view, dll, true);
}

int32_t LdbFindViewToBeWorked(LS_SESSION_DATA *s, int16_t *cls, int16_t *view, int16_t *gen, int16_t *status,
                              int32_t *seccode, char *dll, char *prevdll, char *viewname)
{
    kqz::lli::Hold hold(LS_TABLE_VIEWDEF, "CLASS VIEW");
    if (hold.rc() != 0)
        return hold.rc();
    int32_t rc = kqz::sql::kNotFound;
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        int16_t id = 0, ind = 0;
        {
            kqz::sql::Query q(kNextView);
            rc = q.SelectOne();
            if (rc == 0)
                rc = q.GetSmall(0, id, &ind);
        }
        if (rc != 0)
            break;
        if (ind < 0) {
            rc = kqz::sql::kNotFound;
            break;
        }
        rc = Exec(kClaimView, {Num(id)});
        if (rc == kqz::sql::kNotFound)
            continue;
        if (rc != 0)
            break;
        int16_t c = 0, g = 0;
        int32_t sc = 0;
        char d[8], p[8];
        rc = SelectInto(kClaimedView, {Num(id)},
                        {OSmall(&c), OSmall(&g), OInt(&sc), OChar(d, 8), OChar(p, 8), OChar(viewname, 18)});
        if (rc == 0) {
            if (cls)
                *cls = c;
            if (gen)
                *gen = g;
            if (seccode)
                *seccode = sc;
            if (dll)
                std::memcpy(dll, d, 8);
            if (prevdll)
                std::memcpy(prevdll, p, 8);
            if (view)
                *view = id;
            if (status)
                *status = -1;
            // The view's record shows the claim as the row now stores it.
            LLiUpdateIndexClassView(s, id, 7376, sc, g, d, p);
        }
        break;
    }
    int32_t c = LdbCommit();
    return rc != 0 ? rc : c;
}

} // extern "C"
