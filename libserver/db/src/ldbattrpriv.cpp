/*
 * Attribute definitions (QDTATTRDEFS) and privilege sets (QDTPRIVILEGES).
 * Privilege bits are always handed out as exactly 50 bytes, and as 50 zero
 * bytes for code 0 whatever its row holds.
 */
#include "kqzldb.h"
#include "kqzlli.h"
#include "ldbexec.h"

#include <cstring>

using namespace kqz::ldb;

namespace {

// Length of every privilege blob bound or read in this file; callers' buffers must be at least
// this long.
constexpr std::size_t kBits = 50;

const StatementText kSelAttr("SELECT SQLTYPE, MINIMUMSIZE, MAXIMUMSIZE FROM QDTATTRDEFS WHERE ATTRIBUTEID = ?");
const StatementText kMaxAttr("SELECT MAX(ATTRIBUTEID) FROM QDTATTRDEFS");
const StatementText kInsAttr("INSERT INTO QDTATTRDEFS (ATTRIBUTEID, SQLTYPE, MINIMUMSIZE, MAXIMUMSIZE, USERFLAGS) "
                             "VALUES (?, ?, ?, ?, ?)");
// USERFLAGS is not in the SET list, so an update keeps the flags given at the insert.
const StatementText kUpdAttr("UPDATE QDTATTRDEFS SET SQLTYPE = ?, MINIMUMSIZE = ?, MAXIMUMSIZE = ? "
                             "WHERE ATTRIBUTEID = ?");
const StatementText kDelAttr("DELETE FROM QDTATTRDEFS WHERE ATTRIBUTEID = ?");
// Two cursors over the same rows: the loaders and the definition orders may scan at once.
const StatementText kScanAttr("SELECT ATTRIBUTEID, SQLTYPE, MINIMUMSIZE, MAXIMUMSIZE, USERFLAGS FROM QDTATTRDEFS "
                              "WHERE ATTRIBUTEID >= ? ORDER BY ATTRIBUTEID");
const StatementText kScanAttrNls("SELECT ATTRIBUTEID, SQLTYPE, MINIMUMSIZE, MAXIMUMSIZE, USERFLAGS FROM QDTATTRDEFS "
                                 "WHERE ATTRIBUTEID >= ? ORDER BY ATTRIBUTEID");
const StatementText kSelPriv("SELECT PRIVILEGE FROM QDTPRIVILEGES WHERE PRIVCODE = ?");
const StatementText kPrivByName("SELECT PRIVCODE FROM QDTPRIVILEGES WHERE PRIVNAME = ?");
const StatementText kPrivByBits("SELECT PRIVCODE FROM QDTPRIVILEGES WHERE PRIVILEGE = ?");
const StatementText kFetchPriv("SELECT PRIVCODE, PRIVNAME, PRIVILEGE, PRIVDESCR FROM QDTPRIVILEGES ORDER BY PRIVCODE");

} // namespace

