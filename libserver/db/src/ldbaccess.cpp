/*
 * Access lists (QDTACCESSCODES, QDTACCESSLIST), privilege-set definitions, and
 * the access-control reads of items, classes, views and patrons; and the logon
 * information of a patron. Privilege bits go out as 50 bytes, zero for code 0;
 * a stored password never goes out (8 blanks in its place).
 */
#include "kqzldb.h"
#include "kqzlli.h"
#include "ldbexec.h"

#include <cstring>

using namespace kqz::ldb;

namespace {

// Width of a privilege set in bytes. Reads and writes in this file use it, so a caller's bits
// buffer must hold at least 50 bytes.
constexpr std::size_t kBits = 50;

const StatementText kMaxPriv("SELECT MAX(PRIVCODE) FROM QDTPRIVILEGES");
const StatementText
    kInsPriv("INSERT INTO QDTPRIVILEGES (PRIVCODE, PRIVILEGE, PRIVNAME, PRIVDESCR) VALUES (?, ?, ?, ?)");
const StatementText kPrivUpdInfo("SELECT PRIVILEGE, PRIVDESCR FROM QDTPRIVILEGES WHERE PRIVNAME = ?");
const StatementText kUpdPriv("UPDATE QDTPRIVILEGES SET PRIVILEGE = ?, PRIVDESCR = ? WHERE PRIVNAME = ?");
const StatementText kDelPriv("DELETE FROM QDTPRIVILEGES WHERE PRIVNAME = ?");
const StatementText kPrivInfo("SELECT PRIVILEGE, PRIVNAME FROM QDTPRIVILEGES WHERE PRIVCODE = ?");
const StatementText kPrivAndCode("SELECT PRIVCODE, PRIVILEGE FROM QDTPRIVILEGES WHERE PRIVNAME = ?");
const StatementText kPatronName("SELECT USERNAME FROM QDTPATRONS WHERE USERID = ?");
const StatementText kPatronPrivs("SELECT USERPRIVCODE FROM QDTPATRONS WHERE USERNAME = ?");
const StatementText kAclCode("SELECT ACCESSLISTCODE FROM QDTACCESSCODES WHERE ACCESSLISTITEMID = ?");
const StatementText kAclItem("SELECT ACCESSLISTITEMID FROM QDTACCESSCODES WHERE ACCESSLISTCODE = ?");
const StatementText kInsAclCode("INSERT INTO QDTACCESSCODES (ACCESSLISTCODE, ACCESSLISTITEMID) VALUES (?, ?)");
const StatementText kDelAclCode("DELETE FROM QDTACCESSCODES WHERE ACCESSLISTCODE = ?");
const StatementText kCountAclItem("SELECT COUNT(*) FROM QDTITEMS WHERE ITEMID = ?");
// USERID and USERKIND together name the holder of an entry, so the update, delete and lookup of a
// single entry match on both as well as on the list code.
const StatementText
    kInsAcl("INSERT INTO QDTACCESSLIST (ACCESSLISTCODE, USERID, USERKIND, PRIVCODE) VALUES (?, ?, ?, ?)");
const StatementText kUpdAcl("UPDATE QDTACCESSLIST SET PRIVCODE = ? WHERE ACCESSLISTCODE = ? AND USERID = ? "
                            "AND USERKIND = ?");
const StatementText kDelAcl("DELETE FROM QDTACCESSLIST WHERE ACCESSLISTCODE = ? AND USERID = ? AND USERKIND = ?");
const StatementText kDelAclRecords("DELETE FROM QDTACCESSLIST WHERE ACCESSLISTCODE = ?");
const StatementText kAclPriv("SELECT PRIVCODE FROM QDTACCESSLIST WHERE ACCESSLISTCODE = ? AND USERID = ? "
                             "AND USERKIND = ?");
// The patrons and access-list entries that name a privilege set.
const StatementText kCountPrivUses("SELECT (SELECT COUNT(*) FROM QDTPATRONS WHERE USERPRIVCODE = ?) + "
                                   "(SELECT COUNT(*) FROM QDTACCESSLIST WHERE PRIVCODE = ?)");
const StatementText kCountAcl("SELECT COUNT(*) FROM QDTACCESSLIST WHERE ACCESSLISTCODE = ?");
const StatementText kItemAc("SELECT ACCESSLISTCODE, OWNERUSERID, SECURITY, USERFLAGS, ITEMFLAGS FROM QDTITEMS "
                            "WHERE ITEMID = ?");
const StatementText kItemAcl("SELECT ACCESSLISTCODE FROM QDTITEMS WHERE ITEMID = ?");
const StatementText kClassAcl("SELECT DFLTACCLISTCODE FROM QDTCLASSDEFS WHERE CLASSID = ?");
const StatementText
    kViewAc("SELECT ACCESSLISTCODE, OWNERUSERID, SECURITY, VIEWFLAGS FROM QDTVIEWDEFS WHERE VIEWID = ?");
const StatementText kUpdViewAc("UPDATE QDTVIEWDEFS SET ACCESSLISTCODE = ?, OWNERUSERID = ?, SECURITY = ?, "
                               "VIEWFLAGS = ? WHERE VIEWID = ?");
const StatementText kViewAcl("SELECT ACCESSLISTCODE FROM QDTVIEWDEFS WHERE VIEWID = ?");
// The thirteen columns stand in the order of the outputs in LdbSelectPatronConnOrdrInfo. The blank
// literal in second place fills the password output, so the columns after it still line up; taking
// it out would shift each later value by one.
const StatementText kConnInfo("SELECT USERID, ' ', MANAGER, USERPRIVCODE, DFLTACCLISTCODE, DFLTITEMOWNER, SECURITY, "
                              "DFLTITEMSECURITY, DFLTOBJSERVCODE, DFLTCOLLCODE, TYPEOFUSER, PASSWDCHNGDT, "
                              "FAILEDLOGONS FROM QDTPATRONS WHERE USERNAME = ?");
// Due on the day itself: the date is the last day the old password may not be used.
const StatementText kExpired("SELECT USERID FROM QDTPATRONS WHERE USERNAME = ? "
                             "AND PASSWDCHNGDT <= substr(CURRENT TIMESTAMP, 1, 10)");
const StatementText kFailedLogons("UPDATE QDTPATRONS SET FAILEDLOGONS = ? WHERE USERNAME = ?");

// Clears the buffer only after a successful read of code 0. With a failed read, another code or a
// null buffer it does nothing, so callers can pass their results on unchecked.
void ZeroForCodeZero(int32_t rc, int16_t code, uint8_t *bits)
{
    if (rc == 0 && code == 0 && bits)
        std::memset(bits, 0, kBits);
}

} // namespace

