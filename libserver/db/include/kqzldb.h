/*
 * KQZOLLIO, the library server's database access library: one function per
 * catalogue statement (Ldb...), plus the frame functions that every process
 * using the catalogue calls. Results are the database codes of kqz/sql.h
 * (0, 100, negative codes); state is per thread: each thread that starts
 * using the database has its own connection and communication area.
 */
#ifndef KQZ_LDB_H
#define KQZ_LDB_H

#include "kqz/dos_base.h"

#include <stdint.h>

KQZ_BEGIN_C

/* The SQL communication area as LdbQuerySqlca hands it out: 136 bytes. */
#define LDB_SQLCA_SIZE     136
#define LDB_SQLCA_SQLCODE  12  /* int32: the last statement's code */
#define LDB_SQLCA_SQLERRML 16  /* int16: length of the error tokens */
#define LDB_SQLCA_SQLERRMC 18  /* 70 bytes: error tokens (the database's text, cut) */
#define LDB_SQLCA_SQLERRP  88  /* 8 bytes: product code */
#define LDB_SQLCA_SQLERRD  96  /* six int32; the third (+104) is the rows touched */
#define LDB_SQLCA_SQLWARN  120 /* 11 warning flags */
#define LDB_SQLCA_SQLSTATE 131 /* 5-character state */

/* Starts using the named database on the calling thread. Use mode 'S' (shared: any
 * number of shared users) or 'X' (exclusive: no other user, in this process or another).
 * A mode the database's present users exclude gives -1035 at once; the use ends with
 * LdbStopUsingDatabase or the process. */
KQZAPI int32_t LdbStartUsingDatabase(const char *pszDatabase, char chUseMode);
/* Stops using it; an open unit of work is committed. */
KQZAPI int32_t LdbStopUsingDatabase(void);
KQZAPI int32_t LdbCommit(void);
KQZAPI int32_t LdbRollback(void);
/* Copies the calling thread's communication area (136 bytes) into pSqlca. */
KQZAPI void LdbQuerySqlca(void *pSqlca);
/* Runs one statement text; -101 without running it when longer than 16384 bytes. */
KQZAPI int32_t LdbExecuteImmediate(const char *pszStatement);

/* The SQL descriptor area of the dynamic cursor: a 16-byte head and one entry per column.
 * An entry holds two addresses, so on this 64-bit system it is LDB_SQLVAR_SIZE bytes, not
 * the 44 of a 32-bit layout; allocate with LDB_SQLDA_SIZE(n).
 * The describe sets, for each result column, the type code (452 CHAR, 448 VARCHAR,
 * 500 SMALLINT, 496 INTEGER, 392 TIMESTAMP, 384 DATE, 484 DECIMAL; plus 1 when the column
 * may be NULL), the length (characters, 2 and 4 for the integers, and for a decimal the
 * precision in the low byte and the scale in the high byte) and the name (at most 30
 * characters). A column that is no table's column (an expression, a count, a constant)
 * is described as 449 with length 254 and its value read as text.
 * Before a fetch the caller sets each entry's data address (and, for an odd type code,
 * its indicator address). A fetch writes CHAR, TIMESTAMP and DATE values as exactly
 * length characters, blank-padded and without terminator; VARCHAR values as a 16-bit
 * length followed by the characters (at most length); integers in native form.
 * A decimal is written as packed decimal of precision / 2 + 1 bytes (two digits a byte,
 * the sign in the low half of the last byte: 0xC plus, 0xD minus), rounded to its scale;
 * on SQLite decimals are exact to 15 significant digits. A NULL
 * sets the indicator to -1 and leaves the data as it was; a NULL for a column described
 * as not nullable (or with no indicator address) gives -305. */
typedef struct _LDB_SQLVAR {
    int16_t sqltype;
    int16_t sqllen;
    void *sqldata;
    int16_t *sqlind;
    struct {
        int16_t length;
        char data[30];
    } sqlname;
} LDB_SQLVAR;

typedef struct _LDB_SQLDA {
    char sqldaid[8]; /* "SQLDA   " */
    int32_t sqldabc; /* the area's size for sqln entries */
    int16_t sqln;    /* entries the area holds (set by LdbCreateDynamicCursor) */
    int16_t sqld;    /* result columns; entries beyond sqln are not filled */
    LDB_SQLVAR sqlvar[1];
} LDB_SQLDA;

#define LDB_SQLVAR_SIZE     ((int)sizeof(LDB_SQLVAR))
#define LDB_SQLDA_HEAD_SIZE 16
#define LDB_SQLDA_SIZE(n)   (LDB_SQLDA_HEAD_SIZE + (n)*LDB_SQLVAR_SIZE)

/* Prepares a query as the calling thread's one dynamic cursor statement (replacing and
 * closing an earlier one, also when this prepare fails) and describes it into pSqlda,
 * whose entry count becomes sNumEntries. Returns the prepare's or the describe's code; a
 * failed prepare leaves the area untouched; -101 for a text over 16384 bytes. */
KQZAPI int32_t LdbCreateDynamicCursor(const char *pszStatement, int16_t sNumEntries, LDB_SQLDA *pSqlda);
/* As LdbCreateDynamicCursor for a query a client wrote: prepared on the thread's
 * read-only connection, which reads only the catalogue, attribute tables and class
 * views (no password, no key fingerprint: on SQLite read as NULL, on PostgreSQL not
 * readable) and runs one statement that only reads; -551 for anything else. The query
 * sees what is committed. LdbFetchDynamicQueryRow runs it. */
KQZAPI int32_t LdbCreateReadOnlyCursor(const char *pszStatement, int16_t sNumEntries, LDB_SQLDA *pSqlda);
/* Action 1 opens the prepared cursor, 2 fetches the next row into the addresses of
 * pSqlda (100 at the end of the rows), any other value closes it (0). */
KQZAPI int32_t LdbFetchDynamicQueryRow(uint8_t chAction, LDB_SQLDA *pSqlda);

/* The session block of a library-server child (completed by the order pipeline); the
 * statement functions take it first and, for now, only pass it on. */
typedef struct _LS_SESSION_DATA LS_SESSION_DATA;

/* The cursors of the built-in static queries: one fixed statement per query number
 * and variant, each with a cursor of its own. Action 1 binds the values in order and
 * opens (an earlier run of the same statement is closed first), 2 fetches the next row
 * into the addresses of pSqlda as LdbFetchDynamicQueryRow does (100 at the end), 3
 * closes; any other action answers 7474. -901 for a query and variant without a
 * statement. A value is fixed-width text (bound by the CHAR copy-in rule), varying
 * text, or a number. */
#define LDB_STATQ_CHAR    'C'
#define LDB_STATQ_VARCHAR 'V'
#define LDB_STATQ_NUMBER  'N'
typedef struct _LDB_STATQ_VALUE {
    char chKind;
    const char *pszText; /* zero-terminated, for the text kinds */
    int32_t lNumber;
} LDB_STATQ_VALUE;
/* The indexes of a class's attribute table as the database keeps them, one a fetch:
 * action 1 opens for the class, 2 gives the next index's name (at most 18
 * characters, terminated), its rule ("U" unique, "D" duplicates allowed) and its
 * column list (each column with "+" before it for ascending or "-" for descending, cut
 * at 320 characters, terminated), 100 at the end; 3 closes; any other 7474. */
#define LDB_INDEX_NAME_SIZE    19
#define LDB_INDEX_COLUMNS_SIZE 321
KQZAPI int32_t LdbFetchClassIndex(LS_SESSION_DATA *pSession, int16_t sClass, uint8_t chAction, char *pszIndexName,
                                  char *pchRule, char *pszColumns);
KQZAPI int32_t LdbStaticQueryCursor(LS_SESSION_DATA *pSession, int16_t sQuery, int16_t sVariant, uint8_t chAction,
                                    uint16_t usCount, const LDB_STATQ_VALUE *pValues, LDB_SQLDA *pSqlda);

/* Control row (QDTCNTL). Text inputs are blank-padded or NUL-terminated fields of
 * the given widths; text outputs are exactly that many characters, no terminator. */
KQZAPI int32_t LdbInsertCntl(LS_SESSION_DATA *pSession, const char *pszConfigId, const char *pszTablePrefix,
                             const char *pszLanguage, int16_t sColumnLimit, int32_t lRowLimit, int16_t sTombstone,
                             int32_t lCheckoutMin, int32_t lCheckoutMax, int16_t sMaxFailedLogons,
                             int16_t sPasswordDuration, int16_t sOwnerEnabled, int16_t sPubAccessEnabled,
                             int16_t sAccessListChoice, int32_t lAccessListItemId, int16_t sSmsChoice,
                             int16_t sAllowDynQuery, int16_t sDllThreshold, int16_t sQueryThreshold,
                             int16_t sCheckTessal, int16_t sMaxVersions, int16_t sItemReferenceFlag,
                             int16_t sLibCodePage, int32_t lClientTimeout, int32_t lObjServTimeout, int16_t sProcessMax,
                             int16_t sCacheTableFlags, int32_t lUserId, const char *pszCreated, int16_t sRestrictLogons,
                             int32_t lControlFlags);
KQZAPI int32_t LdbUpdateCntl(LS_SESSION_DATA *pSession, const char *pszConfigId, const char *pszTablePrefix,
                             const char *pszLanguage, int16_t sColumnLimit, int32_t lRowLimit, int16_t sTombstone,
                             int32_t lCheckoutMin, int32_t lCheckoutMax, int16_t sMaxFailedLogons,
                             int16_t sPasswordDuration, int16_t sOwnerEnabled, int16_t sPubAccessEnabled,
                             int16_t sAccessListChoice, int32_t lAccessListItemId, int16_t sSmsChoice,
                             int16_t sAllowDynQuery, int16_t sDllThreshold, int16_t sQueryThreshold,
                             int16_t sCheckTessal, int16_t sMaxVersions, int16_t sItemReferenceFlag,
                             int16_t sLibCodePage, int32_t lClientTimeout, int32_t lObjServTimeout, int16_t sProcessMax,
                             int16_t sCacheTableFlags, int32_t lUserId, const char *pszCreated, int16_t sRestrictLogons,
                             int32_t lControlFlags);
