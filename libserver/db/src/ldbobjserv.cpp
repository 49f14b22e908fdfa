/*
 * Object servers (QDTOBJECTSERVER) and their storage collections (QDTCOLLNAME).
 * A collection name has one code across all object servers.
 */
#include "kqzldb.h"
#include "kqzlli.h"
#include "ldbexec.h"

using namespace kqz::ldb;

namespace {

// COUNT gives one row even when the table is empty, so zero object servers is an ordinary answer
// and not a "no row" case.
const StatementText kCountOs("SELECT COUNT(*) FROM QDTOBJECTSERVER");
// MAX over an empty table still gives one row, but that row holds NULL, so a caller that derives
// the next code from it has to handle the first object server separately.
const StatementText kMaxOs("SELECT MAX(OBJSERVCODE) FROM QDTOBJECTSERVER");
// Eleven columns but ten markers, because CHANGED is filled by the database clock. The bind list
// in LdbInsertObjectServer must keep this order, with the flags following the user id directly.
const StatementText kInsOs("INSERT INTO QDTOBJECTSERVER (OBJSERVCODE, OBJSERVNAME, SYSID, TXNNAME, HLQNAME, USERID, "
                           "CHANGED, OBJSERVFLAGS, CONNTYPE, PORT, INETADDR) "
                           "VALUES (?, ?, ?, ?, ?, ?, CURRENT TIMESTAMP, ?, ?, ?, ?)");
// OBJSERVNAME appears twice: the first marker is the new name, the tenth and last is the name the
// row has now. OBJSERVCODE is not in the SET list, so rows that refer to the server by its code
// still fit after a rename.
const StatementText kUpdOs("UPDATE QDTOBJECTSERVER SET OBJSERVNAME = ?, SYSID = ?, TXNNAME = ?, HLQNAME = ?, "
                           "USERID = ?, CHANGED = CURRENT TIMESTAMP, OBJSERVFLAGS = ?, CONNTYPE = ?, PORT = ?, "
                           "INETADDR = ? WHERE OBJSERVNAME = ?");
const StatementText kDelOs("DELETE FROM QDTOBJECTSERVER WHERE OBJSERVNAME = ?");
// OBJSERVCODE stands fifth here but first in kSelOs2, so the output lists of the two functions are
// not interchangeable.
const StatementText kSelOs1("SELECT SYSID, TXNNAME, HLQNAME, OBJSERVFLAGS, OBJSERVCODE, CONNTYPE, PORT, INETADDR "
                            "FROM QDTOBJECTSERVER WHERE OBJSERVNAME = ?");
const StatementText kSelOs2("SELECT OBJSERVCODE, SYSID, TXNNAME, HLQNAME, OBJSERVFLAGS FROM QDTOBJECTSERVER "
                            "WHERE OBJSERVNAME = ?");
const StatementText kSelOs3("SELECT OBJSERVNAME, SYSID, TXNNAME, HLQNAME, OBJSERVFLAGS FROM QDTOBJECTSERVER "
                            "WHERE OBJSERVCODE = ?");
const StatementText kSelOsCode("SELECT OBJSERVCODE FROM QDTOBJECTSERVER WHERE OBJSERVNAME = ?");
const StatementText kScanOs("SELECT OBJSERVCODE, OBJSERVNAME, SYSID, TXNNAME, HLQNAME, USERID, CHANGED, OBJSERVFLAGS, "
                            "CONNTYPE, PORT, INETADDR FROM QDTOBJECTSERVER ORDER BY OBJSERVCODE");

const StatementText kCountColl("SELECT COUNT(*) FROM QDTCOLLNAME");
const StatementText kMaxColl("SELECT MAX(SMSCOLLCODE) FROM QDTCOLLNAME");
// The same name may stand under several object servers. The ordering makes the row with the lowest
// OBJSERVCODE come first, which is the one SelectFirst takes.
const StatementText kCollCodeByName("SELECT SMSCOLLCODE FROM QDTCOLLNAME WHERE SMSCOLLNAME = ? "
                                    "ORDER BY OBJSERVCODE");
const StatementText kInsColl("INSERT INTO QDTCOLLNAME (OBJSERVCODE, SMSCOLLCODE, USERID, CHANGED, SMSCOLLNAME) "
                             "VALUES (?, ?, ?, CURRENT TIMESTAMP, ?)");
const StatementText kUpdColl("UPDATE QDTCOLLNAME SET USERID = ?, CHANGED = CURRENT TIMESTAMP, SMSCOLLNAME = ? "
                             "WHERE OBJSERVCODE = ? AND SMSCOLLCODE = ?");
const StatementText kDelCollByName("DELETE FROM QDTCOLLNAME WHERE OBJSERVCODE = ? AND SMSCOLLNAME = ?");
const StatementText kDelCollByCode("DELETE FROM QDTCOLLNAME WHERE OBJSERVCODE = ? AND SMSCOLLCODE = ?");
const StatementText kSelCollByName("SELECT SMSCOLLCODE FROM QDTCOLLNAME WHERE OBJSERVCODE = ? AND SMSCOLLNAME = ?");
const StatementText kSelCollByCode("SELECT SMSCOLLNAME FROM QDTCOLLNAME WHERE OBJSERVCODE = ? AND SMSCOLLCODE = ?");
// A server may have several collections; sorted by code, the first row is the collection with the
// lowest code.
const StatementText kCollForObj("SELECT SMSCOLLNAME, SMSCOLLCODE FROM QDTCOLLNAME WHERE OBJSERVCODE = ? "
                                "ORDER BY SMSCOLLCODE");
// What still names an object server or one of its collections, all in one count.
const StatementText kOsUses("SELECT (SELECT COUNT(*) FROM QDTCOLLNAME WHERE OBJSERVCODE = ?) + "
                            "(SELECT COUNT(*) FROM QDTPATRONS WHERE DFLTOBJSERVCODE = ?) + "
                            "(SELECT COUNT(*) FROM QDTCLASSDEFS WHERE DFLTOBJSERVCODE = ?) + "
                            "(SELECT COUNT(*) FROM QDTPARTS WHERE OBJSERVCODE = ?)");
// Three pairs of server and collection code, so six markers. The collection's own row in
// QDTCOLLNAME is not counted: 2 patrons, 1 class and 4 parts give 7, and a collection that nothing
// refers to gives 0.
const StatementText
    kCollUses("SELECT (SELECT COUNT(*) FROM QDTPATRONS WHERE DFLTOBJSERVCODE = ? AND DFLTCOLLCODE = ?) + "
              "(SELECT COUNT(*) FROM QDTCLASSDEFS WHERE DFLTOBJSERVCODE = ? AND DFLTCOLLCODE = ?) + "
              "(SELECT COUNT(*) FROM QDTPARTS WHERE OBJSERVCODE = ? AND SMSCOLLCODE = ?)");
// Ordered by both codes, so the collections of one server come out next to each other.
const StatementText kScanColl("SELECT OBJSERVCODE, SMSCOLLCODE, USERID, CHANGED, SMSCOLLNAME FROM QDTCOLLNAME "
                              "ORDER BY OBJSERVCODE, SMSCOLLCODE");

// Collection names are varying text up to 44 characters: the callers' buffers have 45 bytes.
constexpr std::size_t kCollBuf = 45;

} // namespace

