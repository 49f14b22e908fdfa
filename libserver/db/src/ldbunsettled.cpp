/*
 * The library's record of units of work committed here whose end an object
 * server has not confirmed (KQZUNSETTLED, see kqzldb.h). It is no catalogue
 * table: client queries cannot read it, the export leaves it out, and a
 * library made before it existed gets it at a child's start.
 */
#include "kqzldb.h"
#include "kqzlibdb.h"
#include "ldbexec.h"
#include "ldbreader.h"

using namespace kqz::ldb;

namespace {

constexpr std::size_t kId = 16;
constexpr std::size_t kRep = 8;
constexpr std::size_t kTs = 26;
constexpr std::size_t kName = 44;
constexpr std::size_t kCollBuf = 45;
constexpr std::size_t kLocBuf = 99;

const StatementText kProbe("SELECT COUNT(*) FROM KQZUNSETTLED");
const StatementText kProbeNewChanged("SELECT COUNT(NEWCHANGED) FROM KQZUNSETTLED");
const StatementText
    kInsert("INSERT INTO KQZUNSETTLED (OWNER, UNITNUM, OBJSERVCODE, SEQNUM, CHANGEKIND, ITEMID, "
            "REPTYPE, PARTNUM, COLLNAME, OLDLEN, OLDFLAGS, OLDCHANGED, OLDLOC, OWNNAME, OBJECTNAME, "
            "OBJECTKEY, DISCARDFLAGS, NEWCHANGED) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
const StatementText kDelete("DELETE FROM KQZUNSETTLED WHERE OWNER = ? AND UNITNUM = ? AND OBJSERVCODE = ?");
const StatementText kDeleteKind("DELETE FROM KQZUNSETTLED WHERE OWNER = ? AND UNITNUM = ? AND OBJSERVCODE = ? "
                                "AND CHANGEKIND <> ?");
const StatementText kClaim("UPDATE KQZUNSETTLED SET OWNER = ?, UNITNUM = ? WHERE OWNER = ? AND UNITNUM = ? "
                           "AND OBJSERVCODE = ?");
const StatementText kUnits("SELECT DISTINCT OWNER, UNITNUM, OBJSERVCODE FROM KQZUNSETTLED ORDER BY OBJSERVCODE");
const StatementText kUnitsOf("SELECT DISTINCT OWNER, UNITNUM, OBJSERVCODE FROM KQZUNSETTLED WHERE OBJSERVCODE = ?");
const StatementText
    kChanges("SELECT SEQNUM, CHANGEKIND, ITEMID, REPTYPE, PARTNUM, COLLNAME, OLDLEN, OLDFLAGS, "
             "OLDCHANGED, OLDLOC, OWNNAME, OBJECTNAME, OBJECTKEY, DISCARDFLAGS, NEWCHANGED FROM KQZUNSETTLED "
             "WHERE OWNER = ? AND UNITNUM = ? AND OBJSERVCODE = ? ORDER BY SEQNUM");

// A record made before it lacks the replaced part's new change stamp; its
// rows, all from before, take blanks, which no server names.
int32_t AddNewChanged()
{
    kqz::sql::Query probe(kProbeNewChanged);
    int32_t rc = probe.SelectOne();
    (void)LdbRollback();
    if (rc != kqz::sql::kUndefinedColumn)
        return rc == kqz::sql::kNotFound ? 0 : rc;
    rc = kqz::sql::ExecuteImmediate(kqz::libdb::kUnsettledNewChanged);
    if (rc == 0)
        rc = LdbCommit();
    if (rc != 0) {
        (void)LdbRollback();
        // Another child may have added it meanwhile.
        kqz::sql::Query again(kProbeNewChanged);
        rc = again.SelectOne();
        (void)LdbRollback();
        return rc == kqz::sql::kNotFound ? 0 : rc;
    }
    return 0;
}

} // namespace

extern "C" {

int32_t LdbEnsureUnsettledTable(LS_SESSION_DATA *)
{
    kqz::sql::Query probe(kProbe);
    int32_t rc = probe.SelectOne();
    (void)LdbRollback();
    if (rc == 0 || rc == kqz::sql::kNotFound)
        return AddNewChanged();
    if (rc != kqz::sql::kUndefinedObject)
        return rc;
    rc = kqz::sql::ExecuteImmediate(kqz::libdb::kUnsettledTable);
    if (rc != 0) {
        (void)LdbRollback();
        // Another child may have made it meanwhile.
        kqz::sql::Query again(kProbe);
        rc = again.SelectOne();
        (void)LdbRollback();
        return rc == kqz::sql::kNotFound ? 0 : rc;
    }
    // Tables made after the reader role was granted are readable by default
    // (PostgreSQL): the grant is made again, which leaves this one out.
    rc = kqz::sql::GrantReader(CatalogueReadRules());
    if (rc == 0)
        rc = LdbCommit();
    if (rc != 0)
        (void)LdbRollback();
    return rc;
}

int32_t LdbInsertUnsettled(LS_SESSION_DATA *, const LDB_UNSETTLED *p)
{
    if (!p)
        return kUnknownAction;
    return Exec(kInsert,
                {Num(p->lOwner), Num(p->lUnit), Num(p->sObjServ), Num(p->lSeq), Num(p->sKind), Char(p->szItemId, kId),
                 Char(p->szRepType, kRep), Num(p->lPart), Varchar(p->szCollection), Num(p->lOldLength),
                 Num(p->sOldFlags), Char(p->szOldChanged, kTs), Varchar(p->szOldLocation), Num(p->sOwnName),
                 Char(p->achObject, kName), Char(p->achKey, kName), Num(p->sFlags), Char(p->szNewChanged, kTs)});
}

int32_t LdbDeleteUnsettled(LS_SESSION_DATA *, int32_t owner, int32_t unit, int16_t objServ, int16_t keepKind)
{
    if (keepKind < 0)
        return Exec(kDelete, {Num(owner), Num(unit), Num(objServ)});
    return Exec(kDeleteKind, {Num(owner), Num(unit), Num(objServ), Num(keepKind)});
}

int32_t LdbClaimUnsettled(LS_SESSION_DATA *, int32_t owner, int32_t unit, int16_t objServ, int32_t newOwner,
                          int32_t newUnit)
{
    return Exec(kClaim, {Num(newOwner), Num(newUnit), Num(owner), Num(unit), Num(objServ)});
}

int32_t LdbFetchUnsettledUnits(LS_SESSION_DATA *, int16_t action, int16_t objServ, int32_t *owner, int32_t *unit,
                               int16_t *code)
{
    if (objServ < 0)
        return ActionCursor(kUnits, action, {}, {OInt(owner), OInt(unit), OSmall(code)});
    return ActionCursor(kUnitsOf, action, {Num(objServ)}, {OInt(owner), OInt(unit), OSmall(code)});
}

int32_t LdbFetchUnsettledChanges(LS_SESSION_DATA *, int16_t action, int32_t owner, int32_t unit, int16_t objServ,
                                 LDB_UNSETTLED *p)
{
    LDB_UNSETTLED dummy{};
    LDB_UNSETTLED &r = p ? *p : dummy;
    r.lOwner = owner;
    r.lUnit = unit;
    r.sObjServ = objServ;
    return ActionCursor(kChanges, action, {Num(owner), Num(unit), Num(objServ)},
                        {OInt(&r.lSeq), OSmall(&r.sKind), OChar(r.szItemId, kId), OChar(r.szRepType, kRep),
                         OInt(&r.lPart), OVarchar(r.szCollection, kCollBuf), OInt(&r.lOldLength), OSmall(&r.sOldFlags),
                         OChar(r.szOldChanged, kTs), OVarchar(r.szOldLocation, kLocBuf), OSmall(&r.sOwnName),
                         OChar(r.achObject, kName), OChar(r.achKey, kName), OSmall(&r.sFlags),
                         OChar(r.szNewChanged, kTs)});
}

} // extern "C"