KQZAPI int32_t LdbSelectCntl(LS_SESSION_DATA *pSession, const char *pszConfigId, char *pchTablePrefix,
                             char *pchLanguage, int16_t *psColumnLimit, int32_t *plRowLimit, int16_t *psTombstone,
                             int32_t *plCheckoutMin, int32_t *plCheckoutMax, int16_t *psMaxFailedLogons,
                             int16_t *psPasswordDuration, int16_t *psOwnerEnabled, int16_t *psPubAccessEnabled,
                             int16_t *psAccessListChoice, int32_t *plAccessListItemId, int16_t *psSmsChoice,
                             int16_t *psAllowDynQuery, int16_t *psDllThreshold, int16_t *psQueryThreshold,
                             int16_t *psCheckTessal, int16_t *psMaxVersions, int16_t *psItemReferenceFlag,
                             int16_t *psLibCodePage, int32_t *plClientTimeout, int32_t *plObjServTimeout,
                             int16_t *psProcessMax, int16_t *psCacheTableFlags, int32_t *plUserId, char *pchCreated,
                             int16_t *psRestrictLogons, int32_t *plControlFlags);
KQZAPI int32_t LdbDeleteCntl(LS_SESSION_DATA *pSession, const char *pszConfigId);

/* Patrons (QDTPATRONS) and memberships (QDTPATRONGROUP). Names are 26-character fields,
 * passwords the 8-byte enciphered value a client sends (8 blanks: none, as for a group),
 * dates 10-character fields. A password is stored only as a salted slow hash; reads
 * give 8 blanks in its place, and LdbCheckPatronPassword compares a value with it. */
#define LDB_PASSWORD_MISMATCH 1
KQZAPI int32_t LdbSelectPatronsUserID(LS_SESSION_DATA *pSession, const char *pszUserName, int32_t *plUserId);
KQZAPI int32_t LdbSelectPatrons1(LS_SESSION_DATA *pSession, const char *pszUserName, int32_t *plUserId,
                                 int16_t *psPrivCode, int16_t *psObjServCode);
KQZAPI int32_t LdbSelectPatrons2(LS_SESSION_DATA *pSession, const char *pszUserName, int32_t *plUserId,
                                 int16_t *psPrivCode, char *pchText26);
KQZAPI int32_t LdbSelectPatrons3(LS_SESSION_DATA *pSession, const char *pszUserName, int32_t *plUserId,
                                 int16_t *psTypeOfUser);
KQZAPI int32_t LdbSelectPatrons4(LS_SESSION_DATA *pSession, const char *pszUserName, char *pchPassword,
                                 int32_t *plManager, int16_t *psPrivCode, int32_t *plDfltAclCode,
                                 int32_t *plDfltItemOwner, int16_t *psSecurity, int16_t *psDfltItemSecurity,
                                 int16_t *psDfltObjServ, int16_t *psDfltColl, int16_t *psTypeOfUser);
KQZAPI int32_t LdbSelectPatrons6(LS_SESSION_DATA *pSession, const char *pszUserName, int32_t *plUserId,
                                 int16_t *psPrivCode, int16_t *psDfltObjServ, int16_t *psDfltColl);
KQZAPI int32_t LdbFetchPatron(LS_SESSION_DATA *pSession, int16_t sAction, int32_t *plUserId, char *pchUserName,
                              char *pchPassword, int32_t *plManager, int16_t *psPrivCode, int32_t *plDfltAclCode,
                              int32_t *plDfltItemOwner, int16_t *psSecurity, int16_t *psDfltItemSecurity,
                              int16_t *psDfltObjServ, int16_t *psDfltColl, int16_t *psTypeOfUser, char *pchPasswordDate,
                              int16_t *psFailedLogons);
KQZAPI int32_t LdbInsertPatrons(LS_SESSION_DATA *pSession, int32_t lUserId, const char *pszUserName,
                                const char *pchPassword, int32_t lManager, int16_t sPrivCode, int32_t lDfltAclCode,
                                int32_t lDfltItemOwner, int16_t sSecurity, int16_t sDfltItemSecurity,
                                int16_t sDfltObjServ, int16_t sDfltColl, int16_t sTypeOfUser,
                                const char *pszPasswordDate);
KQZAPI int32_t LdbUpdatePatrons1(LS_SESSION_DATA *pSession, const char *pszUserName, const char *pchPassword,
                                 int32_t lManager, int16_t sPrivCode, int32_t lDfltAclCode, int32_t lDfltItemOwner,
                                 int16_t sSecurity, int16_t sDfltItemSecurity, int16_t sDfltObjServ, int16_t sDfltColl,
                                 int32_t lPasswordFlag, const char *pszPasswordDate);
KQZAPI int32_t LdbUpdatePatrons2(LS_SESSION_DATA *pSession, const char *pszUserName, const char *pszNewUserName,
                                 const char *pchPassword, int32_t lManager, int16_t sPrivCode, int32_t lDfltAclCode,
                                 int32_t lDfltItemOwner, int16_t sSecurity, int16_t sDfltItemSecurity,
                                 int16_t sDfltObjServ, int16_t sDfltColl, int32_t lPasswordFlag,
                                 const char *pszPasswordDate);
KQZAPI int32_t LdbUpdatePatronGroupName(LS_SESSION_DATA *pSession, const char *pszUserName, const char *pszNewUserName);
KQZAPI int32_t LdbDeletePatrons(LS_SESSION_DATA *pSession, const char *pszUserName);
KQZAPI int32_t LdbUpdatePassword(LS_SESSION_DATA *pSession, const char *pszUserName, const char *pchPassword,
                                 const char *pszPasswordDate);
/* 0 when the value matches the stored hash, LDB_PASSWORD_MISMATCH when not (or the patron
 * has none), 100 for an unknown name, else a database code. The row is read every time.
 * A stored hash made with other parameters than new ones (kqzlibdb.h) is replaced after it
 * matched, in the caller's unit of work (its failure leaves the old hash and the answer).
 * Each process remembers, in locked memory of its own that is wiped at its end, the
 * verifications that succeeded: a keyed hash (a random key of the process) of the stored
 * hash text and the value. The slow hash is skipped when the row's present text and the
 * value match a verification younger than the session's client time-out (at most 15
 * minutes; a null session: 15 minutes). A changed password changes the stored text and so
 * matches no record; a mismatch forgets the patron's record. */
KQZAPI int32_t LdbCheckPatronPassword(LS_SESSION_DATA *pSession, const char *pszUserName, const char *pchPassword);
/* The same check, and from the same read of the row *psDue: 1 when the password's change
 * date has come (as LdbCheckExpiredPassword answers 0), 0 when not; -1 when the row could
 * not be read. */
KQZAPI int32_t LdbCheckPatronPasswordDue(LS_SESSION_DATA *pSession, const char *pszUserName, const char *pchPassword,
                                         int16_t *psDue);
/* The slow password verifications this process has made (tests and measurements). */
KQZAPI uint64_t LdbQueryPasswordVerifications(void);
KQZAPI int32_t LdbInsertPatronGroup(LS_SESSION_DATA *pSession, int32_t lUserId, int32_t lGroupId);
KQZAPI int32_t LdbDeletePatronGroup(LS_SESSION_DATA *pSession, int32_t lUserId, int32_t lGroupId);
KQZAPI int32_t LdbFetchPatronGroup(LS_SESSION_DATA *pSession, int32_t lUserId, int32_t *plGroupId);
KQZAPI int32_t LdbFetchAllPatronGroups(LS_SESSION_DATA *pSession, int16_t sAction, int32_t *plUserId,
                                       int32_t *plGroupId);

/* Attribute definitions (QDTATTRDEFS). Cursor actions: 1 open from the lowest id, 2 (or
 * any other) fetch, 3 close. */
KQZAPI int32_t LdbSelectAttrDefs(LS_SESSION_DATA *pSession, int16_t sAttrId, int16_t *psSqlType, int32_t *plMinSize,
                                 int32_t *plMaxSize);
KQZAPI int32_t LdbSelectMaxAttrID(LS_SESSION_DATA *pSession, int16_t *psMaxAttrId);
KQZAPI int32_t LdbInsertAttrDefs(LS_SESSION_DATA *pSession, int16_t sAttrId, int16_t sSqlType, int32_t lMinSize,
                                 int32_t lMaxSize, int32_t lUserFlags);
KQZAPI int32_t LdbUpdateAttrDefs(LS_SESSION_DATA *pSession, int16_t sAttrId, int16_t sSqlType, int32_t lMinSize,
                                 int32_t lMaxSize);
KQZAPI int32_t LdbDeleteAttrDefs(LS_SESSION_DATA *pSession, int16_t sAttrId);
KQZAPI int32_t LdbFetchAttrDefsRow(LS_SESSION_DATA *pSession, char chAction, int16_t sLowAttrId, int16_t *psAttrId,
                                   int16_t *psSqlType, int32_t *plMinSize, int32_t *plMaxSize, int32_t *plUserFlags);
KQZAPI int32_t LdbFetchAttrDefsRowWithNLSInfo(LS_SESSION_DATA *pSession, char chAction, const char *pszLanguage,
                                              int16_t sLowAttrId, int16_t *psAttrId, int16_t *psSqlType,
                                              int32_t *plMinSize, int32_t *plMaxSize, int32_t *plUserFlags,
                                              void *pReserved);

/* Privilege sets (QDTPRIVILEGES): bits are 50 bytes, zero for code 0. Actions of
 * LdbFetchPrivilege: 1 open, 2 fetch, 3 close, other 7474. */
KQZAPI int32_t LdbSelectPrivileges(LS_SESSION_DATA *pSession, int16_t sPrivCode, uint8_t *pbBits);
KQZAPI int32_t LdbSelectPrivCodeByName(LS_SESSION_DATA *pSession, const char *pszPrivName, int16_t *psPrivCode);
KQZAPI int32_t LdbSelectPrivCode(LS_SESSION_DATA *pSession, const uint8_t *pbBits, int16_t *psPrivCode);
KQZAPI int32_t LdbFetchPrivilege(LS_SESSION_DATA *pSession, char chAction, int16_t *psPrivCode, char *pchPrivName,
                                 uint8_t *pbBits, char *pchPrivDescr);

/* Object servers (QDTOBJECTSERVER) and collections (QDTCOLLNAME). Collection names are
 * varying text of up to 44 characters; name buffers handed out have 45 bytes. Cursor
 * actions of the row scans: 1 open, 3 close, other fetch. */