extern "C" {

int32_t LdbSelectMaxPrivCode(LS_SESSION_DATA *, int16_t *max)
{
    // MAX over an empty table gives one row holding NULL, not a missing row.
    return SelectInto(kMaxPriv, {}, {OSmall(max)});
}

int32_t LdbInsertNewPrivDef(LS_SESSION_DATA *, int16_t code, const uint8_t *bits, const char *name, const char *descr)
{
    // The insert takes 50 bytes from this pointer, so a null one is turned away before any
    // statement runs.
    if (!bits)
        return kqz::sql::kSystemError;
    return Stale(Exec(kInsPriv, {Num(code), Blob(bits, kBits), Char(name, 26), Char(descr, 254)}), {LS_TABLE_PRIVS});
}

int32_t LdbSelectPrivUpdInfo(LS_SESSION_DATA *, const char *name, uint8_t *bits, char *descr)
{
    return SelectInto(kPrivUpdInfo, {Char(name, 26)}, {OBlob(bits, kBits), OChar(descr, 254)});
}

int32_t LdbUpdatePrivsTblInfo(LS_SESSION_DATA *, const char *name, const uint8_t *bits, const char *descr)
{
    if (!bits)
        return kqz::sql::kSystemError;
    // The values are bound in the order of the statement's markers, not of the arguments: bits,
    // description, then the name as key. The set's code and name stay as they are.
    return Stale(Exec(kUpdPriv, {Blob(bits, kBits), Char(descr, 254), Char(name, 26)}), {LS_TABLE_PRIVS});
}

int32_t LdbDeletePrivsTblInfo(LS_SESSION_DATA *, const char *name)
{
    // Patrons and access-list entries that carry the set's code are not looked at here;
    // LdbSelectCountPrivCodeUses gives their number.
    return Stale(Exec(kDelPriv, {Char(name, 26)}), {LS_TABLE_PRIVS});
}

int32_t LdbSelectPrivInfo(LS_SESSION_DATA *s, int16_t code, uint8_t *bits, char *name)
{
    // A return of 0 means the LLi call has answered and the database is not read. This is why the
    // writers of this table pass their result through Stale with LS_TABLE_PRIVS.
    if (LLiSelectPrivilege(s, code, name, bits, nullptr) == 0)
        return 0;
    int32_t rc = SelectInto(kPrivInfo, {Num(code)}, {OBlob(bits, kBits), OChar(name, 26)});
    ZeroForCodeZero(rc, code, bits);
    return rc;
}

int32_t LdbSelectPrivAndCode(LS_SESSION_DATA *, const char *name, uint8_t *bits, int16_t *code)
{
    // The code is read into a local because the zeroing below needs it even when the caller passes
    // no code pointer. Starting at -1 keeps a read that stores nothing from looking like code 0.
    int16_t read = -1;
    int32_t rc = SelectInto(kPrivAndCode, {Char(name, 26)}, {OSmall(&read), OBlob(bits, kBits)});
    if (code)
        *code = read;
    ZeroForCodeZero(rc, read, bits);
    return rc;
}

int32_t LdbSelectPatronName(LS_SESSION_DATA *s, int32_t id, char *name)
{
    // Only the name is wanted, so the other outputs are passed as null. Any result but 0 leads to
    // the SELECT on the same id.
    if (LLiSelectPatronByID(s, id, name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr) == 0)
        return 0;
    return SelectInto(kPatronName, {Num(id)}, {OChar(name, 26)});
}

int32_t LdbSelectPatronPrivs(LS_SESSION_DATA *, const char *name, int16_t *code)
{
    return SelectInto(kPatronPrivs, {Char(name, 26)}, {OSmall(code)});
}

int32_t LdbSelectACLCode(LS_SESSION_DATA *, const char *item, int32_t *code)
{
    // Goes from an item id to its list code; LdbSelectACLItemID goes the other way through the
    // same table.
    return SelectInto(kAclCode, {Char(item, 16)}, {OInt(code)});
}

int32_t LdbSelectACLItemID(LS_SESSION_DATA *, int32_t code, char *item)
{
    return SelectInto(kAclItem, {Num(code)}, {OChar(item, 16)});
}

int32_t LdbInsertNewACLCode(LS_SESSION_DATA *, int32_t code, const char *item)
{
    return Exec(kInsAclCode, {Num(code), Char(item, 16)});
}

int32_t LdbDeleteACLCode(LS_SESSION_DATA *, int32_t code)
{
    // Removes only the row that ties the code to its item. The list's entries are in QDTACCESSLIST
    // and go through LdbDeleteACLRecords.
    return Exec(kDelAclCode, {Num(code)});
}

int32_t LdbSelectCountACLItemID(LS_SESSION_DATA *, const char *item, int16_t *count)
{
    // Counts rows of QDTITEMS, not of the access-list tables, so it tells whether an item with
    // this id exists.
    return SelectInto(kCountAclItem, {Char(item, 16)}, {OSmall(count)});
}

int32_t LdbInsertNewACLRecord(LS_SESSION_DATA *, int32_t code, int32_t user, int16_t kind, int16_t priv)
{
    // The writes to access lists do not go through Stale: the reads of QDTACCESSLIST in this file
    // go straight to the database.
    return Exec(kInsAcl, {Num(code), Num(user), Num(kind), Num(priv)});
}

int32_t LdbUpdateACLRecord(LS_SESSION_DATA *, int32_t code, int32_t user, int16_t kind, int16_t priv)
{
    // The new privilege code is bound first because SET comes before WHERE. For list 12, user 7,
    // kind 0 and new code 3 the bound values are 3, 12, 7, 0.
    return Exec(kUpdAcl, {Num(priv), Num(code), Num(user), Num(kind)});
}

int32_t LdbDeleteACLRecord(LS_SESSION_DATA *, int32_t code, int32_t user, int16_t kind)
{
    return Exec(kDelAcl, {Num(code), Num(user), Num(kind)});
}

int32_t LdbDeleteACLRecords(LS_SESSION_DATA *, int32_t code)
{
    // Empties the whole list, whatever the user or kind, but leaves its row in QDTACCESSCODES.
    return Exec(kDelAclRecords, {Num(code)});
}

int32_t LdbSelectPubUserPrivInfo(LS_SESSION_DATA *, int32_t code, int32_t user, int16_t kind, int16_t *priv)
{
    return SelectInto(kAclPriv, {Num(code), Num(user), Num(kind)}, {OSmall(priv)});
}

int32_t LdbSelectCountACLRecords(LS_SESSION_DATA *, int32_t code, int32_t *count)
{
    return SelectInto(kCountAcl, {Num(code)}, {OInt(count)});
}

int32_t LdbSelectCountPrivCodeUses(LS_SESSION_DATA *, int16_t code, int32_t *count)
{
    // The same code is bound twice, once for each subquery. Two patrons and three list entries
    // with the code give 5; a set nobody uses gives 0.
    return SelectInto(kCountPrivUses, {Num(code), Num(code)}, {OInt(count)});
}

int32_t LdbSelectACItemDefInfo(LS_SESSION_DATA *, const char *item, int32_t *acl, int32_t *owner, int16_t *sec,
                               int16_t *uflags, int16_t *iflags)
{
    return SelectInto(kItemAc, {Char(item, 16)}, {OInt(acl), OInt(owner), OSmall(sec), OSmall(uflags), OSmall(iflags)});
}

int32_t LdbSelectItemACL(LS_SESSION_DATA *, const char *item, int32_t *acl)
{
    return SelectInto(kItemAcl, {Char(item, 16)}, {OInt(acl)});
}

int32_t LdbGetIndexClassACLCode(LS_SESSION_DATA *, int16_t cls, int32_t *acl)
{
    // Reads the class's default list code, from the DFLTACCLISTCODE column.
    return SelectInto(kClassAcl, {Num(cls)}, {OInt(acl)});
}

int32_t LdbSelectACViewDefInfo(LS_SESSION_DATA *s, int16_t view, int32_t *acl, int32_t *owner, int16_t *sec,
                               int16_t *flags)
{
    // Tries the LLi lookup first and reads the row only if that does not return 0.
    // LdbUpdateACViewDefInfo must therefore name LS_TABLE_VIEWDEF when it changes these columns.
    if (LLiSelectViewACInfo(s, view, acl, owner, sec, flags) == 0)
        return 0;
    return SelectInto(kViewAc, {Num(view)}, {OInt(acl), OInt(owner), OSmall(sec), OSmall(flags)});
}

int32_t LdbUpdateACViewDefInfo(LS_SESSION_DATA *, int16_t view, int32_t acl, int32_t owner, int16_t sec, int16_t flags)
{
    // All four columns are overwritten together, so a caller that wants to change one must pass
    // the current values of the other three.
    return Stale(Exec(kUpdViewAc, {Num(acl), Num(owner), Num(sec), Num(flags), Num(view)}), {LS_TABLE_VIEWDEF});
}

int32_t LdbSelectViewACL(LS_SESSION_DATA *s, int16_t view, int32_t *acl)
{
    // Asks the view lookup for the list code alone; each null stands for an output that is not
    // needed.
    if (LLiSelectViewDef(s, view, nullptr, nullptr, nullptr, nullptr, acl, nullptr, nullptr, nullptr) == 0)
        return 0;
    return SelectInto(kViewAcl, {Num(view)}, {OInt(acl)});
}

int32_t LdbSelectPatronConnOrdrInfo(LS_SESSION_DATA *s, const char *name, int32_t *id, char *pw, int32_t *mgr,
                                    int16_t *priv, int32_t *acl, int32_t *owner, int16_t *sec, int16_t *isec,
                                    int16_t *os, int16_t *coll, int16_t *type, char *date, int16_t *failed)
{
    if (LLiSelectPatronByName(s, name, id, pw, mgr, priv, acl, owner, sec, isec, os, coll, type, date, failed) == 0)
        return 0;
    // Outputs are matched to columns by position, so a change here needs the same change in
    // kConnInfo. The password buffer takes 8 characters and the date buffer 10.
    return SelectInto(kConnInfo, {Char(name, 26)},
                      {OInt(id), OChar(pw, 8), OInt(mgr), OSmall(priv), OInt(acl), OInt(owner), OSmall(sec),
                       OSmall(isec), OSmall(os), OSmall(coll), OSmall(type), OChar(date, 10), OSmall(failed)});
}

int32_t LdbCheckExpiredPassword(LS_SESSION_DATA *, const char *name)
{
    // The id is read only to give the SELECT a target and is then dropped. The answer is the
    // return code: 0 when the patron's row meets the date condition, not found when the date lies
    // ahead or there is no such patron.
    int32_t id;
    return SelectInto(kExpired, {Char(name, 26)}, {OInt(&id)});
}

// The count changes in the database and in the PATRONS record together, under its lock.
int32_t LdbUpdateFailedLogons(LS_SESSION_DATA *s, const char *name, int16_t count)
{
    // Held until the function returns, so the database update and the record update both happen
    // inside it.
    kqz::lli::Hold hold(LS_TABLE_PATRONS, "PATRONS");
    // Without the hold nothing is changed in either place, and the caller gets the hold's own
    // code.
    if (hold.rc() != 0)
        return hold.rc();
    // The database goes first, and the record follows only on 0. If the update fails or finds no
    // such patron, the record keeps its old count. The result of the record update is not passed
    // on; the caller sees the database's code.
    int32_t rc = Exec(kFailedLogons, {Num(count), Char(name, 26)});
    if (rc == 0)
        LLiUpdatePatronFailedLogons(s, name, count);
    return rc;
}

} // extern "C"