extern "C" {

// The session goes unused, as in the other functions here that do not look in memory first.
int32_t LdbSelectCountObjectServer(LS_SESSION_DATA *, int16_t *count)
{
    return SelectInto(kCountOs, {}, {OSmall(count)});
}

int32_t LdbSelectMaxObjectServerID(LS_SESSION_DATA *, int16_t *max)
{
    return SelectInto(kMaxOs, {}, {OSmall(max)});
}

// The unnamed text argument before the flags is ignored, since the statement takes CHANGED from
// the database clock. It stays in the signature, so callers must still pass something in that
// place.
int32_t LdbInsertObjectServer(LS_SESSION_DATA *, int16_t code, const char *name, const char *sysid, const char *txn,
                              const char *hlq, int32_t user, const char *, int16_t flags, const char *conn,
                              int32_t port, const char *addr)
{
    // The result of the insert passes through Stale together with the id of the table it touched.
    // The writes in this section share this pattern, and a new one needs it too because some reads
    // here answer from memory first.
    return Stale(Exec(kInsOs, {Num(code), Char(name, 26), Char(sysid, 4), Char(txn, 4), Char(hlq, 8), Num(user),
                               Num(flags), Char(conn, 1), Num(port), Char(addr, 64)}),
                 {LS_TABLE_OBJSERV});
}

// Two names of the same type come first: the row to change, then its new name. Swapping them
// compiles but looks for the wrong row. To keep the name, pass it twice. The unnamed text argument
// is ignored here as well.
int32_t LdbUpdateObjectServer(LS_SESSION_DATA *, const char *name, const char *newname, const char *sysid,
                              const char *txn, const char *hlq, int32_t user, const char *, int16_t flags,
                              const char *conn, int32_t port, const char *addr)
{
    // The bind order differs from the parameter order: the present name is the second parameter
    // but goes last, for the WHERE clause.
    return Stale(Exec(kUpdOs, {Char(newname, 26), Char(sysid, 4), Char(txn, 4), Char(hlq, 8), Num(user), Num(flags),
                               Char(conn, 1), Num(port), Char(addr, 64), Char(name, 26)}),
                 {LS_TABLE_OBJSERV});
}

int32_t LdbDeleteObjectServer(LS_SESSION_DATA *, const char *name)
{
    // Two table ids are reported although the statement names just QDTOBJECTSERVER: collections
    // are looked up by their server's code, so what is held about them depends on the server too.
    // LdbCountObjServerUses tells beforehand whether something still refers to the server.
    return Stale(Exec(kDelOs, {Char(name, 26)}), {LS_TABLE_OBJSERV, LS_TABLE_SMSCOLL});
}

int32_t LdbSelectObjectServer1(LS_SESSION_DATA *s, const char *name, char *sysid, char *txn, char *hlq, int16_t *flags,
                               int16_t *code, char *conn, int32_t *port, char *addr)
{
    // A 0 from the lookup in memory means the outputs are filled and the database is not asked.
    // With another result the select below runs and its code is the one the caller sees.
    if (LLiSelectObjServByName(s, name, code, sysid, txn, hlq, flags, conn, port, addr) == 0)
        return 0;
    return SelectInto(kSelOs1, {Char(name, 26)},
                      {OChar(sysid, 4), OChar(txn, 4), OChar(hlq, 8), OSmall(flags), OSmall(code), OChar(conn, 1),
                       OInt(port), OChar(addr, 64)});
}

int32_t LdbSelectObjectServer2(LS_SESSION_DATA *s, const char *name, int16_t *code, char *sysid, char *txn, char *hlq,
                               int16_t *flags)
{
    // The three nulls stand for the connection type, port and address, for which this caller has
    // no room. The positions must match the full call in LdbSelectObjectServer1.
    if (LLiSelectObjServByName(s, name, code, sysid, txn, hlq, flags, nullptr, nullptr, nullptr) == 0)
        return 0;
    return SelectInto(kSelOs2, {Char(name, 26)},
                      {OSmall(code), OChar(sysid, 4), OChar(txn, 4), OChar(hlq, 8), OSmall(flags)});
}

int32_t LdbSelectObjectServer3(LS_SESSION_DATA *s, int16_t code, char *name, char *sysid, char *txn, char *hlq,
                               int16_t *flags)
{
    // Searched by code here, so the name takes the place of the code among the outputs.
    if (LLiSelectObjServByCode(s, code, name, sysid, txn, hlq, flags, nullptr, nullptr, nullptr) == 0)
        return 0;
    return SelectInto(kSelOs3, {Num(code)},
                      {OChar(name, 26), OChar(sysid, 4), OChar(txn, 4), OChar(hlq, 8), OSmall(flags)});
}

int32_t LdbSelectObjectServerCode(LS_SESSION_DATA *s, const char *name, int16_t *code)
{
    // The code alone is wanted, so the seven outputs after it are null.
    if (LLiSelectObjServByName(s, name, code, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0)
        return 0;
    return SelectInto(kSelOsCode, {Char(name, 26)}, {OSmall(code)});
}

int32_t LdbFetchObjectServerRow(LS_SESSION_DATA *, char action, int16_t *code, char *name, char *sysid, char *txn,
                                char *hlq, int32_t *user, char *changed, int16_t *flags, char *conn, int32_t *port,
                                char *addr)
{
    // The scan has no markers, so no key is passed. The outputs follow the column order of
    // kScanOs, with the 26-character change time between the user id and the flags.
    return ActionSelfOpeningCursor(kScanOs, action, {},
                                   {OSmall(code), OChar(name, 26), OChar(sysid, 4), OChar(txn, 4), OChar(hlq, 8),
                                    OInt(user), OChar(changed, 26), OSmall(flags), OChar(conn, 1), OInt(port),
                                    OChar(addr, 64)});
}

int32_t LdbSelectCountCollName(LS_SESSION_DATA *, int16_t *count)
{
    return SelectInto(kCountColl, {}, {OSmall(count)});
}

// The object server argument is ignored, because codes are shared by the servers: if server 1 has
// codes 1 to 3 and server 2 has code 7, the answer is 7 for either. A maximum per server could
// hand out a code that another name already has.
int32_t LdbSelectMaxSMSCollectionCode(LS_SESSION_DATA *, int16_t, int16_t *max)
{
    return SelectInto(kMaxColl, {}, {OSmall(max)});
}

int32_t LdbSelectSMSCollCodeByName(LS_SESSION_DATA *, const char *name, int16_t *code)
{
    // SelectFirst and not SelectInto, since the name can match one row for each server that has
    // it.
    return SelectFirst(kCollCodeByName, {Varchar(name)}, {OSmall(code)});
}

// The caller chooses the code. For a name that already exists under another server it should be
// that same code, which LdbSelectSMSCollCodeByName finds; nothing in this function checks it.
int32_t LdbInsertSMSCollectionName(LS_SESSION_DATA *, int16_t os, int16_t code, int32_t user, const char *,
                                   const char *name)
{
    return Stale(Exec(kInsColl, {Num(os), Num(code), Num(user), Varchar(name)}), {LS_TABLE_SMSCOLL});
}

int32_t LdbUpdateSMSCollectionName(LS_SESSION_DATA *, int16_t os, int16_t code, int32_t user, const char *,
                                   const char *name)
{
    // The new values are bound before the key, so the server and collection code come last
    // although they are the first parameters. One server's row changes; the same collection under
    // another server keeps its name.
    return Stale(Exec(kUpdColl, {Num(user), Varchar(name), Num(os), Num(code)}), {LS_TABLE_SMSCOLL});
}

int32_t LdbDeleteSMSCollectionByName(LS_SESSION_DATA *, int16_t os, const char *name)
{
    // The name is bound together with the server code, so a collection of the same name under
    // another server stays.
    return Stale(Exec(kDelCollByName, {Num(os), Varchar(name)}), {LS_TABLE_SMSCOLL});
}

int32_t LdbDeleteSMSCollectionByCode(LS_SESSION_DATA *, int16_t os, int16_t code)
{
    return Stale(Exec(kDelCollByCode, {Num(os), Num(code)}), {LS_TABLE_SMSCOLL});
}

int32_t LdbSelectCollectionByName(LS_SESSION_DATA *s, int16_t os, const char *name, int16_t *code)
{
    // Memory is asked first, then the database, with the server code as part of the key in both.
    if (LLiSelectCollCodeByName(s, os, name, code) == 0)
        return 0;
    return SelectInto(kSelCollByName, {Num(os), Varchar(name)}, {OSmall(code)});
}

// The name comes back NUL-terminated from memory as from the database.
int32_t LdbSelectCollectionByCode(LS_SESSION_DATA *s, int16_t os, int16_t code, char *name)
{
    // The caller's buffer must have room for kCollBuf bytes, since that is the size given to the
    // database read when memory has no answer.
    if (LLiSelectCollNameByCode(s, os, code, name) == 0)
        return 0;
    return SelectInto(kSelCollByCode, {Num(os), Num(code)}, {OVarchar(name, kCollBuf)});
}

int32_t LdbSelectCollectionForObj(LS_SESSION_DATA *, int16_t os, char *name, int16_t *code)
{
    // The answer is the server's collection with the lowest code: with collections 4, 9 and 12 it
    // is 4 and its name.
    return SelectFirst(kCollForObj, {Num(os)}, {OVarchar(name, kCollBuf), OSmall(code)});
}

int32_t LdbFetchSMSCollNameRow(LS_SESSION_DATA *, char action, int16_t *os, int16_t *code, int32_t *user, char *changed,
                               char *name)
{
    return ActionSelfOpeningCursor(
        kScanColl, action, {}, {OSmall(os), OSmall(code), OInt(user), OChar(changed, 26), OVarchar(name, kCollBuf)});
}

int32_t LdbCountObjServerUses(LS_SESSION_DATA *, int16_t os, int32_t *count)
{
    // The one server code is bound four times, once for each subquery. With 2 collections, 1
    // patron, 0 classes and 5 parts the count is 8; the result is 32 bits wide, unlike the 16-bit
    // row counts above.
    return SelectInto(kOsUses, {Num(os), Num(os), Num(os), Num(os)}, {OInt(count)});
}

int32_t LdbCountCollectionUses(LS_SESSION_DATA *, int16_t os, int16_t code, int32_t *count)
{
    // The server and collection code alternate, three times over. Binding the three server codes
    // first would compile and count the wrong rows.
    return SelectInto(kCollUses, {Num(os), Num(code), Num(os), Num(code), Num(os), Num(code)}, {OInt(count)});
}

} // extern "C"