KQZAPI int32_t LdbSelectCountObjectServer(LS_SESSION_DATA *pSession, int16_t *psCount);
KQZAPI int32_t LdbSelectMaxObjectServerID(LS_SESSION_DATA *pSession, int16_t *psMaxCode);
KQZAPI int32_t LdbInsertObjectServer(LS_SESSION_DATA *pSession, int16_t sCode, const char *pszName,
                                     const char *pszSysId, const char *pszTxnName, const char *pszHlq, int32_t lUserId,
                                     const char *pszTimestamp, int16_t sFlags, const char *pszConnType, int32_t lPort,
                                     const char *pszInetAddr);
KQZAPI int32_t LdbUpdateObjectServer(LS_SESSION_DATA *pSession, const char *pszName, const char *pszNewName,
                                     const char *pszSysId, const char *pszTxnName, const char *pszHlq, int32_t lUserId,
                                     const char *pszTimestamp, int16_t sFlags, const char *pszConnType, int32_t lPort,
                                     const char *pszInetAddr);
KQZAPI int32_t LdbDeleteObjectServer(LS_SESSION_DATA *pSession, const char *pszName);
KQZAPI int32_t LdbSelectObjectServer1(LS_SESSION_DATA *pSession, const char *pszName, char *pchSysId, char *pchTxnName,
                                      char *pchHlq, int16_t *psFlags, int16_t *psCode, char *pchConnType,
                                      int32_t *plPort, char *pchInetAddr);
KQZAPI int32_t LdbSelectObjectServer2(LS_SESSION_DATA *pSession, const char *pszName, int16_t *psCode, char *pchSysId,
                                      char *pchTxnName, char *pchHlq, int16_t *psFlags);
KQZAPI int32_t LdbSelectObjectServer3(LS_SESSION_DATA *pSession, int16_t sCode, char *pchName, char *pchSysId,
                                      char *pchTxnName, char *pchHlq, int16_t *psFlags);
KQZAPI int32_t LdbSelectObjectServerCode(LS_SESSION_DATA *pSession, const char *pszName, int16_t *psCode);
KQZAPI int32_t LdbFetchObjectServerRow(LS_SESSION_DATA *pSession, char chAction, int16_t *psCode, char *pchName,
                                       char *pchSysId, char *pchTxnName, char *pchHlq, int32_t *plUserId,
                                       char *pchChanged, int16_t *psFlags, char *pchConnType, int32_t *plPort,
                                       char *pchInetAddr);
KQZAPI int32_t LdbSelectCountCollName(LS_SESSION_DATA *pSession, int16_t *psCount);
KQZAPI int32_t LdbSelectMaxSMSCollectionCode(LS_SESSION_DATA *pSession, int16_t sObjServCode, int16_t *psMaxCode);
KQZAPI int32_t LdbSelectSMSCollCodeByName(LS_SESSION_DATA *pSession, const char *pszCollName, int16_t *psCollCode);
KQZAPI int32_t LdbInsertSMSCollectionName(LS_SESSION_DATA *pSession, int16_t sObjServCode, int16_t sCollCode,
                                          int32_t lUserId, const char *pszTimestamp, const char *pszCollName);
KQZAPI int32_t LdbUpdateSMSCollectionName(LS_SESSION_DATA *pSession, int16_t sObjServCode, int16_t sCollCode,
                                          int32_t lUserId, const char *pszTimestamp, const char *pszCollName);
KQZAPI int32_t LdbDeleteSMSCollectionByName(LS_SESSION_DATA *pSession, int16_t sObjServCode, const char *pszCollName);
KQZAPI int32_t LdbDeleteSMSCollectionByCode(LS_SESSION_DATA *pSession, int16_t sObjServCode, int16_t sCollCode);
KQZAPI int32_t LdbSelectCollectionByName(LS_SESSION_DATA *pSession, int16_t sObjServCode, const char *pszCollName,
                                         int16_t *psCollCode);
KQZAPI int32_t LdbSelectCollectionByCode(LS_SESSION_DATA *pSession, int16_t sObjServCode, int16_t sCollCode,
                                         char *pszCollName);
KQZAPI int32_t LdbSelectCollectionForObj(LS_SESSION_DATA *pSession, int16_t sObjServCode, char *pszCollName,
                                         int16_t *psCollCode);
KQZAPI int32_t LdbFetchSMSCollNameRow(LS_SESSION_DATA *pSession, char chAction, int16_t *psObjServCode,
                                      int16_t *psCollCode, int32_t *plUserId, char *pchChanged, char *pszCollName);

/* What still names an object server: its collections, the patrons and index classes
 * that default to it and the parts it holds. And what still names one collection of a
 * server: patrons' and classes' defaults and parts. *plCount 0 when nothing does. */
KQZAPI int32_t LdbCountObjServerUses(LS_SESSION_DATA *pSession, int16_t sObjServCode, int32_t *plCount);
KQZAPI int32_t LdbCountCollectionUses(LS_SESSION_DATA *pSession, int16_t sObjServCode, int16_t sCollCode,
                                      int32_t *plCount);

/* The event journal (QDTEVENTS) and item tombstones (QDTGRAVEYARD). Item ids are 16
 * characters, time stamps 26, representation types 8; the location (at most 98) and
 * event data (at most 220) are NUL-terminated, and a longer one is refused by the
 * database (-404), nothing inserted. CREATED is set by the database for each row;
 * SESSIONTS is the caller's transaction time stamp. The deletions' ranges include both
 * ends, their time ranges compare with CREATED; 100 when nothing matched. */
KQZAPI int32_t LdbInsertEvents(LS_SESSION_DATA *pSession, const char *pszSessionTs, int16_t sEventCode, int32_t lUserId,
                               const char *pszItemId, const char *pszRepType, int32_t lPartNum, int16_t sVersionNum,
                               int16_t sUnitOfMeasure, int32_t lMeasure, const char *pszLocation,
                               const char *pszEventData);
KQZAPI int32_t LdbDeleteEvents1(LS_SESSION_DATA *pSession, int16_t sLowCode, int16_t sHighCode, const char *pszItemId,
                                const char *pszFrom, const char *pszTo);
KQZAPI int32_t LdbDeleteEvents2(LS_SESSION_DATA *pSession, int16_t sLowCode, int16_t sHighCode, const char *pszItemId);
KQZAPI int32_t LdbDeleteEvents3(LS_SESSION_DATA *pSession, int16_t sLowCode, int16_t sHighCode, const char *pszFrom,
                                const char *pszTo);
KQZAPI int32_t LdbDeleteEvents4(LS_SESSION_DATA *pSession, int16_t sLowCode, int16_t sHighCode);
KQZAPI int32_t LdbDeleteEvents5(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszFrom,
                                const char *pszTo);
KQZAPI int32_t LdbDeleteEvents6(LS_SESSION_DATA *pSession, const char *pszItemId);
KQZAPI int32_t LdbDeleteEvents7(LS_SESSION_DATA *pSession, const char *pszFrom, const char *pszTo);
KQZAPI int32_t LdbDeleteAllEvents(LS_SESSION_DATA *pSession);
KQZAPI int32_t LdbDeleteSomeEvents(LS_SESSION_DATA *pSession, int16_t sLowCode, int16_t sHighCode,
                                   const char *pszLowItemId, const char *pszHighItemId, const char *pszFrom,
                                   const char *pszTo);
/* The 14 values of an item in the item parameter order (the name NUL-terminated). */
KQZAPI int32_t LdbInsertTombstone(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszContainer,
                                  int16_t sSemType, int32_t lAclCode, int16_t sClass, int32_t lOwner, int16_t sSecurity,
                                  int16_t sStatus, const char *pszCreated, const char *pszChanged,
                                  const char *pszUserTS, int16_t sUserFlags, int16_t sItemFlags,
                                  const char *pszItemName);

/* Privilege-set definitions, access lists and access-control reads. Item ids are 16
 * characters, names 26, descriptions 254; bits 50 bytes (zero for code 0). */
KQZAPI int32_t LdbSelectMaxPrivCode(LS_SESSION_DATA *pSession, int16_t *psMaxCode);
KQZAPI int32_t LdbInsertNewPrivDef(LS_SESSION_DATA *pSession, int16_t sCode, const uint8_t *pbBits, const char *pszName,
                                   const char *pszDescr);
KQZAPI int32_t LdbSelectPrivUpdInfo(LS_SESSION_DATA *pSession, const char *pszName, uint8_t *pbBits, char *pchDescr);
KQZAPI int32_t LdbUpdatePrivsTblInfo(LS_SESSION_DATA *pSession, const char *pszName, const uint8_t *pbBits,
                                     const char *pszDescr);
KQZAPI int32_t LdbDeletePrivsTblInfo(LS_SESSION_DATA *pSession, const char *pszName);
KQZAPI int32_t LdbSelectPrivInfo(LS_SESSION_DATA *pSession, int16_t sCode, uint8_t *pbBits, char *pchName);
KQZAPI int32_t LdbSelectPrivAndCode(LS_SESSION_DATA *pSession, const char *pszName, uint8_t *pbBits, int16_t *psCode);
KQZAPI int32_t LdbSelectPatronName(LS_SESSION_DATA *pSession, int32_t lUserId, char *pchUserName);
KQZAPI int32_t LdbSelectPatronPrivs(LS_SESSION_DATA *pSession, const char *pszUserName, int16_t *psPrivCode);
KQZAPI int32_t LdbSelectACLCode(LS_SESSION_DATA *pSession, const char *pszItemId, int32_t *plCode);
KQZAPI int32_t LdbSelectACLItemID(LS_SESSION_DATA *pSession, int32_t lCode, char *pchItemId);
KQZAPI int32_t LdbInsertNewACLCode(LS_SESSION_DATA *pSession, int32_t lCode, const char *pszItemId);
KQZAPI int32_t LdbDeleteACLCode(LS_SESSION_DATA *pSession, int32_t lCode);
KQZAPI int32_t LdbSelectCountACLItemID(LS_SESSION_DATA *pSession, const char *pszItemId, int16_t *psCount);
KQZAPI int32_t LdbInsertNewACLRecord(LS_SESSION_DATA *pSession, int32_t lCode, int32_t lUserId, int16_t sUserKind,
                                     int16_t sPrivCode);
KQZAPI int32_t LdbUpdateACLRecord(LS_SESSION_DATA *pSession, int32_t lCode, int32_t lUserId, int16_t sUserKind,
                                  int16_t sPrivCode);