extern "C" {

int32_t LdbSelectAttrDefs(LS_SESSION_DATA *s, int16_t id, int16_t *type, int32_t *min, int32_t *max)
{
    // The flags output is passed as null because this call does not return them. Any result but 0
    // falls through to the SELECT.
    if (LLiSelectAttrDef(s, id, type, min, max, nullptr) == 0)
        return 0;
    return SelectInto(kSelAttr, {Num(id)}, {OSmall(type), OInt(min), OInt(max)});
}

int32_t LdbSelectMaxAttrID(LS_SESSION_DATA *, int16_t *max)
{
    // With no attributes defined, MAX still yields one row, and its value is NULL.
    return SelectInto(kMaxAttr, {}, {OSmall(max)});
}

int32_t LdbInsertAttrDefs(LS_SESSION_DATA *, int16_t id, int16_t type, int32_t min, int32_t max, int32_t flags)
{
    return Stale(Exec(kInsAttr, {Num(id), Num(type), Num(min), Num(max), Num(flags)}), {LS_TABLE_ATTRDEF});
}

int32_t LdbUpdateAttrDefs(LS_SESSION_DATA *, int16_t id, int16_t type, int32_t min, int32_t max)
{
    // The class and view records carry the attribute's type and sizes too.
    return Stale(Exec(kUpdAttr, {Num(type), Num(min), Num(max), Num(id)}),
                 {LS_TABLE_ATTRDEF, LS_TABLE_CLASSDEF, LS_TABLE_VIEWDEF});
}

int32_t LdbDeleteAttrDefs(LS_SESSION_DATA *, int16_t id)
{
    // LS_TABLE_QRYEXPR is named along with the attribute table here, while the insert names the
    // attribute table alone and the update names the class and view tables instead.
    return Stale(Exec(kDelAttr, {Num(id)}), {LS_TABLE_ATTRDEF, LS_TABLE_QRYEXPR});
}

int32_t LdbFetchAttrDefsRow(LS_SESSION_DATA *, char action, int16_t low, int16_t *id, int16_t *type, int32_t *min,
                            int32_t *max, int32_t *flags)
{
    // The lower bound is inclusive and the rows come in rising id order: with ids 5, 10 and 12, a
    // low of 10 gives 10 and then 12.
    return ActionSelfOpeningCursor(kScanAttr, action, {Num(low)},
                                   {OSmall(id), OSmall(type), OInt(min), OInt(max), OInt(flags)}, true);
}

int32_t LdbFetchAttrDefsRowWithNLSInfo(LS_SESSION_DATA *, char action, const char *, int16_t low, int16_t *id,
                                       int16_t *type, int32_t *min, int32_t *max, int32_t *flags, void *)
{
    // Takes the same bound and fills the same outputs as LdbFetchAttrDefsRow. The two unnamed
    // parameters are not used, so they have no effect on the rows.
    return ActionSelfOpeningCursor(kScanAttrNls, action, {Num(low)},
                                   {OSmall(id), OSmall(type), OInt(min), OInt(max), OInt(flags)}, true);
}

int32_t LdbSelectPrivileges(LS_SESSION_DATA *s, int16_t code, uint8_t *bits)
{
    // Only the bits are asked for, with null for the name and the last output; a 0 here ends the
    // call without a database read.
    if (LLiSelectPrivilege(s, code, nullptr, bits, nullptr) == 0)
        return 0;
    int32_t rc = SelectInto(kSelPriv, {Num(code)}, {OBlob(bits, kBits)});
    // Overwrites what the row held, but only after a successful read, so a failed one does not
    // pass for an empty privilege set.
    if (rc == 0 && code == 0 && bits)
        std::memset(bits, 0, kBits);
    return rc;
}

int32_t LdbSelectPrivCodeByName(LS_SESSION_DATA *, const char *name, int16_t *code)
{
    return SelectInto(kPrivByName, {Char(name, 26)}, {OSmall(code)});
}

int32_t LdbSelectPrivCode(LS_SESSION_DATA *, const uint8_t *bits, int16_t *code)
{
    // The key is 50 bytes read from this pointer, so null is refused before the statement is
    // bound.
    if (!bits)
        return kqz::sql::kSystemError;
    // The whole blob is compared with the stored column, so a set that differs in a single bit is
    // not a match.
    return SelectInto(kPrivByBits, {Blob(bits, kBits)}, {OSmall(code)});
}

int32_t LdbFetchPrivilege(LS_SESSION_DATA *, char action, int16_t *code, char *name, uint8_t *bits, char *descr)
{
    int32_t rc =
        ActionCursor(kFetchPriv, action, {}, {OSmall(code), OChar(name, 26), OBlob(bits, kBits), OChar(descr, 254)});
    // The code just fetched decides whether the bits are cleared, so the test has to come after
    // the cursor call and needs a code pointer. It is limited to action 2 with rc 0; after other
    // actions or a failed fetch the caller's buffer is not cleared here.
    if (rc == 0 && action == 2 && code && *code == 0 && bits)
        std::memset(bits, 0, kBits);
    return rc;
}

} // extern "C"