KQZAPI int32_t LdbDeleteACLRecord(LS_SESSION_DATA *pSession, int32_t lCode, int32_t lUserId, int16_t sUserKind);
/* Every entry of the access list of the code (100: it had none). */
KQZAPI int32_t LdbDeleteACLRecords(LS_SESSION_DATA *pSession, int32_t lCode);
KQZAPI int32_t LdbSelectPubUserPrivInfo(LS_SESSION_DATA *pSession, int32_t lCode, int32_t lUserId, int16_t sUserKind,
                                        int16_t *psPrivCode);
KQZAPI int32_t LdbSelectCountACLRecords(LS_SESSION_DATA *pSession, int32_t lCode, int32_t *plCount);
/* The patrons and access-list entries that name the privilege set of the code. */
KQZAPI int32_t LdbSelectCountPrivCodeUses(LS_SESSION_DATA *pSession, int16_t sCode, int32_t *plCount);
KQZAPI int32_t LdbSelectACItemDefInfo(LS_SESSION_DATA *pSession, const char *pszItemId, int32_t *plAclCode,
                                      int32_t *plOwner, int16_t *psSecurity, int16_t *psUserFlags,
                                      int16_t *psItemFlags);
KQZAPI int32_t LdbSelectItemACL(LS_SESSION_DATA *pSession, const char *pszItemId, int32_t *plAclCode);
KQZAPI int32_t LdbGetIndexClassACLCode(LS_SESSION_DATA *pSession, int16_t sClassId, int32_t *plAclCode);
KQZAPI int32_t LdbSelectACViewDefInfo(LS_SESSION_DATA *pSession, int16_t sViewId, int32_t *plAclCode, int32_t *plOwner,
                                      int16_t *psSecurity, int16_t *psViewFlags);
KQZAPI int32_t LdbUpdateACViewDefInfo(LS_SESSION_DATA *pSession, int16_t sViewId, int32_t lAclCode, int32_t lOwner,
                                      int16_t sSecurity, int16_t sViewFlags);
KQZAPI int32_t LdbSelectViewACL(LS_SESSION_DATA *pSession, int16_t sViewId, int32_t *plAclCode);

/* Logon information. The password field of the answer is 8 blanks: compare a password
 * with LdbCheckPatronPassword. LdbCheckExpiredPassword: 0 when the change date has come
 * (on the day itself too), 100 when not or no such user. */
KQZAPI int32_t LdbSelectPatronConnOrdrInfo(LS_SESSION_DATA *pSession, const char *pszUserName, int32_t *plUserId,
                                           char *pchPassword, int32_t *plManager, int16_t *psPrivCode,
                                           int32_t *plDfltAclCode, int32_t *plDfltItemOwner, int16_t *psSecurity,
                                           int16_t *psDfltItemSecurity, int16_t *psDfltObjServ, int16_t *psDfltColl,
                                           int16_t *psTypeOfUser, char *pchPasswordDate, int16_t *psFailedLogons);
KQZAPI int32_t LdbCheckExpiredPassword(LS_SESSION_DATA *pSession, const char *pszUserName);
KQZAPI int32_t LdbUpdateFailedLogons(LS_SESSION_DATA *pSession, const char *pszUserName, int16_t sFailedLogons);

/* Items (QDTITEMS): item ids 16 characters, time stamps 26, item names NUL-terminated in
 * 51-byte buffers. LdbSelectItemByItemName answers -811 when several items have the name. */
KQZAPI int32_t LdbSelectItemsItemID(LS_SESSION_DATA *pSession, char *pchItemId);
KQZAPI int32_t LdbSelectItemsWIPStatus(LS_SESSION_DATA *pSession, const char *pszItemId, int16_t *psStatus);
KQZAPI int32_t LdbSelectItemContainer(LS_SESSION_DATA *pSession, const char *pszItemId, char *pchContainer);
KQZAPI int32_t LdbSelectItemsIndexClass(LS_SESSION_DATA *pSession, const char *pszItemId, int16_t *psClass);
KQZAPI int32_t LdbSelectItemClassAndContainer(LS_SESSION_DATA *pSession, const char *pszItemId, int16_t *psClass,
                                              char *pchContainer);
KQZAPI int32_t LdbSelectItems1(LS_SESSION_DATA *pSession, const char *pszItemId, char *pchContainer, int16_t *psSemType,
                               int32_t *plOwner, void *pUnused, char *pszItemName);
KQZAPI int32_t LdbSelectItems2(LS_SESSION_DATA *pSession, const char *pszItemId, char *pchContainer, int16_t *psSemType,
                               int32_t *plOwner, char *pchUserTS, int16_t *psUserFlags, char *pszItemName,
                               int16_t *psSecurity, int16_t *psItemFlags, int16_t *psClass, int32_t *plAclCode);
KQZAPI int32_t LdbSelectItems(LS_SESSION_DATA *pSession, const char *pszItemId, char *pchContainer, int16_t *psSemType,
                              int32_t *plOwner, int16_t *psStatus, int32_t *plAclCode, int16_t *psSecurity,
                              int16_t *psClass, char *pchCreated, char *pchChanged, char *pchUserTS,
                              int16_t *psUserFlags, int16_t *psItemFlags, char *pszItemName);
KQZAPI int32_t LdbSelectItemsByContainer(LS_SESSION_DATA *pSession, const char *pszFolderId, char *pchItemId,
                                         char *pchContainer);
KQZAPI int32_t LdbSelectItemByItemName(LS_SESSION_DATA *pSession, const char *pszItemName, char *pchItemId);
KQZAPI int32_t LdbSelectNumItemsInClass(LS_SESSION_DATA *pSession, int16_t sClass, int32_t *plCount);
KQZAPI int32_t LdbFetchItemByContainer(LS_SESSION_DATA *pSession, const char *pszContainer, char *pchItemId);
KQZAPI int32_t LdbInsertItems(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszContainer,
                              int16_t sSemType, int32_t lOwner, int16_t sStatus, int32_t lAclCode, int16_t sSecurity,
                              int16_t sClass, const char *pszCreated, const char *pszChanged, const char *pszUserTS,
                              int16_t sUserFlags, int16_t sItemFlags, const char *pszItemName);
KQZAPI int32_t LdbDeleteItem(LS_SESSION_DATA *pSession, const char *pszItemId);
KQZAPI int32_t LdbUpdateItemsUserTS(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszUserTS);
KQZAPI int32_t LdbUpdateItemsChanged(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszTimestamp);
KQZAPI int32_t LdbUpdateItemsWIPStatus(LS_SESSION_DATA *pSession, const char *pszItemId, int16_t sStatus);
KQZAPI int32_t LdbUpdateItems1(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszContainer,
                               int16_t sSemType, int32_t lAclCode, const char *pszItemName);
KQZAPI int32_t LdbUpdateItems2(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszContainer,
                               int16_t sSemType, int32_t lOwner, const char *pszUserTS, int16_t sUserFlags,
                               const char *pszItemName, int16_t sSecurity, int16_t sItemFlags, int16_t sClass,
                               int32_t lAclCode, const char *pszTimestamp);
KQZAPI int32_t LdbUpdateItemsContainer(LS_SESSION_DATA *pSession, const char *pszOldContainer,
                                       const char *pszNewContainer);
KQZAPI int32_t LdbInsertCheckedout(LS_SESSION_DATA *pSession, char chItemRefFlag, const char *pszItemId,
                                   const char *pszUserName, const char *pszGroupId, const char *pszExpires);
KQZAPI int32_t LdbSelectCheckedout(LS_SESSION_DATA *pSession, const char *pszItemId, char *pchUserName,
                                   char *pchGroupId, char *pchCreated, char *pchExpires);

/* Check-out rows (QDTCHECKEDOUT). Item ids 16 characters, patron names 26, group ids 16,
 * time stamps 26, all blank-padded without terminator. The removers take the order's
 * item-reference flag: "1" refreshes CHANGED of each item concerned first (a single-item
 * remover then answers 100 for an item that does not exist, before touching any check-out).
 * The patron-wide removers answer 0 also when there was nothing to remove; the
 * communication area's row count then tells how many check-outs went. */
KQZAPI int32_t LdbSelectCheckedout2(LS_SESSION_DATA *pSession, const char *pszItemId, char *pchUserName,
                                    char *pchExpires);
/* The item's check-out with the database's current time stamp. */
KQZAPI int32_t LdbSelectCheckedoutPlusTS(LS_SESSION_DATA *pSession, const char *pszItemId, char *pchUserName,
                                         char *pchGroupId, char *pchCreated, char *pchExpires, char *pchNow);
KQZAPI int32_t LdbDeleteCheckedoutItem(LS_SESSION_DATA *pSession, char chItemRefFlag, const char *pszItemId);
KQZAPI int32_t LdbDeleteCheckedoutItemForUser(LS_SESSION_DATA *pSession, char chItemRefFlag, const char *pszItemId,
                                              const char *pszUserName);
KQZAPI int32_t LdbDeleteCheckedoutByUser(LS_SESSION_DATA *pSession, char chItemRefFlag, const char *pszUserName);
KQZAPI int32_t LdbDeleteCheckedoutByUserGroup(LS_SESSION_DATA *pSession, char chItemRefFlag, const char *pszUserName,
                                              const char *pszGroupId);
/* The number of the item's parts with a replace under way (part flag 0x20). */
KQZAPI int32_t LdbSelectReplaceItemReferences(LS_SESSION_DATA *pSession, const char *pszItemId, int16_t *psCount);

/* Descriptions of an item (QDTDESCRIPTIONS): numbered lines of at most 3900 characters,
 * NUL-terminated. The deletes and the update answer 100 when no line matched;
 * LdbDeleteRemainingDescriptions takes the line of the number and every higher one.
 * LdbSelectMaxDescriptionNum gives 0 for an item without lines. */
KQZAPI int32_t LdbInsertDescriptions(LS_SESSION_DATA *pSession, const char *pszItemId, int16_t sNumber,
                                     const char *pszText);
KQZAPI int32_t LdbUpdateDescription(LS_SESSION_DATA *pSession, const char *pszItemId, int16_t sNumber,
                                    const char *pszText);
KQZAPI int32_t LdbDeleteDescription(LS_SESSION_DATA *pSession, const char *pszItemId, int16_t sNumber);
KQZAPI int32_t LdbDeleteRemainingDescriptions(LS_SESSION_DATA *pSession, const char *pszItemId, int16_t sNumber);
KQZAPI int32_t LdbSelectMaxDescriptionNum(LS_SESSION_DATA *pSession, const char *pszItemId, int16_t *psHighest);

/* Property values of an item (QDTPROPERTIES), by the property's keyword code (class 4).
 * LdbInsertProperties takes the value as a length word that counts itself followed by
 * the characters (at most 100; a longer one -404, nothing written); the third argument
 * is not used. -803 when the item has the value already; the deletes 100 when nothing
 * matched. */
KQZAPI int32_t LdbInsertProperties(LS_SESSION_DATA *pSession, const char *pszItemId, int16_t sCode, const void *pUnused,
                                   const void *pValue);
KQZAPI int32_t LdbDeleteProperty(LS_SESSION_DATA *pSession, const char *pszItemId, int16_t sCode, const char *pszValue);
KQZAPI int32_t LdbDeletePropertyType(LS_SESSION_DATA *pSession, const char *pszItemId, int16_t sCode);

/* Patrons' names for items (QDTNAMES): names of at most 80 and directories of at most 120
 * characters, NUL-terminated, item ids 16 characters. The walks give the lowest item id
 * above the previous one (all NUL bytes: from the lowest) and -305 when there is none.
 * LdbDeleteName, LdbDeleteNamesForUserAndDir and LdbDeleteNamesForUser refresh CHANGED of
 * every item losing a name first when the session's control row has the item-reference
 * flag 1 (a failed refresh deletes nothing); the other two deletes concern one item, which
 * their caller stamps. Deletes answer 100 when nothing matched, the insert -803 for a name
 * the patron has in the directory already. */
KQZAPI int32_t LdbInsertNames(LS_SESSION_DATA *pSession, const char *pszItemId, int32_t lUserId, const char *pszName,
                              const char *pszDirectory);
KQZAPI int32_t LdbSelectNamedItem(LS_SESSION_DATA *pSession, int32_t lUserId, const char *pszName,
                                  const char *pszDirectory, char *pchItemId);
KQZAPI int32_t LdbSelectNextItemInDir(LS_SESSION_DATA *pSession, int32_t lUserId, const char *pszDirectory,
                                      const char *pchPrevious, char *pchItemId);
KQZAPI int32_t LdbSelectNextNamedItemForUser(LS_SESSION_DATA *pSession, int32_t lUserId, const char *pchPrevious,
                                             char *pchItemId);
KQZAPI int32_t LdbDeleteName(LS_SESSION_DATA *pSession, int32_t lUserId, const char *pszName, const char *pszDirectory);
KQZAPI int32_t LdbDeleteNamesForItemAndDir(LS_SESSION_DATA *pSession, const char *pszItemId, int32_t lUserId,
                                           const char *pszDirectory);
KQZAPI int32_t LdbDeleteItemNamesForUser(LS_SESSION_DATA *pSession, int32_t lUserId, const char *pszItemId);
KQZAPI int32_t LdbDeleteNamesForUserAndDir(LS_SESSION_DATA *pSession, int32_t lUserId, const char *pszDirectory);
KQZAPI int32_t LdbDeleteNamesForUser(LS_SESSION_DATA *pSession, int32_t lUserId);

/* Links between items (QDTLINKS): parent, child and the item linked through (16
 * characters each), a kind, and a location text of at most 87 characters for each side.
 * The insert answers -803 for a link that exists; LdbDeleteLink 100 when there is no such
 * link. LdbDeleteLinksForChild and LdbDeleteLinksForParent remove every link of the item
 * (100 when it had none), refreshing CHANGED of each item on the other side first when the
 * session's control row has the item-reference flag 1. */
KQZAPI int32_t LdbInsertLinks(LS_SESSION_DATA *pSession, const char *pszParent, const char *pszChild,
                              const char *pszThrough, int16_t sKind, const char *pszParentLoc, const char *pszChildLoc);
KQZAPI int32_t LdbDeleteLink(LS_SESSION_DATA *pSession, const char *pszParent, const char *pszChild, int16_t sKind,
                             const char *pszThrough);
KQZAPI int32_t LdbDeleteLinksForChild(LS_SESSION_DATA *pSession, const char *pszChild);
KQZAPI int32_t LdbDeleteLinksForParent(LS_SESSION_DATA *pSession, const char *pszParent);

/* View definitions (QDTVIEWDEFS, QDTVIEWATTRS). View names are handed out NUL-terminated
 * in 19-byte buffers. View-cursor modes: 1 open from the lowest view id, 3 close, other
 * fetch (opening first when closed). */
#pragma pack(push, 2)
typedef struct _LS_VIEWATTR_ENTRY {
    int16_t sAttrId;
    int16_t sSqlType;
    int32_t lMinSize;
    int32_t lMaxSize;
    int16_t sViewFlags;
} LS_VIEWATTR_ENTRY;
#pragma pack(pop)
KQZAPI int32_t LdbInsertViewDefs(LS_SESSION_DATA *pSession, int16_t sViewId, int16_t sClassId, const char *pszViewName,
                                 int32_t lAclCode, int16_t sViewFlags, int32_t lOwner, int16_t sSecurity);
KQZAPI int32_t LdbSelectViewDBMSViewName(LS_SESSION_DATA *pSession, int16_t sViewId, char *pszViewName);
KQZAPI int32_t LdbSelectMaxViewID(LS_SESSION_DATA *pSession, int16_t *psMaxViewId);
KQZAPI int32_t LdbSelectViewClassID(LS_SESSION_DATA *pSession, int16_t sViewId, int16_t *psClassId);
KQZAPI int32_t LdbFetchViewDefsRowWithNLSInfo(
    LS_SESSION_DATA *pSession, int16_t sMode, const char *pszLanguage, int16_t sLowViewId, int16_t *psViewId,
    int16_t *psClassId, char *pszViewName, int16_t *psViewFlags, int32_t *plViewData, char *pchChanged,
    char *pchDllName, char *pchPrevDllName, int16_t *psDllStatus, int32_t *plSecondaryCode, int16_t *psDllGeneration,
    int16_t *psSecurity, int32_t *plOwner, int32_t *plAclCode, void *pReserved1, int16_t *psSeqNum, int16_t *psAttrId,
    int16_t *psAttrFlags, int16_t *psSqlType, int32_t *plMinSize, int32_t *plMaxSize, void *pReserved2);
KQZAPI int32_t LdbFetchViewDefsRow(LS_SESSION_DATA *pSession, int16_t sMode, int16_t sLowViewId, int16_t *psViewId,
                                   int16_t *psClassId, char *pszViewName, int16_t *psViewFlags, int32_t *plViewData,
                                   char *pchChanged, char *pchDllName, char *pchPrevDllName, int16_t *psDllStatus,
                                   int32_t *plSecondaryCode, int16_t *psDllGeneration, int16_t *psSecurity,
                                   int32_t *plOwner, int32_t *plAclCode, int16_t *psSeqNum, int16_t *psAttrId,
                                   int16_t *psAttrFlags, int16_t *psSqlType, int32_t *plMinSize, int32_t *plMaxSize);
KQZAPI int32_t LdbFetchViewAttrDef(LS_SESSION_DATA *pSession, int16_t sMode, int16_t sViewId, int16_t *psSeqNum,
                                   int16_t *psAttrId, int16_t *psAttrFlags, int16_t *psSqlType, int32_t *plMinSize,
                                   int32_t *plMaxSize);
/* Fills up to sCapacity entries and counts every attribute of the view; 7571 when the
 * view has none. */
KQZAPI int32_t LdbQueryViewAttrs(LS_SESSION_DATA *pSession, int16_t sViewId, int16_t sCapacity, int16_t *psCount,
                                 LS_VIEWATTR_ENTRY *pEntries);
KQZAPI int32_t LdbDeleteViewDef(LS_SESSION_DATA *pSession, int16_t sViewId);
KQZAPI int32_t LdbInsertViewAttrs(LS_SESSION_DATA *pSession, int16_t sViewId, int16_t sAttrId, int16_t sSeqNum,
                                  int16_t sAttrFlags);
KQZAPI int32_t LdbDeleteViewAttrs(LS_SESSION_DATA *pSession, int16_t sViewId);

/* Index classes (QDTCLASSDEFS) and their module bookkeeping. Attribute-table and view
 * names are 18 characters, module names 8; LdbSelectClassTable and LdbSelectClassDLLInfo
 * terminate their name (19- and 9-byte buffers). Module status: 0 current, 1 none,
 * -1 requested, 7376 in progress, other values a failed generation's message number. */
KQZAPI int32_t LdbInsertClassDefs(LS_SESSION_DATA *pSession, int16_t sClassId, int16_t sParentId,
                                  const char *pszTableName, const char *pszViewName, const char *pszDllName,
                                  int16_t sDllStatus, int32_t lSecondaryCode, int16_t sDllGeneration,
                                  int32_t lDfltAclCode, int16_t sDfltObjServ, int16_t sDfltColl,
                                  int16_t sDfltMaxVersions, int16_t sClassFlags, int32_t lUserId);
KQZAPI int32_t LdbValidateClassID(LS_SESSION_DATA *pSession, int16_t sClassId);
KQZAPI int32_t LdbSelectClassTable(LS_SESSION_DATA *pSession, int16_t sClassId, char *pszTableName);
KQZAPI int32_t LdbSelectClassObjServInfo(LS_SESSION_DATA *pSession, int16_t sClassId, int16_t *psDfltObjServ,
                                         int16_t *psDfltColl);
KQZAPI int32_t LdbSelectClassInfo(LS_SESSION_DATA *pSession, int16_t sClassId, int16_t *psDfltObjServ,
                                  int16_t *psDfltColl, int16_t *psDfltMaxVersions, int32_t *plDfltAclCode);
KQZAPI int32_t LdbSelectClassDfltACLCode(LS_SESSION_DATA *pSession, int16_t sClassId, int32_t *plDfltAclCode);
KQZAPI int32_t LdbSelectParentClassID(LS_SESSION_DATA *pSession, int16_t sClassId, int16_t *psParentId);
KQZAPI int32_t LdbSelectMaxClassID(LS_SESSION_DATA *pSession, int16_t *psMaxClassId);
KQZAPI int32_t LdbUpdateClassInfo(LS_SESSION_DATA *pSession, int16_t sClassId, int32_t lDfltAclCode,
                                  int16_t sDfltObjServ, int16_t sDfltColl, int16_t sDfltMaxVersions, int32_t lUserId);
KQZAPI int32_t LdbDeleteClassDef(LS_SESSION_DATA *pSession, int16_t sClassId);
KQZAPI int32_t LdbDeleteClassViewDefs(LS_SESSION_DATA *pSession, int16_t sClassId);
KQZAPI int32_t LdbFetchClassDefsRow(LS_SESSION_DATA *pSession, char chAction, int16_t sLowClassId, int16_t *psClassId,
                                    int16_t *psParentId, char *pchTableName, char *pchViewName, char *pchDllName,
                                    int16_t *psDfltObjServ, int16_t *psDfltColl, int16_t *psDfltMaxVersions,
                                    int16_t *psClassFlags, int32_t *plDfltAclCode, int32_t *plSecondaryCode,
                                    int16_t *psDllStatus, int16_t *psDllGeneration, int16_t *psAttrClassId,
                                    int16_t *psAttrId, int16_t *psAttrFlags, int16_t *psSqlType, int32_t *plMinSize,
                                    int32_t *plMaxSize);
KQZAPI int32_t LdbFetchClassDefsRowWithNLSInfo(LS_SESSION_DATA *pSession, char chAction, const char *pszLanguage,
                                               int16_t sLowClassId, int16_t *psClassId, int16_t *psParentId,
                                               char *pchTableName, char *pchViewName, char *pchDllName,
                                               int16_t *psDfltObjServ, int16_t *psDfltColl, int16_t *psDfltMaxVersions,
                                               int16_t *psClassFlags, int32_t *plDfltAclCode, int32_t *plSecondaryCode,
                                               int16_t *psDllStatus, int16_t *psDllGeneration, void *pReserved,
                                               int16_t *psAttrClassId, int16_t *psAttrId, int16_t *psAttrFlags,
                                               int16_t *psSqlType, int32_t *plMinSize, int32_t *plMaxSize);
KQZAPI int32_t LdbSelectClassDLLInfo(LS_SESSION_DATA *pSession, int16_t sClassId, int16_t *psDllGeneration,
                                     int16_t *psDllStatus, int32_t *plSecondaryCode, char *pszDllName);
KQZAPI int32_t LdbUpdateClassDLLInfo(LS_SESSION_DATA *pSession, int16_t sCommit, int16_t sClassId,
                                     int16_t sDllGeneration, int16_t sDllStatus, int32_t lSecondaryCode,
                                     const char *pszDllName);
/* Claims one class whose module status is -1 (setting it to 7376) and commits: 0 claimed,
 * 100 none waits. Concurrent claimers never get the same class. */
KQZAPI int32_t LdbFindUnGenedDLLInfo(LS_SESSION_DATA *pSession, int16_t *psClassId, int16_t *psDllGeneration,
                                     int16_t *psDllStatus, int32_t *plSecondaryCode, char *pchDllName,
                                     char *pchTableName);
KQZAPI int32_t LdbRetryAllBadDLLs(LS_SESSION_DATA *pSession, int16_t sInProgressToo);
KQZAPI int32_t LdbSelectViewDLLInfo(LS_SESSION_DATA *pSession, int16_t sViewId, int16_t *psClassId,
                                    int16_t *psDllGeneration, int16_t *psDllStatus, int32_t *plSecondaryCode,
                                    char *pchDllName, char *pchPrevDllName, char *pchViewName);
KQZAPI int32_t LdbUpdateViewDLLInfo(LS_SESSION_DATA *pSession, int16_t sCommit, int16_t sClassId, int16_t sViewId,
                                    int16_t sDllGeneration, int16_t sDllStatus, int32_t lSecondaryCode,
                                    const char *pszDllName, const char *pszPrevDllName);

/* Fills up to 100 entries of 49 bytes (attribute id at 0, SQL type as int32 at 2, the
 * maximum size as int16 length at 6; odd type for a nullable attribute) and the parallel
 * minimum sizes; commits. A class of more than 100 attributes gives -406. */
KQZAPI int32_t LdbFillAVTlist(LS_SESSION_DATA *pSession, int16_t sClassId, void *pAttrValueList, int16_t *psCount,
                              int16_t *psMinSizes);
KQZAPI int32_t LdbFetchValidClassDllInfo(LS_SESSION_DATA *pSession, char chAction, int16_t *psClassId,
                                         char *pchDllName);
KQZAPI int32_t LdbFetchValidViewDllInfo(LS_SESSION_DATA *pSession, char chAction, int16_t *psViewId, char *pchDllName);
/* Action 1 opens (classes when sWhich is non-zero, else views) and fetches the first name;
 * any other action fetches the next. */
KQZAPI int32_t LdbFetchDLLNames(LS_SESSION_DATA *pSession, char chAction, int16_t sWhich, char *pchDllName);
/* 1 keep the module file, 0 it is stale. */
KQZAPI int32_t LdbIsClassDLLCurrent(LS_SESSION_DATA *pSession, int16_t sClassId, const char *pszDllName);
KQZAPI int32_t LdbIsViewDLLCurrent(LS_SESSION_DATA *pSession, int16_t sViewId, const char *pszDllName);
KQZAPI int32_t LdbFindViewToBeWorked(LS_SESSION_DATA *pSession, int16_t *psClassId, int16_t *psViewId,
                                     int16_t *psDllGeneration, int16_t *psDllStatus, int32_t *plSecondaryCode,
                                     char *pchDllName, char *pchPrevDllName, char *pchViewName);

/* National languages (QDTNLSLANGUAGES). Language codes are cut to their first three
 * characters; names are up to 32 characters, handed out NUL-terminated in 33-byte
 * buffers. LdbFetchNLSLanguage: mode 1 opens, 2 fetches (the code as 3 characters without
 * terminator), 3 closes; any other mode runs nothing and answers the last statement's
 * code. LdbSelectNLSLanguage answers 0 when the language exists, 100 when not. */
KQZAPI int32_t LdbInsertNLSLanguage(LS_SESSION_DATA *pSession, const char *pszLanguage, const char *pszName);
KQZAPI int32_t LdbUpdateNLSLanguage(LS_SESSION_DATA *pSession, const char *pszLanguage, const char *pszName);
KQZAPI int32_t LdbDeleteNLSLanguage(LS_SESSION_DATA *pSession, const char *pszLanguage);
KQZAPI int32_t LdbFetchNLSLanguage(LS_SESSION_DATA *pSession, int16_t sMode, char *pchLanguage, char *pszName);
KQZAPI int32_t LdbSelectNLSLanguage(LS_SESSION_DATA *pSession, const char *pszLanguage);
KQZAPI int32_t LdbSelectNLSLanguageName(LS_SESSION_DATA *pSession, const char *pszLanguage, char *pszName);

/* Keywords (QDTNLSKEYWORDS): the display text (up to 32 characters; longer gives -404) of
 * the catalogue object of a keyword class and code in one language; language codes as
 * above. LdbDeleteNLSKeywords removes the keyword in the one language given,
 * LdbDeleteNLSKeyTypeByCode in every language, LdbDeleteNLSLanguageKeywords every keyword
 * of a language (100 when it has none), LdbDeleteClassViewNames the keywords of
 * the class (3 for view names) whose codes are the views of an index class.
 * LdbFetchNLSKeyword: the keywords of one language by class and code; mode 1 opens with
 * the language, 2 fetches (the text NUL-terminated in 33 bytes), 3 closes; any other
 * mode runs nothing and answers the last statement's code. LdbSelectNLSKeywordCode: the
 * lowest code of a text (100 when none has it). LdbSelectMaxNLSKeywordCode: the highest
 * code of a class in a language, 0 (with code 0) when it has none. */
KQZAPI int32_t LdbInsertNLSKeywords(LS_SESSION_DATA *pSession, int16_t sKeyClass, const char *pszLanguage,
                                    int16_t sKeyCode, const char *pszKeyword);
KQZAPI int32_t LdbUpdateNLSKeywords(LS_SESSION_DATA *pSession, int16_t sKeyClass, const char *pszLanguage,
                                    int16_t sKeyCode, const char *pszKeyword);
KQZAPI int32_t LdbDeleteNLSKeywords(LS_SESSION_DATA *pSession, int16_t sKeyClass, const char *pszLanguage,
                                    int16_t sKeyCode);
KQZAPI int32_t LdbDeleteNLSLanguageKeywords(LS_SESSION_DATA *pSession, const char *pszLanguage);
KQZAPI int32_t LdbDeleteNLSKeyTypeByCode(LS_SESSION_DATA *pSession, int16_t sKeyClass, int16_t sKeyCode);
KQZAPI int32_t LdbDeleteClassViewNames(LS_SESSION_DATA *pSession, int16_t sKeyClass, int16_t sClassId);
KQZAPI int32_t LdbFetchNLSKeyword(LS_SESSION_DATA *pSession, int16_t sMode, const char *pszLanguage,
                                  int16_t *psKeyClass, int16_t *psKeyCode, char *pszKeyword);
KQZAPI int32_t LdbSelectNLSKeywordCode(LS_SESSION_DATA *pSession, const char *pszLanguage, int16_t sKeyClass,
                                       const char *pszKeyword, int16_t *psKeyCode);
KQZAPI int32_t LdbSelectMaxNLSKeywordCode(LS_SESSION_DATA *pSession, const char *pszLanguage, int16_t sKeyClass,
                                          int16_t *psMaxCode);

/* Work slips (QDTWIPITEMS) and suspensions (QDTWIPSUSPITEMS). Item and work-basket ids
 * are 16 characters, time stamps 26; outputs are written without terminator. Each time
 * stamp of an insert follows a flag: '1' stores the argument, any other value the
 * database's current time. An update of a work slip leaves its index class as the
 * insert wrote it. A suspension is keyed by item and awaited class; LdbDeleteSuspForClass
 * removes the item's suspensions that await a class (awaited class not 0). Inserts give
 * -803 for an existing row, updates, selects and deletes 100 when none matched. */
KQZAPI int32_t LdbInsertWorkslip(LS_SESSION_DATA *pSession, const char *pszWorkflowId, const char *pszWorkbasketId,
                                 int16_t sWBOrder, int16_t sWipStatus, int16_t sWipFlag, const char *pszItemId,
                                 int16_t sClass, int16_t sBasePriority, int16_t sCurPriority, int16_t sItemStatus,
                                 char chEnteredWBFlag, const char *pszEnteredWB, char chEnteredWFFlag,
                                 const char *pszEnteredWF);
KQZAPI int32_t LdbSelectWorkslip(LS_SESSION_DATA *pSession, const char *pszItemId, char *pchWorkflowId,
                                 char *pchWorkbasketId, int16_t *psWBOrder, int16_t *psWipStatus, int16_t *psWipFlag,
                                 int16_t *psBasePriority, int16_t *psCurPriority, int16_t *psItemStatus,
                                 char *pchEnteredWB, char *pchEnteredWF);
KQZAPI int32_t LdbUpdateWorkslip(LS_SESSION_DATA *pSession, const char *pszWorkflowId, const char *pszWorkbasketId,
                                 int16_t sWBOrder, int16_t sWipStatus, int16_t sWipFlag, const char *pszItemId,
                                 int16_t sBasePriority, int16_t sCurPriority, int16_t sItemStatus,
                                 const char *pszEnteredWB, const char *pszEnteredWF);
KQZAPI int32_t LdbDeleteWorkslip(LS_SESSION_DATA *pSession, const char *pszItemId);
/* Holds the work basket's item row until the unit of work ends, so that it cannot be
 * deleted under a work slip being written into it: 0 when the item is there, 100 when
 * it is not (a delete committed first). Nothing of the row changes. */
KQZAPI int32_t LdbHoldWorkbasket(LS_SESSION_DATA *pSession, const char *pszWorkbasketId);
KQZAPI int32_t LdbInsertSuspendedItem(LS_SESSION_DATA *pSession, const char *pszItemId, int16_t sClass,
                                      int16_t sSuspType, int16_t sReleaseType, int16_t sAwaitingClass,
                                      const char *pszNextWBId, char chEnteredFlag, const char *pszEnteredSuspend,
                                      char chExpiresFlag, const char *pszExpires);
/* The two 16-bit outputs are written only when the answer is 0. */
KQZAPI int32_t LdbSelectSuspendedItem(LS_SESSION_DATA *pSession, const char *pszItemId, int16_t *psSuspType,
                                      int16_t *psReleaseType, int16_t sAwaitingClass, char *pchNextWBId,
                                      char *pchEnteredSuspend, char *pchExpires);
KQZAPI int32_t LdbUpdateSuspendedItem(LS_SESSION_DATA *pSession, const char *pszItemId, int16_t sSuspType,
                                      int16_t sReleaseType, int16_t sAwaitingClass, const char *pszNextWBId,
                                      const char *pszEnteredSuspend, const char *pszExpires);
KQZAPI int32_t LdbDeleteOneSuspItem(LS_SESSION_DATA *pSession, const char *pszItemId, int16_t sAwaitingClass);
KQZAPI int32_t LdbDeleteSuspForClass(LS_SESSION_DATA *pSession, const char *pszItemId);
KQZAPI int32_t LdbDeleteAllSuspItem(LS_SESSION_DATA *pSession, const char *pszItemId);

/* Counts: the output holds the value when the answer is 0 and 0 otherwise; the answer is
 * the statement's code. LdbSelectMaxPartNum answers 0 with 0 for an item without parts.
 * Cascades: every step that finds nothing to delete counts as done; the answer is 0 or the
 * code of the first step that failed, after which no later step runs. An item's cascade
 * deletes its links, names, properties, descriptions, check-out, work slip and
 * suspensions; a class's cascade its attribute rows and the attribute rows of its views
 * (the view rows themselves stay for LdbDeleteClassViewDefs). Nothing is committed. */
KQZAPI int32_t LdbSelectSuspItemCount(LS_SESSION_DATA *pSession, int32_t *plCount);
KQZAPI int32_t LdbSelectWipStatusCount(LS_SESSION_DATA *pSession, int32_t *plCount);
KQZAPI int32_t LdbSelectWorkflowCount(LS_SESSION_DATA *pSession, const char *pszWorkflowId, int32_t *plCount);
KQZAPI int32_t LdbSelectWorkbasketCount(LS_SESSION_DATA *pSession, const char *pszWorkbasketId, int32_t *plCount);
KQZAPI int32_t LdbSelectSuspItemCountForWB(LS_SESSION_DATA *pSession, const char *pszWorkbasketId, int32_t *plCount);
KQZAPI int32_t LdbSelectMaxPartNum(LS_SESSION_DATA *pSession, const char *pszItemId, int32_t *plMaxPartNum);
KQZAPI int32_t LdbSelectOSCount(LS_SESSION_DATA *pSession, int32_t *plCount);
KQZAPI int32_t LdbSelectItemCount(LS_SESSION_DATA *pSession, int32_t *plCount);
KQZAPI int32_t LdbItemLinkDeletes(LS_SESSION_DATA *pSession, const char *pszItemId);
KQZAPI int32_t LdbItemCascadeDeletes(LS_SESSION_DATA *pSession, const char *pszItemId);
KQZAPI int32_t LdbIndexClassCascadeDeletes(LS_SESSION_DATA *pSession, int16_t sClassId);
/* No table of that kind exists here; always 0. */
KQZAPI int32_t LdbFindPEWTable(LS_SESSION_DATA *pSession);

/* Class attributes (QDTCLASSATTRS), the class and access list of an item, and the
 * membership checks between classes, views and attributes. A class-attribute entry has
 * the view-attribute entry's layout, its last field the attribute's flags in the class
 * (bit 0: stored in the nullable form of its type). LdbDeleteClassAttrs answers 100 when
 * the class had none (its callers take that as success). LdbFetchClassAttr and
 * LdbFetchClassAttrDef: action 1 opens, 2 fetches, 3 closes (0), other 7474.
 * LdbQueryClassAttrs fills up to sCapacity entries and counts every attribute (the
 * in-memory class table first); 7570 when the database has none. LdbValidateViewInClass
 * answers 100 for a view of another class as for a missing one. */
typedef LS_VIEWATTR_ENTRY LS_CLASSATTR_ENTRY;
KQZAPI int32_t LdbInsertClassAttrs(LS_SESSION_DATA *pSession, int16_t sClassId, int16_t sAttrId, int16_t sSeqNum,
                                   int16_t sAttrFlags);
KQZAPI int32_t LdbDeleteClassAttrs(LS_SESSION_DATA *pSession, int16_t sClassId);
KQZAPI int32_t LdbSelectClassAttr(LS_SESSION_DATA *pSession, int16_t sClassId, int16_t sAttrId);
KQZAPI int32_t LdbFetchClassAttr(LS_SESSION_DATA *pSession, char chAction, int16_t sClassId, int16_t *psAttrId);
KQZAPI int32_t LdbFetchClassAttrDef(LS_SESSION_DATA *pSession, char chAction, int16_t sClassId, int16_t *psSeqNum,
                                    int16_t *psAttrId, int16_t *psAttrFlags, int16_t *psSqlType, int32_t *plMinSize,
                                    int32_t *plMaxSize);
KQZAPI int32_t LdbQueryClassAttrs(LS_SESSION_DATA *pSession, int16_t sClassId, int16_t sCapacity, int16_t *psCount,
                                  LS_CLASSATTR_ENTRY *pEntries);
KQZAPI int32_t LdbSelectItemsClassInfo(LS_SESSION_DATA *pSession, const char *pszItemId, int16_t *psClass,
                                       int32_t *plAclCode);
KQZAPI int32_t LdbGetACLcode(LS_SESSION_DATA *pSession, const char *pszItemId, int32_t *plAclCode);
/* Also sets the item's CHANGED column: the time stamp given (26 characters), or the
 * statement's own time when it is null or empty. */
KQZAPI int32_t LdbUpdateItemsClassInfo(LS_SESSION_DATA *pSession, const char *pszItemId, int16_t sClass,
                                       int32_t lAclCode, const char *pszTimestamp);
KQZAPI int32_t LdbValidateViewInClass(LS_SESSION_DATA *pSession, int16_t sClassId, int16_t sViewId);
KQZAPI int32_t LdbValidateAttrInView(LS_SESSION_DATA *pSession, int16_t sViewId, int16_t sAttrId, int16_t *psAttrFlags);
KQZAPI int32_t LdbClassFromView(LS_SESSION_DATA *pSession, int16_t sViewId, int16_t *psClassId, int32_t *plAclCode);
/* The classes whose parent the class is. */
KQZAPI int32_t LdbSelectNumSubclasses(LS_SESSION_DATA *pSession, int16_t sClassId, int32_t *plCount);
/* The views of a class, lowest first: action 1 opens, 2 fetches, 3 closes, other 7474. */
KQZAPI int32_t LdbFetchViewsOfClass(LS_SESSION_DATA *pSession, char chAction, int16_t sClassId, int16_t *psViewId);
/* One keyword's text in one language, NUL-terminated in 33 bytes. */
KQZAPI int32_t LdbSelectNLSKeyword(LS_SESSION_DATA *pSession, const char *pszLanguage, int16_t sKeyClass,
                                   int16_t sKeyCode, char *pszKeyword);

/* Stored search shapes (QDTQUERYEXPRS), their use per view (QDTSTATICQUERIES) and the
 * library's table list (QDTQDTABLES). An operand's presence flag 0 stores it as null; the
 * reader's null flags are 1 for a null column. Cursor modes: 1 open, 2 fetch, 3 close (0),
 * other 7474. LdbSelectMaxQueryExprID gives 0 for an empty table. Qualified names are 26
 * characters; LdbInsertQDTableDef and LdbUpdateQDTableDef take their time stamp from the
 * statement, not from pszTimestamp. LdbSelectQualifiedName writes, into a buffer of at least
 * 28 bytes, the first table name's qualifier with its "." (the whole name when it has
 * none); 100 when the list is empty. */
KQZAPI int32_t LdbSelectMaxQueryExprID(LS_SESSION_DATA *pSession, int32_t *plMaxNodeId);
KQZAPI int32_t LdbInsertQueryExpr(LS_SESSION_DATA *pSession, int32_t lNodeId, int16_t sOperator, int32_t fHasSmall1,
                                  int16_t sSmall1, int32_t fHasLarge1, int32_t lLarge1, int32_t fHasSmall2,
                                  int16_t sSmall2, int32_t fHasLarge2, int32_t lLarge2);
KQZAPI int32_t LdbFetchQueryExprRow(LS_SESSION_DATA *pSession, int16_t sMode, int16_t *psOperator, int32_t *plNodeId,
                                    int32_t *pfNull1, int16_t *psSmall1, int32_t *pfNull2, int32_t *plLarge1,
                                    int32_t *pfNull3, int16_t *psSmall2, int32_t *pfNull4, int32_t *plLarge2);
KQZAPI int32_t LdbInsertStaticQueries(LS_SESSION_DATA *pSession, int16_t sViewId, int32_t lExprId, int16_t sUseCount);
KQZAPI int32_t LdbUpdateStaticQueryUseCount(LS_SESSION_DATA *pSession, int16_t sViewId, int32_t lExprId,
                                            int16_t sUseCount);
KQZAPI int32_t LdbFetchStaticQueriesRow(LS_SESSION_DATA *pSession, int16_t sMode, int16_t *psViewId, int32_t *plExprId,
                                        int16_t *psUseCount);
KQZAPI int32_t LdbInsertQDTableDef(LS_SESSION_DATA *pSession, const char *pszTimestamp, int16_t sKind,
                                   const char *pszComponent, const char *pszTableName, const char *pszIndexName);
KQZAPI int32_t LdbUpdateQDTableDef(LS_SESSION_DATA *pSession, const char *pszTimestamp, int16_t sKind,
                                   const char *pszComponent, const char *pszTableName, const char *pszIndexName);
KQZAPI int32_t LdbDeleteQDTableDef(LS_SESSION_DATA *pSession, const char *pszTableName);
KQZAPI int32_t LdbSelectQualifiedName(LS_SESSION_DATA *pSession, char *pszQualifier);

/* Where a part is kept (ldblocation.cpp): its row's change stamp, object
 * server, collection, flags and location (99-byte buffer) by its key, and the
 * part an object server's name (44 characters) stands for (item id 16 and
 * representation type 8 characters, no terminators). Results: 0, 100 none,
 * negative codes (a name two parts share is an error). */
KQZAPI int32_t LdbSelectParts5(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszRepType,
                               int32_t lPartNum, char *pchChanged, int16_t *psObjServ, int16_t *psColl,
                               int16_t *psFlags, char *pszLocation);
KQZAPI int32_t LdbGetPartFromForeignName(LS_SESSION_DATA *pSession, const char *pchForeignName, char *pchItemId,
                                         char *pchRepType, int32_t *plPartNum);

/* Document parts (QDTPARTS) and the object servers' names of parts
 * (QDTFOREIGNPARTSNMS). The key (item id 16, representation type 8, part number)
 * follows the session; locations are 99-byte and descriptions 201-byte
 * NUL-terminated buffers, time stamps 26 characters, a foreign name 44. Results:
 * 0, 100 no such part, -803 an insert of an existing part, other negative codes. */
KQZAPI int32_t LdbSelectPart(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszRepType,
                             int32_t lPartNum);
KQZAPI int32_t LdbSelectParts1(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszRepType,
                               int32_t lPartNum, char *pchChanged, int16_t *psObjServ, int16_t *psColl,
                               int16_t *psFlags, char *pszLocation, int16_t *psContentClass, int16_t *psAffiliation,
                               int32_t *plSeqNum);
KQZAPI int32_t LdbSelectPartsSmsCodeAndFlags(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszRepType,
                                             int32_t lPartNum, int16_t *psObjServ, int16_t *psColl, int16_t *psFlags);
KQZAPI int32_t LdbSelectPartsObjAndLoc(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszRepType,
                                       int32_t lPartNum, int16_t *psObjServ, char *pszLocation);
KQZAPI int32_t LdbSelectParts3(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszRepType,
                               int32_t lPartNum, int32_t *plLength, int16_t *psObjServ, int16_t *psColl,
                               int16_t *psFlags, char *pszLocation);
KQZAPI int32_t LdbSelectParts4(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszRepType,
                               int32_t lPartNum, int32_t *plLength, char *pchChanged, int16_t *psObjServ,
                               int16_t *psColl, int16_t *psFlags, char *pszLocation);
/* The lowest part number of the item's parts of one representation type: -305 when it
 * has none (the minimum of no rows is null). */
KQZAPI int32_t LdbSelectPartsMinPartNum(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszRepType,
                                        int32_t *plPartNum);
KQZAPI int32_t LdbSelectPartsForeignName(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszRepType,
                                         int32_t lPartNum, char *pchForeignName);
KQZAPI int32_t LdbSelectItemPartsCount(LS_SESSION_DATA *pSession, const char *pszItemId, int16_t *psCount);
KQZAPI int32_t LdbInsertParts(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszRepType,
                              int32_t lPartNum, int32_t lLength, int16_t sVersion, const char *pszCreated,
                              const char *pszChanged, int16_t sObjServ, int16_t sColl, int16_t sFlags,
                              int16_t sContentClass, int16_t sAffiliation, int32_t lSeqNum, const char *pszLocation,
                              const char *pszDescription);
KQZAPI int32_t LdbDeleteParts(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszRepType,
                              int32_t lPartNum);
KQZAPI int32_t LdbUpdatePartsFlagsAndChanged(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszRepType,
                                             int32_t lPartNum, const char *pszChanged, int16_t sFlags);
KQZAPI int32_t LdbUpdateParts2(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszRepType,
                               int32_t lPartNum, int32_t lLength, int16_t sFlags, const char *pszChanged);
KQZAPI int32_t LdbUpdateParts3(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszRepType,
                               int32_t lPartNum, int32_t lLength, const char *pszChanged, int16_t sFlags,
                               const char *pszLocation);
KQZAPI int32_t LdbUpdatePartsObjCodeAndLoc(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszRepType,
                                           int32_t lPartNum, int16_t sObjServ, int16_t sColl, const char *pszLocation,
                                           const char *pszChanged);
/* The descriptive columns of a part, read and written with one argument layout so that a
 * caller changes some and writes them all back: collection, flags, content class,
 * affiliation, sequence number, location (99 bytes), description (201 bytes). */
KQZAPI int32_t LdbSelectParts2(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszRepType,
                               int32_t lPartNum, int16_t *psColl, int16_t *psFlags, int16_t *psContentClass,
                               int16_t *psAffiliation, int32_t *plSeqNum, char *pszLocation, char *pszDescription);
KQZAPI int32_t LdbUpdateParts1(LS_SESSION_DATA *pSession, const char *pszItemId, const char *pszRepType,
                               int32_t lPartNum, int16_t sColl, int16_t sFlags, int16_t sContentClass,
                               int16_t sAffiliation, int32_t lSeqNum, const char *pszLocation,
                               const char *pszDescription, const char *pszChanged);
/* The parts of an item (all, or of one representation type), in key order: self-opening
 * cursors, one each; action 1 opens (no fetch), 3 closes, anything else fetches (opening
 * first when closed). 100 at the end closes the cursor, as does a fetch error. The
 * representation type comes back as 8 characters. */
KQZAPI int32_t LdbFetchPartsByItemID(LS_SESSION_DATA *pSession, int16_t sAction, const char *pszItemId,
                                     char *pchRepType, int32_t *plPartNum, int32_t *plLength, int16_t *psVersion,
                                     int16_t *psObjServ, int16_t *psColl, int16_t *psFlags, char *pszLocation);
KQZAPI int32_t LdbFetchPartsByItemIDAndRep(LS_SESSION_DATA *pSession, int16_t sAction, const char *pszItemId,
                                           const char *pszRepType, int32_t *plPartNum, int32_t *plLength,
                                           int16_t *psVersion, int16_t *psObjServ, int16_t *psColl, int16_t *psFlags,
                                           char *pszLocation);
/* Units of work the library committed whose end an object server has not confirmed
 * (KQZUNSETTLED): one row per change the unit made on one server, written in the unit
 * itself so that it exists exactly when the unit's rows do, and removed once the server
 * confirmed the end or the change was taken back. The owner is the process that wrote
 * (or took over) the unit's rows, or 0 for a unit that no process holds (discards left
 * for the next session to the server); a unit is named by its owner and number. Kinds: 0 a
 * new part, 1 a part given new content (its row as it was: length, flags, changed,
 * location, whether it had no content), 2 a part discarded there (the names and flags
 * the discard sent). Text fields are NUL-terminated, fixed ones blank-padded. */
typedef struct LDB_UNSETTLED {
    int32_t lOwner, lUnit;
    int16_t sObjServ;
    int32_t lSeq;
    int16_t sKind;
    char szItemId[17], szRepType[9];
    int32_t lPart;
    char szCollection[45];
    int32_t lOldLength;
    int16_t sOldFlags;
    char szOldChanged[27];
    char szOldLocation[99];
    int16_t sOwnName;
    char achObject[44], achKey[44];
    int16_t sFlags;
    char szNewChanged[27]; /* a replaced part's new change stamp, which the server keeps with its content */
} LDB_UNSETTLED;
#define LDB_UNSETTLED_STORED    0
#define LDB_UNSETTLED_REPLACED  1
#define LDB_UNSETTLED_DISCARDED 2
/* Makes the table when the library lacks it (one made before it existed) and ends the
 * unit of work: 0 or the SQL code. */
KQZAPI int32_t LdbEnsureUnsettledTable(LS_SESSION_DATA *pSession);
KQZAPI int32_t LdbInsertUnsettled(LS_SESSION_DATA *pSession, const LDB_UNSETTLED *pRow);
/* Removes a unit's rows of one server; keepKind >= 0 keeps the rows of that kind. */
KQZAPI int32_t LdbDeleteUnsettled(LS_SESSION_DATA *pSession, int32_t lOwner, int32_t lUnit, int16_t sObjServ,
                                  int16_t sKeepKind);
/* Makes a unit's rows of one server the new owner's, under its number: 100 when no
 * row was the old owner's any more. */
KQZAPI int32_t LdbClaimUnsettled(LS_SESSION_DATA *pSession, int32_t lOwner, int32_t lUnit, int16_t sObjServ,
                                 int32_t lNewOwner, int32_t lNewUnit);
/* Cursors (action 1 opens, 2 fetches, 3 closes): the units and their servers (of every
 * server when sObjServ < 0), and the changes of one unit on one server in their order. */
KQZAPI int32_t LdbFetchUnsettledUnits(LS_SESSION_DATA *pSession, int16_t sAction, int16_t sObjServ, int32_t *plOwner,
                                      int32_t *plUnit, int16_t *psObjServ);
KQZAPI int32_t LdbFetchUnsettledChanges(LS_SESSION_DATA *pSession, int16_t sAction, int32_t lOwner, int32_t lUnit,
                                        int16_t sObjServ, LDB_UNSETTLED *pRow);
KQZ_END_C

#endif
